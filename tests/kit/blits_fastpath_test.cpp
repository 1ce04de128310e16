// The rotated copy, the blur, the blended copy and the grayscale effect against a plain
// pixel-by-pixel way of computing the same picture, on many random inputs in each of the four
// pixel formats: every byte of both pictures must match.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "kit/BufferVx.h"
#include "kit/ImagePixels.h"
#include "kit/ImageTestKit.h"
#include "kit/Vexel.h"
#include "support/Random.h"

namespace vx {
namespace {

// Bundles a memory display output of the given depth with a TVexel bound to it. Every buffer in
// these tests is created against Display, so a buffer's pixel format follows the test parameter.
struct TScreen {
  std::shared_ptr<TMemoryDisplayOutput> Output;
  TVexel Display;
  explicit TScreen(int32_t Depth, int32_t W = 64, int32_t H = 48)
      : Output(std::make_shared<TMemoryDisplayOutput>(Depth)), Display(Output, W, H) {}
};

// --- blur, one pixel at a time in reading order ---

uint32_t BlurMask(int32_t Depth) {
  // At 24 and 32 bits the mask keeps the top six bits of each of the three low bytes and clears
  // the top byte. Four masked values can then be summed and shifted right by two, so each channel
  // is averaged on its own. For example, four channels of 0xFF mask to 0xFC each, sum to 0x3F0,
  // and shift back to 0xFC.
  return Depth == 15 ? 0x739C : Depth == 16 ? 0xE71C : 0x00FCFCFC;
}

// Blurs in place in reading order, so every neighbour is read at whatever state this pass has left
// it in. The row above has already been blurred, while the right neighbour and the row below have
// not.
void PlainBlur(TBufferVx& B) {
  const int32_t N = B.BytesPerPixel;
  const uint32_t M = BlurMask(B.DisplayDepth);
  auto At = [&](int32_t X, int32_t Y) { return B.RowTable[Y] + static_cast<size_t>(X) * N; };
  // Left starts as the untouched first pixel. After that it carries the value just stored, so each
  // pixel's left term is its blurred predecessor in reading order, even across the end of a row.
  uint32_t Left = LoadPixel(At(0, 0), N);
  for (int32_t Y = 0; Y < B.Height; ++Y)
    for (int32_t X = 0; X < B.Width; ++X) {
      const bool LastPixel = X == B.Width - 1 && Y == B.Height - 1;
      // At the end of a row the right term is the first pixel of the next row. Only the very last
      // pixel uses itself.
      const uint32_t Right = LastPixel ? LoadPixel(At(X, Y), N)
                             : X + 1 < B.Width ? LoadPixel(At(X + 1, Y), N)
                                               : LoadPixel(At(0, Y + 1), N);
      // The top row uses itself as its upper neighbour, and on the next line the bottom row uses
      // itself as its lower neighbour.
      const uint32_t Up = LoadPixel(At(X, Y > 0 ? Y - 1 : Y), N);
      const uint32_t Down = LoadPixel(At(X, Y + 1 < B.Height ? Y + 1 : Y), N);
      // Each term is masked before the sum, so the stored result never has the low bits outside
      // the mask. At 32 bits this means the top byte always comes out 0.
      Left = ((Left & M) + (Right & M) + (Up & M) + (Down & M)) >> 2;
      StorePixel(At(X, Y), N, Left);
    }
}

class BlitsFastPathTest : public ::testing::TestWithParam<int32_t> {};

// Runs 60 sizes. The first 20 draw from a smaller range so that buffers only a few pixels wide or
// tall are tried.
TEST_P(BlitsFastPathTest, BlurMatchesThePlainBlur) {
  TScreen S(GetParam());
  // The seed depends on the format, so each format gets its own sequence of inputs.
  TRandom R(static_cast<uint32_t>(GetParam()) * 7 + 1);
  for (int32_t Case = 0; Case < 60; ++Case) {
    const int32_t W = 1 + R.RandInt(Case < 20 ? 6 : 70), H = 1 + R.RandInt(Case < 20 ? 4 : 20);
    TBufferVx Fast(S.Display, W, H, false), Plain(S.Display, W, H, false);
    FillRandomBytes(Fast, R);
    // Copies row by row through RowTable and only W pixels of each row. This makes both pictures
    // start identical without relying on how rows are laid out in memory.
    for (int32_t Y = 0; Y < H; ++Y)
      std::memcpy(Plain.RowTable[Y], Fast.RowTable[Y], static_cast<size_t>(W) * Fast.BytesPerPixel);
    Fast.Blur();
    PlainBlur(Plain);
    ASSERT_EQ(StoredBytes(Fast), StoredBytes(Plain)) << W << " x " << H;
  }
}

// --- rotated copy: the polygon filled row by row, one texel at a time ---

int32_t TruncInt(double V) {
  // Truncates toward zero. NaN, and anything that would not truncate into int32_t, gives
  // INT32_MIN. The exclusive bounds still accept values such as -2147483648.9, which truncates to
  // -2147483648.
  if (!(V > -2147483649.0 && V < 2147483648.0)) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(V);
}

// Wraps to 32 bits in two's complement, so 2147483647 + 1 gives -2147483648, with no signed
// overflow in the stepping loops.
int32_t Wrap(int64_t A) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(A))); }

