#pragma once
// When a window timer is due. A window timer never queues: however late the game thread comes
// back, one overdue expiry fires once and the next one falls on the timer's own beat again. Changing
// a timer's interval or switching it on starts its count afresh, as re-arming a window timer does.
#include <cstdint>

namespace vx {

class TTimerBeat {
public:
  // True when the timer (in its present Enabled/Interval) should fire at Now. Call once per loop
  // pass; a true answer already schedules the next expiry.
  bool Due(bool Enabled, uint32_t Interval, uint32_t Now) {
    if (!Enabled || Interval == 0) {
      Armed = false;
      return false;
    }
    if (!Armed || Interval != ArmedInterval) Arm(Interval, Now);
    if (static_cast<int32_t>(Now - NextDue) < 0) return false;
    // Skip every expiry that passed while the thread was busy: one tick, never a burst.
    while (static_cast<int32_t>(Now - NextDue) >= 0) NextDue += Interval;
    return true;
  }

  // Milliseconds until the next expiry (0 when overdue); -1 when the timer is off.
  int32_t WaitFor(uint32_t Now) const {
    if (!Armed) return -1;
    const int32_t Left = static_cast<int32_t>(NextDue - Now);
    return Left < 0 ? 0 : Left;
  }

  // Starts the count again from Now, as switching a window timer off and on does.
  void Restart() { Armed = false; }

  // Where the beat stands, for a recorded game to start from exactly here again.
  struct TState {
    bool Armed = false;
    uint32_t ArmedInterval = 0;
    uint32_t NextDue = 0;
  };
  TState State() const { return {Armed, ArmedInterval, NextDue}; }
  void SetState(const TState& S) {
    Armed = S.Armed;
    ArmedInterval = S.ArmedInterval;
    NextDue = S.NextDue;
  }

private:
  void Arm(uint32_t Interval, uint32_t Now) {
    Armed = true;
    ArmedInterval = Interval;
    NextDue = Now + Interval;
  }

  bool Armed = false;
  uint32_t ArmedInterval = 0;
  uint32_t NextDue = 0;
};

} // namespace vx
