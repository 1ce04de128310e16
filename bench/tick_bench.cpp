// One whole tick of a busy game at 800 x 600 x 32: fifty orbs around the player with their tethers,
// an active black hole with spokes and trail, the left button held, bonus caption and HUD. Beside
// it, in the same run, the copy of one frame with memcpy as the baseline; the report gives the
// ratio of the two.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tools/replay/HeadlessGame.h"

namespace {

constexpr int FrameBytes = 800 * 600 * 4;

struct TOrbState {
  float X, Y, VX, VY, Mass;
};

// The scene, put back before every tick so that no orb is used up, swallowed or lost.
class TBusyGame {
public:
  TBusyGame(int graphicLevel, bool leftButton) : Headless(7, ".") {
    Headless.RunSpawner = false;
    Headless.StartGame(1.0f, 400, 300);
    vx::TfrmMain& game = *Headless.Game;
    game.SetGraphicLevel(graphicLevel);
    game.LeftButton = leftButton;
    vx::Orb* player = game.OrbHead();
    while (player->Next) game.World->KillBall(player->Next);
    for (int i = 0; i < 49; ++i) {
      vx::Orb* orb = game.World->AddNormalBall();
      const double angle = i * 0.37 + 1.0;
      const double distance = 120.0 + (i % 7) * 50.0;
      orb->X = static_cast<float>(800.0 + std::cos(angle) * distance);
      orb->Y = static_cast<float>(600.0 + std::sin(angle) * distance * 0.8);
    }
    Hole = game.World->AddBlackHole(1.0f);
    Hole->X = 1450.0f;
    Hole->Y = 150.0f;
    for (vx::Orb* orb = player->Next; orb; orb = orb->Next)
      Saved.push_back({orb->X, orb->Y, orb->VX, orb->VY, orb->Mass});
    game.NextBonusTime = 1e9f;
  }

  void Reset() {
    vx::TfrmMain& game = *Headless.Game;
    size_t i = 0;
    for (vx::Orb* orb = game.OrbHead()->Next; orb; orb = orb->Next, ++i) {
      const TOrbState& s = Saved[i];
      orb->X = s.X;
      orb->Y = s.Y;
      orb->VX = s.VX;
      orb->VY = s.VY;
      orb->Mass = s.Mass;
    }
    Hole->Life = 120.0f;
    game.Energy = 150.0f;
    game.BonusTime = game.GameTime();
    game.BonusText = "  Score bonus  ";
  }

  vx::THeadlessGame Headless;
  vx::Orb* Hole = nullptr;
  std::vector<TOrbState> Saved;
};

void RunTicks(benchmark::State& state, int graphicLevel, bool leftButton) {
  TBusyGame busy(graphicLevel, leftButton);
  for (auto _ : state) {
    state.PauseTiming();
    busy.Reset();
    state.ResumeTiming();
    busy.Headless.Tick();
  }
  if (busy.Headless.Game->OrbCount() != 51 || busy.Headless.Game->GameOver)
    state.SkipWithError("the scene fell apart: the figures do not measure a busy tick");
}

void BM_FrameCopyBaseline(benchmark::State& state) {
  std::vector<uint8_t> source(FrameBytes, 0x5A);
  std::vector<uint8_t> target(FrameBytes);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), FrameBytes);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * FrameBytes);
}

void BM_TickBusyHighQuality(benchmark::State& state) { RunTicks(state, 1, true); }
void BM_TickBusyNoButton(benchmark::State& state) { RunTicks(state, 1, false); }
void BM_TickBusyLowQuality(benchmark::State& state) { RunTicks(state, 3, true); }

}  // namespace

BENCHMARK(BM_FrameCopyBaseline)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_TickBusyHighQuality)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_TickBusyNoButton)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_TickBusyLowQuality)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
