/*
 * Measures time since Start on an injected millisecond clock: Elapsed divides the tick difference
 * by Divisor (1 or 1000) and keeps the last reading while Running is false.
 */
#include "kit/TimerVx.h"

namespace vx {

TTimerVx::TTimerVx(uint8_t Units, IMsClock* AClock)
    : Divisor(Units == UnitsMilliseconds ? 1 : 1000), Clock(AClock ? AClock : &DefaultMsClock()) {}

void TTimerVx::Start() {
  Running = true;
  StartTime = Clock->NowMs();
}

float TTimerVx::Elapsed() {
  if (Running) LastTime = Clock->NowMs();
  // Unsigned difference: right across the clock's wrap-around.
  const uint32_t Difference = LastTime - StartTime;
  // E.g. 2500 ticks with Divisor 1000 read as 2.5.
  return static_cast<float>(static_cast<double>(Difference) / Divisor);
}

void TTimerVx::Start(TTimerVx* Timer) {
  if (Timer) Timer->Start();
}

float TTimerVx::Elapsed(TTimerVx* Timer) { return Timer ? Timer->Elapsed() : 0.0f; }

} // namespace vx
