// Whole-buffer effects: blur, invert, grayscale and the two mirrors, in the four pixel formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "kit/BufferVx.h"
#include "kit/ImagePixels.h"
#include "kit/ImageTestKit.h"
#include "support/Random.h"

namespace vx {
namespace {

uint32_t Get(const TBufferVx& B, int32_t X, int32_t Y) { return StoredPixel(B, X, Y); }
void Set(TBufferVx& B, int32_t X, int32_t Y, uint32_t V) { SetStoredPixel(B, X, Y, V); }
// Pixels lists every stored value row by row with X fastest, so index Y * Width + X names pixel
// (X, Y). The mirror tests index it that way.
std::vector<uint32_t> Pixels(const TBufferVx& B) {
  std::vector<uint32_t> P;
  for (int32_t Y = 0; Y < B.Height; ++Y)
    for (int32_t X = 0; X < B.Width; ++X) P.push_back(Get(B, X, Y));
  return P;
}
// Random stored values of every bit the format keeps (the top byte too at 32 bits).
void FillRandom(TBufferVx& B, uint32_t Seed) {
  TRandom R(Seed);
  // The mask follows the stored width: 16 bits for both 2-byte formats, 24 for 3 bytes and all 32
  // for 4 bytes.
  const uint32_t Mask = B.BytesPerPixel == 2 ? 0xFFFF : B.BytesPerPixel == 3 ? 0xFFFFFF : 0xFFFFFFFF;
  for (int32_t Y = 0; Y < B.Height; ++Y)
    for (int32_t X = 0; X < B.Width; ++X) Set(B, X, Y, (static_cast<uint32_t>(R.RandInt(0x7FFFFFFF)) * 2654435761u) & Mask);
}

class EffectsTest : public ::testing::TestWithParam<int32_t> {
protected:
  TImageTestKit Kit{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Depths, EffectsTest, ::testing::Values(15, 16, 24, 32));

// --- Blur ---

TEST_P(EffectsTest, BlurOfAUniformColourWithClearLowBitsKeepsIt) {
  auto B = Kit.Buffer(13, 7);
  const uint32_t C = RGBToPixelAt(GetParam(), 0xC0, 0x40, 0x80);
  for (int32_t Y = 0; Y < 7; ++Y)
    for (int32_t X = 0; X < 13; ++X) Set(*B, X, Y, C);
  // Every neighbour of every pixel holds the same value. With its low bits clear, the average of
  // four equal values returns C unchanged.
  B->Blur();
  for (uint32_t P : Pixels(*B)) ASSERT_EQ(P, C);
}

// The blur as the game defines it, computed from a copy: left and up are new, right and down old.
std::vector<uint32_t> ReferenceBlur(std::vector<uint32_t> Old, int32_t W, int32_t H, uint32_t M) {
  std::vector<uint32_t> New = Old;
  const int32_t N = W * H;
  for (int32_t I = 0; I < N; ++I) {
    // The pixels form one run of W * H values. L and U are taken from New, already blurred, and R
    // and D from Old. A neighbour past either end of the run, or above the top row or below the
    // bottom row, is the pixel's own old value.
    const uint32_t L = I > 0 ? New[I - 1] : Old[I];
    const uint32_t R = I + 1 < N ? Old[I + 1] : Old[I];
    const uint32_t U = I >= W ? New[I - W] : Old[I];
    const uint32_t D = I + W < N ? Old[I + W] : Old[I];
    // Each neighbour is masked by M before the sum, and the sum of four is shifted right by 2 to
    // average it.
    New[I] = ((L & M) + (R & M) + (U & M) + (D & M)) >> 2;
  }
  return New;
}

TEST_P(EffectsTest, BlurRunsInPlaceOverRowsAsOneRun) {
  // The 32-bit mask has a zero top byte, so at 32 bits the blur clears that byte.
  const uint32_t M = GetParam() == 15 ? 0x739C : GetParam() == 16 ? 0xE71C : 0x00FCFCFC;
  for (int32_t W : {1, 4, 5, 9, 33}) {
    const int32_t H = 6;
    auto B = Kit.Buffer(W, H);
    FillRandom(*B, static_cast<uint32_t>(W));
    const std::vector<uint32_t> Want = ReferenceBlur(Pixels(*B), W, H, M);
    B->Blur();
    EXPECT_EQ(Pixels(*B), Want) << "width " << W;
  }
}

TEST(BlurTest, SmallCaseByHand) {
  TImageTestKit Kit(32);
  auto B = Kit.Buffer(2, 2);
  Set(*B, 1, 1, 64);
  B->Blur();
  // The right neighbour of (1,0) is (0,1), the start of the next row, because the run continues
  // across rows. (1,1) adds the new 20 and 16 to its own 64 twice: 164 / 4 = 41.
  EXPECT_EQ(Get(*B, 0, 0), 0u);   // (self + 0 + self + 0) / 4
  EXPECT_EQ(Get(*B, 1, 0), 16u);  // (0 + 0 + self + 64) / 4
  EXPECT_EQ(Get(*B, 0, 1), 20u);  // (16 + 64 + 0 + self) / 4
  EXPECT_EQ(Get(*B, 1, 1), 41u);  // (20 + self + 16 + self) / 4
}

TEST(BlurTest, ClearsTheTopByteAt32Bits) {
  TImageTestKit Kit(32);
  auto B = Kit.Buffer(3, 3);
  for (int32_t Y = 0; Y < 3; ++Y)
    for (int32_t X = 0; X < 3; ++X) Set(*B, X, Y, 0xFF404040u);
  B->Blur();
  // Every pixel is 0xFF404040. The masked average keeps 0x40 in each channel and drops the top
  // byte.
  EXPECT_EQ(Get(*B, 1, 1), 0x00404040u);
}

TEST(BlurTest, OnePixelBufferStaysAsItWas) {
  TImageTestKit Kit(32);
  auto B = Kit.Buffer(1, 1);
  Set(*B, 0, 0, 0x808080);
  B->Blur();
  EXPECT_EQ(Get(*B, 0, 0), 0x808080u);
}

// --- Invert ---

TEST_P(EffectsTest, InvertComplementsEveryStoredBit) {
  auto B = Kit.Buffer(7, 3);
  FillRandom(*B, 5);
  const std::vector<uint32_t> Before = Pixels(*B);
  B->Invert();
  const uint32_t Mask = B->BytesPerPixel == 2 ? 0xFFFF : B->BytesPerPixel == 3 ? 0xFFFFFF : 0xFFFFFFFF;
  const std::vector<uint32_t> After = Pixels(*B);
  // In 2-byte formats all 16 stored bits are complemented, whatever the depth.
  for (size_t I = 0; I < After.size(); ++I) ASSERT_EQ(After[I], ~Before[I] & Mask);
}

TEST_P(EffectsTest, InvertTwiceRestoresEveryWidth) {
  for (int32_t W : {1, 3, 5, 17, 33}) {
    auto B = Kit.Buffer(W, 3);
    FillRandom(*B, static_cast<uint32_t>(W));
    const std::vector<uint32_t> Before = Pixels(*B);
    B->Invert();
    B->Invert();
    ASSERT_EQ(Pixels(*B), Before) << W;
  }
}

// --- Grayscale ---

struct TGrayCase {
  int32_t Depth;
  uint32_t Red;   // pure red in the format
  uint32_t Gray;  // what it becomes
};

class GrayCaseTest : public ::testing::TestWithParam<TGrayCase> {};

TEST_P(GrayCaseTest, PureRedBecomesAThirdInEveryChannel) {
  // Pure red sums to 255, or to 31 in 2-byte formats, so a third is 0x55 or 10. The 16-bit green
  // field gets 20, and the 32-bit top byte 0xAA stays.
  const TGrayCase C = GetParam();
  TImageTestKit Kit(C.Depth);
  auto B = Kit.Buffer(5, 2);
  for (int32_t X = 0; X < 5; ++X) Set(*B, X, 1, C.Red);
  B->Grayscale();
  for (int32_t X = 0; X < 5; ++X) EXPECT_EQ(Get(*B, X, 1), C.Gray);
}

INSTANTIATE_TEST_SUITE_P(Cases, GrayCaseTest,
                         ::testing::Values(TGrayCase{32, 0xAAFF0000u, 0xAA555555u},
                                           TGrayCase{24, 0xFF0000, 0x555555},
                                           TGrayCase{16, 0xF800, 10u << 11 | 20u << 5 | 10u},
                                           TGrayCase{15, 0x7C00, 10u << 10 | 10u << 5 | 10u}));

uint32_t ReferenceGray(int32_t Depth, uint32_t P) {
  // 0x0421 has one bit set at each of positions 0, 5 and 10, so multiplying copies the 5-bit gray
  // into all three fields.
  if (Depth == 15) return ((P >> 10 & 31) + (P >> 5 & 31) + (P & 31)) / 3 * 0x0421;
  if (Depth == 16) {
    // The 6-bit green is halved to 5 bits before the average. The result goes back into green by
    // shifting it 6 rather than 5, which doubles it.
    const uint32_t G = ((P >> 11 & 31) + ((P >> 5 & 63) >> 1) + (P & 31)) / 3;
    return G | G << 6 | G << 11;
  }
  const uint32_t G = ((P & 255) + (P >> 8 & 255) + (P >> 16 & 255)) / 3;
  return (P & 0xFF000000u) | G << 16 | G << 8 | G;
}

TEST_P(EffectsTest, GrayscaleOfRandomPixelsFollowsTheFormula) {
  auto B = Kit.Buffer(11, 4);
  FillRandom(*B, 9);
  const std::vector<uint32_t> Before = Pixels(*B);
  B->Grayscale();
  const std::vector<uint32_t> After = Pixels(*B);
  for (size_t I = 0; I < After.size(); ++I) ASSERT_EQ(After[I], ReferenceGray(GetParam(), Before[I])) << I;
}

TEST(GrayscaleTest, EverySumOfChannelsDividesExactlyAt32Bits) {
  TImageTestKit Kit(32);
  auto B = Kit.Buffer(766, 1);
  for (int32_t S = 0; S <= 765; ++S) {
    // The three channels always sum to S. For S = 300 they are blue 255, green 45 and red 0, and
    // the gray is 100 in every channel.
    const uint32_t Bl = std::min(S, 255), G = std::clamp(S - 255, 0, 255), R = std::max(S - 510, 0);
    Set(*B, S, 0, 0x5A000000u | R << 16 | G << 8 | Bl);
  }
  B->Grayscale();
  for (int32_t S = 0; S <= 765; ++S) {
    const uint32_t Third = static_cast<uint32_t>(S / 3);
    // Integer division truncates, so S = 2 gives 0 and S = 765 gives 255. The 0x5A top byte must
    // come through unchanged.
    ASSERT_EQ(Get(*B, S, 0), 0x5A000000u | Third * 0x010101u) << S;
  }
}

// --- Mirrors ---

TEST_P(EffectsTest, MirrorHorizontalSwapsColumnsAndKeepsTheMiddle) {
  auto B = Kit.Buffer(5, 3);
  FillRandom(*B, 13);
  const std::vector<uint32_t> Before = Pixels(*B);
  B->MirrorHorizontal();
  for (int32_t Y = 0; Y < 3; ++Y)
    for (int32_t X = 0; X < 5; ++X) ASSERT_EQ(Get(*B, X, Y), Before[Y * 5 + 4 - X]);
  B->MirrorHorizontal();
  EXPECT_EQ(Pixels(*B), Before);
}

TEST_P(EffectsTest, MirrorVerticalSwapsRows) {
  auto B = Kit.Buffer(4, 5);
  FillRandom(*B, 17);
  const std::vector<uint32_t> Before = Pixels(*B);
  B->MirrorVertical();
  for (int32_t Y = 0; Y < 5; ++Y)
    for (int32_t X = 0; X < 4; ++X) ASSERT_EQ(Get(*B, X, Y), Before[(4 - Y) * 4 + X]);
  B->MirrorVertical();
  EXPECT_EQ(Pixels(*B), Before);
}

TEST_P(EffectsTest, MirrorOnALostSurfaceIsDropped) {
  auto B = Kit.Buffer(4, 4);
  FillRandom(*B, 19);
  const std::vector<uint32_t> Before = Pixels(*B);
  // The first mirror meets SurfaceLost and the second meets Other. Both are dropped, so the pixels
  // still match Before.
  Kit.Output->BlitAnswers = {TDisplayResult::SurfaceLost, TDisplayResult::Other};
  B->MirrorHorizontal();
  B->MirrorVertical();
  EXPECT_EQ(Pixels(*B), Before);
}

} // namespace
} // namespace vx
