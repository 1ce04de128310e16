// The gravity step on a full world (50 spawned orbs and a black hole) beside a plain loop doing the
// same pairwise float work over arrays, so the figure that matters is the ratio of the two, which
// holds from one machine to the next.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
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

// Passes every run to the console and keeps its CPU time per iteration for the ratio (the
// machine is shared, so wall time says more about the neighbours than about the code).
class TRatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& Runs) override {
    ConsoleReporter::ReportRuns(Runs);
    for (const Run& R : Runs)
      if (R.run_type == Run::RT_Iteration && R.iterations > 0)
        PerIteration[R.benchmark_name()] = R.cpu_accumulated_time / static_cast<double>(R.iterations);
  }
  std::map<std::string, double> PerIteration;
};

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TRatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  const auto Base = Reporter.PerIteration.find("BM_PairwiseBaseline");
  const auto Step = Reporter.PerIteration.find("BM_Simulate");
  if (Base != Reporter.PerIteration.end() && Step != Reporter.PerIteration.end() && Base->second > 0.0)
    std::printf("Simulate / pairwise baseline: %.2f\n", Step->second / Base->second);
  benchmark::Shutdown();
  return 0;
}
