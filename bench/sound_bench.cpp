// The sound callback and the module player against the clock: how many times faster than real
// time each runs (the xRealtime counter), and the callback's cost beside a plain copy of the block.
#include <benchmark/benchmark.h>

#include "bench/RatioReporter.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "game/Sound.h"
#include "kit/VPK.h"
#include "platform/AudioMemory.h"
#include "support/MemoryStream.h"

namespace {

constexpr int BlockFrames = 2048;
// This is the real time one block covers at 22050 frames a second: 2048 / 22050 is about 0.0929 s.
constexpr double BlockSeconds = BlockFrames / 22050.0;
const char* const SongNames[] = {"FIRSTSTR.MOD", "PLASTICS.MOD", "SCOTTY.MOD", "TECHNOLO.MOD", "THECONF.MOD"};

// The fixed seed gives the same block on every call. There are two samples per frame. Assuming
// Random() is in [0, 1), the sine plus noise stays within about ±10000, which is inside int16.
std::vector<int16_t> MusicLikeBlock() {
  vx::TRandom Rng(7);
  std::vector<int16_t> Block(2 * BlockFrames);
  for (size_t i = 0; i < Block.size(); ++i)
    Block[i] = static_cast<int16_t>(8000.0 * std::sin(i * 0.01) + Rng.Random() * 4000.0 - 2000.0);
  return Block;
}

// A kIsRate counter is divided by the run's time. For example, 1000 blocks are about 92.9 s of
// audio; if that took 0.1 s, xRealtime is about 929.
void SetRealtime(benchmark::State& State) {
  State.counters["xRealtime"] =
      benchmark::Counter(BlockSeconds * static_cast<double>(State.iterations()), benchmark::Counter::kIsRate);
}

void BM_CopyBlock(benchmark::State& State) {
  const auto Source = MusicLikeBlock();
  std::vector<int16_t> Block(Source.size());
  for (auto _ : State) {
    std::memcpy(Block.data(), Source.data(), Source.size() * sizeof(int16_t));
    benchmark::DoNotOptimize(Block.data());
    benchmark::ClobberMemory();
  }
  SetRealtime(State);
}
BENCHMARK(BM_CopyBlock);

void BM_CallbackAllCues(benchmark::State& State) {
  vx::TMemoryAudioOutput Output;
  vx::TAudioSystem Audio(Output);
  vx::TSoundShared Shared;
  vx::TSound Sound(Audio, Shared, 1);
  // Equalizers, distortion, the black hole and the held left button are all set, so each block is
  // processed with these cues active at once.
  Sound.SetupEqualizers(2.0, 1.0f);
  Shared.DistortionLevel = 1.5f;
  Shared.Playing = true;
  Shared.BlackHoleExists = true;
  Shared.BlackHoleLife = 150.0f;
  Shared.LeftButton = true;
  const auto Source = MusicLikeBlock();
  std::vector<int16_t> Block(Source.size());
  for (auto _ : State) {
    // The block is refilled every iteration because Process works on it in place. Without this,
    // each block would start from the previous output.
    std::memcpy(Block.data(), Source.data(), Source.size() * sizeof(int16_t));
    // The levels are stored again every iteration, so each block sees them at 1 whatever Process
    // did to them the block before.
    Shared.BoomLevel.store(1.0f, std::memory_order_relaxed);
    Shared.ClickLevel.store(1.0f, std::memory_order_relaxed);
    Sound.Process(Block.data(), BlockFrames);
    benchmark::DoNotOptimize(Block.data());
  }
  SetRealtime(State);
}
BENCHMARK(BM_CallbackAllCues);

// music.dat as the build leaves it: bin/ beside this program's folder, or the current directory.
std::string MusicArchive() {
  std::error_code Error;
  // Reading /proc/self/exe only works on Linux. Anywhere else, or on error, the code falls back to
  // the current directory.
  const auto Self = std::filesystem::read_symlink("/proc/self/exe", Error);
  if (!Error) {
    // For example, a program at /b/bench/sound_bench gives /b/bin/music.dat.
    const auto Built = Self.parent_path().parent_path() / "bin" / "music.dat";
    if (std::filesystem::exists(Built))
      return Built.string();
  }
  return "music.dat";
}

void BM_RenderSong(benchmark::State& State) {
  const char* Name = SongNames[State.range(0)];
  State.SetLabel(Name);
  // Skipping with an error keeps the other benchmarks running when the archive is absent.
  if (!std::filesystem::exists(MusicArchive())) {
    State.SkipWithError("music.dat not found");
    return;
  }
  vx::TVPK Pack(MusicArchive());
  vx::TMemoryStream Stream;
  Pack.ExtractToStream(Name, &Stream);
  vx::TMemoryAudioOutput Output;
  vx::TAudioSystem Audio(Output);
  const int Song = Audio.LoadSong(Stream.Memory(), Stream.Size());
  Audio.SetPanSeparation(Song, 0.35);
  Audio.PlaySong(Song);
  std::vector<int16_t> Block(2 * BlockFrames);
  for (auto _ : State) {
    Audio.Mix(Block.data(), BlockFrames);
    benchmark::DoNotOptimize(Block.data());
  }
  SetRealtime(State);
}
// This registers one run per song, with arguments 0 to 4.
BENCHMARK(BM_RenderSong)->DenseRange(0, 4);

} // namespace

int main(int argc, char** argv) {
  return vx::bench::RunWithRatios(
      argc, argv, {"BM_CopyBlock", "Time per 2048-frame block as a multiple of copying the block"},
      [](const vx::bench::TRatioReporter& Reporter) {
        // Processor time is what the callback itself costs while other programs share the machine.
        std::printf("\nHow many times faster than real time (CPU time):\n");
        for (const vx::bench::TRatioFigure& F : Reporter.All())
          if (F.CpuTime > 0) std::printf("  %-40s %10.1fx\n", F.Name.c_str(), BlockSeconds * 1e9 / F.CpuTime);
      });
}
