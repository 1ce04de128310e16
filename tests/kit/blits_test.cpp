// Copies between buffers: plain, keyed, blended, rotated, and the textured polygon fill, in the
// four pixel formats.
#include <gtest/gtest.h>

#include <memory>

#include "kit/BufferVx.h"
#include "kit/ImagePixels.h"
#include "kit/ImageTestKit.h"
#include "support/Random.h"

namespace vx {
namespace {

// These are short names for the test kit's access to stored pixel values.
uint32_t Get(const TBufferVx& B, int32_t X, int32_t Y) { return StoredPixel(B, X, Y); }
void Set(TBufferVx& B, int32_t X, int32_t Y, uint32_t V) { SetStoredPixel(B, X, Y, V); }
void Fill(TBufferVx& B, uint32_t V) { FillStored(B, V); }
// A distinct non-zero value per position, valid in every format.
uint32_t Marker(int32_t X, int32_t Y) { return static_cast<uint32_t>((Y * 97 + X) % 0x7FFF + 1); }
// Gives every pixel its own marker, so a misplaced pixel shows up as a wrong value.
void FillMarkers(TBufferVx& B) {
  for (int32_t Y = 0; Y < B.Height; ++Y)
    for (int32_t X = 0; X < B.Width; ++X) Set(B, X, Y, Marker(X, Y));
}
uint32_t RandomPixel(TRandom& R, int32_t Depth) {
  // The multiplier spreads the random bits across the word. The mask then keeps only the format's
  // pixel width, leaving the spare top bit at 15 bits as 0.
  const uint32_t V = static_cast<uint32_t>(R.RandInt(0x7FFFFFFF)) * 2654435761u;
  return Depth == 15 ? V & 0x7FFF : Depth == 16 ? V & 0xFFFF : Depth == 24 ? V & 0xFFFFFF : V;
}
uint32_t White(int32_t Depth) { return RGBToPixelAt(Depth, 255, 255, 255); }

// Starts empty, with Right < Left, so the first non-zero pixel found sets every side.
struct TBox {
  int32_t Left = 1 << 30, Top = 1 << 30, Right = -1, Bottom = -1;
};
// Returns the smallest box holding every non-zero pixel. It stays empty when all pixels are 0.
TBox Covered(const TBufferVx& B) {
  TBox Box;
  for (int32_t Y = 0; Y < B.Height; ++Y)
    for (int32_t X = 0; X < B.Width; ++X)
      if (Get(B, X, Y) != 0) {
        Box.Left = std::min(Box.Left, X);
        Box.Right = std::max(Box.Right, X);
        Box.Top = std::min(Box.Top, Y);
        Box.Bottom = std::max(Box.Bottom, Y);
      }
  return Box;
}

class BlitsTest : public ::testing::TestWithParam<int32_t> {
protected:
  // Gives each test its own kit at the format under test.
  TImageTestKit Kit{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Depths, BlitsTest, ::testing::Values(15, 16, 24, 32));

// --- Draw and DrawKeyed ---

TEST_P(BlitsTest, DrawWithNegativeOffsetCopiesTheVisiblePart) {
  auto Src = Kit.Buffer(100, 100);
  auto Dst = Kit.Buffer(120, 110);
  FillMarkers(*Src);
  // At offset (-10, -10), destination (X, Y) shows source (X + 10, Y + 10) for X and Y below 90.
  // The rest of the destination stays 0.
  Src->Draw(*Dst, -10, -10);
  for (int32_t Y = 0; Y < 110; ++Y)
    for (int32_t X = 0; X < 120; ++X) {
      const uint32_t Want = X < 90 && Y < 90 ? Marker(X + 10, Y + 10) : 0;
      ASSERT_EQ(Get(*Dst, X, Y), Want) << X << "," << Y;
    }
}

TEST_P(BlitsTest, DrawClipsAtTheRightAndBottom) {
  auto Src = Kit.Buffer(10, 10);
  auto Dst = Kit.Buffer(20, 20);
  FillMarkers(*Src);
  // A 10 x 10 source at (15, 17) keeps 5 columns and 3 rows. The corner (19, 19) therefore shows
  // source (4, 2).
  Src->Draw(*Dst, 15, 17);
  EXPECT_EQ(Get(*Dst, 19, 19), Marker(4, 2));
  EXPECT_EQ(Get(*Dst, 15, 17), Marker(0, 0));
  EXPECT_EQ(Get(*Dst, 14, 17), 0u);
}

TEST_P(BlitsTest, DrawAtTheDestinationWidthCopiesNothing) {
  auto Src = Kit.Buffer(10, 10);
  auto Dst = Kit.Buffer(20, 20);
  FillMarkers(*Src);
  // The first two draws start exactly at the width and the height, and the third ends at column
  // -1, so none of them touches the destination.
  Src->Draw(*Dst, 20, 0);
  Src->Draw(*Dst, 0, 20);
  Src->Draw(*Dst, -10, 0);
  for (int32_t Y = 0; Y < 20; ++Y)
    for (int32_t X = 0; X < 20; ++X) ASSERT_EQ(Get(*Dst, X, Y), 0u);
}

TEST_P(BlitsTest, DrawKeyedSkipsPixelsEqualToTheKey) {
  auto Src = Kit.Buffer(8, 8);
  auto Dst = Kit.Buffer(8, 8);
  FillMarkers(*Src);
  // Markers are never 0, so only these two pixels equal the key 0.
  Set(*Src, 3, 3, 0);
  Set(*Src, 5, 1, 0);
  Fill(*Dst, 0x1234);
  Src->DrawKeyed(*Dst, 0, 0, 0);
  for (int32_t Y = 0; Y < 8; ++Y)
    for (int32_t X = 0; X < 8; ++X) {
      const bool Keyed = (X == 3 && Y == 3) || (X == 5 && Y == 1);
      ASSERT_EQ(Get(*Dst, X, Y), Keyed ? 0x1234u : Marker(X, Y));
    }
}

TEST_P(BlitsTest, CopyOntoItselfReadsEveryPixelBeforeOverwritingIt) {
  // Each shift overlaps source and destination within one buffer. Walking in the wrong direction
  // would overwrite pixels before they are read, and the expected values are the markers from
  // before the copy.
  for (const auto& [Dx, Dy] : {std::pair{3, 2}, {-3, -2}, {4, 0}, {-4, 0}, {0, 3}}) {
    for (const bool Keyed : {false, true}) {
      auto B = Kit.Buffer(12, 9);
      FillMarkers(*B);
      if (Keyed) B->DrawKeyed(*B, Dx, Dy, 0);
      else B->Draw(*B, Dx, Dy);
      for (int32_t Y = 0; Y < 9; ++Y)
        for (int32_t X = 0; X < 12; ++X) {
          const int32_t Sx = X - Dx, Sy = Y - Dy;
          const bool Covered = Sx >= 0 && Sx < 12 && Sy >= 0 && Sy < 9;
          ASSERT_EQ(Get(*B, X, Y), Covered ? Marker(Sx, Sy) : Marker(X, Y))
              << "shift " << Dx << "," << Dy << (Keyed ? " keyed" : "") << " at " << X << "," << Y;
        }
    }
  }
}

TEST_P(BlitsTest, DrawOnALostSurfaceIsDroppedAndRestores) {
  auto Src = Kit.Buffer(8, 8);
  auto Dst = Kit.Buffer(8, 8);
  FillMarkers(*Src);
  // Clears the restore log first, so any restore found afterwards comes from this draw.
  Kit.Output->Restores.clear();
  // The memory output answers this blit with SurfaceLost, so the copy must not land, and a restore
  // must be recorded.
  Kit.Output->BlitAnswers = {TDisplayResult::SurfaceLost};
  Src->Draw(*Dst, 0, 0);
  EXPECT_EQ(Get(*Dst, 0, 0), 0u);
  EXPECT_FALSE(Kit.Output->Restores.empty());
}

TEST_P(BlitsTest, DrawRetriesWhileTheBlitterIsBusy) {
  auto Src = Kit.Buffer(8, 8);
  auto Dst = Kit.Buffer(8, 8);
  FillMarkers(*Src);
  // The blit is answered twice with StillDrawing, so the copy only lands if Draw tries again.
  Kit.Output->BlitAnswers = {TDisplayResult::StillDrawing, TDisplayResult::StillDrawing};
  Src->Draw(*Dst, 0, 0);
  EXPECT_EQ(Get(*Dst, 7, 7), Marker(7, 7));
}

// --- DrawBlended ---

TEST_P(BlitsTest, BlendWithAlphaZeroKeepsTheColours) {
  TRandom R(7);
  auto Src = Kit.Buffer(9, 5);
  auto Dst = Kit.Buffer(9, 5);
  for (int32_t Y = 0; Y < 5; ++Y)
    for (int32_t X = 0; X < 9; ++X) {
      Set(*Src, X, Y, RandomPixel(R, GetParam()));
      Set(*Dst, X, Y, RandomPixel(R, GetParam()));
    }
  std::vector<uint32_t> Before;
  for (int32_t Y = 0; Y < 5; ++Y)
    for (int32_t X = 0; X < 9; ++X) Before.push_back(Get(*Dst, X, Y));
  Src->DrawBlended(*Dst, 0, 0, 0);
  // With alpha 0 the colours are kept, but at 32 bits the top byte comes out 0.
  const uint32_t Keep = GetParam() == 32 ? 0x00FFFFFF : 0xFFFFFFFF;
  for (int32_t Y = 0; Y < 5; ++Y)
    for (int32_t X = 0; X < 9; ++X) ASSERT_EQ(Get(*Dst, X, Y), Before[Y * 9 + X] & Keep);
}

struct TBlendCase {
  int32_t Depth;
  bool WhiteOnBlack;
  uint8_t Alpha;
  // R, G and B are the expected fields of the result, in the format's own widths.
  uint8_t R, G, B;  // fields of the result in the format's own widths
};

class BlendCaseTest : public ::testing::TestWithParam<TBlendCase> {};

TEST_P(BlendCaseTest, GivesThePackedRounding) {
  const TBlendCase C = GetParam();
  TImageTestKit Kit(C.Depth);
  auto Src = Kit.Buffer(3, 2);
  auto Dst = Kit.Buffer(3, 2);
  Fill(*Src, C.WhiteOnBlack ? White(C.Depth) : 0);
  Fill(*Dst, C.WhiteOnBlack ? 0 : White(C.Depth));
  Src->DrawBlended(*Dst, 0, 0, C.Alpha);
  // Reads the last pixel of the last row.
  const uint32_t P = Get(*Dst, 2, 1);
  uint32_t R, G, B;
  if (C.Depth == 15) R = P >> 10 & 31, G = P >> 5 & 31, B = P & 31;
  else if (C.Depth == 16) R = P >> 11 & 31, G = P >> 5 & 63, B = P & 31;
  else R = P >> 16 & 255, G = P >> 8 & 255, B = P & 255;
  EXPECT_EQ(R, C.R);
  EXPECT_EQ(G, C.G);
  EXPECT_EQ(B, C.B);
}

INSTANTIATE_TEST_SUITE_P(Cases, BlendCaseTest,
                         ::testing::Values(TBlendCase{32, true, 255, 254, 254, 254},
                                           TBlendCase{24, true, 255, 254, 254, 254},
                                           TBlendCase{16, true, 128, 15, 31, 15},
                                           TBlendCase{16, false, 128, 15, 31, 15},
                                           TBlendCase{15, true, 128, 15, 15, 15},
                                           TBlendCase{32, true, 128, 127, 127, 127},
                                           TBlendCase{32, false, 128, 127, 127, 127}));

// The blend of one pixel, channel by channel as the game defines it.
uint32_t ReferenceBlend(int32_t Depth, uint32_t S, uint32_t D, uint32_t Alpha) {
  if (Depth == 15 || Depth == 16) {
    const uint32_t M = Depth == 15 ? 0x03E07C1F : 0x07E0F81F;
    // Copies the pixel into both 16-bit halves and masks it, so green sits in the upper half,
    // apart from red and blue in the lower half. A single multiply then scales all three channels.
    const uint32_t SS = (S | S << 16) & M, DD = (D | D << 16) & M;
    // Alpha is reduced to 32nds. A negative difference borrows from the bits above, and masking
    // after adding DD back leaves the floored channel.
    const uint32_t R = (((SS - DD) * (Alpha >> 3) >> 5) + DD) & M;
    return (R >> 16 | R) & 0xFFFF;
  }
  // Red and blue share one multiply, with a byte of room between them, and green has its own. The
  // top byte is not kept.
  const uint32_t RB = ((((S & 0xFF00FF) - (D & 0xFF00FF)) * Alpha >> 8) + (D & 0xFF00FF)) & 0xFF00FF;
  const uint32_t G = ((((S & 0xFF00) - (D & 0xFF00)) * Alpha >> 8) + (D & 0xFF00)) & 0xFF00;
  return RB | G;
}

TEST_P(BlitsTest, BlendOfRandomPixelsFollowsTheFormulaAtEveryRowLength) {
  TRandom R(11);
  // Tries each row width from 1 to 11, with the pixels on the second row.
  for (int32_t W = 1; W <= 11; ++W) {
    auto Src = Kit.Buffer(W, 2);
    auto Dst = Kit.Buffer(W, 2);
    std::vector<uint32_t> S, D;
    for (int32_t X = 0; X < W; ++X) {
      S.push_back(RandomPixel(R, GetParam()));
      D.push_back(RandomPixel(R, GetParam()));
      Set(*Src, X, 1, S.back());
      Set(*Dst, X, 1, D.back());
    }
    const uint8_t Alpha = static_cast<uint8_t>(R.RandInt(256));
    Src->DrawBlended(*Dst, 0, 0, Alpha);
    for (int32_t X = 0; X < W; ++X)
      ASSERT_EQ(Get(*Dst, X, 1), ReferenceBlend(GetParam(), S[X], D[X], Alpha)) << "width " << W << " x " << X;
  }
}

TEST_P(BlitsTest, BlendFollowsTheFormulaAtEveryAlpha) {
  TRandom R(23);
  auto Src = Kit.Buffer(13, 1);
  auto Dst = Kit.Buffer(13, 1);
  // Every alpha from 0 to 255 is checked on 13 new random pixel pairs.
  for (int32_t Alpha = 0; Alpha < 256; ++Alpha) {
    std::vector<uint32_t> S, D;
    for (int32_t X = 0; X < 13; ++X) {
      S.push_back(RandomPixel(R, GetParam()));
      D.push_back(RandomPixel(R, GetParam()));
      Set(*Src, X, 0, S.back());
      Set(*Dst, X, 0, D.back());
    }
    Src->DrawBlended(*Dst, 0, 0, static_cast<uint8_t>(Alpha));
    for (int32_t X = 0; X < 13; ++X)
      ASSERT_EQ(Get(*Dst, X, 0), ReferenceBlend(GetParam(), S[X], D[X], static_cast<uint32_t>(Alpha)))
          << "alpha " << Alpha << " x " << X;
  }
}

TEST_P(BlitsTest, BlendClipsOnAllSides) {
  auto Src = Kit.Buffer(10, 10);
  auto Dst = Kit.Buffer(12, 12);
  Fill(*Src, White(GetParam()));
  // A 10 x 10 white source at (-4, 7) covers columns 0 to 5 and rows 7 to 11. White at 255 onto 0
  // leaves those pixels non-zero.
  Src->DrawBlended(*Dst, -4, 7, 255);
  for (int32_t Y = 0; Y < 12; ++Y)
    for (int32_t X = 0; X < 12; ++X) ASSERT_EQ(Get(*Dst, X, Y) != 0, X < 6 && Y >= 7) << X << "," << Y;
}

TEST_P(BlitsTest, BlendBeyondTheLastColumnDrawsNothing) {
  auto Src = Kit.Buffer(4, 4);
  auto Dst = Kit.Buffer(8, 8);
  Fill(*Src, White(GetParam()));
  // The first draw starts at the destination width, and the second ends at row -1.
  Src->DrawBlended(*Dst, 8, 0, 255);
  Src->DrawBlended(*Dst, 0, -4, 255);
  for (int32_t Y = 0; Y < 8; ++Y)
    for (int32_t X = 0; X < 8; ++X) ASSERT_EQ(Get(*Dst, X, Y), 0u);
}

// --- DrawRotated and DrawTexturedPolygon ---

// An unrotated copy of a W x H buffer centred on (X, Y): columns X - W/2 .. X - W/2 + W, the
// last one showing source column W - 1 again; rows Y - H/2 .. Y - H/2 + H - 1.
void ExpectUnrotatedCopy(const TBufferVx& Dst, int32_t X, int32_t Y, int32_t W, int32_t H) {
  // Columns run from X0 to X0 + W inclusive, because the fill draws both ends of a span and pulls
  // the texel one past the end back by one. Rows run from Y0 to Y0 + H - 1.
  const int32_t X0 = X - (W >> 1), Y0 = Y - (H >> 1);
  for (int32_t Dy = 0; Dy < Dst.Height; ++Dy)
    for (int32_t Dx = 0; Dx < Dst.Width; ++Dx) {
      uint32_t Want = 0;
      if (Dx >= X0 && Dx <= X0 + W && Dy >= Y0 && Dy < Y0 + H) Want = Marker(std::min(Dx - X0, W - 1), Dy - Y0);
      ASSERT_EQ(Get(Dst, Dx, Dy), Want) << Dx << "," << Dy;
    }
}

TEST_P(BlitsTest, UnrotatedCopyLandsWhole) {
  struct TCase {
    const char* Name;
    int32_t W, H, X, Y;
  };
  const TCase Cases[] = {{"inside", 7, 5, 15, 10},
                         {"hanging off the top left", 40, 30, 3, 2},
                         {"hanging off the bottom right", 40, 30, 40, 25}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto Src = Kit.Buffer(C.W, C.H);
    auto Dst = Kit.Buffer(30, 20);
    FillMarkers(*Src);
    // The key 0xFFFF0000 never equals a marker in any format, so no texel is skipped.
    Src->DrawRotated(*Dst, C.X, C.Y, 1, 0, 0xFFFF0000u);
    ExpectUnrotatedCopy(*Dst, C.X, C.Y, C.W, C.H);
  }
}

TEST_P(BlitsTest, QuarterTurnStandsTheBufferUpright) {
  auto Src = Kit.Buffer(20, 4);
  auto Dst = Kit.Buffer(40, 40);
  FillMarkers(*Src);
  Src->DrawRotated(*Dst, 20, 20, 1, 90, 0xFFFF0000u);
  const TBox Box = Covered(*Dst);
  // The result is allowed one pixel of slack either way for the edge seams.
  EXPECT_NEAR(Box.Right - Box.Left + 1, 4, 1);
  EXPECT_NEAR(Box.Bottom - Box.Top + 1, 20, 1);
  // A turn by +90 degrees (y pointing down) takes the source's left end to the top and its right
  // end to the bottom.
  auto SourceColumn = [&](int32_t Y) { return (Get(*Dst, (Box.Left + Box.Right) / 2, Y) - 1) % 97; };
  EXPECT_LE(SourceColumn(Box.Top), 1u);
  EXPECT_GE(SourceColumn(Box.Bottom), 18u);
}

TEST_P(BlitsTest, RotatedCopySkipsTheColourKey) {
  auto Src = Kit.Buffer(6, 6);
  auto Dst = Kit.Buffer(20, 20);
  FillMarkers(*Src);
  Set(*Src, 2, 2, 0x55);
  Fill(*Dst, 0x77);
  // The unrotated 6 x 6 copy at (10, 10) starts at (7, 7). Keyed source (2, 2) therefore leaves
  // (9, 9) at 0x77, while source (3, 2) lands at (10, 9).
  Src->DrawRotated(*Dst, 10, 10, 1, 0, 0x55);
  EXPECT_EQ(Get(*Dst, 10 - 3 + 2, 10 - 3 + 2), 0x77u);
  EXPECT_EQ(Get(*Dst, 10 - 3 + 3, 10 - 3 + 2), Marker(3, 2));
}

TEST(BlitsKeyTest, TopByteIsNotComparedAt32Bits) {
  TImageTestKit Kit(32);
  auto Src = Kit.Buffer(4, 4);
  auto Dst = Kit.Buffer(10, 10);
  // Each pixel has only the top byte set, so under the 24-bit comparison it equals key 0 and is
  // skipped. The one exception is (1, 1), which lands at (4, 4).
  Fill(*Src, 0xAB000000u);
  Set(*Src, 1, 1, 0x00000001u);
  Src->DrawRotated(*Dst, 5, 5, 1, 0, 0);
  EXPECT_EQ(Get(*Dst, 4, 4), 1u);
  EXPECT_EQ(Get(*Dst, 3, 3), 0u);
}

TEST_P(BlitsTest, HalfTurnMirrorsBothAxes) {
  const int32_t W = 8, H = 6;
  auto Src = Kit.Buffer(W, H);
  auto Dst = Kit.Buffer(40, 40);
  FillMarkers(*Src);
  Src->DrawRotated(*Dst, 20, 20, 1, 180, 0xFFFF0000u);
  // The inner pixels land mirrored around the centre, give or take the one-pixel seams.
  int32_t Matches = 0, Inner = 0;
  // Only the inner pixels are checked, and each may sit one pixel right or one pixel down.
  for (int32_t Y = 1; Y < H - 1; ++Y)
    for (int32_t X = 1; X < W - 1; ++X, ++Inner) {
      const int32_t Dx = 20 + (W / 2 - 1 - X), Dy = 20 + (H / 2 - 1 - Y);
      for (int32_t Ox = 0; Ox <= 1; ++Ox)
        if (Get(*Dst, Dx + Ox, Dy) == Marker(X, Y) || Get(*Dst, Dx + Ox, Dy + 1) == Marker(X, Y)) {
          ++Matches;
          break;
        }
    }
  EXPECT_EQ(Matches, Inner);
}

TEST_P(BlitsTest, ScaledCopyDoublesTheSize) {
  auto Src = Kit.Buffer(4, 4);
  auto Dst = Kit.Buffer(20, 20);
  Fill(*Src, 0x21);
  // The corners reach y = 10 - 2 * 2 = 6 and y = 10 + 2 * 2 = 14, so rows 6 to 13 are drawn. That
  // is 8 rows.
  Src->DrawRotated(*Dst, 10, 10, 2, 0, 0);
  int32_t Rows = 0;
  for (int32_t Y = 0; Y < 20; ++Y) Rows += Get(*Dst, 10, Y) == 0x21;
  EXPECT_EQ(Rows, 8);
}

using TVertex = TBufferVx::TVertex;

TEST_P(BlitsTest, PolygonOnOneRowDrawsNothing) {
  auto Src = Kit.Buffer(4, 4);
  auto Dst = Kit.Buffer(10, 10);
  Fill(*Src, 0x21);
  // All three vertices share y = 5, so no rows are drawn.
  const TVertex Flat[3] = {{1, 5, 0, 0}, {8, 5, 3, 0}, {4, 5, 3, 3}};
  Dst->DrawTexturedPolygon(*Src, Flat, 3, 0);
  const TVertex Two[2] = {{1, 1, 0, 0}, {8, 8, 3, 3}};
  Dst->DrawTexturedPolygon(*Src, Two, 2, 0);
  // This quad lies wholly below the 10-row buffer.
  const TVertex Below[4] = {{0, 12, 0, 0}, {9, 12, 3, 0}, {9, 20, 3, 3}, {0, 20, 0, 3}};
  Dst->DrawTexturedPolygon(*Src, Below, 4, 0);
  for (int32_t Y = 0; Y < 10; ++Y)
    for (int32_t X = 0; X < 10; ++X) ASSERT_EQ(Get(*Dst, X, Y), 0u);
}

TEST_P(BlitsTest, PolygonRowsRunFromCeilOfTopToBeforeCeilOfBottom) {
  auto Src = Kit.Buffer(4, 4);
  auto Dst = Kit.Buffer(10, 10);
  Fill(*Src, 0x21);
  const TVertex Quad[4] = {{2, 1.5f, 0, 0}, {7, 1.5f, 3, 0}, {7, 6, 3, 3}, {2, 6, 0, 3}};
  Dst->DrawTexturedPolygon(*Src, Quad, 4, 0);
  // Rows run from ceil(1.5) = 2 to ceil(6) - 1 = 5.
  for (int32_t Y = 0; Y < 10; ++Y) EXPECT_EQ(Get(*Dst, 4, Y) == 0x21, Y >= 2 && Y <= 5) << Y;
}

TEST_P(BlitsTest, PolygonWithOddTextureCoordinatesReadsInsideTheSource) {
  auto Src = Kit.Buffer(4, 4);
  auto Dst = Kit.Buffer(10, 10);
  Fill(*Src, 0x21);
  // The texture coordinates go far outside the 4 x 4 source. Each pixel must stay 0 or show the
  // source colour.
  const TVertex Quad[4] = {{0, 0, -500, -500}, {9, 0, 9000, 0}, {9, 9, 9000, 9000}, {0, 9, 0, 1e9f}};
  Dst->DrawTexturedPolygon(*Src, Quad, 4, 0);
  for (int32_t Y = 0; Y < 10; ++Y)
    for (int32_t X = 0; X < 10; ++X) ASSERT_TRUE(Get(*Dst, X, Y) == 0 || Get(*Dst, X, Y) == 0x21);
}

TEST_P(BlitsTest, HugePolygonIsClippedToTheBuffer) {
  auto Src = Kit.Buffer(4, 4);
  auto Dst = Kit.Buffer(10, 10);
  Fill(*Src, 0x21);
  // At these scales the corners lie beyond the int32_t range, and the centre must still be
  // covered.
  Src->DrawRotated(*Dst, 5, 5, 1e7f, 33, 0);
  Src->DrawRotated(*Dst, 5, 5, std::numeric_limits<float>::infinity(), 33, 0);
  EXPECT_EQ(Get(*Dst, 5, 5), 0x21u);
}

} // namespace
} // namespace vx