// Holds, per destination row, the X of each of the two polygon sides and their texture U and V as
// 16.16 fixed-point values. Side 0 is filled by edges running downward and side 1 by edges running
// upward.
struct TPlainEdges {
  std::vector<int32_t> X[2], U[2], V[2];
  explicit TPlainEdges(int32_t Rows) {
    for (int S = 0; S < 2; ++S) X[S].assign(Rows, 0), U[S].assign(Rows, 0), V[S].assign(Rows, 0);
  }

  // Covers the rows from ceil of the upper Y to ceil of the lower Y minus one. For example, Y from
  // 1.5 to 6 gives rows 2 to 5. A horizontal edge gives Ye = Ys - 1 and so covers no rows, with
  // its slopes left at 0.
  void Scan(const TBufferVx::TVertex& P1, const TBufferVx::TVertex& P2) {
    const float Dy = static_cast<float>(static_cast<double>(P2.Y) - P1.Y);
    const float Kx = Dy != 0 ? static_cast<float>((static_cast<double>(P2.X) - P1.X) / Dy) : 0;
    const float Ku = Dy != 0 ? static_cast<float>((static_cast<double>(P2.U) - P1.U) / Dy) : 0;
    const float Kv = Dy != 0 ? static_cast<float>((static_cast<double>(P2.V) - P1.V) / Dy) : 0;
    // The upper endpoint A is where the stepping starts, whichever way the edge was given.
    const int Side = P1.Y > P2.Y ? 1 : 0;
    const TBufferVx::TVertex& A = Side ? P2 : P1;
    const float Low = Side ? P2.Y : P1.Y, High = Side ? P1.Y : P2.Y;
    const int32_t Ys = TruncInt(std::ceil(static_cast<double>(Low)));
    const int32_t Ye = Wrap(int64_t{TruncInt(std::ceil(static_cast<double>(High)))} - 1);
    // P is the distance from the edge's top down to the first covered row. X, U and V are advanced
    // by that much along their slopes before being scaled by 65536 to 16.16.
    const float P = static_cast<float>(static_cast<double>(Ys) - Low);
    int32_t Xf = TruncInt((static_cast<double>(P) * Kx + A.X) * 65536);
    int32_t Uf = TruncInt((static_cast<double>(P) * Ku + A.U) * 65536);
    int32_t Vf = TruncInt((static_cast<double>(P) * Kv + A.V) * 65536);
    const int32_t Sx = TruncInt(static_cast<double>(Kx) * 65536);
    const int32_t Su = TruncInt(static_cast<double>(Ku) * 65536);
    const int32_t Sv = TruncInt(static_cast<double>(Kv) * 65536);
    // Y is 64-bit so the loop ends even when Ye is INT32_MAX. Rows outside the buffer are still
    // stepped through but not stored.
    for (int64_t Y = Ys; Y <= Ye; ++Y) {
      if (Y >= 0 && Y < static_cast<int64_t>(X[0].size())) {
        // The division truncates toward zero rather than flooring. For example, -1.5 in 16.16 is
        // -98304, which gives -1.
        X[Side][Y] = Xf / 65536;
        U[Side][Y] = Uf;
        V[Side][Y] = Vf;
      }
      Xf = Wrap(int64_t{Xf} + Sx), Uf = Wrap(int64_t{Uf} + Su), Vf = Wrap(int64_t{Vf} + Sv);
    }
  }
};

