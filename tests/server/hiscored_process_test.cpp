// vormaxa-hiscored as a program: stopping on signals, its command line, and a whole submission
// from the game's own client through to the `top` listing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include <httplib.h>

#include "ServerTestKit.h"

namespace vx {
namespace {

using vx::testing::ScratchDir;
using vx::testing::SubmitTable;
using vx::testing::TenEntries;

// One run of the server program with its standard output on a pipe.
class TProgram {
public:
  // Forks and runs HISCORED_PROGRAM with Arguments, its standard output sent into a pipe. Both
  // pipe ends are close-on-exec, but the copy made by dup2 onto descriptor 1 is not, so the
  // program keeps its stdout. If pipe2 fails, Pid and Out stay -1.
  explicit TProgram(const std::vector<std::string>& Arguments) {
    int Pipe[2];
    if (pipe2(Pipe, O_CLOEXEC) != 0) return;
    Pid = fork();
    if (Pid == 0) {
      dup2(Pipe[1], STDOUT_FILENO);
      std::vector<char*> Argv{const_cast<char*>(HISCORED_PROGRAM)};
      for (const auto& A : Arguments) Argv.push_back(const_cast<char*>(A.c_str()));
      Argv.push_back(nullptr);
      execv(HISCORED_PROGRAM, Argv.data());
      // Reached only when execv fails. _exit leaves the child without running the test process's
      // exit handlers.
      _exit(127);
    }
    // The parent closes its write end so the child is the only writer. Once the child exits, read
    // returns 0 and Read stops.
    close(Pipe[1]);
    Out = Pipe[0];
  }
  // Kills and reaps only a child that Wait has not already reaped, so no process or zombie
  // outlives the test.
  ~TProgram() {
    if (Pid > 0 && !Status) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
    if (Out >= 0) close(Out);
  }

  // Everything written so far and up to TimeoutMs more, until the pipe closes or Until appears.
  std::string Read(uint32_t TimeoutMs, const std::string& Until = "") {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (std::chrono::steady_clock::now() < Deadline) {
      // Output builds up across calls, so this check also ends a later call at once when Until is
      // already buffered.
      if (!Until.empty() && Output.find(Until) != std::string::npos) break;
      pollfd P{Out, POLLIN, 0};
      // Polls in 50 ms slices so the deadline is checked again. A timeout or poll error just
      // loops.
      if (poll(&P, 1, 50) <= 0) continue;
      char Buffer[4096];
      const ssize_t N = read(Out, Buffer, sizeof Buffer);
      // Zero means end of file: the program exited and closed its end. An error also ends the
      // read.
      if (N <= 0) break;
      Output.append(Buffer, static_cast<size_t>(N));
    }
    return Output;
  }

  // The port from the "listening" line (0 when the program never got there).
  uint16_t ListeningPort() {
    // Waits up to 10 s for the first full line, then parses what follows " port ". For "... port
    // 40123\n", the text from At + 6 is "40123\n", and stoi stops at the newline, giving 40123.
    const std::string Text = Read(10000, "\n");
    const auto At = Text.find(" port ");
    return At == std::string::npos ? 0 : static_cast<uint16_t>(std::stoi(Text.substr(At + 6)));
  }

