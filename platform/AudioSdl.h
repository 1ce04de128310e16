#pragma once
// The sound card through SDL2: a device opened for 22050 Hz, stereo, signed 16-bit, blocks of
// 2048 frames (about 93 ms per block, SDL double-buffering brings the latency near the 128 ms the
// game was tuned for). SDL_AUDIODRIVER=disk with SDL_DISKAUDIOFILE records the output instead.
#include "platform/Audio.h"

#include <cstdint>

namespace vx {

class TSdlAudioOutput : public TAudioOutput {
public:
  static constexpr int BlockFrames = 2048;

  TSdlAudioOutput() = default;
  ~TSdlAudioOutput() override;
  TSdlAudioOutput(const TSdlAudioOutput&) = delete;
  TSdlAudioOutput& operator=(const TSdlAudioOutput&) = delete;

  bool Open(int sampleRate, TAudioHook pull) override;
  void Close() override;
  void Lock() override;
  void Unlock() override;

private:
  static void Callback(void* user, uint8_t* stream, int length);

  TAudioHook Pull;
  uint32_t Device = 0;
};

} // namespace vx
