// Copies of whole buffers (plain, keyed, blended, rotated through a textured polygon) and the
// whole-buffer effects. The blend, blur and grayscale arithmetic is the game's packed integer
// arithmetic, rounding quirks included (white blended onto black at full alpha gives 254), so
// the pictures match the original pixel for pixel; the SSE2 paths compute the same values.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "kit/BufferVx.h"
#include "kit/ImagePixels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vx {

namespace {

// The stored bits of a pixel value of Bytes bytes, as a colour key is compared with them.
uint32_t PixelMask(int32_t Bytes) { return Bytes >= 4 ? 0xFFFFFFFFu : (1u << (8 * Bytes)) - 1; }

// --- plain and keyed copies ---

struct TCopyRect {
  int32_t Left, Top, Right, Bottom, X, Y;
};

// The clipping of Draw and DrawKeyed; false when nothing is copied.
bool ClipCopy(const TBufferVx& Src, const TBufferVx& Dest, int32_t X, int32_t Y, TCopyRect& R) {
  if (X > Dest.Width || Y > Dest.Height || X + Src.Width < 0 || Y + Src.Height < 0) return false;
  R = {0, 0, Src.Width, Src.Height, X, Y};
  if (X + Src.Width > Dest.Width) R.Right = Dest.Width - X;
  if (Y + Src.Height > Dest.Height) R.Bottom = Dest.Height - Y;
  if (X < 0) {
    R.Left = -X;
    R.X = 0;
  }
  if (Y < 0) {
    R.Top = -Y;
    R.Y = 0;
  }
  return R.Right > R.Left && R.Bottom > R.Top;
}

// A buffer copied onto itself overlaps; like a surface blit, the copy must read every pixel
// before it is overwritten, so rows (and, keyed, pixels) run from the far end when the
// destination lies after the source.
bool CopyBackwards(const TBufferVx& Src, const TBufferVx& Dest, const TCopyRect& R) {
  return &Src == &Dest && (R.Y > R.Top || (R.Y == R.Top && R.X > R.Left));
}

template <class F>
void ForEachCopyRow(const TBufferVx& Src, TBufferVx& Dest, const TCopyRect& R, F&& CopyRow) {
  const int32_t B = Src.BytesPerPixel;
  const bool Back = CopyBackwards(Src, Dest, R);
  for (int32_t I = 0, Rows = R.Bottom - R.Top; I < Rows; ++I) {
    const int32_t Row = Back ? R.Bottom - 1 - I : R.Top + I;
    CopyRow(Src.RowTable[Row] + static_cast<size_t>(R.Left) * B,
            Dest.RowTable[R.Y + Row - R.Top] + static_cast<size_t>(R.X) * B, Back);
  }
}

void CopyRows(const TBufferVx& Src, TBufferVx& Dest, const TCopyRect& R) {
  const size_t Bytes = static_cast<size_t>(R.Right - R.Left) * Src.BytesPerPixel;
  ForEachCopyRow(Src, Dest, R, [&](const uint8_t* S, uint8_t* D, bool) { std::memmove(D, S, Bytes); });
}

void CopyRowsKeyed(const TBufferVx& Src, TBufferVx& Dest, const TCopyRect& R, uint32_t Key) {
  const int32_t B = Src.BytesPerPixel;
  const int32_t N = R.Right - R.Left;
  ForEachCopyRow(Src, Dest, R, [&](const uint8_t* S, uint8_t* D, bool Back) {
    for (int32_t I = 0; I < N; ++I) {
      const size_t At = static_cast<size_t>(Back ? N - 1 - I : I) * B;
      const uint32_t P = LoadPixel(S + At, B);
      if (P != Key) StorePixel(D + At, B, P);
    }
  });
}

// --- blend rows ---

uint32_t Blend15Or16(uint32_t S, uint32_t D, uint32_t A, uint32_t Mask) {
  S = (S | S << 16) & Mask;
  D = (D | D << 16) & Mask;
  const uint32_t R = (((S - D) * A >> 5) + D) & Mask;
  return (R >> 16) | (R & 0xFFFF);
}

uint32_t Blend32(uint32_t S, uint32_t D, uint32_t Alpha) {
  const uint32_t DRB = D & 0x00FF00FF;
  const uint32_t DG = D & 0x0000FF00;
  const uint32_t RB = ((((S & 0x00FF00FF) - DRB) * Alpha >> 8) + DRB) & 0x00FF00FF;
  const uint32_t G = ((((S & 0x0000FF00) - DG) * Alpha >> 8) + DG) & 0x0000FF00;
  return RB | G;
}

void BlendRow16Bit(const uint8_t* S, uint8_t* D, int32_t N, uint8_t Alpha, uint32_t Mask) {
  const uint32_t A = Alpha >> 3;
  for (int32_t I = 0; I < N; ++I, S += 2, D += 2) Store16(D, Blend15Or16(Load16(S), Load16(D), A, Mask));
}

void BlendRow15(const uint8_t* S, uint8_t* D, int32_t N, uint8_t Alpha) {
  BlendRow16Bit(S, D, N, Alpha, 0x03E07C1F);
}

void BlendRow16(const uint8_t* S, uint8_t* D, int32_t N, uint8_t Alpha) {
  BlendRow16Bit(S, D, N, Alpha, 0x07E0F81F);
}

void BlendRow24(const uint8_t* S, uint8_t* D, int32_t N, uint8_t Alpha) {
  for (int32_t I = 0; I < N; ++I, S += 3, D += 3) Store24(D, Blend32(Load24(S), Load24(D), Alpha));
}

#if defined(__SSE2__)
// The packed arithmetic above works out, channel by channel, to d + floor((s - d) x Alpha / 256)
// (the borrows between red and blue cancel), that is floor((s x Alpha + d x (256 - Alpha)) / 256).
// With c(x) = 255 - x the complement of a channel value that turns into
//   c(new) = ceil((c(s) x Alpha + c(d) x (256 - Alpha)) / 256),
// and eight rounding-up averages make exactly that, one for each bit of Alpha from the lowest:
// start from c(d) and average with c(s) where the bit is set, with c(d) where it is clear (the
// roundings of nested halvings add up to the one rounding of the whole sum). Below the lowest set
// bit c(d) would be averaged with itself, so those steps are left out. An average takes sixteen
// bytes at once, and the complement of the last one, top byte cleared, is the new pixel. Which
// average comes next depends on Alpha, so every alpha has its own copy of the loop.
template <unsigned Alpha, int K>
void HalvingStep(__m128i& V, __m128i NotS, __m128i NotD) {
  if constexpr (K >= std::countr_zero(Alpha | 256u)) V = _mm_avg_epu8(V, (Alpha >> K & 1) ? NotS : NotD);
}

template <unsigned Alpha, int... K>
__m128i Halvings(__m128i NotS, __m128i NotD, std::integer_sequence<int, K...>) {
  __m128i V = NotD;
  (HalvingStep<Alpha, K>(V, NotS, NotD), ...);
  return V;
}

// Blends whole groups of eight pixels, then four if four are left, and returns how many pixels it
// blended. Each group is read whole before any of it is written.
template <unsigned Alpha>
int32_t BlendHalving32(const uint8_t* S, uint8_t* D, int32_t N) {
  const __m128i Ones = _mm_set1_epi32(-1);
  const __m128i Rgb = _mm_set1_epi32(0x00FFFFFF);
  const auto Steps = std::make_integer_sequence<int, 8>{};
  auto Load = [](const uint8_t* P) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(P)); };
  int32_t I = 0;
  for (; I + 8 <= N; I += 8, S += 32, D += 32) {
    const __m128i NotS0 = _mm_xor_si128(Load(S), Ones), NotS1 = _mm_xor_si128(Load(S + 16), Ones);
    const __m128i NotD0 = _mm_xor_si128(Load(D), Ones), NotD1 = _mm_xor_si128(Load(D + 16), Ones);
    const __m128i V0 = Halvings<Alpha>(NotS0, NotD0, Steps), V1 = Halvings<Alpha>(NotS1, NotD1, Steps);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(D), _mm_andnot_si128(V0, Rgb));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(D + 16), _mm_andnot_si128(V1, Rgb));
  }
  if (I + 4 <= N) {
    const __m128i V = Halvings<Alpha>(_mm_xor_si128(Load(S), Ones), _mm_xor_si128(Load(D), Ones), Steps);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(D), _mm_andnot_si128(V, Rgb));
    I += 4;
  }
  return I;
}

