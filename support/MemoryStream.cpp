/*
 * Writes overwrite the bytes at Position and grow Data only past its end, so rewinding Position
 * and writing replaces bytes in place. A zero Count changes nothing, and Clear empties the block
 * and rewinds.
 */
#include "support/MemoryStream.h"

#include <cstring>

namespace vx {

void TMemoryStream::Write(const void* Buffer, size_t Count) {
  if (Count == 0) return;
  if (Position + Count > Data.size()) Data.resize(Position + Count);
  std::memcpy(Data.data() + Position, Buffer, Count);
  Position += Count;
}

void TMemoryStream::Clear() {
  Data.clear();
  Position = 0;
}

} // namespace vx