// Orders the two sides so Xa <= Xb and skips a row lying wholly left or right of the buffer. The
// per-pixel U and V steps come from the span before the right end is clipped to MaxX, so clipping
// does not change them.
void PlainRow(TBufferVx& D, const TBufferVx& S, const TPlainEdges& E, int32_t Y, uint32_t Key, bool RGBKey) {
  int32_t Xa = E.X[0][Y], Xb = E.X[1][Y], Ua = E.U[0][Y], Va = E.V[0][Y], Ub = E.U[1][Y], Vb = E.V[1][Y];
  if (Xa > Xb) std::swap(Xa, Xb), std::swap(Ua, Ub), std::swap(Va, Vb);
  if (Xb < 0 || Xa > D.MaxX) return;
  const int64_t Span = int64_t{Xb} - Xa;
  const int32_t Du = Span > 0 ? static_cast<int32_t>((int64_t{Ub} - Ua) / Span) : 0;
  const int32_t Dv = Span > 0 ? static_cast<int32_t>((int64_t{Vb} - Va) / Span) : 0;
  Xb = std::min(Xb, D.MaxX);
  // When the clipped span is zero or less, nothing is drawn, including a row whose two sides meet
  // at one X.
  if (int64_t{Xb} - Xa <= 0) return;
  int32_t U = Ua, V = Va;
  // Both ends of the span are drawn inclusive, so a span from 3 to 10 writes 8 pixels.
  for (int64_t X = Xa; X <= Xb; ++X, U = Wrap(int64_t{U} + Du), V = Wrap(int64_t{V} + Dv)) {
    // Pixels left of column 0 are still stepped, because the loop increment advances U and V, so
    // the first visible pixel gets the right texel.
    if (X < 0) continue;
    int32_t Tx = U / 65536, Ty = V / 65536;
    // A texel index exactly one past the last column or row is pulled back onto it. Any other
    // index outside the source skips the pixel.
    if (Tx > S.MaxX) --Tx;
    if (Ty > S.MaxY) --Ty;
    if (Tx < 0 || Ty < 0 || Tx > S.MaxX || Ty > S.MaxY) continue;
    const uint32_t P = LoadPixel(S.RowTable[Ty] + static_cast<size_t>(Tx) * S.BytesPerPixel, S.BytesPerPixel);
    // With RGBKey, only the low 24 bits of the texel are compared with the key. Otherwise the
    // whole stored value is compared.
    if ((RGBKey ? P & 0x00FFFFFF : P) != Key)
      StorePixel(D.RowTable[Y] + static_cast<size_t>(X) * D.BytesPerPixel, D.BytesPerPixel, P);
  }
}

// Maps the four source corners, whose texture coordinates equal their own positions, by turning
// them Angle degrees and scaling by Scale about the integer centre (W/2, H/2). The corners are
// then moved to (X, Y), each of the four edges is scanned, and the covered rows are filled.
void PlainRotated(const TBufferVx& S, TBufferVx& D, int32_t X, int32_t Y, float Scale, float Angle, uint32_t Key) {
  const float Wf = static_cast<float>(S.Width), Hf = static_cast<float>(S.Height);
  TBufferVx::TVertex P[4] = {{0, 0, 0, 0}, {Wf, 0, Wf, 0}, {Wf, Hf, Wf, Hf}, {0, Hf, 0, Hf}};
  const float R = static_cast<float>(static_cast<double>(Angle) / 180 * M_PI);
  // C and N are cos and sin scaled by Scale. For example, with angle 0, scale 1 and W = 7, corner
  // x 0 lands at X - 3 and corner x 7 at X + 4.
  const float C = static_cast<float>(std::cos(static_cast<double>(R)) * Scale);
  const float N = static_cast<float>(std::sin(static_cast<double>(R)) * Scale);
  const int32_t Cx = S.Width / 2, Cy = S.Height / 2;
  for (auto& V : P) {
    const float Dx = static_cast<float>(static_cast<double>(V.X) - Cx);
    const float Dy = static_cast<float>(static_cast<double>(V.Y) - Cy);
    V.X = static_cast<float>(static_cast<double>(X) + static_cast<double>(Dx) * C - static_cast<double>(Dy) * N);
    V.Y = static_cast<float>(static_cast<double>(Y) + static_cast<double>(Dx) * N + static_cast<double>(Dy) * C);
  }
  TPlainEdges E(D.Height);
  for (int I = 0; I < 4; ++I) E.Scan(P[I], P[(I + 1) % 4]);
  const float Top = std::min({P[0].Y, P[1].Y, P[2].Y, P[3].Y});
  const float Bottom = std::max({P[0].Y, P[1].Y, P[2].Y, P[3].Y});
  // A polygon whose corners all share one Y draws nothing.
  if (Top == Bottom) return;
  const bool RGBKey = D.BitsPerPixel != 16;
  uint32_t K = Key;
  // Outside 16 bits per pixel, the key is turned into its three colour bytes at the destination
  // depth and repacked as red, green and blue in the low 24 bits. This matches the masked texel in
  // PlainRow.
  if (RGBKey) {
    uint8_t Rc = 0, Gc = 0, Bc = 0;
    PixelToRGBAt(D.DisplayDepth, Key, Rc, Gc, Bc);
    K = uint32_t{Rc} << 16 | uint32_t{Gc} << 8 | Bc;
  }
  // The rows from the polygon's top to its bottom are clipped to 0..MaxY.
  const int32_t Ys = std::max(TruncInt(std::ceil(static_cast<double>(Top))), 0);
  const int32_t Ye = std::min<int64_t>(int64_t{TruncInt(std::ceil(static_cast<double>(Bottom)))} - 1, D.MaxY);
  for (int32_t Row = Ys; Row <= Ye; ++Row) PlainRow(D, S, E, Row, K, RGBKey);
}

