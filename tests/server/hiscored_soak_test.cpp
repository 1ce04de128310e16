// A bounded soak on loopback: many game submissions over UDP, replay uploads and page readers at
// once against the server's datagram loop and web side, with a restart half-way. Every entry the
// server acknowledged must be stored exactly once, every verified mark must have its replay, the
// server must answer throughout and its memory must stay bounded. The rates it held are printed
// beside a loopback echo measured in the same run (figures only; the benchmark program keeps
// the speed targets).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "FakeVerifier.h"
#include "ServerTestKit.h"
#include "server/hiscored/Protocol.h"
#include "server/hiscored/Server.h"
#include "server/hiscored/Web.h"

namespace vx::hiscored {
namespace {

using Clock = std::chrono::steady_clock;
using vx::testing::ScratchDir;
using vx::testing::SubmitTable;
using vx::testing::TFakeVerifier;

// The datagram loop and the web side over one database, on fixed ports so a restart keeps them.
class TLiveServer {
public:
  TLiveServer(const std::filesystem::path& Db, uint16_t UdpPort, uint16_t WebPort, const TFakeVerifier& Fake) {
    std::string Error;
    Store = THiscoreStore::Open(Db.string(), THiscoreStore::TMode::ReadWrite, Error);
    EXPECT_TRUE(Store) << Error;
    auto Bound = TUdpSocket::Bind("127.0.0.1", UdpPort, &Error);
    EXPECT_TRUE(Bound) << Error;
    Socket = std::make_unique<TUdpSocket>(std::move(*Bound));
    TServerLimits Limits;
    Limits.NewRowsPerSecond = 0.0;  // the budget has tests of its own; here every entry counts
    Server = std::make_unique<THiscoreServer>(*Store, Limiter, THiscoreServer::TWallClock{}, Limits);
    TWebLimits Web;
    Web.UploadsPerSecond = 1000.0;
    Web.UploadBurst = 1000.0;
    Web.VerifyQueue = 4;
    this->Web = TWebServer::Start(Db.string(), "127.0.0.1", WebPort, Web, Error, Fake.Function());
    EXPECT_TRUE(this->Web) << Error;
    Thread = std::thread([this] { Server->Serve(*Socket, Stopping, 20); });
  }
  ~TLiveServer() {
    Stopping = true;
    Thread.join();
    if (Web) Web->Stop();
  }
  uint16_t UdpPort() const { return Socket->LocalPort(); }
  uint16_t WebPort() const { return Web ? Web->Port() : 0; }

  std::unique_ptr<THiscoreStore> Store;
  TRateLimiter Limiter{0.0, 1.0, 1};
  std::unique_ptr<TUdpSocket> Socket;
  std::unique_ptr<THiscoreServer> Server;
  std::unique_ptr<TWebServer> Web;
  std::atomic<bool> Stopping{false};
  std::thread Thread;
};

size_t ResidentKb() {
  std::ifstream Status("/proc/self/status");
  std::string Line;
  while (std::getline(Status, Line))
    if (Line.rfind("VmRSS:", 0) == 0) return std::stoul(Line.substr(6));
  return 0;
}

// Round trips per second of a bare echo over loopback, for scale.
double EchoRate(int Count) {
  auto Echo = *TUdpSocket::Bind("127.0.0.1", 0);
  std::atomic<bool> Stop{false};
  std::thread T([&] {
    while (!Stop)
      if (auto D = Echo.ReceiveFrom(20)) Echo.Reply(D->Data, *D);
  });
  TUdpClient Client("127.0.0.1", Echo.LocalPort());
  const auto Start = Clock::now();
  for (int i = 0; i < Count; ++i) {
    Client.Send("OMGPING");
    Client.Receive(1000);
  }
  const double Seconds = std::chrono::duration<double>(Clock::now() - Start).count();
  Stop = true;
  T.join();
  return Count / Seconds;
}

TEST(Soak, EverythingAcknowledgedIsKeptOnceThroughLoadAndARestart) {
  const auto Db = ScratchDir() / "h.sqlite";
  TFakeVerifier Fake;
  auto Live = std::make_unique<TLiveServer>(Db, 0, 0, Fake);
  const uint16_t UdpPort = Live->UdpPort(), WebPort = Live->WebPort();
  ASSERT_NE(UdpPort, 0);
  ASSERT_NE(WebPort, 0);

  constexpr int Submitters = 6, Rounds = 8, Uploaders = 2, UploadsEach = 15, Readers = 2;
  std::mutex AckedLock;
  std::set<std::pair<std::string, int32_t>> Acked, Verified;
  std::map<std::string, int> UploadStatuses;
  std::atomic<int> Tables{0}, Uploaded{0}, Pages{0}, PageFailures{0}, Outstanding{Submitters + Uploaders};
  std::atomic<int> Restarts{0};  // odd while the server is down; a request across one may fail

  std::vector<std::thread> Threads;
  for (int s = 0; s < Submitters; ++s)
    Threads.emplace_back([&, s] {
      for (int r = 0; r < Rounds; ++r) {
        const auto Entries = vx::testing::TenEntries("S" + std::to_string(s) + "R" + std::to_string(r) + "P");
        const TSubmitOutcome Outcome = SubmitTable(UdpPort, Entries);
        std::lock_guard<std::mutex> Lock(AckedLock);
        for (int32_t i = 0; i < Outcome.EntriesAcknowledged; ++i) Acked.emplace(Entries[size_t(i)].Name, Entries[size_t(i)].Score);
        ++Tables;
      }
      --Outstanding;
    });
  for (int u = 0; u < Uploaders; ++u)
    Threads.emplace_back([&, u] {
      httplib::Client C("127.0.0.1", WebPort);
      C.set_read_timeout(20, 0);
      for (int i = 0; i < UploadsEach; ++i) {
        const std::string Name = "U" + std::to_string(u) + "N" + std::to_string(i);
        const std::string Body = i % 5 == 4 ? std::string("MISMATCH") : "MATCH " + Name + " 777";
        // While the server is down the connection is refused: try again, as a player would.
        auto R = C.Post("/replays", Body, "application/octet-stream");
        for (int Retry = 0; !R && R.error() == httplib::Error::Connection && Retry < 200; ++Retry) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
          R = C.Post("/replays", Body, "application/octet-stream");
        }
        std::lock_guard<std::mutex> Lock(AckedLock);
        UploadStatuses[R ? std::to_string(R->status) : httplib::to_string(R.error())]++;
        if (R && R->status == 200) {
          Verified.emplace(Name, 777);
          ++Uploaded;
        }
      }
      --Outstanding;
    });
  for (int p = 0; p < Readers; ++p)
    Threads.emplace_back([&] {
      httplib::Client C("127.0.0.1", WebPort);
      C.set_read_timeout(10, 0);
      while (Outstanding.load() > 0) {
        const int Before = Restarts.load();
        const auto R = C.Get(Pages % 2 ? "/" : "/api/top?n=100");
        if (R && R->status == 200) ++Pages;
        else if (Before % 2 == 0 && Restarts.load() == Before) ++PageFailures;
      }
    });

