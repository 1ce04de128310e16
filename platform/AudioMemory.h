#pragma once
// An output without a device, for tests and headless runs: nothing plays until Pump asks for a
// number of frames, and every processed block is kept for inspection.
#include "platform/Audio.h"

#include <cstdint>
#include <vector>

namespace vx {

class TMemoryAudioOutput : public TAudioOutput {
public:
  // When set, Open refuses, as a machine without a sound card would.
  bool RefuseOpen = false;
  bool IsOpen() const { return Opened; }
  int LockDepth() const { return Locks - Unlocks; }
  int LockCount() const { return Locks; }

  bool Open(int sampleRate, TAudioHook pull) override;
  void Close() override;
  void Lock() override { ++Locks; }
  void Unlock() override { ++Unlocks; }

  // Pulls `frames` frames in blocks of at most `blockFrames` and appends them to Samples.
  void Pump(int frames, int blockFrames = 2048);

  int SampleRate = 0;
  std::vector<int16_t> Samples;
  std::vector<int> BlockSizes;

private:
  TAudioHook Pull;
  bool Opened = false;
  int Locks = 0;
  int Unlocks = 0;
};

} // namespace vx

namespace vx {

// The smallest module worth playing, for tests: one pattern, a looped square sample struck on
// `channel` (0 and 3 sound on the left, 1 and 2 on the right) at ProTracker period `period`.
std::vector<uint8_t> MakeToneModule(int period, int channel = 0);

} // namespace vx