// Uses one 90 x 70 destination for 200 cases. Each case gives Fast new random bytes and copies
// them to Plain, so every case starts both pictures from the same state.
TEST_P(BlitsFastPathTest, DrawRotatedMatchesThePlainFill) {
  TScreen S(GetParam());
  TRandom R(static_cast<uint32_t>(GetParam()) * 13 + 5);
  const int32_t DW = 90, DH = 70;
  TBufferVx Fast(S.Display, DW, DH, false), Plain(S.Display, DW, DH, false);
  for (int32_t Case = 0; Case < 200; ++Case) {
    const int32_t W = 1 + R.RandInt(60), H = 1 + R.RandInt(40);
    TBufferVx Src(S.Display, W, H, false);
    FillRandomBytes(Src, R);
    FillRandomBytes(Fast, R);
    for (int32_t Y = 0; Y < DH; ++Y)
      std::memcpy(Plain.RowTable[Y], Fast.RowTable[Y], static_cast<size_t>(DW) * Fast.BytesPerPixel);
    // Some keys are a pixel of the source, so that keyed texels are skipped.
    const uint32_t Key = R.RandInt(2) ? LoadPixel(Src.RowTable[R.RandInt(H)] + R.RandInt(W) * Src.BytesPerPixel,
                                                  Src.BytesPerPixel)
                                      : static_cast<uint32_t>(R.RandInt(0x1000000));
    // Positions, scales and angles are random. The placement can put the picture partly or wholly
    // outside the destination, and the angle covers turns in both directions.
    const int32_t X = R.RandInt(DW + 40) - 20, Y = R.RandInt(DH + 40) - 20;
    const float Scale = static_cast<float>(0.2 + R.Random() * 3), Angle = static_cast<float>(R.Random() * 720 - 360);
    Src.DrawRotated(Fast, X, Y, Scale, Angle, Key);
    PlainRotated(Src, Plain, X, Y, Scale, Angle, Key);
    ASSERT_EQ(StoredBytes(Fast), StoredBytes(Plain)) << "case " << Case;
  }
}

// --- blended copy and grayscale: one channel of one pixel at a time ---

struct TChannel {
  // Shift is the bit position of the channel's lowest bit, and Bits is its width.
  int32_t Shift, Bits;
};

// Blue, green, red.
std::vector<TChannel> ChannelsOf(int32_t Depth) {
  // Lists the channels as 5-5-5 at 15 bits, 5-6-5 at 16 bits, and 8-8-8 from bit 0 at 24 and 32
  // bits.
  if (Depth == 15) return {{0, 5}, {5, 5}, {10, 5}};
  if (Depth == 16) return {{0, 5}, {5, 6}, {11, 5}};
  return {{0, 8}, {8, 8}, {16, 8}};
}

int32_t ChannelOf(uint32_t P, TChannel C) { return static_cast<int32_t>(P >> C.Shift & ((1u << C.Bits) - 1)); }