using THalvingBlend = int32_t (*)(const uint8_t*, uint8_t*, int32_t);

template <unsigned... Alpha>
constexpr std::array<THalvingBlend, sizeof...(Alpha)> HalvingBlends(std::integer_sequence<unsigned, Alpha...>) {
  return {&BlendHalving32<Alpha>...};
}

constexpr auto HalvingBlendFor = HalvingBlends(std::make_integer_sequence<unsigned, 256>{});
#endif

void BlendRow32(const uint8_t* S, uint8_t* D, int32_t N, uint8_t Alpha) {
  int32_t I = 0;
#if defined(__SSE2__)
  I = HalvingBlendFor[Alpha](S, D, N);
  S += static_cast<size_t>(I) * 4;
  D += static_cast<size_t>(I) * 4;
#endif
  for (; I < N; ++I, S += 4, D += 4) Store32(D, Blend32(Load32(S), Load32(D), Alpha));
}

using TBlendRow = void (*)(const uint8_t*, uint8_t*, int32_t, uint8_t);

TBlendRow BlendRowFor(int32_t Depth) {
  switch (Depth) {
  case 15: return BlendRow15;
  case 16: return BlendRow16;
  case 24: return BlendRow24;
  case 32: return BlendRow32;
  default: return nullptr;
  }
}

// --- invert ---

// Complementing every stored bit is the same for all four formats: the row's bytes.
void InvertBytes(uint8_t* P, size_t N) {
  size_t I = 0;
#if defined(__SSE2__)
  const __m128i Ones = _mm_set1_epi32(-1);
  for (; I + 16 <= N; I += 16) {
    __m128i* Q = reinterpret_cast<__m128i*>(P + I);
    _mm_storeu_si128(Q, _mm_xor_si128(_mm_loadu_si128(Q), Ones));
  }
#endif
  for (; I + 8 <= N; I += 8) {
    uint64_t W;
    std::memcpy(&W, P + I, 8);
    W = ~W;
    std::memcpy(P + I, &W, 8);
  }
  for (; I < N; ++I) P[I] = static_cast<uint8_t>(~P[I]);
}

