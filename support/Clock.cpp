/*
 * Supplies the machine's millisecond clock and a process-wide default that can be replaced.
 * DefaultMsClock returns the clock stored by SetDefaultMsClock, or a function-static TSteadyClock
 * while the slot is null. The slot is atomic, so storing and loading the pointer from different
 * threads does not race.
 */
#include "support/Clock.h"

#include <atomic>
#include <chrono>

namespace vx {

IMsClock::~IMsClock() = default;

uint32_t TSteadyClock::NowMs() {
  const auto Since = std::chrono::steady_clock::now().time_since_epoch();
  const auto Ms = std::chrono::duration_cast<std::chrono::milliseconds>(Since).count();
  // Going through uint64_t makes the truncation a plain modulo 2^32: 4294967396 ms becomes 100.
  return static_cast<uint32_t>(static_cast<uint64_t>(Ms));
}

namespace {

TSteadyClock& MachineClock() {
  static TSteadyClock Clock;
  return Clock;
}

std::atomic<IMsClock*>& DefaultSlot() {
  // Holds a clock the caller owns; null stands for the machine clock.
  static std::atomic<IMsClock*> Slot{nullptr};
  return Slot;
}

} // namespace

IMsClock& DefaultMsClock() {
  IMsClock* Clock = DefaultSlot().load();
  return Clock ? *Clock : MachineClock();
}

void SetDefaultMsClock(IMsClock* Clock) { DefaultSlot().store(Clock); }

} // namespace vx