  // Half-way, the server goes down and comes back on the same ports, as after a crash-free
  // restart by its service manager.
  const auto Start = Clock::now();
  while (Tables.load() < Submitters * Rounds / 2 && Clock::now() - Start < std::chrono::seconds(60))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const size_t RssBefore = ResidentKb();
  ++Restarts;
  Live.reset();
  Live = std::make_unique<TLiveServer>(Db, UdpPort, WebPort, Fake);
  ++Restarts;

  // It answers throughout: a probe every so often while the load goes on.
  int Probes = 0, ProbesAnswered = 0;
  TUdpClient Probe("127.0.0.1", UdpPort);
  while (Outstanding.load() > 0 && Clock::now() - Start < std::chrono::seconds(120)) {
    ++Probes;
    Probe.Send("OMGPING");
    ProbesAnswered += Probe.Receive(3000) == PingReply;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (auto& T : Threads) T.join();
  const double Seconds = std::chrono::duration<double>(Clock::now() - Start).count();
  const size_t RssAfter = ResidentKb();
  Live.reset();

  std::string Error;
  auto Store = THiscoreStore::Open(Db.string(), THiscoreStore::TMode::ReadOnly, Error);
  ASSERT_TRUE(Store) << Error;
  const auto Rows = Store->Top(1000000, true);
  std::map<std::pair<std::string, int32_t>, int> Stored;
  for (const auto& R : Rows) ++Stored[{R.Name, R.Score}];
  EXPECT_GT(Acked.size(), size_t{Submitters * Rounds * 10 / 2});  // most tables got through
  for (const auto& A : Acked) EXPECT_EQ(Stored[A], 1) << A.first;
  for (const auto& V : Verified) EXPECT_EQ(Stored[V], 1) << V.first;
  std::set<std::pair<std::string, int32_t>> VerifiedStored;
  for (const auto& R : Rows)
    if (R.Verified) VerifiedStored.emplace(R.Name, R.Score);
  for (const auto& V : Verified) EXPECT_TRUE(VerifiedStored.count(V)) << V.first;
  int64_t VerifiedRows = 0;
  for (const auto& R : Rows) {
    if (!R.Verified) continue;
    ++VerifiedRows;
    const auto File = Store->Replay(R.Id);
    ASSERT_TRUE(File) << R.Name;
    EXPECT_EQ(std::string(File->begin(), File->end()), "MATCH " + R.Name + " 777");
  }
  // An answer lost in the restart may leave a verified row its uploader never heard of.
  EXPECT_GE(VerifiedRows, static_cast<int64_t>(Verified.size()));
  EXPECT_EQ(Store->ReplayCount(), VerifiedRows);
  std::string Seen;
  for (const auto& [Status, Count] : UploadStatuses) Seen += Status + " x" + std::to_string(Count) + "; ";
  // All but those caught in the restart (their answer lost, or dropped from the queue: 422).
  EXPECT_GE(Uploaded.load(), Uploaders * (UploadsEach - UploadsEach / 5) - 6) << Seen;
  EXPECT_EQ(ProbesAnswered, Probes);
  EXPECT_GT(Pages.load(), 10);
  EXPECT_EQ(PageFailures.load(), 0);
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer keeps freed memory in quarantine
  EXPECT_LT(RssAfter, RssBefore + 64 * 1024) << RssBefore << " kB before, " << RssAfter << " kB after";
#endif
  EXPECT_TRUE(Store->IntegrityOk());

  const double Echo = EchoRate(2000);
  std::printf("soak: %.1f s; %zu entries acknowledged (%.0f a second), %d replays verified, %d pages "
              "(%.0f a second); loopback echo %.0f round trips a second\n",
              Seconds, Acked.size(), Acked.size() / Seconds, Uploaded.load(), Pages.load(), Pages / Seconds, Echo);
}

} // namespace
} // namespace vx::hiscored
