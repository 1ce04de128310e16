// Verified scores with the real verifier: a game recorded through the game's own loop is
// uploaded to the server program's web side, played again in a child process and marked; a
// tampered copy is refused and stored nowhere; the child's limits hold.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "ServerTestKit.h"
#include "game/Submit.h"
#include "platform/Http.h"
#include "platform/Udp.h"
#include "server/hiscored/Store.h"
#include "server/hiscored/Verify.h"
#include "tests/game/ReplayRig.h"

namespace vx::hiscored {
namespace {

using vx::testing::ScratchDir;

struct TRecorded {
  std::vector<uint8_t> Bytes;
  std::string Name;
  uint32_t Score = 0;
};

// One short game on Normal that makes the (lowered) table, named ZED.
TRecorded RecordGame(const std::filesystem::path& Dir) {
  vx::testing::TReplayRig::TSetup S;
  S.LowHiscores = true;
  vx::testing::TReplayRig Rig((Dir / "rig").string(), S);
  TRecorded Out;
  if (!Rig.Started) return Out;
  Rig.StartGame(320);
  Rig.Steer(400);
  Out.Score = Rig.Form().ScoreNow();
  Rig.EndGame("ZED");
  if (Rig.Replays.size() != 1) return Out;
  Out.Bytes = Rig.Replays[0];
  Out.Name = Rig.Trailers[0].Name;
  return Out;
}

// The server program with the web side on a free port.
class TServerProgram {
public:
  explicit TServerProgram(const std::filesystem::path& Db) {
    int Pipe[2];
    if (pipe2(Pipe, O_CLOEXEC) != 0) return;
    Pid = fork();
    if (Pid == 0) {
      dup2(Pipe[1], STDOUT_FILENO);
      const std::string DbText = Db.string();
      execl(HISCORED_PROGRAM, HISCORED_PROGRAM, "--port", "0", "--db", DbText.c_str(), "--http",
            "127.0.0.1:0", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(Pipe[1]);
    std::string Said;
    const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Said.find("/\n") == std::string::npos && std::chrono::steady_clock::now() < Until) {
      pollfd P{Pipe[0], POLLIN, 0};
      if (poll(&P, 1, 50) <= 0) continue;
      char Buffer[512];
      const ssize_t N = read(Pipe[0], Buffer, sizeof Buffer);
      if (N <= 0) break;
      Said.append(Buffer, static_cast<size_t>(N));
    }
    close(Pipe[0]);
    const auto At = Said.find("http://127.0.0.1:");
    if (At != std::string::npos) WebPort = std::stoi(Said.substr(At + 17));
    const auto Listening = Said.find("listening on ");
    const auto PortAt = Listening == std::string::npos ? Listening : Said.find(" port ", Listening);
    if (PortAt != std::string::npos) UdpPort = std::stoi(Said.substr(PortAt + 6));
  }
  ~TServerProgram() {
    if (Pid <= 0) return;
    kill(Pid, SIGTERM);
    int Status = 0;
    waitpid(Pid, &Status, 0);
  }
  int WebPort = 0;
  int UdpPort = 0;

private:
  pid_t Pid = -1;
};

TEST(VerifiedScores, ARecordedGameUploadedToTheProgramIsVerifiedAndMarked) {
  const auto Dir = ScratchDir();
  const TRecorded Game = RecordGame(Dir);
  ASSERT_FALSE(Game.Bytes.empty());
  ASSERT_EQ(Game.Name, "ZED");
  const auto Db = Dir / "h.sqlite";
  TServerProgram Server(Db);
  ASSERT_NE(Server.WebPort, 0);
  httplib::Client C("127.0.0.1", Server.WebPort);
  C.set_read_timeout(60, 0);

  // A copy with one byte of its middle changed is refused, and nothing is kept of it.
  std::vector<uint8_t> Tampered = Game.Bytes;
  Tampered[Tampered.size() / 2] ^= 0x5A;
  const auto Refused = C.Post("/replays", std::string(Tampered.begin(), Tampered.end()), "application/octet-stream");
  ASSERT_TRUE(Refused);
  EXPECT_TRUE(Refused->status == 400 || Refused->status == 422) << Refused->status << " " << Refused->body;
  EXPECT_NE(nlohmann::json::parse(Refused->body)["status"], "verified");

  const auto R = C.Post("/replays", std::string(Game.Bytes.begin(), Game.Bytes.end()), "application/octet-stream");
  ASSERT_TRUE(R);
  ASSERT_EQ(R->status, 200) << R->body;
  const auto Json = nlohmann::json::parse(R->body);
  EXPECT_EQ(Json["name"], "ZED");
  EXPECT_EQ(Json["score"], Game.Score);
  EXPECT_EQ(Json["check"], CheckCodeText(CheckCode("ZED", static_cast<int32_t>(Game.Score))));

  const auto Listed = C.Get("/api/top?verified=1");
  ASSERT_TRUE(Listed);
  const auto List = nlohmann::json::parse(Listed->body);
  ASSERT_EQ(List["entries"].size(), 1u);
  EXPECT_EQ(List["entries"][0]["name"], "ZED");
  EXPECT_EQ(List["entries"][0]["verified"], true);
  EXPECT_EQ(List["entries"][0]["code_checks"], true);
  const auto File = C.Get(Json["replay"].get<std::string>().c_str());
  ASSERT_TRUE(File);
  EXPECT_EQ(File->body, std::string(Game.Bytes.begin(), Game.Bytes.end()));

  std::string Error;
  auto Store = THiscoreStore::Open(Db.string(), THiscoreStore::TMode::ReadOnly, Error);
  ASSERT_TRUE(Store) << Error;
  EXPECT_EQ(Store->Count(), 1);
  EXPECT_EQ(Store->ReplayCount(), 1);
}

// The panel the game draws on, as a list of its texts.
class TTextCanvas : public vx::testing::TNullCanvas {
public:
  void TextOut(int32_t, int32_t, const std::string& Text, uint32_t) override { Texts.push_back(Text); }
  std::vector<std::string> Texts;
};

// The game's own submission against the server program: the datagrams as always, then the
// replay kept for the recorded entry goes up through the game's HTTP client and the entry is
// marked as verified. The same submission to a host without a web side only ends with its line.
TEST(VerifiedScores, TheGamesSubmissionSendsTheReplayAndTheEntryIsVerified) {
  const auto Dir = ScratchDir();
  const TRecorded Game = RecordGame(Dir);
  ASSERT_FALSE(Game.Bytes.empty());
  ASSERT_EQ(Game.Name, "ZED");
  const auto Kept = Dir / "zed.vxreplay";
  std::ofstream(Kept, std::ios::binary).write(reinterpret_cast<const char*>(Game.Bytes.data()),
                                              static_cast<std::streamsize>(Game.Bytes.size()));
  const auto Db = Dir / "h.sqlite";
  TServerProgram Server(Db);
  ASSERT_NE(Server.WebPort, 0);
  ASSERT_NE(Server.UdpPort, 0);

  const int32_t Score = static_cast<int32_t>(Game.Score);
  const std::vector<THiscore> Entries{{"ZED", Score, CheckCode("ZED", Score)},
                                      {"NOREPLAY", 5, CheckCode("NOREPLAY", 5)}};
  TSubmitHooks Hooks;
  Hooks.Wait = [](uint32_t) {};
  Hooks.ReplyTimeoutMs = 5000;
  Hooks.ReplayOf = [&](const THiscore& Entry) { return Entry.Name == "ZED" ? Kept.string() : std::string(); };

  TUdpClient Udp("127.0.0.1", static_cast<uint16_t>(Server.UdpPort));
  THttpClient Http("127.0.0.1", static_cast<uint16_t>(Server.WebPort), HttpConnectTimeoutMs, 60000);
  Hooks.Http = &Http;
  TTextCanvas Canvas;
  const TSubmitOutcome Outcome = HiScore_Submit(Canvas, Udp, Entries, Hooks);
  EXPECT_EQ(Outcome.Result, TSubmitResult::Done);
  EXPECT_EQ(Outcome.EntriesAcknowledged, 2);
  EXPECT_EQ(Outcome.ReplaysKept, 1);
  EXPECT_EQ(Outcome.ReplaysSent, 1);
  ASSERT_FALSE(Canvas.Texts.empty());
  EXPECT_EQ(Canvas.Texts.back(), "Replays sent: 1 of 1");

  {
    std::string Error;
    auto Store = THiscoreStore::Open(Db.string(), THiscoreStore::TMode::ReadOnly, Error);
    ASSERT_TRUE(Store) << Error;
    const auto Verified = Store->BestPerName(10, TListing::Verified);
    ASSERT_EQ(Verified.size(), 1u);
    EXPECT_EQ(Verified[0].Name, "ZED");
    EXPECT_EQ(Verified[0].Score, Score);
    EXPECT_TRUE(Verified[0].Verified);
    EXPECT_EQ(Store->Count(), 2);  // the datagrams' two entries, the verified one not twice
    EXPECT_EQ(Store->ReplayCount(), 1);
  }

  // A port bound but not listening refuses every connection, as a server without the web side.
  const int Unheard = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t Length = sizeof A;
  ASSERT_EQ(bind(Unheard, reinterpret_cast<sockaddr*>(&A), sizeof A), 0);
  ASSERT_EQ(getsockname(Unheard, reinterpret_cast<sockaddr*>(&A), &Length), 0);
  const uint16_t Closed = ntohs(A.sin_port);
  THttpClient Nobody("127.0.0.1", Closed);
  Hooks.Http = &Nobody;
  TTextCanvas Again;
  const TSubmitOutcome Second = HiScore_Submit(Again, Udp, Entries, Hooks);
  EXPECT_EQ(Second.Result, TSubmitResult::Done);
  EXPECT_EQ(Second.ReplaysKept, 1);
  EXPECT_EQ(Second.ReplaysSent, 0);
  EXPECT_EQ(Again.Texts.back(), "Replays sent: 0 of 1");
  close(Unheard);
}

TEST(VerifiedScores, TheChildVerifierGivesTheSameVerdictAsTheGameAndKeepsToItsLimits) {
  const auto Dir = ScratchDir();
  const TRecorded Game = RecordGame(Dir);
  ASSERT_FALSE(Game.Bytes.empty());
  // The children's temporary folders go below this test's own folder, so others running at the
  // same time do not show up in the check at the end.
  const auto Temporary = Dir / "tmp";
  std::filesystem::create_directories(Temporary);
  setenv("TMPDIR", Temporary.c_str(), 1);
  const TReplayCheck Match = ChildProcessVerifier(HISCORED_PROGRAM, {})(Game.Bytes);
  EXPECT_EQ(Match.Status, TReplayCheck::Match) << Match.Reason;
  EXPECT_EQ(Match.Entry.Name, "ZED");
  EXPECT_EQ(Match.Entry.Score, static_cast<int32_t>(Game.Score));

  const TReplayCheck Damaged = ChildProcessVerifier(HISCORED_PROGRAM, {})({'n', 'o', 'p', 'e'});
  EXPECT_EQ(Damaged.Status, TReplayCheck::Damaged);
  EXPECT_FALSE(Damaged.Reason.empty());

  if (ChildMemoryCapped) {
    TChildLimits Tiny;
    Tiny.MemoryBytes = 16 << 20;  // not enough for the game
    const TReplayCheck Starved = ChildProcessVerifier(HISCORED_PROGRAM, Tiny)(Game.Bytes);
    EXPECT_EQ(Starved.Status, TReplayCheck::Unverifiable) << Starved.Reason;
  }

  TChildLimits NoTime;
  NoTime.WallSeconds = 0;
  EXPECT_EQ(ChildProcessVerifier(HISCORED_PROGRAM, NoTime)(Game.Bytes).Status, TReplayCheck::Unverifiable);
  // Nothing left behind in the temporary folder by the killed children.
  for (const auto& Entry : std::filesystem::directory_iterator(Temporary))
    EXPECT_EQ(Entry.path().filename().string().find("vormaxa-hiscored-verify-"), std::string::npos)
        << Entry.path();
}

} // namespace
} // namespace vx::hiscored
