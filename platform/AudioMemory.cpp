#include "platform/AudioMemory.h"

#include <algorithm>
#include <utility>

namespace vx {

bool TMemoryAudioOutput::Open(int sampleRate, TAudioHook pull) {
  if (RefuseOpen) return false;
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
  if (!Opened || !Pull || blockFrames <= 0) return;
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
