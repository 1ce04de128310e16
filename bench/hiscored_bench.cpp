// How many of the game's datagrams per second the hiscore server answers over loopback, beside a
// bare loopback echo of the same datagrams measured in the same run. Each iteration is one
// request and its reply, as the game sends them. The rows are checked after each run.
#include <benchmark/benchmark.h>

#include "bench/RatioReporter.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "game/Submit.h"
#include "server/hiscored/Server.h"

namespace vx::hiscored {
namespace {

std::filesystem::path FreshDatabase() {
  const auto Dir = std::filesystem::temp_directory_path() / "vormaxa-bench";
  std::filesystem::create_directories(Dir);
  const auto Path = Dir / "hiscored_bench.sqlite";
  for (const char* Suffix : {"", "-wal", "-shm"}) std::filesystem::remove(Path.string() + Suffix);
  return Path;
}

std::string Request(int64_t Serial) {
  THiscore E{"BENCH" + std::to_string(Serial), static_cast<int32_t>(Serial % 1000000), 0};
  E.Check = CheckCode(E.Name, E.Score);
  return HiscoreRequest(E);
}

// A thread answering on a loopback socket until stopped.
class TResponder {
public:
  using TServeOne = std::function<void(TUdpSocket&)>;
  explicit TResponder(TServeOne ServeOne)
      : Socket(*TUdpSocket::Bind("127.0.0.1", 0)), ServeOne(std::move(ServeOne)),
        Thread([this] {
          while (!Stop.load()) this->ServeOne(Socket);
        }) {}
  ~TResponder() {
    Stop = true;
    Thread.join();
  }
  uint16_t Port() const { return Socket.LocalPort(); }

private:
  TUdpSocket Socket;
  TServeOne ServeOne;
  std::atomic<bool> Stop{false};
  std::thread Thread;
};

// Sends Datagram(i) and waits for its reply, once per iteration.
void RoundTrips(benchmark::State& State, uint16_t Port, const std::function<std::string(int64_t)>& Datagram) {
  TUdpClient Client("127.0.0.1", Port);
  int64_t i = 0;
  for (auto _ : State) {
    Client.Send(Datagram(i++));
    if (Client.Receive(2000).empty()) {
      State.SkipWithError("no reply");
      break;
    }
  }
  State.SetItemsProcessed(State.iterations());
}

void BM_LoopbackEcho(benchmark::State& State) {
  TResponder Echo([](TUdpSocket& S) {
    if (auto D = S.ReceiveFrom(20)) S.SendTo(D->Data, D->From);
  });
  RoundTrips(State, Echo.Port(), Request);
}

// New entries every time (each one a row) or the same table again and again (no row added).
void ServerRoundTrips(benchmark::State& State, bool Repeat) {
  std::string Error;
  auto Store = THiscoreStore::Open(FreshDatabase().string(), THiscoreStore::TMode::ReadWrite, Error);
  if (!Store) {
    State.SkipWithError(Error.c_str());
    return;
  }
  TRateLimiter Limiter(1e9, 1e9, 4096);
  TServerLimits Unbounded;  // the server's own speed, without its budget of new rows
  Unbounded.NewRowsPerSecond = 0.0;
  Unbounded.Keep.MaxRows = int64_t{1} << 40;
  THiscoreServer Server(*Store, Limiter, {}, Unbounded);
  {
    TResponder Responder([&Server](TUdpSocket& S) { Server.ServeOne(S, 20); });
    RoundTrips(State, Responder.Port(), [Repeat](int64_t i) { return Request(Repeat ? i % 10 : i); });
  }
  const int64_t Expected = Repeat ? std::min<int64_t>(10, State.iterations()) : State.iterations();
  if (Store->Count() != Expected || !Store->IntegrityOk()) State.SkipWithError("rows do not match");
}

void BM_HiscoredNewEntries(benchmark::State& State) { ServerRoundTrips(State, false); }
void BM_HiscoredRepeatedTable(benchmark::State& State) { ServerRoundTrips(State, true); }

BENCHMARK(BM_LoopbackEcho)->UseRealTime();
BENCHMARK(BM_HiscoredNewEntries)->UseRealTime();
BENCHMARK(BM_HiscoredRepeatedTable)->UseRealTime();

} // namespace
} // namespace vx::hiscored

int main(int argc, char** argv) {
  return vx::bench::RunWithRatios(
      argc, argv, {"BM_LoopbackEcho/real_time", "Time per datagram beside a loopback echo of the same datagrams", true});
}
