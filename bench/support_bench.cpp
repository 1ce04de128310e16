// Support units beside a plain baseline over the same data, measured in the same run; the figures
// that matter are the ratios printed at the end.
#include <benchmark/benchmark.h>

#include "bench/RatioReporter.h"

#include <map>
#include <string>
#include <vector>

#include "support/Clock.h"
#include "support/Random.h"
#include "support/modCRC.h"
#include "support/modDebug.h"
#include "support/modEqualizer.h"
#include "support/modKeyTable.h"

namespace {

constexpr int BlockSize = 4096;

std::vector<double> Block() {
  vx::TRandom Rng(7);
  std::vector<double> Samples(BlockSize);
  // The fixed seed makes every benchmark here process the same 4096 samples. Assuming Random() is
  // in [0, 1), each sample lies in [-32768, 32767).
  for (double& S : Samples) S = Rng.Random() * 65535.0 - 32768.0;
  return Samples;
}

// There is one multiply-add per sample. Acc carries across iterations, so every step depends on
// the one before, as a filter's state does.
void BM_Baseline_MulAddBlock(benchmark::State& State) {
  const auto In = Block();
  double Acc = 0;
  for (auto _ : State) {
    for (double S : In) Acc = Acc * 0.999 + S * 0.5;
    benchmark::DoNotOptimize(Acc);
  }
  State.SetItemsProcessed(State.iterations() * BlockSize);
}
BENCHMARK(BM_Baseline_MulAddBlock);

void BM_EqualizerProcessBlock(benchmark::State& State) {
  const auto In = Block();
  vx::TEqualizerState Eq;
  vx::EqualizerInit(Eq, 880, 3500, 44100);
  Eq.LowGain = 1.2;
  Eq.HighGain = 0.8;
  for (auto _ : State) {
    // Summing the outputs keeps the compiler from dropping the calls whose results are otherwise
    // unused.
    double Acc = 0;
    for (double S : In) Acc += vx::EqualizerProcess(Eq, S);
    benchmark::DoNotOptimize(Acc);
  }
  State.SetItemsProcessed(State.iterations() * BlockSize);
}
BENCHMARK(BM_EqualizerProcessBlock);

vx::TEqualizerState BenchEqualizer(int Low, int High) {
  vx::TEqualizerState Eq;
  vx::EqualizerInit(Eq, Low, High, 44100);
  Eq.LowGain = 1.2;
  Eq.HighGain = 0.8;
  return Eq;
}

// The run function: the state stays in registers for the whole block.
void BM_EqualizerBlockFunction(benchmark::State& State) {
  const auto In = Block();
  std::vector<double> Out(In.size());
  // Eq lives outside the loop, so the filter's state carries from one block to the next.
  vx::TEqualizerState Eq = BenchEqualizer(880, 3500);
  for (auto _ : State) {
    vx::EqualizerProcessBlock(Eq, In.data(), Out.data(), BlockSize);
    benchmark::DoNotOptimize(Out.data());
  }
  State.SetItemsProcessed(State.iterations() * BlockSize);
}
BENCHMARK(BM_EqualizerBlockFunction);

// Two filters over the block at once, one in each lane, as the sound callback runs them; twice the
// work of the single filter above.
void BM_EqualizerPairTwoFilters(benchmark::State& State) {
  const auto In = Block();
  vx::TEqualizerState A = BenchEqualizer(880, 3500), B = BenchEqualizer(280, 1500);
  for (auto _ : State) {
    // The pair is loaded from A and B in each iteration and written back by Store at 785. That
    // load and store is counted in the time, and it is what carries the state forward.
    vx::TEqualizerPair Pair(A, B);
    vx::TEqualizerLanes Acc{0.0, 0.0};
    for (double S : In) Acc += Pair.Process(vx::TEqualizerLanes{S, S});
    Pair.Store(A, B);
    benchmark::DoNotOptimize(Acc);
  }
  // Two filters each process every sample, so each iteration counts 2 x 4096 items.
  State.SetItemsProcessed(State.iterations() * 2 * BlockSize);
}
BENCHMARK(BM_EqualizerPairTwoFilters);

const std::string Name = "Player One 123456";

// The multiply-by-31 sum touches the same bytes as the CRC, so the ratio shows the CRC's cost per
// byte beyond a plain pass.
void BM_Baseline_ByteSum(benchmark::State& State) {
  for (auto _ : State) {
    unsigned Sum = 0;
    for (char C : Name) Sum = Sum * 31 + static_cast<uint8_t>(C);
    benchmark::DoNotOptimize(Sum);
  }
}
BENCHMARK(BM_Baseline_ByteSum);

void BM_CRC16_Name(benchmark::State& State) {
  for (auto _ : State) benchmark::DoNotOptimize(vx::CRC16(Name));
}
BENCHMARK(BM_CRC16_Name);

void BM_Baseline_CallLogOff(benchmark::State& State) {
  // The log is reset and never started, so Enter and Leave run with logging off.
  vx::ResetCallLog();
  for (auto _ : State) {
    vx::EnterCall("Simulate");
    vx::LeaveCall();
  }
}
BENCHMARK(BM_Baseline_CallLogOff);

void BM_CallLogOn(benchmark::State& State) {
  vx::ResetCallLog();
  vx::TManualClock Clock;
  vx::StartCallLog(&Clock);
  vx::SetCallLogEnabled(true);
  for (auto _ : State) {
    vx::EnterCall("FormMouseMove", "%d %d", 400, 300);
    vx::LeaveCall();
  }
  // The reset leaves logging off for any benchmark that runs after this one.
  vx::ResetCallLog();
}
BENCHMARK(BM_CallLogOn);

void FillTable(vx::TKeyTable& Table) {
  // Ten entries of three keys each give 30 keys. Entry 10's keys are written last.
  for (int I = 1; I <= 10; ++I) {
    Table.WriteString("hiscore", std::to_string(I) + "_name", "Vormaxa");
    Table.WriteInteger("hiscore", std::to_string(I) + "_score", 1000 * I);
    Table.WriteString("hiscore", std::to_string(I) + "_CheckCode", "0000ABCD");
  }
}

void BM_Baseline_MapLookup(benchmark::State& State) {
  std::map<std::string, std::string> Map;
  vx::TKeyTable Table;
  FillTable(Table);
  // The map holds exactly the table's stored keys and values, so both lookups search the same 30
  // entries.
  for (size_t I = 0; I < Table.Keys.size(); ++I) Map[Table.Keys[I]] = Table.Values[I];
  for (auto _ : State) benchmark::DoNotOptimize(Map.find("\\hiscore:10_checkcode"));
}
BENCHMARK(BM_Baseline_MapLookup);

void BM_KeyTableReadLastKey(benchmark::State& State) {
  vx::TKeyTable Table;
  FillTable(Table);
  for (auto _ : State) benchmark::DoNotOptimize(Table.ReadString("Hiscore", "10_CheckCode", ""));
}
BENCHMARK(BM_KeyTableReadLastKey);

} // namespace

int main(int argc, char** argv) {
  // With an empty baseline, each figure is divided by the latest run before it whose name contains
  // "Baseline". Reordering the registrations above changes which baseline a figure is compared
  // with.
  return vx::bench::RunWithRatios(
      argc, argv, {"", "Ratio to the baseline just before it"});
}
