// The geometric primitives of the frame buffer: pixels, lines, spans, rectangles, circles and
// Bezier curves, with the line clipping they share.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kit/BufferVx.h"

namespace vx {
namespace {

int32_t Sign(int32_t V) { return (V > 0) - (V < 0); }

// Far-away coordinates of circles and spans can leave the 32-bit range; anything that far lies
// off the buffer anyway, so it is pinned to the range's ends.
int32_t Pin(int64_t V) {
  return static_cast<int32_t>(std::clamp<int64_t>(V, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

void Store16(uint8_t* At, uint32_t Color) {
  uint16_t P = static_cast<uint16_t>(Color);
  std::memcpy(At, &P, 2);
}

void Store24(uint8_t* At, uint32_t Color) {
  At[0] = static_cast<uint8_t>(Color);
  At[1] = static_cast<uint8_t>(Color >> 8);
  At[2] = static_cast<uint8_t>(Color >> 16);
}

void Store32(uint8_t* At, uint32_t Color) { std::memcpy(At, &Color, 4); }

template <int Bytes>
void Store(uint8_t* At, uint32_t Color) {
  if constexpr (Bytes == 2) Store16(At, Color);
  else if constexpr (Bytes == 3) Store24(At, Color);
  else Store32(At, Color);
}

// Runs Op with the pixel size as a compile-time constant (0 for a layout none of the fast paths
// know), so that the loops of lines and curves carry no format switch.
template <class F>
void WithPixelBytes(uint8_t BitsPerPixel, F&& Op) {
  switch (BitsPerPixel) {
  case 16: Op(std::integral_constant<int, 2>{}); break;
  case 24: Op(std::integral_constant<int, 3>{}); break;
  case 32: Op(std::integral_constant<int, 4>{}); break;
  default: Op(std::integral_constant<int, 0>{}); break;
  }
}

// Spans are written 48 bytes at a time (sixteen 24-bit, twenty-four 16-bit or twelve 32-bit
// pixels, so the pattern lines up in every format), then the tail pixel by pixel. Plain stores
// keep the frame in the cache for the drawing that follows, where a library fill of a whole
// frame may bypass it.
template <int Bytes>
void FillRow(uint8_t* Row, int32_t Count, uint32_t Color) {
  const size_t Total = static_cast<size_t>(Count) * Bytes;
  uint8_t Pattern[48];
  for (int32_t i = 0; i < 48; i += Bytes) std::memcpy(Pattern + i, &Color, Bytes);
  size_t i = 0;
  for (; i + 48 <= Total; i += 48) std::memcpy(Row + i, Pattern, 48);
  for (; i < Total; i += Bytes) std::memcpy(Row + i, Pattern, Bytes);
}

// Region code of Cohen-Sutherland clipping: 1 below, 2 above, 8 right, 4 left.
int32_t RegionCode(int64_t X, int64_t Y, int32_t MaxX, int32_t MaxY) {
  int32_t Code = Y > MaxY ? 1 : (Y < 0 ? 2 : 0);
  return Code + (X > MaxX ? 8 : (X < 0 ? 4 : 0));
}

// The coordinate where a line crosses an edge: D x (Edge - From) div Span + Base, in 64-bit
// arithmetic so that far end points clip exactly.
int64_t Crossing(int64_t D, int64_t Edge, int64_t From, int64_t Span, int64_t Base) {
  return D * (Edge - From) / Span + Base;
}

// The four weights of a cubic curve's points at T, in single precision as the game had them; one
// set serves both coordinates.
struct TBezierWeights {
  double Start, Near, Far, End;
};

TBezierWeights BezierWeights(float T) {
  const float M = static_cast<float>(1.0 - T);
  const float M2 = static_cast<float>(double{M} * M);
  const float M3 = static_cast<float>(double{M} * M2);
  const float T2 = static_cast<float>(double{T} * T);
  const float T3 = static_cast<float>(double{T2} * T);
  return {double{M3}, 3.0 * T * M2, 3.0 * T2 * M, double{T3}};
}

// The rounded points of one curve. P holds start, end, near and far control point, x then y.
class TCurvePoints {
public:
  explicit TCurvePoints(const float (&P)[8]) {
    for (int i = 0; i < 8; ++i) Coord[i] = P[i];
  }

#if defined(__SSE2__)
  // x and y side by side in the two lanes, each lane the same sums as one coordinate alone; the
  // conversions round to single and then to the nearest integer, halves to even, and give the
  // "integer indefinite" for what cannot be one, all in one instruction each.
  void At(const TBezierWeights& W, int32_t& X, int32_t& Y) const {
    __m128d Sum = _mm_mul_pd(_mm_set1_pd(W.Start), Lanes(0));
    Sum = _mm_add_pd(Sum, _mm_mul_pd(_mm_set1_pd(W.Near), Lanes(4)));
    Sum = _mm_add_pd(Sum, _mm_mul_pd(_mm_set1_pd(W.Far), Lanes(6)));
    Sum = _mm_add_pd(Sum, _mm_mul_pd(_mm_set1_pd(W.End), Lanes(2)));
    const __m128i Rounded = _mm_cvtps_epi32(_mm_cvtpd_ps(Sum));
    X = _mm_cvtsi128_si32(Rounded);
    Y = _mm_cvtsi128_si32(_mm_srli_si128(Rounded, 4));
  }

private:
  __m128d Lanes(int First) const { return _mm_set_pd(Coord[First + 1], Coord[First]); }
#else
  // Round as the game always did: halves to even; what cannot be an integer becomes the
  // processor's "integer indefinite".
  static int32_t RoundToInt(float V) {
    double R = std::nearbyint(double{V});
    if (!(R >= -2147483648.0 && R <= 2147483647.0)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(R);
  }

  void At(const TBezierWeights& W, int32_t& X, int32_t& Y) const {
    X = RoundToInt(Along(W, 0));
    Y = RoundToInt(Along(W, 1));
  }

private:
  float Along(const TBezierWeights& W, int Axis) const {
    return static_cast<float>(W.Start * Coord[Axis] + W.Near * Coord[4 + Axis] +
                              W.Far * Coord[6 + Axis] + W.End * Coord[2 + Axis]);
  }
#endif
  double Coord[8];
};

// Which pixels of a dashed line show: the counter runs on from Phase as a 32-bit value.
struct TDashes {
  uint32_t N;
  int32_t Period;
  bool operator()() {
    const int32_t Count = static_cast<int32_t>(++N);
    // Taken in 64 bits so that a Period of -1 cannot trap on the lowest counter value.
    return Period != 0 && int64_t{Count} % Period < Period / 2;
  }
};

struct TSolid {
  constexpr bool operator()() const { return true; }
};

// The steps of a line whose end points both lie on the buffer and differ: Shows tells for each
// pixel in turn whether Plot writes it. Ties go to y. The diagonal steps come without a branch:
// on short lines the processor cannot guess them.
template <class Pattern, class Plotter>
void StepLine(int32_t X, int32_t Y, int32_t DX, int32_t DY, Pattern Shows, Plotter Plot) {
  // Along moves every pixel, Across on the diagonal steps only.
  auto Walk = [&](int32_t& Along, int32_t& Across, int32_t StepAlong, int32_t StepAcross,
                  int32_t Major, int32_t Minor) {
    // The error is kept less Major, so that the step's sum itself tells the diagonal by its sign
    // and the next error is one of two values worked out side by side: a short chain per pixel.
    int32_t Err = static_cast<int32_t>(static_cast<uint32_t>(Major) >> 1) - Major;
    const int32_t Back = Minor - Major;
    for (int32_t Left = Major; Left >= 0; --Left) {
      if (Shows()) Plot(X, Y);
      const int32_t Straight = Err + Minor, Turned = Err + Back;
      const int32_t Diagonal = ~(Straight >> 31);  // all ones when the sum reached Major
      Err = Straight >= 0 ? Turned : Straight;
      Across += StepAcross & Diagonal;
      Along += StepAlong;
    }
  };
  const int32_t AX = std::abs(DX), AY = std::abs(DY);
  if (AY >= AX)
    Walk(Y, X, Sign(DY), Sign(DX), AY, AX);
  else
    Walk(X, Y, Sign(DX), Sign(DY), AX, AY);
}

// Writes pixels of one known size straight through the row table.
template <int Bytes>
struct TPlot {
  uint8_t* const* Rows;
  uint32_t Color;
  void operator()(int32_t X, int32_t Y) const {
    Store<Bytes>(Rows[Y] + static_cast<ptrdiff_t>(X) * Bytes, Color);
  }
};

bool OnBuffer(int32_t X, int32_t Y, int32_t MaxX, int32_t MaxY) {
  return static_cast<uint32_t>(X) <= static_cast<uint32_t>(MaxX) &&
         static_cast<uint32_t>(Y) <= static_cast<uint32_t>(MaxY);
}

template <int Bytes>
void CurvePiece(TBufferVx& B, uint8_t* const* Rows, int32_t MaxX, int32_t MaxY, int32_t X,
                int32_t Y, int32_t PX, int32_t PY, uint32_t Color) {
  if constexpr (Bytes != 0) {
    if (OnBuffer(X, Y, MaxX, MaxY) && OnBuffer(PX, PY, MaxX, MaxY)) {
      const TPlot<Bytes> Plot{Rows, Color};
      if (X == PX && Y == PY)
        Plot(X, Y);
      else
        StepLine(X, Y, PX - X, PY - Y, TSolid{}, Plot);
      return;
    }
  }
  B.Line(X, Y, PX, PY, Color);
}

// The parameter of every point of a curve of Segments pieces steps the same way on every curve of
// that many pieces, and so do the point's weights: the last count's are kept, for counts up to
// this many (the game draws 32, 16 or 10 pieces, thousands of curves a frame).
constexpr int32_t MaxKeptSegments = 4096;

class TKeptWeights {
public:
  const TBezierWeights* For(int32_t Segments) {
    if (Segments > MaxKeptSegments) return nullptr;
    if (Segments != Kept) {
      Weights.resize(static_cast<size_t>(Segments) + 1);
      const float Step = static_cast<float>(1.0 / Segments);
      float T = 0.0f;
      for (TBezierWeights& W : Weights) {
        W = BezierWeights(T);
        T = static_cast<float>(double{T} + Step);
      }
      Kept = Segments;
    }
    return Weights.data();
  }

private:
  int32_t Kept = -1;
  std::vector<TBezierWeights> Weights;
};

// The pieces of a curve. Pieces wholly on the buffer, nearly all of them in the game, skip the
// clipping and go straight to the stepping loop; the rest take the full Line.
template <int Bytes>
void BezierPieces(TBufferVx& B, const float (&P)[8], int32_t Segments, uint32_t Color) {
  const TCurvePoints Curve(P);
  thread_local TKeptWeights Kept;
  const TBezierWeights* Weights = Kept.For(Segments);
  const float Step = static_cast<float>(1.0 / Segments);
  float T = 0.0f;
  int64_t Index = 0;
  // The point at Along, which is the Index-th of the curve.
  auto PointAt = [&](float Along, int32_t& X, int32_t& Y) {
    Curve.At(Weights ? Weights[Index] : BezierWeights(Along), X, Y);
  };
  int32_t PX, PY;
  PointAt(0.0f, PX, PY);
  uint8_t* const* Rows = B.RowTable.data();
  const int32_t MaxX = B.MaxX, MaxY = B.MaxY;
  // Points are worked out a batch at a time, apart from the drawing, so that the processor can
  // overlap their long chains of multiplications.
  constexpr int64_t Batch = 64;
  int32_t XS[Batch], YS[Batch];
  for (int64_t Left = int64_t{Segments} + 1; Left > 0; Left -= Batch) {
    const int64_t Count = std::min(Left, Batch);
    for (int64_t i = 0; i < Count; ++i, ++Index) {
      PointAt(T, XS[i], YS[i]);
      T = static_cast<float>(double{T} + Step);
    }
    for (int64_t i = 0; i < Count; ++i) {
      CurvePiece<Bytes>(B, Rows, MaxX, MaxY, XS[i], YS[i], PX, PY, Color);
      PX = XS[i], PY = YS[i];
    }
  }
}

} // namespace

void TBufferVx::WritePixel(int32_t X, int32_t Y, uint32_t Color) {
  uint8_t* At = RowTable[Y] + static_cast<ptrdiff_t>(X) * BytesPerPixel;
  switch (BitsPerPixel) {
  case 16: Store16(At, Color); break;
  case 24: Store24(At, Color); break;
  default: Store32(At, Color); break;
  }
}

void TBufferVx::PutPixel(int32_t X, int32_t Y, uint32_t Color) {
  if (X < 0 || Y < 0 || X >= Width || Y >= Height) return;
  WritePixel(X, Y, Color);
}

uint32_t TBufferVx::GetPixel(int32_t X, int32_t Y) const {
  if (X < 0 || Y < 0 || X >= Width || Y >= Height) return 0;
  const uint8_t* At = RowTable[Y] + static_cast<ptrdiff_t>(X) * BytesPerPixel;
  switch (BitsPerPixel) {
  case 16: return At[0] | (uint32_t{At[1]} << 8);
  case 24: return At[0] | (uint32_t{At[1]} << 8) | (uint32_t{At[2]} << 16);
  default: {
    uint32_t P;
    std::memcpy(&P, At, 4);
    return P;
  }
  }
}

void TBufferVx::FillSpan(int32_t X, int32_t Y, int32_t Count, uint32_t Color) {
  uint8_t* Row = RowTable[Y] + static_cast<ptrdiff_t>(X) * BytesPerPixel;
  switch (DisplayDepth) {
  case 15:
  case 16: FillRow<2>(Row, Count, Color); break;
  case 24: FillRow<3>(Row, Count, Color); break;
  default: FillRow<4>(Row, Count, Color); break;
  }
}

bool TBufferVx::ClipLine(int32_t& X1, int32_t& Y1, int32_t& X2, int32_t& Y2) const {
  int64_t AX = X1, AY = Y1, BX = X2, BY = Y2;
  int32_t C1 = RegionCode(AX, AY, MaxX, MaxY);
  int32_t C2 = RegionCode(BX, BY, MaxX, MaxY);
  bool Outside = false;
  while (C1 != 0 || C2 != 0) {
    if ((C1 & C2) != 0) {
      Outside = true;
      break;
    }
    int32_t C = C1 != 0 ? C1 : C2;
    int64_t X, Y;
    if (C & 1) {
      Y = MaxY;
      X = Crossing(BX - AX, MaxY, AY, BY - AY, AX);
    } else if (C & 2) {
      Y = 0;
      X = Crossing(BX - AX, 0, AY, BY - AY, AX);
    } else if (C & 8) {
      X = MaxX;
      Y = Crossing(BY - AY, MaxX, AX, BX - AX, AY);
    } else {
      X = 0;
      Y = Crossing(BY - AY, 0, AX, BX - AX, AY);
    }
    if (C == C1) {
      AX = X, AY = Y;
      C1 = RegionCode(AX, AY, MaxX, MaxY);
    } else {
      BX = X, BY = Y;
      C2 = RegionCode(BX, BY, MaxX, MaxY);
    }
  }
  // Every point computed lies between the two end points, so it fits where they came from.
  X1 = static_cast<int32_t>(AX), Y1 = static_cast<int32_t>(AY);
  X2 = static_cast<int32_t>(BX), Y2 = static_cast<int32_t>(BY);
  return Outside;
}

void TBufferVx::LineSteps(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Period,
                          int32_t Phase, bool Patterned, uint32_t Color) {
  WithPixelBytes(BitsPerPixel, [&](auto Size) {
    constexpr int Bytes = decltype(Size)::value;
    auto Run = [&](auto Plot) {
      if (Patterned)
        StepLine(X1, Y1, X2 - X1, Y2 - Y1, TDashes{static_cast<uint32_t>(Phase), Period}, Plot);
      else
        StepLine(X1, Y1, X2 - X1, Y2 - Y1, TSolid{}, Plot);
    };
    if constexpr (Bytes == 0)
      Run([this, Color](int32_t X, int32_t Y) { WritePixel(X, Y, Color); });
    else
      Run(TPlot<Bytes>{RowTable.data(), Color});
  });
}

void TBufferVx::Line(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Color) {
  if (ClipLine(X1, Y1, X2, Y2)) return;
  if (X1 == X2 && Y1 == Y2) {
    PutPixel(X1, Y1, Color);
    return;
  }
  LineSteps(X1, Y1, X2, Y2, 0, 0, false, Color);
}

void TBufferVx::PatternLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Period,
                            int32_t Phase, uint32_t Color) {
  if (ClipLine(X1, Y1, X2, Y2)) return;
  if (X1 == X2 && Y1 == Y2) {
    PutPixel(X1, Y1, Color);
    return;
  }
  // Period 0 would divide by zero; it draws no dash, like Period 1.
  LineSteps(X1, Y1, X2, Y2, Period, Phase, true, Color);
}

void TBufferVx::HLine(int32_t X1, int32_t X2, int32_t Y, uint32_t Color) {
  if (Y < 0 || Y >= Height) return;
  int64_t A = std::min(X1, X2);
  int64_t E = int64_t{std::max(X1, X2)} + 1;
  if (E < 0 || A > Width) return;
  A = std::max<int64_t>(A, 0);
  E = std::min<int64_t>(E, Width);
  const int32_t From = static_cast<int32_t>(A), Count = static_cast<int32_t>(E - A);
  if (VideoMemory) {
    if (Count > 0) SurfaceOperation([&] { FillSpan(From, Y, Count, Color); });
    return;
  }
  if (Count == 0) return;
  FillSpan(From, Y, Count, Color);
}

void TBufferVx::VLine(int32_t Y1, int32_t Y2, int32_t X, uint32_t Color) {
  if (X < 0 || X >= Width) return;
  if (Y1 > Y2) std::swap(Y1, Y2);
  if (Y2 < 0 || Y1 >= Height) return;
  Y1 = std::max(Y1, 0);
  Y2 = std::min(Y2, MaxY);
  for (int32_t Y = Y1; Y <= Y2; ++Y) WritePixel(X, Y, Color);
}

void TBufferVx::Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Color) {
  if (X1 > X2) std::swap(X1, X2);
  if (Y1 > Y2) std::swap(Y1, Y2);
  HLine(X1, X2, Y1, Color);
  HLine(X1, X2, Y2, Color);
  VLine(Y1, Y2, X1, Color);
  VLine(Y1, Y2, X2, Color);
}

void TBufferVx::FillRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Color) {
  if (X1 > X2) std::swap(X1, X2);
  if (Y1 > Y2) std::swap(Y1, Y2);
  if (X2 < 0 || Y2 < 0 || X1 > Width || Y1 > Height) return;
  X1 = std::max(X1, 0), Y1 = std::max(Y1, 0);
  X2 = std::min(X2, Width), Y2 = std::min(Y2, Height);
  if (X1 >= X2 || Y1 >= Y2) return;
  SurfaceOperation([&] {
    for (int32_t Y = Y1; Y < Y2; ++Y) FillSpan(X1, Y, X2 - X1, Color);
  });
}

void TBufferVx::Circle(int32_t X, int32_t Y, int32_t R, uint32_t Color) {
  const int64_t CX = X, CY = Y;
  if (CX + R < 0 || CX - R >= Width || CY + R < 0 || CY - R >= Height) return;
  int64_t A = R, D = 3 - 2 * int64_t{R};
  for (int64_t I = 0; I <= A; ++I) {
    const int64_t Points[8][2] = {{CX + A, CY + I}, {CX + I, CY + A}, {CX + A, CY - I},
                                  {CX + I, CY - A}, {CX - A, CY + I}, {CX - I, CY + A},
                                  {CX - A, CY - I}, {CX - I, CY - A}};
    for (const auto& P : Points) PutPixel(Pin(P[0]), Pin(P[1]), Color);
    if (D < 0) {
      D += 4 * I + 6;
    } else {
      D += 4 * (I - A) + 10;
      --A;
    }
  }
}

void TBufferVx::FillCircle(int32_t X, int32_t Y, int32_t R, uint32_t Color) {
  const int64_t CX = X, CY = Y;
  if (CX + R < 0 || CX - R >= Width || CY + R < 0 || CY - R >= Height) return;
  auto Span = [&](int64_t Row, int64_t HalfWidth) {
    HLine(Pin(CX + HalfWidth), Pin(CX - HalfWidth), Pin(Row), Color);
  };
  int64_t A = R, D = 3 - 2 * int64_t{R};
  if (VideoMemory) {
    // Every span is its own fill operation of the display, so all of them are asked for.
    for (int64_t I = 0; I <= A; ++I) {
      Span(CY + I, A), Span(CY - I, A), Span(CY + A, I), Span(CY - A, I);
      if (D < 0) {
        D += 4 * I + 6;
      } else {
        D += 4 * (I - A) + 10;
        --A;
      }
    }
    return;
  }
  // All spans are centred on X, so a row shows just its widest one: the rows I away take A at
  // step I, the rows A away the last I before A shrinks (when A never shrinks again it ends
  // equal to I, a row the first kind has drawn wider). Narrower repeats are left out.
  for (int64_t I = 0; I <= A; ++I) {
    Span(CY + I, A);
    if (I != 0) Span(CY - I, A);
    if (D < 0) {
      D += 4 * I + 6;
      continue;
    }
    D += 4 * (I - A) + 10;
    Span(CY + A, I);
    if (A != 0) Span(CY - A, I);
    --A;
  }
}

void TBufferVx::Bezier(int32_t X0, int32_t Y0, int32_t X1, int32_t Y1, int32_t CX1, int32_t CY1,
                       int32_t CX2, int32_t CY2, int32_t Segments, uint32_t Color) {
  if (Segments <= 0) return;
  // Start, end, near and far control point, x then y, as single values.
  const float P[8] = {static_cast<float>(X0),  static_cast<float>(Y0),  static_cast<float>(X1),
                      static_cast<float>(Y1),  static_cast<float>(CX1), static_cast<float>(CY1),
                      static_cast<float>(CX2), static_cast<float>(CY2)};
  WithPixelBytes(BitsPerPixel, [&](auto Size) {
    BezierPieces<decltype(Size)::value>(*this, P, Segments, Color);
  });
}

} // namespace vx
