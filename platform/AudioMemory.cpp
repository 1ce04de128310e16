/*
 * A device-free TAudioOutput that keeps every pulled block, and a builder of a tiny module for
 * tests. Nothing is mixed until Pump calls the pull function that Open stored.
 */
#include "platform/AudioMemory.h"

#include <algorithm>
#include <utility>

namespace vx {

bool TMemoryAudioOutput::Open(int sampleRate, TAudioHook pull) {
  // A refused open leaves the earlier state untouched.
  if (RefuseOpen)
    return false;
  SampleRate = sampleRate;
  Pull = std::move(pull);
  Opened = true;
  return true;
}

void TMemoryAudioOutput::Close() {
  Opened = false;
  Pull = nullptr;
}

void TMemoryAudioOutput::Pump(int frames, int blockFrames) {
  if (!Opened || !Pull || blockFrames <= 0)
    return;
  // One block buffer is reused: Pump(5000, 2048) pulls 2048, 2048 and 904 frames, appends 10000
  // samples and records those three sizes.
  std::vector<int16_t> block(static_cast<size_t>(blockFrames) * 2);
  while (frames > 0) {
    const int n = std::min(frames, blockFrames);
    Pull(block.data(), n);
    Samples.insert(Samples.end(), block.begin(), block.begin() + 2 * n);
    BlockSizes.push_back(n);
    frames -= n;
  }
}

} // namespace vx

namespace vx {

namespace {

// High byte first; only the low 16 bits of Value are stored.
void PutWord(std::vector<uint8_t>& Out, size_t At, uint32_t Value) {
  Out[At] = static_cast<uint8_t>(Value >> 8);
  Out[At + 1] = static_cast<uint8_t>(Value & 0xFF);
}

} // namespace

std::vector<uint8_t> MakeToneModule(int period, int channel) {
  // 20 + 930 + 2 + 128 + 4 = 1084 bytes of header; the single pattern starts right after.
  constexpr size_t HeaderSize = 20 + 31 * 30 + 2 + 128 + 4;
  constexpr size_t PatternSize = 64 * 4 * 4;
  constexpr size_t SampleBytes = 64;
  std::vector<uint8_t> Out(HeaderSize + PatternSize + SampleBytes, 0);
  // Sample 1: 32 words, full volume, looped over all of it.
  const size_t Sample = 20;
  Out[Sample] = 't';
  PutWord(Out, Sample + 22, SampleBytes / 2);
  Out[Sample + 25] = 64;
  PutWord(Out, Sample + 28, SampleBytes / 2);
  // The other 30 samples get a repeat length of one word, the format's mark of an unlooped sample.
  for (size_t s = 1; s < 31; ++s)
    PutWord(Out, 20 + s * 30 + 28, 1);
  Out[20 + 31 * 30] = 1;       // one order
  Out[20 + 31 * 30 + 1] = 127; // restart byte
  const char* Tag = "M.K.";
  std::copy(Tag, Tag + 4, Out.begin() + HeaderSize - 4);
  // The first row's cell for the chosen channel; the period's top four bits go in the low nibble
  // of its first byte.
  const size_t Cell = HeaderSize + static_cast<size_t>(channel) * 4;
  Out[Cell] = static_cast<uint8_t>((period >> 8) & 0x0F);
  Out[Cell + 1] = static_cast<uint8_t>(period & 0xFF);
  Out[Cell + 2] = 0x10; // sample 1, no effect
  for (size_t i = 0; i < SampleBytes; ++i)
    Out[HeaderSize + PatternSize + i] = static_cast<uint8_t>(i % 16 < 8 ? 100 : -100);
  return Out;
}

} // namespace vx
