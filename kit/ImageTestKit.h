#pragma once
// Frame buffers over the in-memory display, for tests and tools that draw without a window, and
// plain reads and writes of their stored pixel values.
#include <cstdint>
#include <memory>
#include <vector>

#include "kit/BufferVx.h"
#include "kit/ImagePixels.h"

namespace vx {

// One in-memory display at Depth (15, 16, 24 or 32) and the buffers made from it.
struct TImageTestKit {
  std::shared_ptr<TMemoryDisplayOutput> Output;
  std::unique_ptr<TVexel> Display;

  explicit TImageTestKit(int32_t Depth) : Output(std::make_shared<TMemoryDisplayOutput>(Depth)) {
    Display = std::make_unique<TVexel>(Output, 64, 48);
  }
  std::unique_ptr<TBufferVx> Buffer(int32_t W, int32_t H) {
    return std::make_unique<TBufferVx>(*Display, W, H, false);
  }
};

inline uint32_t StoredPixel(const TBufferVx& B, int32_t X, int32_t Y) {
  return LoadPixel(B.RowTable[Y] + X * B.BytesPerPixel, B.BytesPerPixel);
}
inline void SetStoredPixel(TBufferVx& B, int32_t X, int32_t Y, uint32_t V) {
  StorePixel(B.RowTable[Y] + X * B.BytesPerPixel, B.BytesPerPixel, V);
}
inline void FillStored(TBufferVx& B, uint32_t V) {
  for (int32_t Y = 0; Y < B.Height; ++Y)
    for (int32_t X = 0; X < B.Width; ++X) SetStoredPixel(B, X, Y, V);
}

// Every stored byte of the buffer's rows, padding left out: what two pictures compare by.
inline std::vector<uint8_t> StoredBytes(const TBufferVx& B) {
  std::vector<uint8_t> Out;
  for (int32_t Y = 0; Y < B.Height; ++Y)
    Out.insert(Out.end(), B.RowTable[Y], B.RowTable[Y] + static_cast<size_t>(B.Width) * B.BytesPerPixel);
  return Out;
}

// Random values in every stored byte (the top byte at 32 bits too), from RandInt of a random source.
template <class TSource>
void FillRandomBytes(TBufferVx& B, TSource& R) {
  for (int32_t Y = 0; Y < B.Height; ++Y)
    for (int32_t X = 0; X < B.Width * B.BytesPerPixel; ++X) B.RowTable[Y][X] = static_cast<uint8_t>(R.RandInt(256));
}

} // namespace vx
