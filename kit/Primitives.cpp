// The geometric primitives of the frame buffer: pixels, lines, spans, rectangles, circles and
// Bezier curves, with the line clipping they share.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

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

// Spans are written 48 bytes at a time (sixteen 24-bit, twenty-four 16-bit or twelve 32-bit
// pixels, so the pattern lines up in every format), then the tail from the same pattern.
void FillPattern(uint8_t* Row, size_t Bytes, const uint8_t (&Pattern)[48]) {
  size_t i = 0;
  for (; i + 48 <= Bytes; i += 48) std::memcpy(Row + i, Pattern, 48);
  std::memcpy(Row + i, Pattern, Bytes - i);
}

void FillRow(uint8_t* Row, int32_t Count, int32_t PixelBytes, uint32_t Color) {
  uint8_t Pattern[48];
  for (int32_t i = 0; i < 48; i += PixelBytes) std::memcpy(Pattern + i, &Color, PixelBytes);
  FillPattern(Row, static_cast<size_t>(Count) * PixelBytes, Pattern);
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

float BezierPoint(float T, float P0, float P1, float C1, float C2) {
  float M = static_cast<float>(1.0 - T);
  float M2 = static_cast<float>(double{M} * M);
  float M3 = static_cast<float>(double{M} * M2);
  float T2 = static_cast<float>(double{T} * T);
  float T3 = static_cast<float>(double{T2} * T);
  return static_cast<float>(double{M3} * P0 + 3.0 * T * M2 * C1 + 3.0 * T2 * M * C2 +
                            double{T3} * P1);
}

// Round as the game always did: halves to even; what cannot be an integer becomes the
// processor's "integer indefinite".
int32_t RoundToInt(float V) {
  double R = std::nearbyint(double{V});
  if (!(R >= -2147483648.0 && R <= 2147483647.0)) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(R);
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
  case 16: FillRow(Row, Count, 2, Color); break;
  case 24: FillRow(Row, Count, 3, Color); break;
  default: FillRow(Row, Count, 4, Color); break;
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
  const int32_t DX = X2 - X1, DY = Y2 - Y1;
  const int32_t DiagX = Sign(DX), DiagY = Sign(DY);
  int32_t Major, Minor, StraightX, StraightY;
  if (std::abs(DY) >= std::abs(DX)) {  // ties go to y
    Major = std::abs(DY), Minor = std::abs(DX), StraightX = 0, StraightY = DiagY;
  } else {
    Major = std::abs(DX), Minor = std::abs(DY), StraightX = DiagX, StraightY = 0;
  }
  int32_t Err = static_cast<int32_t>(static_cast<uint32_t>(Major) >> 1);
  int32_t X = X1, Y = Y1;
  uint32_t N = static_cast<uint32_t>(Phase);  // the counter wraps as a 32-bit value
  for (int32_t Step = 0; Step <= Major; ++Step) {
    bool Draw = true;
    if (Patterned) {
      ++N;
      int32_t Signed = static_cast<int32_t>(N);
      Draw = Period != 0 && Signed % Period < Period / 2;
    }
    if (Draw) WritePixel(X, Y, Color);
    Err += Minor;
    if (Err < Major) {
      X += StraightX, Y += StraightY;
    } else {
      Err -= Major;
      X += DiagX, Y += DiagY;
    }
  }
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
  int64_t A = R, D = 3 - 2 * int64_t{R};
  for (int64_t I = 0; I <= A; ++I) {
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

void TBufferVx::Bezier(int32_t X0, int32_t Y0, int32_t X1, int32_t Y1, int32_t CX1, int32_t CY1,
                       int32_t CX2, int32_t CY2, int32_t Segments, uint32_t Color) {
  if (Segments <= 0) return;
  auto PointAt = [&](float T, int32_t& PX, int32_t& PY) {
    PX = RoundToInt(BezierPoint(T, static_cast<float>(X0), static_cast<float>(X1),
                                static_cast<float>(CX1), static_cast<float>(CX2)));
    PY = RoundToInt(BezierPoint(T, static_cast<float>(Y0), static_cast<float>(Y1),
                                static_cast<float>(CY1), static_cast<float>(CY2)));
  };
  const float Step = static_cast<float>(1.0 / Segments);
  float T = 0.0f;
  int32_t PX, PY;
  PointAt(0.0f, PX, PY);
  for (int64_t Piece = 0; Piece <= Segments; ++Piece) {
    int32_t X, Y;
    PointAt(T, X, Y);
    T = static_cast<float>(double{T} + Step);
    Line(X, Y, PX, PY, Color);
    PX = X, PY = Y;
  }
}

} // namespace vx
