/*
 * Checks a timer that measures elapsed time from a millisecond clock passed to it. Each test
 * builds a TManualClock, hands its address to TTimerVx or installs it as the process default,
 * calls Start, advances the clock by hand and compares Elapsed exactly. The cases cover the unit
 * byte, the stopped state, restarting, null timers through the static forms, and counter
 * wrap-around.
 */
#include <gtest/gtest.h>

#include "kit/TimerVx.h"

namespace vx {
namespace {

struct TUnitsCase {
  uint8_t Units;
  uint32_t AdvanceMs;
  float Expected;
};

// Only Units 241 reads raw milliseconds; 240, 0, 242 and 255 all divide by 1000, so 1234 ms reads
// 1.234 for 240 but 1234.0 for 241.
const TUnitsCase UnitsCases[] = {
    {240, 1234, 1.234f}, {241, 1234, 1234.0f}, {0, 1500, 1.5f}, {242, 250, 0.25f}, {255, 1, 0.001f},
};

class TimerUnits : public ::testing::TestWithParam<TUnitsCase> {};

TEST_P(TimerUnits, ReadsSecondsUnlessMilliseconds) {
  const auto& C = GetParam();
  // The clock starts at 5000 rather than zero, so a reading that ignored the start time would
  // fail.
  TManualClock Clock(5000);
  TTimerVx Timer(C.Units, &Clock);
  Timer.Start();
  Clock.Advance(C.AdvanceMs);
  EXPECT_EQ(Timer.Elapsed(), C.Expected);
}

INSTANTIATE_TEST_SUITE_P(Units, TimerUnits, ::testing::ValuesIn(UnitsCases));

TEST(Timer, CreatedStoppedAndZero) {
  TManualClock Clock(777);
  TTimerVx Timer(240, &Clock);
  EXPECT_FALSE(Timer.Running);
  EXPECT_EQ(Timer.Divisor, 1000);
  EXPECT_EQ(Timer.StartTime, 0u);
  EXPECT_EQ(Timer.LastTime, 0u);
  Clock.Advance(100);
  EXPECT_EQ(Timer.Elapsed(), 0.0f);
}

TEST(Timer, FrozenWhileNotRunningThenIncludesPause) {
  TManualClock Clock;
  TTimerVx Timer(241, &Clock);
  Timer.Start();
  Clock.Advance(100);
  EXPECT_EQ(Timer.Elapsed(), 100.0f);
  // Clearing Running freezes the reading but leaves StartTime alone, so resuming counts the pause:
  // 100 + 400 + 50 = 550.
  Timer.Running = false;
  Clock.Advance(400);
  EXPECT_EQ(Timer.Elapsed(), 100.0f);
  Clock.Advance(50);
  EXPECT_EQ(Timer.Elapsed(), 100.0f);
  Timer.Running = true;
  EXPECT_EQ(Timer.Elapsed(), 550.0f);
}

TEST(Timer, StartAgainRestartsFromZero) {
  TManualClock Clock;
  TTimerVx Timer(241, &Clock);
  Timer.Start();
  Clock.Advance(900);
  Timer.Start();
  Clock.Advance(30);
  EXPECT_EQ(Timer.Elapsed(), 30.0f);
}

TEST(Timer, MissingTimerDoesNothingAndReadsZero) {
  TTimerVx::Start(nullptr);
  EXPECT_EQ(TTimerVx::Elapsed(nullptr), 0.0f);
}

TEST(Timer, StaticFormsActOnAGivenTimer) {
  TManualClock Clock;
  TTimerVx Timer(241, &Clock);
  TTimerVx::Start(&Timer);
  Clock.Advance(7);
  EXPECT_EQ(TTimerVx::Elapsed(&Timer), 7.0f);
}

TEST(Timer, SurvivesClockWrapAround) {
  TManualClock Clock(0xFFFFFF00u);
  TTimerVx Timer(241, &Clock);
  Timer.Start();
  Clock.Advance(0x200);
  EXPECT_LT(Clock.NowMs(), 0x200u);
  // Start was taken at 0xFFFFFF00 and the clock now reads 0x100; unsigned subtraction gives 0x100
  // - 0xFFFFFF00 = 0x200 = 512.
  EXPECT_EQ(Timer.Elapsed(), 512.0f);
}

TEST(Timer, TakesTheProcessDefaultClock) {
  TManualClock Clock(10);
  SetDefaultMsClock(&Clock);
  TTimerVx Timer(241);
  Timer.Start();
  Clock.Advance(25);
  const float Elapsed = Timer.Elapsed();
  // The clock is a local, so the default must be cleared before the test ends; Elapsed is read
  // into a local first for that reason.
  SetDefaultMsClock(nullptr);
  EXPECT_EQ(Elapsed, 25.0f);
}

TEST(Timer, MachineClockNeverRunsBackwards) {
  TSteadyClock Clock;
  const uint32_t A = Clock.NowMs();
  const uint32_t B = Clock.NowMs();
  EXPECT_LT(B - A, 1000u); // unsigned: a backwards step would be huge
}

} // namespace
} // namespace vx