// --- grayscale ---

void GrayRow15(uint8_t* P, int32_t N) {
  for (int32_t I = 0; I < N; ++I, P += 2) {
    const uint32_t V = Load16(P);
    const uint32_t G = (((V >> 10) & 31) + ((V >> 5) & 31) + (V & 31)) / 3;
    Store16(P, G * 0x0421);
  }
}

void GrayRow16(uint8_t* P, int32_t N) {
  for (int32_t I = 0; I < N; ++I, P += 2) {
    const uint32_t V = Load16(P);
    const uint32_t G = ((V >> 11) + (((V >> 5) & 63) >> 1) + (V & 31)) / 3;
    Store16(P, G | G << 6 | G << 11);
  }
}

void GrayRow24(uint8_t* P, int32_t N) {
  for (int32_t I = 0; I < N; ++I, P += 3) {
    const uint8_t G = static_cast<uint8_t>((P[0] + P[1] + P[2]) / 3);
    P[0] = P[1] = P[2] = G;
  }
}

#if defined(__SSE2__)
// Four pixels at a time. In 16-bit lanes (blue + green, red) each pixel's sum is divided by
// three in one multiply-add: (sum x 21846) >> 16 is sum div 3 for every sum below 32768, so the
// gray lands in the high half of the pixel's 32 bits. Copied into both halves and multiplied by
// (0x0101, 1) it fills blue, green and red; the top byte comes back from the pixel.
struct TGray32 {
  __m128i Even = _mm_set1_epi16(0x00FF);
  // The high half of a 16-bit product with 256 is the lane's high byte: green from the lane of
  // blue and green, 0 from the lane of red and the top byte.
  __m128i GreenDown = _mm_set1_epi32(256);
  __m128i Third = _mm_set1_epi16(21846);
  __m128i Spread = _mm_set1_epi32(0x00010101);
  __m128i Top = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));

  __m128i Four(__m128i V) const {
    const __m128i Pairs = _mm_add_epi16(_mm_and_si128(V, Even), _mm_mulhi_epu16(V, GreenDown));
    __m128i G = _mm_madd_epi16(Pairs, Third);
    G = _mm_shufflehi_epi16(_mm_shufflelo_epi16(G, _MM_SHUFFLE(3, 3, 1, 1)), _MM_SHUFFLE(3, 3, 1, 1));
    return _mm_or_si128(_mm_mullo_epi16(G, Spread), _mm_and_si128(V, Top));
  }
};
#endif

void GrayRow32(uint8_t* P, int32_t N) {
  int32_t I = 0;
#if defined(__SSE2__)
  const TGray32 G;
  for (; I + 8 <= N; I += 8, P += 32) {
    __m128i* Q = reinterpret_cast<__m128i*>(P);
    const __m128i V0 = _mm_loadu_si128(Q);
    const __m128i V1 = _mm_loadu_si128(Q + 1);
    _mm_storeu_si128(Q, G.Four(V0));
    _mm_storeu_si128(Q + 1, G.Four(V1));
  }
  if (I + 4 <= N) {
    __m128i* Q = reinterpret_cast<__m128i*>(P);
    _mm_storeu_si128(Q, G.Four(_mm_loadu_si128(Q)));
    I += 4, P += 16;
  }
#endif
  for (; I < N; ++I, P += 4) {
    const uint8_t G = static_cast<uint8_t>((P[0] + P[1] + P[2]) / 3);
    P[0] = P[1] = P[2] = G;
  }
}

// --- blur ---

struct TBlurMask {
  int32_t Bytes;
  uint32_t Mask;
};

TBlurMask BlurMaskFor(int32_t Depth) {
  switch (Depth) {
  case 15: return {2, 0x739C};
  case 16: return {2, 0xE71C};
  case 24: return {3, 0x00FCFCFC};
  default: return {4, 0x00FCFCFC};
  }
}

// Row pointers of one blur row. On the first row "up" is the row itself and on the last row
// "down" is: a pixel is read there before it is overwritten, so it is its value before the step.
struct TBlurRow {
  uint8_t* Row;
  const uint8_t* Up;
  const uint8_t* Down;
  int32_t Width;
  uint32_t Next;  // right of the last pixel: the next row's first pixel as it was
};

// The in-place blur from column X0 on. Left carries the (already blurred) pixel before it.
template <int Bytes>
void BlurRowFrom(const TBlurRow& R, int32_t X0, uint32_t M, uint32_t& Left) {
  auto Ld = [](const uint8_t* P) { return Bytes == 2 ? Load16(P) : Bytes == 3 ? Load24(P) : Load32(P); };
  uint8_t* P = R.Row + X0 * Bytes;
  for (int32_t X = X0; X < R.Width; ++X, P += Bytes) {
    const uint32_t Right = X + 1 < R.Width ? Ld(P + Bytes) : R.Next;
    const uint32_t U = Ld(R.Up + X * Bytes), D = Ld(R.Down + X * Bytes);
    Left = ((Left & M) + (Right & M) + (U & M) + (D & M)) >> 2;
    if constexpr (Bytes == 2) Store16(P, Left);
    else if constexpr (Bytes == 3) Store24(P, Left);
    else Store32(P, Left);
  }
}

