#pragma once
// The millisecond clock every stopwatch of the game reads. The original read the multimedia timer,
// a 32-bit millisecond count that wraps after about 49.7 days; ours wraps the same way.
#include <cstdint>

namespace vx {

struct IMsClock {
  virtual ~IMsClock();
  virtual uint32_t NowMs() = 0;
};

// The machine's monotonic clock in milliseconds, taken modulo 2^32.
class TSteadyClock : public IMsClock {
public:
  uint32_t NowMs() override;
};

// A clock that moves only when told to; tests drive every timer from one of these.
class TManualClock : public IMsClock {
public:
  explicit TManualClock(uint32_t Start = 0) : Now(Start) {}
  uint32_t NowMs() override { return Now; }
  void Set(uint32_t Ms) { Now = Ms; }
  void Advance(uint32_t Ms) { Now += Ms; } // wraps modulo 2^32 like the real count
  uint32_t Now;
};

// The process-wide clock used when nobody injects one. SetDefaultMsClock(nullptr) restores the
// machine's clock; the caller keeps ownership of what it passes.
IMsClock& DefaultMsClock();
void SetDefaultMsClock(IMsClock* Clock);

} // namespace vx
