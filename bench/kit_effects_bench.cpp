// The kit's whole-frame effects at 800 x 600 x 32, each beside a memcpy of one frame measured in
// the same loop, both in thread CPU time. The copy moves the same two frames the effects work on,
// so both see the same caches. The counter "x_memcpy" is the effect's time over the copy's time:
// the figure to compare across machines.
#include <benchmark/benchmark.h>

#include <ctime>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "kit/BufferVx.h"
#include "kit/ImagePixels.h"
#include "support/Random.h"

namespace vx {
namespace {

constexpr int32_t W = 800;
constexpr int32_t H = 600;

struct TFrames {
  std::shared_ptr<TMemoryDisplayOutput> Output = std::make_shared<TMemoryDisplayOutput>(32);
  TVexel Display{Output, W, H};
  TBufferVx A{Display, W, H, false};
  TBufferVx B{Display, W, H, false};

  TFrames() {
    TRandom R(1);
    for (TBufferVx* F : {&A, &B})
      for (int32_t Y = 0; Y < H; ++Y)
        for (int32_t X = 0; X < W; ++X) Store32(F->RowTable[Y] + X * 4, static_cast<uint32_t>(R.RandInt(0x1000000)));
  }
};

TFrames& Frames() {
  static TFrames F;
  return F;
}

// Thread CPU time: the machine is shared, and time spent waiting for a core is not the effect's.
double ThreadSeconds() {
  timespec T{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
  return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_nsec) * 1e-9;
}

double Seconds(const std::function<void()>& Op) {
  const double T0 = ThreadSeconds();
  Op();
  return ThreadSeconds() - T0;
}

void CopyFrame(TFrames& F) {
  std::memcpy(F.B.Bits, F.A.Bits, static_cast<size_t>(F.A.Pitch) * H);
  benchmark::ClobberMemory();
}

// Times Op per iteration and a one-frame memcpy right beside it.
void AgainstMemcpy(benchmark::State& State, const std::function<void()>& Op) {
  TFrames& F = Frames();
  double OpTime = 0, CopyTime = 0;
  for (auto _ : State) {
    const double T = Seconds(Op);
    CopyTime += Seconds([&] {
      CopyFrame(F);
    });
    OpTime += T;
    State.SetIterationTime(T);
  }
  State.counters["x_memcpy"] = CopyTime > 0 ? OpTime / CopyTime : 0;
}

void BM_Memcpy(benchmark::State& State) {
  TFrames& F = Frames();
  AgainstMemcpy(State, [&] { CopyFrame(F); });
}

void BM_Blur(benchmark::State& State) { AgainstMemcpy(State, [] { Frames().A.Blur(); }); }
void BM_Grayscale(benchmark::State& State) { AgainstMemcpy(State, [] { Frames().A.Grayscale(); }); }
void BM_Invert(benchmark::State& State) { AgainstMemcpy(State, [] { Frames().A.Invert(); }); }

void BM_DrawBlended(benchmark::State& State) {
  AgainstMemcpy(State, [] { Frames().A.DrawBlended(Frames().B, 0, 0, 100); });
}

void BM_DrawRotated(benchmark::State& State) {
  AgainstMemcpy(State, [] { Frames().A.DrawRotated(Frames().B, W / 2, H / 2, 1, 5, 0); });
}

void BM_TextOut(benchmark::State& State) {
  Frames().B.SetFont("WST_Engl", 400, 2, 48);
  Frames().B.TextOut(0, 0, "warm up the glyphs!", 0xFFFFFF);
  AgainstMemcpy(State, [] { Frames().B.TextOut(20, 200, "VORMAXA: 0123456789!", 0x3FFF00); });
}

BENCHMARK(BM_Memcpy)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Blur)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Grayscale)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Invert)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawBlended)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawRotated)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextOut)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vx

BENCHMARK_MAIN();