template <int Bytes>
void BlurRow(const TBlurRow& R, uint32_t M, uint32_t& Left) {
  BlurRowFrom<Bytes>(R, 0, M, Left);
}

#if defined(__SSE2__)
// At 32 bits the three neighbours that do not wait for the previous pixel (right and down as
// they were, up as already blurred) are summed four pixels at a time. Every term has the low two
// bits of each channel clear, so a step is, channel by channel, L' = L div 4 + s with s the
// neighbours' sum div 4, and four steps in a row unfold to
//   L(m) = (L + 4 s1 + 16 s2 + ... + 4^m sm) div 4^m,  m = 1 .. 4,
// which never leaves 16 bits (at most 252 + 189 x 340). With the channels in 16-bit lanes only
// the fourth pixel's add and shift wait for the one before; the others hang off it.
struct TBlurQuad {
  __m128i Weights12 = _mm_set_epi16(16, 16, 16, 16, 4, 4, 4, 4);
  __m128i Weights34 = _mm_set_epi16(256, 256, 256, 256, 64, 64, 64, 64);
  __m128i Shift12 = _mm_set_epi16(4096, 4096, 4096, 4096, 16384, 16384, 16384, 16384);  // div 4, div 16
  __m128i Shift34 = _mm_set_epi16(256, 256, 256, 256, 1024, 1024, 1024, 1024);          // div 64, div 256
  __m128i Zero = _mm_setzero_si128();

  // L: the left pixel's channels in both halves. Writes the four blurred pixels, returns the last
  // one the same way.
  __m128i Step(__m128i L, __m128i Sum, uint8_t* Out) const {
    const __m128i T12 = PrefixHalves(_mm_mullo_epi16(_mm_unpacklo_epi8(Sum, Zero), Weights12));
    __m128i T34 = PrefixHalves(_mm_mullo_epi16(_mm_unpackhi_epi8(Sum, Zero), Weights34));
    T34 = _mm_add_epi16(T34, _mm_unpackhi_epi64(T12, T12));
    const __m128i X34 = _mm_add_epi16(L, T34);
    const __m128i Next = _mm_srli_epi16(_mm_unpackhi_epi64(X34, X34), 8);
    const __m128i P12 = _mm_mulhi_epu16(_mm_add_epi16(L, T12), Shift12);
    const __m128i P34 = _mm_mulhi_epu16(X34, Shift34);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out), _mm_packus_epi16(P12, P34));
    return Next;
  }

  static __m128i PrefixHalves(__m128i V) { return _mm_add_epi16(V, _mm_slli_si128(V, 8)); }

  __m128i Widen(uint32_t P) const {
    const __m128i V = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(P)), Zero);
    return _mm_unpacklo_epi64(V, V);
  }

  static uint32_t Narrow(__m128i L) { return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(L, L))); }
};

template <>
void BlurRow<4>(const TBlurRow& R, uint32_t M, uint32_t& Left) {
  const __m128i MV = _mm_set1_epi32(static_cast<int32_t>(M));
  const TBlurQuad Q;
  int32_t X = 0;
  if (R.Width > 4) {
    __m128i L = Q.Widen(Left & M);
    for (; X + 4 < R.Width; X += 4) {
      const __m128i Right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(R.Row + (X + 1) * 4));
      const __m128i U = _mm_loadu_si128(reinterpret_cast<const __m128i*>(R.Up + X * 4));
      const __m128i D = _mm_loadu_si128(reinterpret_cast<const __m128i*>(R.Down + X * 4));
      const __m128i S = _mm_add_epi32(_mm_add_epi32(_mm_and_si128(Right, MV), _mm_and_si128(U, MV)),
                                      _mm_and_si128(D, MV));
      L = Q.Step(L, _mm_srli_epi32(S, 2), R.Row + X * 4);
    }
    Left = TBlurQuad::Narrow(L);
  }
  BlurRowFrom<4>(R, X, M, Left);
}
#endif

template <int Bytes>
void BlurBuffer(TBufferVx& B, uint32_t M) {
  auto Ld = [](const uint8_t* P) { return Bytes == 2 ? Load16(P) : Bytes == 3 ? Load24(P) : Load32(P); };
  // The very first pixel has no left neighbour: it stands in for itself.
  uint32_t Left = Ld(B.RowTable[0]);
  for (int32_t Y = 0; Y < B.Height; ++Y) {
    const bool Last = Y == B.MaxY;
    uint8_t* Row = B.RowTable[Y];
    // Right of the very last pixel is the pixel itself.
    const uint32_t Next = Last ? Ld(Row + B.MaxX * Bytes) : Ld(B.RowTable[Y + 1]);
    const TBlurRow R{Row, Y > 0 ? B.RowTable[Y - 1] : Row, Last ? Row : B.RowTable[Y + 1], B.Width, Next};
    BlurRow<Bytes>(R, M, Left);
  }
}

