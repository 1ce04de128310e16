#pragma once
// Loads and stores of single pixels in a buffer row, for any of the kit's pixel sizes. Rows are
// byte arrays of any alignment (24-bit rows in particular), so every access goes through memcpy,
// which the compiler turns into plain moves.
#include <cstdint>
#include <cstring>

namespace vx {

inline uint32_t Load16(const uint8_t* P) {
  uint16_t V;
  std::memcpy(&V, P, 2);
  return V;
}
inline void Store16(uint8_t* P, uint32_t V) {
  const uint16_t W = static_cast<uint16_t>(V);
  std::memcpy(P, &W, 2);
}
inline uint32_t Load24(const uint8_t* P) {
  return static_cast<uint32_t>(P[0]) | static_cast<uint32_t>(P[1]) << 8 |
         static_cast<uint32_t>(P[2]) << 16;
}
inline void Store24(uint8_t* P, uint32_t V) {
  P[0] = static_cast<uint8_t>(V);
  P[1] = static_cast<uint8_t>(V >> 8);
  P[2] = static_cast<uint8_t>(V >> 16);
}
inline uint32_t Load32(const uint8_t* P) {
  uint32_t V;
  std::memcpy(&V, P, 4);
  return V;
}
inline void Store32(uint8_t* P, uint32_t V) { std::memcpy(P, &V, 4); }

inline uint32_t LoadPixel(const uint8_t* P, int32_t Bytes) {
  if (Bytes == 2) return Load16(P);
  if (Bytes == 3) return Load24(P);
  return Load32(P);
}
inline void StorePixel(uint8_t* P, int32_t Bytes, uint32_t V) {
  if (Bytes == 2) Store16(P, V);
  else if (Bytes == 3) Store24(P, V);
  else Store32(P, V);
}

} // namespace vx
