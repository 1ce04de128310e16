// The buffer's fast drawing paths against the plain pixel-by-pixel way of drawing the same thing,
// on many random shapes in each of the four pixel formats: every byte of both pictures must match.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "kit/BufferVx.h"
#include "support/Random.h"

namespace vx {
namespace {

// The plain way: clip with the buffer's own ClipLine, then one PutPixel at a time.
class TPlainDrawing {
public:
  // The buffer is held by reference, and every method draws into it only through ClipLine and
  // PutPixel.
  explicit TPlainDrawing(TBufferVx& Buffer) : B(Buffer) {}

  void Line(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Color) {
    Steps(X1, Y1, X2, Y2, 0, 0, false, Color);
  }

  void PatternLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Period, int32_t Phase,
                   uint32_t Color) {
    Steps(X1, Y1, X2, Y2, Period, Phase, true, Color);
  }

  void HLine(int32_t X1, int32_t X2, int32_t Y, uint32_t Color) {
    // The span is ordered and its loop bounded to -1 .. Width, so a span reaching a million pixels
    // off the buffer takes only a few iterations. Y is passed to PutPixel unchecked.
    const int64_t From = std::min(X1, X2), To = std::max(X1, X2);
    for (int64_t X = std::max<int64_t>(From, -1); X <= std::min<int64_t>(To, B.Width); ++X)
      B.PutPixel(static_cast<int32_t>(X), Y, Color);
  }

  void FillCircle(int32_t X, int32_t Y, int32_t R, uint32_t Color) {
    const int64_t CX = X, CY = Y;
    // A circle whose bounding square lies wholly off the buffer draws nothing. 64-bit sums keep CX
    // + R from overflowing.
    if (CX + R < 0 || CX - R >= B.Width || CY + R < 0 || CY - R >= B.Height) return;
    // D is the error term. For R = 1, A is 1 and D is 1. At I = 0 the spans cover CX-1..CX+1 on
    // row CY and CX alone on rows CY±1. D then becomes 7 and A drops to 0, ending the loop and
    // leaving a five-pixel plus.
    int64_t A = R, D = 3 - 2 * int64_t{R};
    for (int64_t I = 0; I <= A; ++I) {
      // Pin clamps each 64-bit coordinate into the int32 range, so centres near the limits do not
      // wrap when the radius is added.
      HLine(Pin(CX + A), Pin(CX - A), Pin(CY + I), Color);
      HLine(Pin(CX + A), Pin(CX - A), Pin(CY - I), Color);
      HLine(Pin(CX + I), Pin(CX - I), Pin(CY + A), Color);
      HLine(Pin(CX + I), Pin(CX - I), Pin(CY - A), Color);
      if (D < 0) {
        D += 4 * I + 6;
      } else {
        D += 4 * (I - A) + 10;
        --A;
      }
    }
  }