// --- mirrors ---

void SwapPixels(uint8_t* A, uint8_t* B, int32_t Bytes) {
  uint8_t T[4];
  std::memcpy(T, A, Bytes);
  std::memcpy(A, B, Bytes);
  std::memcpy(B, T, Bytes);
}

// --- textured polygon ---

// Float to integer as the original's x87 conversion with exceptions masked: out of range or NaN
// gives the "integer indefinite" value.
int32_t TruncInt(double V) {
  if (!(V > -2147483649.0 && V < 2147483648.0)) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(V);
}

int32_t CeilInt(float V) { return TruncInt(std::ceil(static_cast<double>(V))); }

// 32-bit wrapping addition, as the original's integer arithmetic wrapped.
int32_t Wrap(int32_t A, int64_t B) {
  return static_cast<int32_t>(static_cast<uint32_t>(A) + static_cast<uint32_t>(B));
}

void ScanEdge(TBufferVx& B, const TBufferVx::TVertex& P1, const TBufferVx::TVertex& P2) {
  const float Dy = static_cast<float>(static_cast<double>(P2.Y) - P1.Y);
  float Kx = 0, Ku = 0, Kv = 0;
  if (Dy != 0) {
    Kx = static_cast<float>((static_cast<double>(P2.X) - P1.X) / Dy);
    Ku = static_cast<float>((static_cast<double>(P2.U) - P1.U) / Dy);
    Kv = static_cast<float>((static_cast<double>(P2.V) - P1.V) / Dy);
  }
  const int Side = P1.Y > P2.Y ? 1 : 0;
  const TBufferVx::TVertex& Start = Side ? P2 : P1;
  const float YLow = Side ? P2.Y : P1.Y;
  const float YHigh = Side ? P1.Y : P2.Y;
  int32_t Ys = CeilInt(YLow);
  const int32_t Ye = Wrap(CeilInt(YHigh), -1);
  const float P = static_cast<float>(static_cast<double>(Ys) - YLow);
  int32_t X = TruncInt((static_cast<double>(P) * Kx + Start.X) * 65536);
  int32_t U = TruncInt((static_cast<double>(P) * Ku + Start.U) * 65536);
  int32_t V = TruncInt((static_cast<double>(P) * Kv + Start.V) * 65536);
  const int32_t Sx = TruncInt(static_cast<double>(Kx) * 65536);
  const int32_t Su = TruncInt(static_cast<double>(Ku) * 65536);
  const int32_t Sv = TruncInt(static_cast<double>(Kv) * 65536);
  if (Ys < 0 && Ye >= 0) {  // rows above the buffer only advance the steps
    const int64_t Skip = -static_cast<int64_t>(Ys);
    X = Wrap(X, Sx * Skip);
    U = Wrap(U, Su * Skip);
    V = Wrap(V, Sv * Skip);
    Ys = 0;
  }
  const int32_t Last = std::min({Ye, B.MaxY, TBufferVx::EdgeRows - 1});
  for (int32_t Y = std::max(Ys, 0); Y <= Last; ++Y) {
    B.EdgeX[Side][Y] = X / 65536;
    B.EdgeUV[Side][Y] = {U, V};
    X = Wrap(X, Sx);
    U = Wrap(U, Su);
    V = Wrap(V, Sv);
  }
}

struct TPolygonKey {
  int32_t Bits;  // destination BitsPerPixel
  uint32_t Key;
  uint32_t KeyRGB;  // 0xRRGGBB of the key at 24 and 32 bits
  bool Quads;       // four texels at a time may be read before any of them is written
};

bool Keyed(const TPolygonKey& K, uint32_t P) {
  if (K.Bits == 16) return P == K.Key;
  return (P & 0x00FFFFFF) == K.KeyRGB;
}

struct TSpan {
  uint8_t* Dest;
  int32_t Count;
  int32_t U, V, Du, Dv;
};

// True when u and v stay within 0 .. size x 65536 + 65535 along the whole span without wrapping:
// then the pulled-back texel is the plain shift clamped to the last column or row, and it always
// lies inside the source.
bool SpanInsideSource(const TSpan& S, const TBufferVx& Src) {
  const int64_t Last = S.Count - 1;
  const int64_t U1 = S.U + Last * S.Du, V1 = S.V + Last * S.Dv;
  const int64_t UMax = std::min<int64_t>((static_cast<int64_t>(Src.Width) << 16) + 65535, INT32_MAX);
  const int64_t VMax = std::min<int64_t>((static_cast<int64_t>(Src.Height) << 16) + 65535, INT32_MAX);
  return S.U >= 0 && U1 >= 0 && S.U <= UMax && U1 <= UMax && S.V >= 0 && V1 >= 0 && S.V <= VMax &&
         V1 <= VMax;
}

