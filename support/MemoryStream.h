#pragma once
// A growable block of bytes with a position, the in-memory stream the pack archive writes into and
// the sound code hands on to the module player.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vx {

class TMemoryStream {
public:
  // Writes Count bytes at Position, growing the block as needed, and moves Position past them.
  void Write(const void* Buffer, size_t Count);
  // Empties the block and rewinds.
  void Clear();
  size_t Size() const { return Data.size(); }
  const uint8_t* Memory() const { return Data.data(); }

  std::vector<uint8_t> Data;
  size_t Position = 0;
};

} // namespace vx
