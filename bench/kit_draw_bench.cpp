// The frame buffer's hot paths at the game's size, each beside a memcpy of one frame measured in
// the same run: Clear, a glow stack of filled circles, and Flip's conversion into the memory
// display. Ratios against the memcpy are printed at the end.
#include <benchmark/benchmark.h>

#include "bench/RatioReporter.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kit/BufferVx.h"

namespace {

constexpr int32_t FrameWidth = 800;
constexpr int32_t FrameHeight = 600;

struct TKitRig {
  std::shared_ptr<vx::TMemoryDisplayOutput> Output;
  std::unique_ptr<vx::TVexel> Display;
  std::unique_ptr<vx::TBufferVx> Buffer;

  explicit TKitRig(int32_t Depth) {
    vx::KitReset();
    Output = std::make_shared<vx::TMemoryDisplayOutput>(Depth);
    Display = std::make_unique<vx::TVexel>(Output, FrameWidth, FrameHeight);
    Buffer = std::make_unique<vx::TBufferVx>(*Display, FrameWidth, FrameHeight, false);
  }
};

void BM_MemcpyFrame(benchmark::State& State) {
  std::vector<uint8_t> From(FrameWidth * FrameHeight * 4, 7), To(From.size());
  for (auto _ : State) {
    std::memcpy(To.data(), From.data(), From.size());
    benchmark::DoNotOptimize(To.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpyFrame);

void BM_Clear(benchmark::State& State) {
  TKitRig Rig(32);
  uint32_t Color = 0;
  for (auto _ : State) {
    Rig.Buffer->Clear(++Color);
    benchmark::DoNotOptimize(Rig.Buffer->Bits);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Clear);

void BM_GlowStack(benchmark::State& State) {
  TKitRig Rig(32);
  for (auto _ : State) {
    for (int32_t i = 0; i < 25; ++i)
      Rig.Buffer->FillCircle(100 + 24 * i, 300 + (i % 5) * 10, 25, 0x101010u * (i % 16));
    benchmark::DoNotOptimize(Rig.Buffer->Bits);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_GlowStack);

void BM_FlipConvert(benchmark::State& State) {
  TKitRig Rig(static_cast<int32_t>(State.range(0)));
  for (auto _ : State) {
    Rig.Buffer->Flip(false);
    benchmark::DoNotOptimize(Rig.Output->Frame.data());
  }
}
BENCHMARK(BM_FlipConvert)->Arg(32)->Arg(16);

} // namespace

int main(int argc, char** argv) {
  return vx::bench::RunWithRatios(
      argc, argv, {"BM_MemcpyFrame", "Ratio to one memcpy of an 800 x 600 x 32 frame"});
}