#if defined(__SSE2__)
// Four 32-bit texels at a time: u and v shifted and clamped in 16-bit halves, the byte offset
// tx x 4 + ty x pitch in one multiply-add, keyed texels keep the destination's pixel. Only for a
// source that is not the destination (a pixel written here is never read again as a texel),
// whose rows lie one pitch apart, and whose sizes keep every term inside 16 signed bits.
bool QuadTexelsFit(const TBufferVx& Src, const TBufferVx& Dest) {
  return &Src != &Dest && Src.BytesPerPixel == 4 && Src.Pitch > 0 && Src.Pitch <= 32767 &&
         Src.Width <= 32767 && Src.Height <= 32767 && Src.RowTable[0] == Src.Bits &&
         Src.RowTable[Src.MaxY] == Src.Bits + static_cast<ptrdiff_t>(Src.MaxY) * Src.Pitch;
}

// Returns how many pixels it drew (a multiple of four); the caller draws the rest.
int32_t SpanQuadsInside(const TSpan& S, const TBufferVx& Src, uint32_t Key, uint32_t KeyMask) {
  const uint32_t U0 = static_cast<uint32_t>(S.U), V0 = static_cast<uint32_t>(S.V);
  const uint32_t Du = static_cast<uint32_t>(S.Du), Dv = static_cast<uint32_t>(S.Dv);
  __m128i U = _mm_set_epi32(static_cast<int32_t>(U0 + 3 * Du), static_cast<int32_t>(U0 + 2 * Du),
                            static_cast<int32_t>(U0 + Du), static_cast<int32_t>(U0));
  __m128i V = _mm_set_epi32(static_cast<int32_t>(V0 + 3 * Dv), static_cast<int32_t>(V0 + 2 * Dv),
                            static_cast<int32_t>(V0 + Dv), static_cast<int32_t>(V0));
  const __m128i Du4 = _mm_set1_epi32(static_cast<int32_t>(4 * Du)), Dv4 = _mm_set1_epi32(static_cast<int32_t>(4 * Dv));
  const __m128i MaxX = _mm_set1_epi32(Src.MaxX), MaxY = _mm_set1_epi32(Src.MaxY);
  const __m128i Scale = _mm_set1_epi32(Src.Pitch << 16 | 4);
  const __m128i KeyV = _mm_set1_epi32(static_cast<int32_t>(Key)), MaskV = _mm_set1_epi32(static_cast<int32_t>(KeyMask));
  const uint8_t* const Base = Src.Bits;
  uint8_t* D = S.Dest;
  alignas(16) int32_t Off[4];
  int32_t I = 0;
  for (; I + 4 <= S.Count; I += 4, D += 16) {
    const __m128i Tx = _mm_min_epi16(_mm_srli_epi32(U, 16), MaxX);
    const __m128i Ty = _mm_min_epi16(_mm_srli_epi32(V, 16), MaxY);
    _mm_store_si128(reinterpret_cast<__m128i*>(Off), _mm_madd_epi16(_mm_or_si128(Tx, _mm_slli_epi32(Ty, 16)), Scale));
    const __m128i P = _mm_set_epi32(static_cast<int32_t>(Load32(Base + Off[3])), static_cast<int32_t>(Load32(Base + Off[2])),
                                    static_cast<int32_t>(Load32(Base + Off[1])), static_cast<int32_t>(Load32(Base + Off[0])));
    const __m128i Keep = _mm_cmpeq_epi32(_mm_and_si128(P, MaskV), KeyV);
    const __m128i Old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(D));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(D), _mm_or_si128(_mm_and_si128(Keep, Old), _mm_andnot_si128(Keep, P)));
    U = _mm_add_epi32(U, Du4);
    V = _mm_add_epi32(V, Dv4);
  }
  return I;
}
#endif

template <int Bytes, bool RGBKey>
void SpanPixelsInside(TSpan S, const TBufferVx& Src, uint32_t Key, bool Quads) {
#if defined(__SSE2__)
  if (Bytes == 4 && Quads) {
    const int32_t Done = SpanQuadsInside(S, Src, Key, RGBKey ? 0x00FFFFFF : 0xFFFFFFFF);
    S.Dest += static_cast<size_t>(Done) * 4;
    S.U = static_cast<int32_t>(static_cast<uint32_t>(S.U) + static_cast<uint32_t>(Done) * static_cast<uint32_t>(S.Du));
    S.V = static_cast<int32_t>(static_cast<uint32_t>(S.V) + static_cast<uint32_t>(Done) * static_cast<uint32_t>(S.Dv));
    S.Count -= Done;
  }
#else
  (void)Quads;
#endif
  // Everything in locals: the byte stores below may alias any memory the compiler cannot see.
  // (Unsigned, so that the step after the last pixel may wrap harmlessly.)
  uint8_t* D = S.Dest;
  uint32_t U = static_cast<uint32_t>(S.U), V = static_cast<uint32_t>(S.V);
  const uint32_t Du = static_cast<uint32_t>(S.Du), Dv = static_cast<uint32_t>(S.Dv);
  const int32_t Count = S.Count;
  const uint32_t MaxX = static_cast<uint32_t>(Src.MaxX), MaxY = static_cast<uint32_t>(Src.MaxY);
  uint8_t* const* Rows = Src.RowTable.data();
  for (int32_t I = 0; I < Count; ++I, D += Bytes, U += Du, V += Dv) {
    const uint32_t Tx = std::min(U >> 16, MaxX);
    const uint32_t Ty = std::min(V >> 16, MaxY);
    const uint32_t P = LoadPixel(Rows[Ty] + Tx * Bytes, Bytes);
    if ((RGBKey ? P & 0x00FFFFFF : P) != Key) StorePixel(D, Bytes, P);
  }
}

