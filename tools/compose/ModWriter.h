#pragma once
// A four-channel ProTracker module ("M.K."): 31 sample slots, up to 64 patterns of 64 rows, and
// the bytes of the file as every tracker reads them.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vx::compose {

constexpr int Channels = 4;
constexpr int Rows = 64;
constexpr int MaxPatterns = 64;
constexpr int MaxOrders = 128;
constexpr int SampleSlots = 31;
constexpr int MaxSampleBytes = 131070;

// Notes are semitones from C-1 (0) to B-3 (35), the three octaves ProTracker knows.
constexpr int LowestNote = 0;
constexpr int HighestNote = 35;
uint16_t NotePeriod(int Note);

struct TCell {
  uint8_t Sample = 0; // 1..31, 0 keeps the channel's sample
  int8_t Note = -1;   // -1 is no note
  uint8_t Effect = 0;
  uint8_t Param = 0;
  bool Empty() const { return Sample == 0 && Note < 0 && Effect == 0 && Param == 0; }
  bool HasEffect() const { return Effect != 0 || Param != 0; }
};

struct TPattern {
  std::array<std::array<TCell, Channels>, Rows> Cells{};
};

struct TSample {
  std::string Name;
  std::vector<int8_t> Data; // even length, at most MaxSampleBytes
  uint8_t Volume = 64;
  uint8_t FineTune = 0;
  bool Loop = false;
  uint32_t LoopStart = 0; // bytes, even
  uint32_t LoopLength = 0;
};

struct TModule {
  std::string Title;
  std::array<TSample, SampleSlots> Samples;
  std::vector<TPattern> Patterns;
  std::vector<uint8_t> Orders;
};

// Throws std::invalid_argument on a module the format cannot hold.
std::vector<uint8_t> WriteModule(const TModule& Module);

} // namespace vx::compose
