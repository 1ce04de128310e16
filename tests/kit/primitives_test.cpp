// The drawing primitives, pixel by pixel, in each of the four pixel formats.
#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <utility>

#include "kit/BufferVx.h"

namespace vx {
namespace {

using TPoints = std::set<std::pair<int32_t, int32_t>>;

// Each test runs at depths 15, 16, 24 and 32. KitReset on both sides, with Display released before
// the second call, keeps state from carrying between runs.
class PrimitivesTest : public ::testing::TestWithParam<int32_t> {
protected:
  void SetUp() override {
    KitReset();
    Output = std::make_shared<TMemoryDisplayOutput>(GetParam());
    Display = std::make_unique<TVexel>(Output, 800, 600);
    // Ink and Other are two distinct colours converted for the depth under test. Painted detects
    // drawing only as pixels that are not 0, so it relies on new buffers being 0.
    Ink = RGBToPixelAt(GetParam(), 0xF8, 0x84, 0x18);
    Other = RGBToPixelAt(GetParam(), 0x08, 0x40, 0xF8);
  }
  void TearDown() override {
    Display.reset();
    KitReset();
  }

  std::unique_ptr<TBufferVx> Make(int32_t Width, int32_t Height) {
    return std::make_unique<TBufferVx>(*Display, Width, Height, false);
  }

  // Every pixel that is not 0.
  static TPoints Painted(const TBufferVx& Buffer) {
    TPoints Points;
    for (int32_t y = 0; y < Buffer.Height; ++y)
      for (int32_t x = 0; x < Buffer.Width; ++x)
        if (Buffer.GetPixel(x, y) != 0) Points.insert({x, y});
    return Points;
  }

  // Gives the inclusive range X1..X2 on row Y.
  static TPoints Span(int32_t X1, int32_t X2, int32_t Y) {
    TPoints Points;
    for (int32_t x = X1; x <= X2; ++x) Points.insert({x, Y});
    return Points;
  }