template <int Bytes>
void SpanPixels(const TSpan& S, const TBufferVx& Src, const TPolygonKey& K) {
  if (SpanInsideSource(S, Src)) {
    if (K.Bits == 16) SpanPixelsInside<Bytes, false>(S, Src, K.Key, K.Quads);
    else SpanPixelsInside<Bytes, true>(S, Src, K.KeyRGB, K.Quads);
    return;
  }
  uint8_t* D = S.Dest;
  int32_t U = S.U, V = S.V;
  const int32_t MaxX = Src.MaxX, MaxY = Src.MaxY;
  uint8_t* const* Rows = Src.RowTable.data();
  for (int32_t I = 0; I < S.Count; ++I, D += Bytes, U = Wrap(U, S.Du), V = Wrap(V, S.Dv)) {
    int32_t Tx = U / 65536, Ty = V / 65536;
    if (Tx > MaxX) --Tx;
    if (Ty > MaxY) --Ty;
    // Texture positions outside the source (only from odd vertices) read nothing.
    if (static_cast<uint32_t>(Tx) > static_cast<uint32_t>(MaxX) || static_cast<uint32_t>(Ty) > static_cast<uint32_t>(MaxY))
      continue;
    const uint32_t P = LoadPixel(Rows[Ty] + static_cast<size_t>(Tx) * Bytes, Bytes);
    if (!Keyed(K, P)) StorePixel(D, Bytes, P);
  }
}

void DrawTexturedSpan(TBufferVx& B, const TBufferVx& Src, int32_t Y, const TPolygonKey& K) {
  int32_t Xa = B.EdgeX[0][Y], Xb = B.EdgeX[1][Y];
  TEdgeUV A = B.EdgeUV[0][Y], E = B.EdgeUV[1][Y];
  if (Xa > Xb) {
    std::swap(Xa, Xb);
    std::swap(A, E);
  }
  if (Xb < 0 || Xa > B.MaxX) return;
  int32_t Du = 0, Dv = 0;
  if (Xb > Xa) {
    const int64_t Span = static_cast<int64_t>(Xb) - Xa;
    Du = static_cast<int32_t>((static_cast<int64_t>(E.U) - A.U) / Span);
    Dv = static_cast<int32_t>((static_cast<int64_t>(E.V) - A.V) / Span);
  }
  Xb = std::min(Xb, B.MaxX);
  if (static_cast<int64_t>(Xb) - Xa <= 0) return;
  int32_t U = A.U, V = A.V, X = Xa;
  if (X < 0) {  // columns left of the buffer only advance u and v
    U = Wrap(U, static_cast<int64_t>(Du) * -static_cast<int64_t>(X));
    V = Wrap(V, static_cast<int64_t>(Dv) * -static_cast<int64_t>(X));
    X = 0;
  }
  uint8_t* D = B.RowTable[Y] + static_cast<size_t>(X) * B.BytesPerPixel;
  const TSpan S{D, Xb - X + 1, U, V, Du, Dv};
  if (B.BytesPerPixel == 2) SpanPixels<2>(S, Src, K);
  else if (B.BytesPerPixel == 3) SpanPixels<3>(S, Src, K);
  else SpanPixels<4>(S, Src, K);
}

} // namespace

void TBufferVx::Draw(TBufferVx& Dest, int32_t X, int32_t Y) {
  TCopyRect R;
  if (!ClipCopy(*this, Dest, X, Y, R)) return;
  SurfaceOperation([&] { CopyRows(*this, Dest, R); });
}

void TBufferVx::DrawKeyed(TBufferVx& Dest, int32_t X, int32_t Y, uint32_t ColorKey) {
  TCopyRect R;
  if (!ClipCopy(*this, Dest, X, Y, R)) return;
  SurfaceOperation([&] { CopyRowsKeyed(*this, Dest, R, ColorKey & PixelMask(BytesPerPixel)); });
}

void TBufferVx::DrawBlended(TBufferVx& Dest, int32_t X, int32_t Y, uint8_t Alpha) {
  if (X > Dest.MaxX || Y > Dest.MaxY || X + Width < 0 || Y + Height < 0) return;
  const TBlendRow Row = BlendRowFor(DisplayDepth);
  if (!Row) return;
  int32_t Xe = X + Width, Ye = Y + Height, Sx = 0, Sy = 0;
  if (X < 0) {
    Sx = -X;
    X = 0;
  }
  if (Y < 0) {
    Sy = -Y;
    Y = 0;
  }
  Xe = std::min(Xe, Dest.Width);
  Ye = std::min(Ye, Dest.Height);
  const int32_t W = Xe - X, H = Ye - Y;
  if (W <= 0 || H <= 0) return;
  const int32_t B = BytesPerPixel;
  for (int32_t R = 0; R < H; ++R)
    Row(RowTable[Sy + R] + static_cast<size_t>(Sx) * B, Dest.RowTable[Y + R] + static_cast<size_t>(X) * B,
        W, Alpha);
}

