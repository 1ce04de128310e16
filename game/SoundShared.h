#pragma once
// The values the game thread and the sound callback share. Each is stored and loaded whole,
// without a lock (relaxed order is enough: a value one block late is inaudible). The callback never
// follows a pointer into the orb list; the tick publishes whether a black hole exists and its Life.
#include <array>
#include <atomic>

namespace vx {

struct TSoundShared {
  // Written by the game, read by the callback.
  std::atomic<float> Volume{1.0f};            // 0..1, final gain of the mix
  std::atomic<double> BassLowGain{0.0};       // BassEQ LowGain ("master_bass"), 0..4
  std::atomic<double> StateLowGain{1.0};      // StateEQ LowGain
  std::atomic<double> StateHighGain{1.0};     // StateEQ HighGain
  std::atomic<float> DistortionLevel{0.0f};   // 0..2
  std::atomic<bool> Playing{false};
  std::atomic<bool> GameOver{false};
  std::atomic<bool> LeftButton{false};
  std::atomic<bool> BlackHoleExists{false};   // BlackHole <> nil
  std::atomic<float> BlackHoleLife{0.0f};     // BlackHole^.Life while it exists

  // Set to 1 by the game, lowered by the callback once per block.
  std::atomic<float> BoomLevel{0.0f};
  std::atomic<float> ClickLevel{0.0f};

  // Written by the callback, read by the game for display. The frame loop lowers the peaks.
  std::atomic<float> LevelLeft{0.0f};
  std::atomic<float> LevelRight{0.0f};
  std::atomic<float> PeakLeft{0.0f};
  std::atomic<float> PeakRight{0.0f};
  std::array<std::atomic<float>, 128> ScopeSamples{};
};

} // namespace vx