// Floors for a positive B. For example, FloorDiv(-1, 32) is -1, while -1 / 32 in C++ is 0.
int32_t FloorDiv(int32_t A, int32_t B) { return A >= 0 ? A / B : -((B - 1 - A) / B); }

// d + floor((s - d) x alpha), alpha in 256ths, or at 15 and 16 bits in 32nds (its top five bits).
// Only the colour channels are kept: the top byte at 32 bits and the spare bit at 15 come out 0.
uint32_t PlainBlendPixel(int32_t Depth, uint32_t S, uint32_t D, uint8_t Alpha) {
  // For example, at 16 bits with alpha 128, A = 16 and Whole = 32. Green from 63 onto 0 gives
  // floor(1008 / 32) = 31, and from 0 onto 63 gives 63 + floor(-31.5) = 31.
  const bool Packed = Depth <= 16;
  const int32_t A = Packed ? Alpha >> 3 : Alpha, Whole = Packed ? 32 : 256;
  uint32_t Out = 0;
  for (const TChannel C : ChannelsOf(Depth)) {
    const int32_t Sc = ChannelOf(S, C), Dc = ChannelOf(D, C);
    Out |= static_cast<uint32_t>(Dc + FloorDiv((Sc - Dc) * A, Whole)) << C.Shift;
  }
  return Out;
}

// Blends each source pixel onto (X + Col, Y + Row) at the destination's depth, skipping positions
// outside the destination.
void PlainDrawBlended(const TBufferVx& Src, TBufferVx& Dest, int32_t X, int32_t Y, uint8_t Alpha) {
  const int32_t N = Src.BytesPerPixel;
  for (int32_t Row = 0; Row < Src.Height; ++Row)
    for (int32_t Col = 0; Col < Src.Width; ++Col) {
      const int32_t Dx = X + Col, Dy = Y + Row;
      if (Dx < 0 || Dy < 0 || Dx >= Dest.Width || Dy >= Dest.Height) continue;
      uint8_t* D = Dest.RowTable[Dy] + static_cast<size_t>(Dx) * N;
      const uint32_t S = LoadPixel(Src.RowTable[Row] + static_cast<size_t>(Col) * N, N);
      StorePixel(D, N, PlainBlendPixel(Dest.DisplayDepth, S, LoadPixel(D, N), Alpha));
    }
}

// Copies From's width and height row by row, so To must be at least that large.
void CopyPixels(const TBufferVx& From, TBufferVx& To) {
  for (int32_t Y = 0; Y < From.Height; ++Y)
    std::memcpy(To.RowTable[Y], From.RowTable[Y], static_cast<size_t>(From.Width) * From.BytesPerPixel);
}

// One destination picture, blended onto twice from the same start: by DrawBlended and plainly.
struct TBlendPictures {
  // Start is the picture both draws begin from. Match resets Fast and Plain from it first, so
  // repeated calls do not affect one another.
  TBufferVx Start, Fast, Plain;
  TBlendPictures(TVexel& Display, int32_t W, int32_t H)
      : Start(Display, W, H, false), Fast(Display, W, H, false), Plain(Display, W, H, false) {}

