#pragma once
// Stopwatch on the 32-bit millisecond clock, reading seconds (Units 240) or milliseconds (241) as a
// float. Pausing leaves the paused time in: clearing Running freezes Elapsed, setting it again
// shows the whole time since Start, as the game always did.
#include <cstdint>

#include "support/Clock.h"

namespace vx {

class TTimerVx {
public:
  static constexpr uint8_t UnitsSeconds = 240;
  static constexpr uint8_t UnitsMilliseconds = 241;

  // Clock: nullptr takes the process default clock.
  explicit TTimerVx(uint8_t Units = UnitsSeconds, IMsClock* Clock = nullptr);
  virtual ~TTimerVx() = default;

  void Start();
  float Elapsed();

  // The same on a timer that may be missing: nothing, and 0.
  static void Start(TTimerVx* Timer);
  static float Elapsed(TTimerVx* Timer);

  bool Running = false;
  int32_t Divisor = 1000;
  uint32_t StartTime = 0;
  uint32_t LastTime = 0;

private:
  IMsClock* Clock;
};

} // namespace vx