  std::shared_ptr<TMemoryDisplayOutput> Output;
  std::unique_ptr<TVexel> Display;
  uint32_t Ink = 0, Other = 0;
};

// Coordinates equal to Width or Height, or below 0, are outside, so the first four calls change
// nothing. (9, 9), the last pixel, is stored.
TEST_P(PrimitivesTest, PutPixelStoresTheColourAndIgnoresOutside) {
  auto B = Make(10, 10);
  B->PutPixel(10, 0, Ink);
  B->PutPixel(0, -1, Ink);
  B->PutPixel(-1, 3, Ink);
  B->PutPixel(3, 10, Ink);
  EXPECT_TRUE(Painted(*B).empty());
  B->PutPixel(9, 9, Ink);
  EXPECT_EQ(B->GetPixel(9, 9), Ink);
}

// Only the part of the diagonal from (0, 0) to (10, 10) lands in the buffer, each pixel where the
// unclipped line would put it.
TEST_P(PrimitivesTest, LineIsClippedToTheBuffer) {
  auto B = Make(16, 16);
  B->Line(-10, -10, 10, 10, Ink);
  TPoints Expected;
  for (int32_t i = 0; i <= 10; ++i) Expected.insert({i, i});
  EXPECT_EQ(Painted(*B), Expected);
}

TEST_P(PrimitivesTest, LineWhollyAboveDrawsNothing) {
  auto B = Make(16, 16);
  B->Line(-5, -3, 20, -1, Ink);
  EXPECT_TRUE(Painted(*B).empty());
}

TEST_P(PrimitivesTest, LineAcrossAVisibleRowFillsIt) {
  auto B = Make(16, 16);
  B->Line(-100, 7, 100, 7, Ink);
  EXPECT_EQ(Painted(*B), Span(0, 15, 7));
}

// The expected sets show the rounding. Along 0,0 to 4,2 the exact point (1, 0.5) is plotted at (1,
// 1) and (3, 1.5) at (3, 2). Along 0,0 to 5,2, (1, 0.4) gives (1, 0) and (2, 0.8) gives (2, 1).
// The reversed line gives the same pixels, and a zero-length line gives one.
TEST_P(PrimitivesTest, LineStepsLikeTheGameWithTiesToY) {
  struct TCase {
    int32_t X1, Y1, X2, Y2;
    TPoints Expected;
  };
  const TCase Cases[] = {
      {0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
      {0, 0, 5, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
      {5, 2, 0, 0, {{5, 2}, {4, 2}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}},
      {0, 0, 2, 4, {{0, 0}, {1, 1}, {1, 2}, {2, 3}, {2, 4}}},
      {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {2, 0, 2, 3, {{2, 0}, {2, 1}, {2, 2}, {2, 3}}},
      {4, 4, 4, 4, {{4, 4}}},
  };
  for (const TCase& C : Cases) {
    auto B = Make(8, 8);
    B->Line(C.X1, C.Y1, C.X2, C.Y2, Ink);
    EXPECT_EQ(Painted(*B), C.Expected) << C.X1 << "," << C.Y1 << " " << C.X2 << "," << C.Y2;
  }
}

// The expected spans show how the counter works: it steps once before each pixel and wraps to 0 at
// 64, and a pixel is drawn while the counter is below 32. A start of 0 therefore draws 0 to 30,
// then 63 to 94, 127 to 158 and 191 to 199.
TEST_P(PrimitivesTest, PatternLineDrawsDashesFromItsCounter) {
  auto B = Make(200, 2);
  B->PatternLine(0, 0, 199, 0, 64, 0, Ink);
  TPoints Expected = Span(0, 30, 0);
  for (auto P : Span(63, 94, 0)) Expected.insert(P);
  for (auto P : Span(127, 158, 0)) Expected.insert(P);
  for (auto P : Span(191, 199, 0)) Expected.insert(P);
  EXPECT_EQ(Painted(*B), Expected);
}

TEST_P(PrimitivesTest, PatternLineNegativeCounterAlwaysDraws) {
  auto B = Make(64, 1);
  B->PatternLine(0, 0, 63, 0, 64, -10, Ink);
  EXPECT_EQ(Painted(*B), Span(0, 40, 0));  // counter -9..31 drawn, 32 on skipped
}

TEST_P(PrimitivesTest, PatternLineSinglePointIgnoresThePattern) {
  auto B = Make(8, 8);
  B->PatternLine(3, 3, 3, 3, 1, 0, Ink);
  EXPECT_EQ(Painted(*B), (TPoints{{3, 3}}));
}

// With a period of 1 or 0, neither line marks any pixel.
TEST_P(PrimitivesTest, PatternLineWithPeriodOneOrZeroDrawsNoDash) {
  auto B = Make(8, 8);
  B->PatternLine(0, 0, 7, 0, 1, 0, Ink);
  B->PatternLine(0, 2, 7, 2, 0, 0, Ink);
  EXPECT_TRUE(Painted(*B).empty());
}

// Ends may come in either order, and -3..13 is cut to 0..9. Rows -1 and 4 lie outside the four
// rows, and spans wholly left or right of the buffer draw nothing.
TEST_P(PrimitivesTest, HLineTakesEitherOrderAndClips) {
  auto B = Make(10, 4);
  B->HLine(5, 2, 0, Ink);
  B->HLine(-3, 13, 2, Ink);
  B->HLine(0, 9, 4, Ink);   // below
  B->HLine(0, 9, -1, Ink);  // above
  B->HLine(10, 20, 3, Ink); // starts right of the last pixel
  B->HLine(-20, -1, 3, Ink);
  TPoints Expected = Span(2, 5, 0);
  for (auto P : Span(0, 9, 2)) Expected.insert(P);
  EXPECT_EQ(Painted(*B), Expected);
}

// A start at INT32_MAX with the end at 8 must be put in order and clipped to 8..9 without
// overflowing.
TEST_P(PrimitivesTest, HLineToTheEndOfTheIntegerRange) {
  auto B = Make(10, 2);
  B->HLine(std::numeric_limits<int32_t>::max(), 8, 1, Ink);
  EXPECT_EQ(Painted(*B), Span(8, 9, 1));
}

// The comparison runs to Pitch, so any bytes after the twelfth pixel must match as well.
TEST_P(PrimitivesTest, HLineAndPutPixelStoreTheSameBytes) {
  auto B = Make(12, 2);
  B->HLine(0, 11, 0, Ink);
  for (int32_t x = 0; x < 12; ++x) B->PutPixel(x, 1, Ink);
  for (int32_t i = 0; i < B->Pitch; ++i) ASSERT_EQ(B->RowTable[0][i], B->RowTable[1][i]) << i;
}

// With VideoMemory set, the scripted SurfaceLost answer makes the first call draw nothing. The
// second call, past the one scripted answer, fills the whole row.
TEST_P(PrimitivesTest, HLineInDisplayMemoryGoesThroughTheSurfaceLoop) {
  auto B = Make(10, 2);
  B->VideoMemory = true;
  Output->BlitAnswers = {TDisplayResult::SurfaceLost};
  B->HLine(0, 9, 0, Ink);
  EXPECT_TRUE(Painted(*B).empty());
  B->HLine(0, 9, 0, Ink);
  EXPECT_EQ(Painted(*B), Span(0, 9, 0));
}

TEST_P(PrimitivesTest, VLineTakesEitherOrderAndClips) {
  auto B = Make(4, 10);
  B->VLine(7, -5, 1, Ink);
  B->VLine(0, 9, 4, Ink);
  B->VLine(0, 9, -1, Ink);
  TPoints Expected;
  for (int32_t y = 0; y <= 7; ++y) Expected.insert({1, y});
  EXPECT_EQ(Painted(*B), Expected);
}

// Both corners belong to the outline. (0,0,0,0) gives one pixel, and corners (5, 4) and (2, 2)
// give rows y = 2 and 4 across x = 2..5, plus sides at x = 2 and 5 for y = 3.
TEST_P(PrimitivesTest, RectangleIncludesBothCorners) {
  auto B = Make(8, 8);
  B->Rectangle(0, 0, 0, 0, Ink);
  EXPECT_EQ(Painted(*B), (TPoints{{0, 0}}));
  auto C = Make(8, 8);
  C->Rectangle(5, 4, 2, 2, Ink);
  TPoints Expected = Span(2, 5, 2);
  for (auto P : Span(2, 5, 4)) Expected.insert(P);
  Expected.insert({2, 3});
  Expected.insert({5, 3});
  EXPECT_EQ(Painted(*C), Expected);
}

// The right and bottom edges are excluded: equal corners fill nothing. Corners 10,10 to 5,5 fill x
// and y 5..9, 25 pixels, which also shows that reversed corners are accepted.
TEST_P(PrimitivesTest, FillRectExcludesRightAndBottom) {
  auto B = Make(16, 16);
  B->FillRect(0, 0, 0, 0, Ink);
  EXPECT_TRUE(Painted(*B).empty());
  B->FillRect(10, 10, 5, 5, Ink);
  TPoints Expected;
  for (int32_t y = 5; y <= 9; ++y)
    for (auto P : Span(5, 9, y)) Expected.insert(P);
  EXPECT_EQ(Painted(*B), Expected);
}

// The fill is cut to the whole 6 by 4 buffer, which is 24 pixels.
TEST_P(PrimitivesTest, FillRectClipsToTheBuffer) {
  auto B = Make(6, 4);
  B->FillRect(-5, -5, 100, 100, Ink);
  EXPECT_EQ(Painted(*B).size(), 24u);
}

// The outer fill covers 14..217 by 14..33 and the inner fill 16..215 by 16..31. This leaves Ink
// two pixels wide on each side, and nothing at (218, 34) or (13, 13).
TEST_P(PrimitivesTest, BarFrameLeavesATwoPixelBorder) {
  auto B = Make(220, 40);
  B->FillRect(14, 14, 218, 34, Ink);
  B->FillRect(16, 16, 216, 32, Other);
  EXPECT_EQ(B->GetPixel(14, 14), Ink);
  EXPECT_EQ(B->GetPixel(15, 15), Ink);
  EXPECT_EQ(B->GetPixel(16, 16), Other);
  EXPECT_EQ(B->GetPixel(215, 31), Other);
  EXPECT_EQ(B->GetPixel(216, 32), Ink);
  EXPECT_EQ(B->GetPixel(217, 33), Ink);
  EXPECT_EQ(B->GetPixel(218, 34), 0u);
  EXPECT_EQ(B->GetPixel(13, 13), 0u);
}

// FillRect in an ordinary buffer also goes through the output. A SurfaceLost answer leaves the
// pixels untouched and records at least one restore.
TEST_P(PrimitivesTest, LostFillRectDrawsNothingAndRestores) {
  auto B = Make(8, 8);
  Output->Restores.clear();
  Output->BlitAnswers = {TDisplayResult::SurfaceLost};
  B->FillRect(0, 0, 8, 8, Ink);
  EXPECT_TRUE(Painted(*B).empty());
  EXPECT_FALSE(Output->Restores.empty());
}

// Sixteen points are expected: four on the axes, eight at offsets (3, 1) and (1, 3) in each
// direction, and four diagonals at (2, 2).
TEST_P(PrimitivesTest, CircleOfRadiusThree) {
  auto B = Make(16, 16);
  B->Circle(8, 8, 3, Ink);
  TPoints Expected;
  for (int s : {-1, 1}) {
    Expected.insert({8 + 3 * s, 8});
    Expected.insert({8, 8 + 3 * s});
    for (int t : {-1, 1}) {
      Expected.insert({8 + 3 * s, 8 + t});
      Expected.insert({8 + t, 8 + 3 * s});
      Expected.insert({8 + 2 * s, 8 + 2 * t});
    }
  }
  EXPECT_EQ(Painted(*B), Expected);
}

// Rows 7 to 9 span 5..11, rows 6 and 10 span 6..10, and rows 5 and 11 span 7..9.
TEST_P(PrimitivesTest, FilledCircleOfRadiusThree) {
  auto B = Make(16, 16);
  B->FillCircle(8, 8, 3, Ink);
  TPoints Expected = Span(5, 11, 8);
  for (int s : {-1, 1}) {
    for (auto P : Span(5, 11, 8 + s)) Expected.insert(P);
    for (auto P : Span(6, 10, 8 + 2 * s)) Expected.insert(P);
    for (auto P : Span(7, 9, 8 + 3 * s)) Expected.insert(P);
  }
  EXPECT_EQ(Painted(*B), Expected);
}

TEST_P(PrimitivesTest, RadiusZeroDrawsTheCentre) {
  auto B = Make(8, 8);
  B->Circle(2, 3, 0, Ink);
  EXPECT_EQ(Painted(*B), (TPoints{{2, 3}}));
  auto C = Make(8, 8);
  C->FillCircle(2, 3, 0, Ink);
  EXPECT_EQ(Painted(*C), (TPoints{{2, 3}}));
}

// With the centre at x = -2, only offsets 2 and 3 reach columns 0 and 1. Offset 2 gives (0, 6) and
// (0, 10); offset 3 gives (1, 7), (1, 8) and (1, 9).
TEST_P(PrimitivesTest, CircleReachingInFromOutsideIsDrawnInPart) {
  auto B = Make(16, 16);
  B->Circle(-2, 8, 3, Ink);
  EXPECT_EQ(Painted(*B), (TPoints{{0, 6}, {0, 10}, {1, 8}, {1, 7}, {1, 9}}));
}

// A centre at x = -4 with radius 3 reaches only x = -1, and a centre at y = 19 reaches only y =
// 16, one past the last row. A centre at INT32_MAX must not wrap into view.
TEST_P(PrimitivesTest, CircleOutsideDrawsNothing) {
  auto B = Make(16, 16);
  B->Circle(-4, 8, 3, Ink);
  B->FillCircle(8, 19, 3, Ink);
  B->FillCircle(std::numeric_limits<int32_t>::max(), 8, 3, Ink);
  EXPECT_TRUE(Painted(*B).empty());
}

// With one segment the curve becomes a single line between the first two coordinate pairs, drawn
// from the second pair back to the first.
TEST_P(PrimitivesTest, BezierWithOneSegmentIsAStraightLine) {
  auto B = Make(16, 16);
  B->Bezier(1, 1, 12, 6, 0, 15, 15, 0, 1, Ink);
  auto Expected = Make(16, 16);
  Expected->Line(12, 6, 1, 1, Ink);
  EXPECT_EQ(Painted(*B), Painted(*Expected));
}

TEST_P(PrimitivesTest, BezierRoundsHalvesToEven) {
  // At t = 0.5 the curve is at x = 2.5, y = 1: the middle point is (2, 1), not (3, 1).
  auto B = Make(8, 8);
  B->Bezier(0, 0, 5, 2, 0, 0, 5, 2, 2, Ink);
  auto Expected = Make(8, 8);
  Expected->Line(2, 1, 0, 0, Ink);
  Expected->Line(5, 2, 2, 1, Ink);
  EXPECT_EQ(Painted(*B), Painted(*Expected));
}

// Zero segments draw nothing, not even the ends.
TEST_P(PrimitivesTest, BezierWithoutSegmentsDrawsNothing) {
  auto B = Make(8, 8);
  B->Bezier(0, 0, 5, 5, 1, 1, 4, 4, 0, Ink);
  EXPECT_TRUE(Painted(*B).empty());
}

// ClipLine returns false when some of the line is inside, with the ends moved onto the edges. It
// returns true when none is, as for x 25 to 40, which lies right of the 20 columns.
TEST_P(PrimitivesTest, ClipLineReportsWhatIsInside) {
  auto B = Make(20, 20);
  int32_t X1 = -10, Y1 = 5, X2 = 30, Y2 = 5;
  EXPECT_FALSE(B->ClipLine(X1, Y1, X2, Y2));
  EXPECT_EQ((std::array<int32_t, 4>{X1, Y1, X2, Y2}), (std::array<int32_t, 4>{0, 5, 19, 5}));
  X1 = 25, Y1 = 0, X2 = 40, Y2 = 19;
  EXPECT_TRUE(B->ClipLine(X1, Y1, X2, Y2));
}

// X2 - X1 is 4,000,000,000, beyond the int32_t range, yet the ends must come back exactly at the
// corners (0, 0) and (19, 19).
TEST_P(PrimitivesTest, ClipLineWithFarEndPointsFindsTheExactCrossing) {
  auto B = Make(20, 20);
  const int32_t Far = 2000000000;
  int32_t X1 = -Far, Y1 = -Far, X2 = Far, Y2 = Far;
  EXPECT_FALSE(B->ClipLine(X1, Y1, X2, Y2));
  EXPECT_EQ((std::array<int32_t, 4>{X1, Y1, X2, Y2}), (std::array<int32_t, 4>{0, 0, 19, 19}));
}

INSTANTIATE_TEST_SUITE_P(Depths, PrimitivesTest, ::testing::Values(15, 16, 24, 32));

} // namespace
} // namespace vx