  ::testing::AssertionResult Match(TBufferVx& Src, int32_t X, int32_t Y, uint8_t Alpha) {
    CopyPixels(Start, Fast);
    CopyPixels(Start, Plain);
    Src.DrawBlended(Fast, X, Y, Alpha);
    PlainDrawBlended(Src, Plain, X, Y, Alpha);
    if (StoredBytes(Fast) == StoredBytes(Plain)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "alpha " << int{Alpha} << ", " << Src.Width << " x " << Src.Height
                                         << " drawn at " << X << ", " << Y;
  }
};

// Every alpha, every row length from 0 to 40, the rows starting at every offset in the
// destination (drawn against its right edge) or in the source (drawn past the left edge).
TEST_P(BlitsFastPathTest, DrawBlendedMatchesThePlainBlendForEveryAlphaAndRowLength) {
  TScreen S(GetParam());
  TRandom R(static_cast<uint32_t>(GetParam()) * 17 + 3);
  // Src is wider than the longest row tried. X = Len - SW leaves exactly Len columns visible at
  // the left edge, and X = DW - Len leaves Len at the right edge. Len 0 draws nothing at all.
  const int32_t SW = 44, DW = 64;
  TBufferVx Src(S.Display, SW, 2, false);
  TBlendPictures P(S.Display, DW, 3);
  for (int32_t Alpha = 0; Alpha <= 255; ++Alpha) {
    // Both pictures get new random bytes for each alpha.
    FillRandomBytes(Src, R);
    FillRandomBytes(P.Start, R);
    for (int32_t Len = 0; Len <= 40; ++Len)
      for (const bool PastLeft : {false, true}) {
        // Y cycles through -1, 0 and 1. At -1 the source's first row is cut off, and at 0 and 1
        // both of its rows land inside the three destination rows.
        const int32_t X = PastLeft ? Len - SW : DW - Len, Y = (Alpha + Len) % 3 - 1;
        ASSERT_TRUE(P.Match(Src, X, Y, static_cast<uint8_t>(Alpha))) << Len << " pixels a row";
      }
  }
}

TEST_P(BlitsFastPathTest, DrawBlendedAtRandomPlacesMatchesThePlainBlend) {
  TScreen S(GetParam());
  TRandom R(static_cast<uint32_t>(GetParam()) * 19 + 11);
  // Uses one 90 x 9 destination, reset from Start before every draw.
  TBlendPictures P(S.Display, 90, 9);
  for (int32_t Case = 0; Case < 400; ++Case) {
    TBufferVx Src(S.Display, 1 + R.RandInt(100), 1 + R.RandInt(6), false);
    FillRandomBytes(Src, R);
    FillRandomBytes(P.Start, R);
    // The ranges let the source hang off any side, or miss the destination by a few pixels.
    const int32_t X = R.RandInt(P.Start.Width + Src.Width + 10) - Src.Width - 5, Y = R.RandInt(P.Start.Height + 8) - 4;
    ASSERT_TRUE(P.Match(Src, X, Y, static_cast<uint8_t>(R.RandInt(256)))) << "case " << Case;
  }
}

// The three channels summed on one scale (a 6-bit green loses its lowest bit), divided by three
// and written back into all three; the top byte at 32 bits stays, the spare bit at 15 is cleared.
uint32_t PlainGrayPixel(int32_t Depth, uint32_t P) {
  // Every channel is brought to one common width, 5 bits when packed and 8 otherwise. For example,
  // 16-bit white 31, 63, 31 sums to 31 + 31 + 31 = 93, divides to 31, and is written back as 31,
  // 62, 31.
  const int32_t Scale = Depth <= 16 ? 5 : 8;
  int32_t Sum = 0;
  for (const TChannel C : ChannelsOf(Depth)) Sum += ChannelOf(P, C) >> (C.Bits - Scale);
  // At 24 bits there is no top byte to keep, so Out starts at 0.
  uint32_t Out = Depth == 32 ? P & 0xFF000000u : 0;
  for (const TChannel C : ChannelsOf(Depth)) Out |= static_cast<uint32_t>(Sum / 3) << (C.Bits - Scale) << C.Shift;
  return Out;
}

// Every width from 1 to 40 and some wider ones; with an odd width the rows after the first
// start at every offset.
TEST_P(BlitsFastPathTest, GrayscaleMatchesThePlainGray) {
  TScreen S(GetParam());
  TRandom R(static_cast<uint32_t>(GetParam()) * 23 + 7);
  // Tries widths 1 to 40 one by one, then steps by 7 through 47, 54 and so on up to 117.
  for (int32_t W = 1; W <= 120; W += W < 40 ? 1 : 7) {
    TBufferVx Fast(S.Display, W, 5, false);
    FillRandomBytes(Fast, R);
    // The expected bytes are worked out from the stored bytes, N at a time, so every pixel is
    // grayed independently of the others.
    std::vector<uint8_t> Plain = StoredBytes(Fast);
    const int32_t N = Fast.BytesPerPixel;
    for (size_t At = 0; At < Plain.size(); At += N) StorePixel(&Plain[At], N, PlainGrayPixel(GetParam(), LoadPixel(&Plain[At], N)));
    Fast.Grayscale();
    ASSERT_EQ(StoredBytes(Fast), Plain) << W;
  }
}

// Runs each test above once in each of the four pixel formats.
INSTANTIATE_TEST_SUITE_P(AllFormats, BlitsFastPathTest, ::testing::Values(15, 16, 24, 32));

} // namespace
} // namespace vx
