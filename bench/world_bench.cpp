// The gravity step on a full world (50 spawned orbs and a black hole) beside a plain loop doing the
// same pairwise float work over arrays, so the figure that matters is the ratio of the two, which
// holds from one machine to the next.
#include <benchmark/benchmark.h>

#include "bench/RatioReporter.h"

#include <cmath>
#include <string>
#include <vector>

#include "game/World.h"
#include "support/Random.h"

namespace {

constexpr int FullWorld = 51;

void FillFullWorld(vx::TOrbWorld& World) {
  vx::Orb* Player = World.AddBall();
  Player->X = 800.0f;
  Player->Y = 600.0f;
  Player->Mass = 25.0f;
  Player->Radius = 10.0f;
  while (World.OrbCount < FullWorld - 1) World.AddNormalBall();
  World.AddBlackHole(1.0f);
}

void BM_Simulate(benchmark::State& State) {
  vx::TRandom Random(1234);
  vx::TOrbWorld World(Random);
  FillFullWorld(World);
  for (auto _ : State) {
    World.Simulate();
    benchmark::DoNotOptimize(World.OrbTail->X);
  }
  State.SetItemsProcessed(State.iterations() * (FullWorld - 1) * (FullWorld - 1));
}

// Every orb after the first against every other one: a distance, a square root, two divisions and
// the accumulation, on float arrays with no list, no overlap test and no intermediate rounding.
void BM_PairwiseBaseline(benchmark::State& State) {
  vx::TRandom Random(1234);
  std::vector<float> X(FullWorld), Y(FullWorld), VX(FullWorld), VY(FullWorld), Mass(FullWorld);
  for (int I = 0; I < FullWorld; ++I) {
    X[I] = static_cast<float>(Random.Random() * 1600.0);
    Y[I] = static_cast<float>(Random.Random() * 1200.0);
    Mass[I] = static_cast<float>(Random.Random() * 14.0 + 4.0);
  }
  for (auto _ : State) {
    for (int N = 1; N < FullWorld; ++N) {
      float AX = 0.0f;
      float AY = 0.0f;
      for (int C = 0; C < FullWorld; ++C) {
        if (C == N) continue;
        const float DX = X[C] - X[N];
        const float DY = Y[C] - Y[N];
        const float D = std::sqrt(DX * DX + DY * DY) + 1e-6f;
        const float F = Mass[C] * Mass[C] / (D * D + 1e-6f);
        AX += DX / D * F;
        AY += DY / D * F;
      }
      VX[N] += AX * 1e-6f;
      VY[N] += AY * 1e-6f;
    }
    benchmark::DoNotOptimize(VX.data());
    benchmark::DoNotOptimize(VY.data());
    benchmark::ClobberMemory();
  }
  State.SetItemsProcessed(State.iterations() * (FullWorld - 1) * (FullWorld - 1));
}

BENCHMARK(BM_PairwiseBaseline);
BENCHMARK(BM_Simulate);

} // namespace

int main(int argc, char** argv) {
  return vx::bench::RunWithRatios(
      argc, argv, {"BM_PairwiseBaseline", "Simulate on a full world beside a plain pairwise loop"});
}