  // Exit code, or -1 for a signal death or no exit within TimeoutMs.
  int Wait(uint32_t TimeoutMs) {
    // Checks every 10 ms with WNOHANG. The reaped status is kept in Status, so later calls return
    // it at once and the destructor does not kill the child.
    for (uint32_t Waited = 0; !Status && Waited < TimeoutMs; Waited += 10) {
      int S = 0;
      if (waitpid(Pid, &S, WNOHANG) == Pid) Status = S;
      else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A child killed by a signal, or one not reaped in time, gives -1.
    return Status && WIFEXITED(*Status) ? WEXITSTATUS(*Status) : -1;
  }
  void Signal(int Number) { kill(Pid, Number); }

private:
  pid_t Pid = -1;
  int Out = -1;
  std::string Output;
  std::optional<int> Status;
};

// Runs the program to its end; (exit code, standard output).
std::pair<int, std::string> RunToEnd(const std::vector<std::string>& Arguments) {
  // Reads until the program closes its output or 10 s pass, then collects its exit code.
  TProgram P(Arguments);
  const std::string Out = P.Read(10000);
  return {P.Wait(10000), Out};
}

std::vector<std::string> ServeArguments(const std::filesystem::path& Db) {
  // Port 0 lets the program pick a free port, which ListeningPort reads back from its first line.
  return {"--port", "0", "--db", Db.string()};
}

class StopsOnSignal : public ::testing::TestWithParam<int> {};

// The entries stored before the signal must survive the shutdown. top prints one line per entry,
// so ten entries give ten newlines.
TEST_P(StopsOnSignal, ExitsZeroAndKeepsWhatItStored) {
  const auto Db = ScratchDir() / "h.sqlite";
  TProgram Server(ServeArguments(Db));
  const uint16_t Port = Server.ListeningPort();
  ASSERT_NE(Port, 0);
  ASSERT_EQ(SubmitTable(Port, TenEntries()).Result, TSubmitResult::Done);
  Server.Signal(GetParam());
  EXPECT_EQ(Server.Wait(5000), 0);
  const auto [Code, Listing] = RunToEnd({"top", "--db", Db.string()});
  EXPECT_EQ(Code, 0);
  EXPECT_EQ(std::count(Listing.begin(), Listing.end(), '\n'), 10);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopsOnSignal, ::testing::Values(SIGTERM, SIGINT));

TEST(HiscoredProgram, SubmissionFromTheGameShowsUpInTop) {
  const auto Db = ScratchDir() / "h.sqlite";
  TProgram Server(ServeArguments(Db));
  const uint16_t Port = Server.ListeningPort();
  ASSERT_NE(Port, 0);
  auto Entries = TenEntries();
  // Flipping the low bit of the check makes it wrong for its name and score. The server still
  // acknowledges all ten entries, but the plain listing shows only the nine genuine ones.
  Entries[9].Check ^= 1;  // one entry edited by hand
  const auto Outcome = SubmitTable(Port, Entries);
  EXPECT_EQ(Outcome.Result, TSubmitResult::Done);
  EXPECT_EQ(Outcome.EntriesAcknowledged, 10);

  const auto [Code, Genuine] = RunToEnd({"top", "--db", Db.string()});
  EXPECT_EQ(Code, 0);
  EXPECT_EQ(std::count(Genuine.begin(), Genuine.end(), '\n'), 9);
  EXPECT_NE(Genuine.find(" 1. PILOT1 "), std::string::npos) << Genuine;
  // The edited tenth entry must be missing from the genuine-only listing.
  EXPECT_EQ(Genuine.find("PILOT10"), std::string::npos);

  // "20" asks for up to twenty rows, and --all also includes entries whose check is wrong.
  const auto [CodeAll, All] = RunToEnd({"top", "20", "--all", "--db", Db.string()});
  EXPECT_EQ(CodeAll, 0);
  EXPECT_EQ(std::count(All.begin(), All.end(), '\n'), 10);
  for (const THiscore& E : Entries)
    EXPECT_NE(All.find(E.Name + " "), std::string::npos) << E.Name;
  // The forged entry is listed with its check code text followed by "forged".
  EXPECT_NE(All.find(CheckCodeText(Entries[9].Check) + " forged"), std::string::npos) << All;
  Server.Signal(SIGTERM);
  EXPECT_EQ(Server.Wait(5000), 0);
}

// The game's socket takes replies only from the address it sent to; a server on every address
// must answer from the one each datagram arrived at.
struct TBindCase {
  // Address given to the program's --bind option.
  const char* Bind;
  // Address the game's client sends its datagrams to, which differs from Bind in every case.
  const char* GameHost;
};

class ServesEveryAddress : public ::testing::TestWithParam<TBindCase> {};

TEST_P(ServesEveryAddress, AGameSendingToASecondAddressGetsItsAnswers) {
  const auto Db = ScratchDir() / "h.sqlite";
  TProgram Server({"--bind", GetParam().Bind, "--port", "0", "--db", Db.string()});
  const uint16_t Port = Server.ListeningPort();
  ASSERT_NE(Port, 0);
  const auto Outcome = SubmitTable(Port, TenEntries(), GetParam().GameHost);
  EXPECT_EQ(Outcome.Result, TSubmitResult::Done);
  EXPECT_EQ(Outcome.EntriesAcknowledged, 10);
  Server.Signal(SIGTERM);
  EXPECT_EQ(Server.Wait(5000), 0);
}

INSTANTIATE_TEST_SUITE_P(Addresses, ServesEveryAddress,
                         ::testing::Values(TBindCase{"0.0.0.0", "127.0.0.2"},
                                           TBindCase{"::", "127.0.0.2"}, TBindCase{"::", "::1"},
                                           TBindCase{"::", "127.0.0.1"}));

TEST(HiscoredProgram, ALongNameDoesNotStopTheSubmission) {
  const auto Db = ScratchDir() / "h.sqlite";
  TProgram Server(ServeArguments(Db));
  const uint16_t Port = Server.ListeningPort();
  ASSERT_NE(Port, 0);
  auto Entries = TenEntries();
  // The check is recomputed for each long name, so both entries are genuine. The listing must cut
  // each name to 255 characters and keep all ten rows.
  Entries[3].Name = std::string(300, 'W');  // a hand-edited file
  Entries[3].Check = CheckCode(Entries[3].Name, Entries[3].Score);
  Entries[4].Name = std::string(2000, 'X');
  Entries[4].Check = CheckCode(Entries[4].Name, Entries[4].Score);
  const auto Outcome = SubmitTable(Port, Entries);
  EXPECT_EQ(Outcome.Result, TSubmitResult::Done);
  EXPECT_EQ(Outcome.EntriesAcknowledged, 10);
  const auto [Code, Listing] = RunToEnd({"top", "--db", Db.string()});
  EXPECT_EQ(Code, 0);
  EXPECT_NE(Listing.find(std::string(255, 'W') + " "), std::string::npos) << Listing;
  EXPECT_EQ(Listing.find(std::string(256, 'W')), std::string::npos);
  EXPECT_NE(Listing.find(std::string(255, 'X') + " "), std::string::npos);
  EXPECT_EQ(std::count(Listing.begin(), Listing.end(), '\n'), 10);
  Server.Signal(SIGTERM);
  EXPECT_EQ(Server.Wait(5000), 0);
}

TEST(HiscoredProgram, TheWebSideShowsWhatTheGameSubmittedAndStopsWithIt) {
  const auto Db = ScratchDir() / "h.sqlite";
  TProgram Server({"--port", "0", "--db", Db.string(), "--http", "127.0.0.1:0"});
  const uint16_t Port = Server.ListeningPort();
  ASSERT_NE(Port, 0);
  const std::string Said = Server.Read(10000, "/\n");
  const auto At = Said.find("web leaderboard at http://127.0.0.1:");
  ASSERT_NE(At, std::string::npos) << Said;
  const int WebPort = std::stoi(Said.substr(At + 36));
  ASSERT_EQ(SubmitTable(Port, TenEntries()).Result, TSubmitResult::Done);
  httplib::Client Web("127.0.0.1", WebPort);
  const auto Page = Web.Get("/api/top?n=3");
  ASSERT_TRUE(Page);
  EXPECT_EQ(Page->status, 200);
  EXPECT_NE(Page->body.find("\"PILOT1\""), std::string::npos) << Page->body;
  EXPECT_NE(Page->body.find("\"PILOT3\""), std::string::npos);
  // n=3 limits the reply to the three best, so the fourth must be absent.
  EXPECT_EQ(Page->body.find("\"PILOT4\""), std::string::npos);
  Server.Signal(SIGTERM);
  EXPECT_EQ(Server.Wait(5000), 0);
  // After the program stops, its web port refuses connections, so the request fails.
  EXPECT_FALSE(Web.Get("/"));
}

TEST(HiscoredProgram, TopEscapesBytesThatWouldSteerTheTerminal) {
  const auto Db = ScratchDir() / "h.sqlite";
  TProgram Server(ServeArguments(Db));
  const uint16_t Port = Server.ListeningPort();
  ASSERT_NE(Port, 0);
  // The name starts with an ESC byte. top must print it as the text \x1B and never emit the raw
  // byte.
  std::vector<THiscore> Entries{{"\x1b[2JX", 5, 0}};
  Entries[0].Check = CheckCode(Entries[0].Name, 5);
  ASSERT_EQ(SubmitTable(Port, Entries).Result, TSubmitResult::Done);
  const auto [Code, Listing] = RunToEnd({"top", "--db", Db.string()});
  EXPECT_EQ(Code, 0);
  EXPECT_NE(Listing.find("\\x1B[2JX"), std::string::npos) << Listing;
  EXPECT_EQ(Listing.find('\x1b'), std::string::npos);
}

TEST(HiscoredProgram, ProbeOfAStoppedServerFailsTheSubmission) {
  uint16_t Port;
  {
    const auto Db = ScratchDir() / "h.sqlite";
    TProgram Server(ServeArguments(Db));
    Port = Server.ListeningPort();
    ASSERT_NE(Port, 0);
    Server.Signal(SIGTERM);
    ASSERT_EQ(Server.Wait(5000), 0);
  }
  // The server was reaped before this call, so nothing answers the probe on its old port.
  EXPECT_EQ(SubmitTable(Port, TenEntries()).Result, TSubmitResult::ProbeFailed);
}

TEST(HiscoredProgram, BadCommandLinesAndFilesEndWithCodeTwo) {
  const auto Dir = ScratchDir();
  EXPECT_EQ(RunToEnd({"--port", "x"}).first, 2);
  EXPECT_EQ(RunToEnd({"top", "--db", (Dir / "missing.sqlite").string()}).first, 2);
  EXPECT_EQ(RunToEnd({"--bind", "not-an-address", "--port", "0", "--db", (Dir / "a.sqlite").string()}).first, 2);
  // Each numeric limit must refuse a value that is not a number, one that is infinite, and one
  // that is negative.
  for (const char* Option : {"--rate", "--burst", "--new-rows", "--max-rows"})
    for (const char* Value : {"nan", "inf", "-1"})
      EXPECT_EQ(RunToEnd({Option, Value, "--port", "0", "--db", (Dir / "b.sqlite").string()}).first, 2)
          << Option << " " << Value;
  // The cases: a port with no host, a host with no port, an IPv6 address without brackets, a port
  // above 65535, and a host that is not an address.
  for (const char* Http : {"8040", "127.0.0.1", "::1:8040", "127.0.0.1:99999", "not-an-address:8040"})
    EXPECT_EQ(RunToEnd({"--http", Http, "--port", "0", "--db", (Dir / "c.sqlite").string()}).first, 2) << Http;
  EXPECT_EQ(RunToEnd({"--help"}).first, 0);
}

TEST(HiscoredProgram, ABusyPortEndsWithCodeTwo) {
  // Holds a UDP port open so that the program's own bind to it fails.
  auto Busy = TUdpSocket::Bind("127.0.0.1", 0);
  ASSERT_TRUE(Busy);
  const auto Db = ScratchDir() / "h.sqlite";
  EXPECT_EQ(RunToEnd({"--port", std::to_string(Busy->LocalPort()), "--db", Db.string()}).first, 2);
}

} // namespace
} // namespace vx