void TBufferVx::DrawRotated(TBufferVx& Dest, int32_t X, int32_t Y, float Scale, float Angle,
                            uint32_t ColorKey) {
  const float Wf = static_cast<float>(Width), Hf = static_cast<float>(Height);
  TVertex P[4] = {{0, 0, 0, 0}, {Wf, 0, Wf, 0}, {Wf, Hf, Wf, Hf}, {0, Hf, 0, Hf}};
  const float R = static_cast<float>(static_cast<double>(Angle) / 180 * M_PI);
  const float C = static_cast<float>(std::cos(static_cast<double>(R)) * Scale);
  const float N = static_cast<float>(std::sin(static_cast<double>(R)) * Scale);
  const int32_t Cx = static_cast<int32_t>(static_cast<uint32_t>(Width) >> 1);
  const int32_t Cy = static_cast<int32_t>(static_cast<uint32_t>(Height) >> 1);
  for (TVertex& V : P) {
    const float Dx = static_cast<float>(static_cast<double>(V.X) - Cx);
    const float Dy = static_cast<float>(static_cast<double>(V.Y) - Cy);
    V.X = static_cast<float>(static_cast<double>(X) + static_cast<double>(Dx) * C - static_cast<double>(Dy) * N);
    V.Y = static_cast<float>(static_cast<double>(Y) + static_cast<double>(Dx) * N + static_cast<double>(Dy) * C);
  }
  Dest.DrawTexturedPolygon(*this, P, 4, ColorKey);
}

void TBufferVx::DrawTexturedPolygon(const TBufferVx& Source, const TVertex* Points, int32_t Count,
                                    uint32_t ColorKey) {
  if (!Points || Count < 1) return;
  TPolygonKey K{BitsPerPixel, ColorKey, 0, false};
#if defined(__SSE2__)
  K.Quads = QuadTexelsFit(Source, *this);
#endif
  if (BitsPerPixel == 24 || BitsPerPixel == 32) {
    uint8_t R = 0, G = 0, B = 0;
    PixelToRGBAt(DisplayDepth, ColorKey, R, G, B);
    K.KeyRGB = static_cast<uint32_t>(R) << 16 | static_cast<uint32_t>(G) << 8 | B;
  }
  for (int32_t I = 1; I < Count; ++I) ScanEdge(*this, Points[I - 1], Points[I]);
  ScanEdge(*this, Points[Count - 1], Points[0]);
  float Top = Points[0].Y, Bottom = Points[0].Y;
  for (int32_t I = 1; I < Count; ++I) {
    Top = std::min(Top, Points[I].Y);
    Bottom = std::max(Bottom, Points[I].Y);
  }
  if (Top == Bottom) return;
  const int32_t Ys = std::max(CeilInt(Top), 0);
  const int32_t Ye = std::min({Wrap(CeilInt(Bottom), -1), MaxY, EdgeRows - 1});
  for (int32_t Y = Ys; Y <= Ye; ++Y) DrawTexturedSpan(*this, Source, Y, K);
}

void TBufferVx::Blur() {
  if (Width <= 0 || Height <= 0) return;
  const TBlurMask M = BlurMaskFor(DisplayDepth);
  if (M.Bytes == 2) BlurBuffer<2>(*this, M.Mask);
  else if (M.Bytes == 3) BlurBuffer<3>(*this, M.Mask);
  else BlurBuffer<4>(*this, M.Mask);
}

void TBufferVx::Invert() {
  const size_t Bytes = static_cast<size_t>(std::max(Width, 0)) * BytesPerPixel;
  for (int32_t Y = 0; Y < Height; ++Y) InvertBytes(RowTable[Y], Bytes);
}

void TBufferVx::Grayscale() {
  void (*Row)(uint8_t*, int32_t) = DisplayDepth == 15   ? GrayRow15
                                   : DisplayDepth == 16 ? GrayRow16
                                   : DisplayDepth == 24 ? GrayRow24
                                   : DisplayDepth == 32 ? GrayRow32
                                                        : nullptr;
  if (!Row) return;
  for (int32_t Y = 0; Y < Height; ++Y) Row(RowTable[Y], Width);
}

void TBufferVx::MirrorHorizontal() {
  SurfaceOperation([&] {
    const int32_t B = BytesPerPixel;
    for (int32_t Y = 0; Y < Height; ++Y) {
      uint8_t* Row = RowTable[Y];
      for (int32_t X = 0; X < Width / 2; ++X)
        SwapPixels(Row + static_cast<size_t>(X) * B, Row + static_cast<size_t>(MaxX - X) * B, B);
    }
  });
}

void TBufferVx::MirrorVertical() {
  SurfaceOperation([&] {
    const size_t Bytes = static_cast<size_t>(std::max(Width, 0)) * BytesPerPixel;
    for (int32_t Y = 0; Y < Height / 2; ++Y) std::swap_ranges(RowTable[Y], RowTable[Y] + Bytes, RowTable[MaxY - Y]);
  });
}

} // namespace vx
