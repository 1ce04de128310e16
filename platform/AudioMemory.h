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
  int LockDepth() const { return Locks; }

  bool Open(int sampleRate, TAudioHook pull) override;
  void Close() override;
  void Lock() override { ++Locks; }
  void Unlock() override { --Locks; }

  // Pulls `frames` frames in blocks of at most `blockFrames` and appends them to Samples.
  void Pump(int frames, int blockFrames = 2048);

  int SampleRate = 0;
  std::vector<int16_t> Samples;
  std::vector<int> BlockSizes;

private:
  TAudioHook Pull;
  bool Opened = false;
  int Locks = 0;
};

} // namespace vx
