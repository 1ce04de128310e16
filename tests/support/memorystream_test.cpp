/*
 * Covers TMemoryStream, whose writes overwrite at Position, extend Data and advance Position, and
 * the swappable millisecond clock with its manual variant that wraps at 32 bits.
 */
#include <gtest/gtest.h>

#include "support/Clock.h"
#include "support/MemoryStream.h"

namespace vx {
namespace {

std::vector<uint8_t> Bytes(const std::string& Text) { return {Text.begin(), Text.end()}; }

TEST(MemoryStream, WritesAtPositionAndGrows) {
  TMemoryStream S;
  S.Write("abcdef", 6);
  S.Position = 4;
  // XYZ written at 4 overwrites e and f and appends Z, leaving seven bytes with Position at the
  // end.
  S.Write("XYZ", 3);
  EXPECT_EQ(S.Data, Bytes("abcdXYZ"));
  EXPECT_EQ(S.Position, 7u);
  EXPECT_EQ(S.Size(), 7u);
}

TEST(MemoryStream, PositionPastTheEndLeavesZeroGap) {
  TMemoryStream S;
  // Position 3 on an empty stream fills bytes 0 to 2 with zeros before x is written.
  S.Position = 3;
  S.Write("x", 1);
  EXPECT_EQ(S.Data, (std::vector<uint8_t>{0, 0, 0, 'x'}));
}

TEST(MemoryStream, ClearEmptiesAndRewinds) {
  TMemoryStream S;
  S.Write("abc", 3);
  S.Clear();
  EXPECT_EQ(S.Size(), 0u);
  EXPECT_EQ(S.Position, 0u);
  // A zero-length write with a null pointer changes nothing.
  S.Write(nullptr, 0);
  EXPECT_EQ(S.Size(), 0u);
}

TEST(Clock, DefaultIsSwappableAndRestorable) {
  TManualClock Manual(1234);
  SetDefaultMsClock(&Manual);
  EXPECT_EQ(DefaultMsClock().NowMs(), 1234u);
  // Passing nullptr puts the steady clock back as the default.
  SetDefaultMsClock(nullptr);
  EXPECT_NE(dynamic_cast<TSteadyClock*>(&DefaultMsClock()), nullptr);
}

TEST(Clock, ManualClockWrapsLikeTheMachineCount) {
  TManualClock Manual(0xFFFFFFFEu);
  // 0xFFFFFFFE plus 5 passes 2^32 and wraps to 3.
  Manual.Advance(5);
  EXPECT_EQ(Manual.NowMs(), 3u);
}

} // namespace
} // namespace vx