  void Bezier(int32_t X0, int32_t Y0, int32_t X1, int32_t Y1, int32_t CX1, int32_t CY1,
              int32_t CX2, int32_t CY2, int32_t Segments, uint32_t Color) {
    if (Segments <= 0) return;
    // Step and T are single floats, and T is summed piece by piece, so the last T need not be
    // exactly 1. The fast path has to reproduce these same sums to match byte for byte.
    const float Step = static_cast<float>(1.0 / Segments);
    float T = 0.0f;
    int32_t PX = Round(Point(0.0f, X0, X1, CX1, CX2)), PY = Round(Point(0.0f, Y0, Y1, CY1, CY2));
    // Segments + 1 points are computed, and piece 0 draws a line from the start point to itself, a
    // single pixel. With Segments = 1 the pieces are P(0) to P(0), then P(1) back to P(0).
    for (int64_t Piece = 0; Piece <= Segments; ++Piece) {
      const int32_t X = Round(Point(T, X0, X1, CX1, CX2)), Y = Round(Point(T, Y0, Y1, CY1, CY2));
      T = static_cast<float>(double{T} + Step);
      Line(X, Y, PX, PY, Color);
      PX = X, PY = Y;
    }
  }

private:
  static int32_t Pin(int64_t V) {
    return static_cast<int32_t>(std::clamp<int64_t>(V, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
  }

  static float Point(float T, int32_t P0, int32_t P1, int32_t C1, int32_t C2) {
    // The weights are M^3 for P0, 3*T*M^2 for C1, 3*T^2*M for C2 and T^3 for the end point P1.
    // Each power is rounded to float, while the final sum is taken in double and then cast to
    // float.
    const float M = static_cast<float>(1.0 - T);
    const float M2 = static_cast<float>(double{M} * M);
    const float M3 = static_cast<float>(double{M} * M2);
    const float T2 = static_cast<float>(double{T} * T);
    const float T3 = static_cast<float>(double{T2} * T);
    return static_cast<float>(double{M3} * static_cast<float>(P0) +
                              3.0 * T * M2 * static_cast<float>(C1) +
                              3.0 * T2 * M * static_cast<float>(C2) +
                              double{T3} * static_cast<float>(P1));
  }

  static int32_t Round(float V) {
    // nearbyint rounds in the current mode, which sends halves to even by default. A result
    // outside int32 becomes INT32_MIN, and so does NaN, which fails both comparisons.
    const double R = std::nearbyint(double{V});
    if (!(R >= -2147483648.0 && R <= 2147483647.0)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(R);
  }

  void Steps(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Period, int32_t Phase,
             bool Patterned, uint32_t Color) {
    // A true result from ClipLine means nothing is drawn. A line whose ends meet becomes one
    // PutPixel.
    if (B.ClipLine(X1, Y1, X2, Y2)) return;
    if (X1 == X2 && Y1 == Y2) {
      B.PutPixel(X1, Y1, Color);
      return;
    }
    const int32_t DX = X2 - X1, DY = Y2 - Y1;
    const int32_t SX = (DX > 0) - (DX < 0), SY = (DY > 0) - (DY < 0);
    const bool YMajor = std::abs(DY) >= std::abs(DX);
    const int32_t Major = YMajor ? std::abs(DY) : std::abs(DX);
    const int32_t Minor = YMajor ? std::abs(DX) : std::abs(DY);
    // Err starts at half the major length and gains Minor each step. At Major or more both
    // coordinates step; otherwise only the major one does. From (0,0) to (4,2) this plots (0,0),
    // (1,1), (2,1), (3,2) and (4,2).
    int32_t Err = Major / 2, X = X1, Y = Y1;
    // The counter starts at Phase and counts in uint32_t so the increment stays defined. It is
    // read back as signed, so negative phases give negative counters.
    uint32_t N = static_cast<uint32_t>(Phase);
    for (int32_t Step = 0; Step <= Major; ++Step) {
      const int32_t Signed = static_cast<int32_t>(++N);
      // A pixel is drawn while counter % Period is below Period / 2, and Period 0 draws nothing
      // and avoids a division by zero. With Period 4 and Phase 0, counters 1 to 5 give on, off,
      // off, on, on. Negative remainders count as below, so negative counters draw more.
      if (!Patterned || (Period != 0 && Signed % Period < Period / 2)) B.PutPixel(X, Y, Color);
      Err += Minor;
      if (Err < Major) {
        (YMajor ? Y : X) += YMajor ? SY : SX;
      } else {
        Err -= Major;
        X += SX, Y += SY;
      }
    }
  }

  TBufferVx& B;
};

class FastPathTest : public ::testing::TestWithParam<int32_t> {
protected:
  void SetUp() override {
    KitReset();
    Output = std::make_shared<TMemoryDisplayOutput>(GetParam());
    Display = std::make_unique<TVexel>(Output, 800, 600);
  }
  void TearDown() override {
    Fast.reset();
    Plain.reset();
    Display.reset();
    KitReset();
  }

  // Both buffers share the display and size and start from the same fresh contents, so any byte
  // difference comes from the drawing.
  void MakePair(int32_t Width, int32_t Height) {
    Fast = std::make_unique<TBufferVx>(*Display, Width, Height, false);
    Plain = std::make_unique<TBufferVx>(*Display, Width, Height, false);
  }

  // A colour with every bit of the format's pixel in use somewhere, never 0.
  uint32_t AnyColor() {
    const uint32_t Bits = GetParam() == 15 || GetParam() == 16 ? 0xFFFFu : 0xFFFFFFu;
    return (static_cast<uint32_t>(Rand.RandInt(0x7FFFFFFF)) & Bits) | 1u;
  }

  // Coordinates mostly on the buffer, some off it, a few far away.
  int32_t Coordinate(int32_t Size) {
    // One case in eight gives a far coordinate up to about a million either way. Two give a band
    // reaching one Size past each edge, and the other five stay in the buffer's range.
    switch (Rand.RandInt(8)) {
    case 0: return Rand.RandInt(2000000) - 1000000;
    case 1:
    case 2: return Rand.RandInt(3 * Size) - Size;
    default: return Rand.RandInt(Size);
    }
  }

  void ExpectSamePictures(int Case) {
    // Equal pitches make one byte count valid for both buffers, and memcmp then compares every
    // byte.
    ASSERT_EQ(Fast->Pitch, Plain->Pitch);
    const size_t Bytes = static_cast<size_t>(Fast->Pitch) * Fast->Height;
    ASSERT_EQ(std::memcmp(Fast->Bits, Plain->Bits, Bytes), 0) << "first difference at case " << Case;
  }

  std::shared_ptr<TMemoryDisplayOutput> Output;
  std::unique_ptr<TVexel> Display;
  std::unique_ptr<TBufferVx> Fast, Plain;
  TRandom Rand{12345};
};

TEST_P(FastPathTest, LinesMatchThePlainDrawing) {
  MakePair(97, 61);
  TPlainDrawing Reference(*Plain);
  for (int Case = 0; Case < 4000; ++Case) {
    const int32_t X1 = Coordinate(97), Y1 = Coordinate(61), X2 = Coordinate(97), Y2 = Coordinate(61);
    const uint32_t Color = AnyColor();
    Fast->Line(X1, Y1, X2, Y2, Color);
    Reference.Line(X1, Y1, X2, Y2, Color);
    // Checking every hundred cases reports a difference near the case that caused it, while the
    // pictures keep accumulating.
    if (Case % 100 == 99) ExpectSamePictures(Case);
  }
  ExpectSamePictures(4000);
}

TEST_P(FastPathTest, ShortLinesInEveryDirectionMatchThePlainDrawing) {
  MakePair(40, 30);
  TPlainDrawing Reference(*Plain);
  for (int32_t DX = -9; DX <= 9; ++DX)
    for (int32_t DY = -9; DY <= 9; ++DY) {
      // Every direction within 9 pixels is tried, including the zero-length one, from starts up to
      // 10 pixels off the buffer. DX * 100 + DY names the failing case.
      const int32_t X = Rand.RandInt(60) - 10, Y = Rand.RandInt(50) - 10;
      const uint32_t Color = AnyColor();
      Fast->Line(X, Y, X + DX, Y + DY, Color);
      Reference.Line(X, Y, X + DX, Y + DY, Color);
      ExpectSamePictures(DX * 100 + DY);
    }
}

TEST_P(FastPathTest, PatternLinesMatchThePlainDrawing) {
  MakePair(120, 90);
  TPlainDrawing Reference(*Plain);
  for (int Case = 0; Case < 2000; ++Case) {
    const int32_t X1 = Coordinate(120), Y1 = Coordinate(90), X2 = Coordinate(120), Y2 = Coordinate(90);
    const int32_t Period = Rand.RandInt(70), Phase = Rand.RandInt(400) - 200;
    const uint32_t Color = AnyColor();
    Fast->PatternLine(X1, Y1, X2, Y2, Period, Phase, Color);
    Reference.PatternLine(X1, Y1, X2, Y2, Period, Phase, Color);
  }
  ExpectSamePictures(2000);
}

TEST_P(FastPathTest, BezierCurvesMatchThePlainDrawing) {
  MakePair(200, 150);
  TPlainDrawing Reference(*Plain);
  for (int Case = 0; Case < 1500; ++Case) {
    int32_t P[8];
    for (int i = 0; i < 8; ++i) P[i] = i % 2 == 0 ? Coordinate(200) : Coordinate(150);
    // Piece counts from -2 to 37 include zero and negative counts, which draw nothing.
    const int32_t Segments = Rand.RandInt(40) - 2;
    const uint32_t Color = AnyColor();
    Fast->Bezier(P[0], P[1], P[2], P[3], P[4], P[5], P[6], P[7], Segments, Color);
    Reference.Bezier(P[0], P[1], P[2], P[3], P[4], P[5], P[6], P[7], Segments, Color);
    if (Case % 50 == 49) ExpectSamePictures(Case);
  }
  ExpectSamePictures(1500);
}

// Tethers as the game draws them: 32 pieces between near points, control points scattered
// around, so nearly every piece lies wholly on the buffer.
TEST_P(FastPathTest, TetherLikeCurvesMatchThePlainDrawing) {
  MakePair(800, 600);
  TPlainDrawing Reference(*Plain);
  for (int Case = 0; Case < 400; ++Case) {
    const int32_t X0 = Rand.RandInt(800), Y0 = Rand.RandInt(600);
    const int32_t X1 = X0 + Rand.RandInt(512) - 256, Y1 = Y0 + Rand.RandInt(512) - 256;
    const int32_t C1X = X0 + Rand.RandInt(80), C1Y = Y0 + Rand.RandInt(80);
    const int32_t C2X = X0 + Rand.RandInt(160), C2Y = Y0 + Rand.RandInt(160);
    const uint32_t Color = AnyColor();
    Fast->Bezier(X0, Y0, X1, Y1, C1X, C1Y, C2X, C2Y, 32, Color);
    Reference.Bezier(X0, Y0, X1, Y1, C1X, C1Y, C2X, C2Y, 32, Color);
  }
  ExpectSamePictures(400);
}

TEST_P(FastPathTest, BezierWithPointsBeyondTheIntegerRangeMatchesThePlainDrawing) {
  MakePair(50, 50);
  TPlainDrawing Reference(*Plain);
  const int32_t Big = std::numeric_limits<int32_t>::max(), Low = std::numeric_limits<int32_t>::min();
  // End and control points at the int32 limits push the curve's points out of range, where Round
  // returns INT32_MIN. Both paths must clip these far-off lines the same way.
  const int32_t Cases[][8] = {{0, 0, Big, Big, Big, 0, 0, Big},
                              {10, 10, Low, 20, Big, Low, 30, 30},
                              {Big, Low, Low, Big, 25, 25, 25, 25}};
  for (const auto& P : Cases) {
    Fast->Bezier(P[0], P[1], P[2], P[3], P[4], P[5], P[6], P[7], 16, 0x1234);
    Reference.Bezier(P[0], P[1], P[2], P[3], P[4], P[5], P[6], P[7], 16, 0x1234);
  }
  ExpectSamePictures(0);
}

// Curves of many pieces, the piece count changing from curve to curve and crossing the count up to
// which the points' weights are kept from one curve to the next.
TEST_P(FastPathTest, CurvesOfChangingAndLargePieceCountsMatchThePlainDrawing) {
  MakePair(120, 90);
  TPlainDrawing Reference(*Plain);
  // Counts alternate between small and large, crossing 4096 in both directions. A count of 1 draws
  // just two pieces.
  const int32_t Counts[] = {32, 4096, 16, 4097, 32, 10, 9000, 10, 1, 32};
  for (const int32_t Segments : Counts) {
    int32_t P[8];
    for (int i = 0; i < 8; ++i) P[i] = i % 2 == 0 ? Coordinate(120) : Coordinate(90);
    const uint32_t Color = AnyColor();
    Fast->Bezier(P[0], P[1], P[2], P[3], P[4], P[5], P[6], P[7], Segments, Color);
    Reference.Bezier(P[0], P[1], P[2], P[3], P[4], P[5], P[6], P[7], Segments, Color);
    ExpectSamePictures(Segments);
  }
}

TEST_P(FastPathTest, HorizontalSpansMatchThePlainDrawing) {
  MakePair(75, 20);
  TPlainDrawing Reference(*Plain);
  for (int Case = 0; Case < 3000; ++Case) {
    // Y comes from Coordinate too, so some whole spans lie on rows off the buffer.
    const int32_t X1 = Coordinate(75), X2 = Coordinate(75), Y = Coordinate(20);
    const uint32_t Color = AnyColor();
    Fast->HLine(X1, X2, Y, Color);
    Reference.HLine(X1, X2, Y, Color);
  }
  ExpectSamePictures(3000);
}

TEST_P(FastPathTest, FilledCirclesMatchThePlainDrawing) {
  MakePair(160, 120);
  TPlainDrawing Reference(*Plain);
  for (int Case = 0; Case < 600; ++Case) {
    // Radius 0 is included, and in the plain drawing it is a single pixel.
    const int32_t X = Coordinate(160), Y = Coordinate(120), R = Rand.RandInt(90);
    const uint32_t Color = AnyColor();
    Fast->FillCircle(X, Y, R, Color);
    Reference.FillCircle(X, Y, R, Color);
    if (Case % 20 == 19) ExpectSamePictures(Case);
  }
  ExpectSamePictures(600);
}

// Nested circles of changing colour, the black hole's glow: the last circle drawn wins each pixel.
TEST_P(FastPathTest, GlowStacksMatchThePlainDrawing) {
  MakePair(240, 240);
  TPlainDrawing Reference(*Plain);
  for (int32_t R = 96; R >= 1; --R) {
    const uint32_t Color = AnyColor();
    Fast->FillCircle(120, 100, R, Color);
    Reference.FillCircle(120, 100, R, Color);
  }
  ExpectSamePictures(0);
}

INSTANTIATE_TEST_SUITE_P(Depths, FastPathTest, ::testing::Values(15, 16, 24, 32));

} // namespace
} // namespace vx
