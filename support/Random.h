#pragma once
// The game's random source: the same linear congruential generator the original game drew from,
// so a seed replays the same world on every platform and standard library. Never use std::
// distributions for game values.
#include <cstdint>

namespace vx {

class TRandom {
public:
  explicit TRandom(uint32_t seed = 0) : Seed(seed) {}

  // Uniform in [0, 1).
  double Random() {
    Next();
    return static_cast<double>(Seed) * (1.0 / 4294967296.0);
  }

  // Uniform in 0..n-1; 0 when n <= 0.
  int32_t RandInt(int32_t n) {
    Next();
    if (n <= 0) return 0;
    return static_cast<int32_t>((static_cast<uint64_t>(Seed) * static_cast<uint32_t>(n)) >> 32);
  }

  uint32_t Seed;

private:
  void Next() { Seed = Seed * 0x08088405u + 1u; }
};

} // namespace vx
