// Verifying a recorded game: a busy game of ten minutes is recorded through the real loop, then
// played again from its file. The report gives the game time verified per second, as a multiple of
// real time, where the time goes (reading the file, the game without pictures, with them), and the
// file's size per minute of play.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>

#include "bench/RatioReporter.h"
#include "game/Replay.h"
#include "support/modDebug.h"
#include "tests/game/ReplayRig.h"

namespace {

constexpr double TickSeconds = 0.025;

struct TRecordedGame {
  std::vector<uint8_t> File;
  vx::TReplayTrailer Trailer;
  double Minutes() const { return Trailer.Ticks * TickSeconds / 60.0; }
};

// A busy game on "Easy": the mouse sweeps the field with the right button held, for up to Ticks.
TRecordedGame Record(int Ticks) {
  vx::testing::TReplayRig::TSetup S;
  S.Seed = 2024;
  S.NoPixels = true;
  const std::string Dir = (std::filesystem::temp_directory_path() / "vormaxa-bench-replay").string();
  vx::testing::TReplayRig Rig(Dir, S);
  Rig.StartGame(260);
  Rig.Steer(Ticks, true);
  Rig.EndGame("BENCH");
  vx::ResetCallLog();
  std::filesystem::remove_all(Dir);
  if (Rig.Replays.empty()) return {};
  return {Rig.Replays[0], Rig.Trailers[0]};
}

const TRecordedGame& TenMinutes() {
  static const TRecordedGame Game = Record(24000);
  return Game;
}
const TRecordedGame& OneMinute() {
  static const TRecordedGame Game = Record(2400);
  return Game;
}

// Real time of the ten-minute game: the baseline the verification is measured against.
void Baseline_RealTimeOfTheGame(benchmark::State& State) {
  const double Seconds = TenMinutes().Trailer.Ticks * TickSeconds;
  for (auto _ : State) State.SetIterationTime(Seconds);
}
BENCHMARK(Baseline_RealTimeOfTheGame)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void VerifyTenMinutes(benchmark::State& State) {
  for (auto _ : State) {
    const vx::TReplayVerdict V = vx::VerifyReplay(TenMinutes().File);
    if (V.Status != vx::TReplayVerdict::Match) State.SkipWithError(V.Reason.c_str());
  }
}
BENCHMARK(VerifyTenMinutes)->Iterations(2)->Unit(benchmark::kMillisecond);

void ReadTenMinutesFile(benchmark::State& State) {
  for (auto _ : State) benchmark::DoNotOptimize(vx::ParseReplay(TenMinutes().File).Records);
}
BENCHMARK(ReadTenMinutesFile)->Unit(benchmark::kMillisecond);

// One minute, with and without the pictures: what drawing would cost the verification.
void Baseline_VerifyOneMinuteWithoutPictures(benchmark::State& State) {
  for (auto _ : State) benchmark::DoNotOptimize(vx::VerifyReplay(OneMinute().File).Status);
}
BENCHMARK(Baseline_VerifyOneMinuteWithoutPictures)->Iterations(3)->Unit(benchmark::kMillisecond);

void VerifyOneMinuteWithPictures(benchmark::State& State) {
  vx::TVerifyOptions Options;
  Options.DrawPixels = true;
  for (auto _ : State) benchmark::DoNotOptimize(vx::VerifyReplay(OneMinute().File, Options).Status);
}
BENCHMARK(VerifyOneMinuteWithPictures)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  vx::bench::TRatioOptions Options;
  Options.Title = "Verification time as a share of the game's own time, and drawing's cost";
  Options.RealTime = true;
  return vx::bench::RunWithRatios(argc, argv, Options, [](const vx::bench::TRatioReporter& Reporter) {
    const TRecordedGame& Game = TenMinutes();
    if (const vx::bench::TRatioFigure* V = Reporter.Find("VerifyTenMinutes/iterations:2")) {
      const double GameMs = Game.Trailer.Ticks * TickSeconds * 1000.0;
      std::printf("\nGame time verified per second: %.0f x real time (wall), %.0f x (CPU)\n",
                  GameMs / V->RealTime, GameMs / V->CpuTime);
    }
    std::printf("Recorded game: %u ticks (%.1f min), score %u, %zu bytes: %.1f KB per minute\n",
                Game.Trailer.Ticks, Game.Minutes(), Game.Trailer.Score, Game.File.size(),
                Game.Minutes() > 0 ? Game.File.size() / 1024.0 / Game.Minutes() : 0.0);
  });
}
