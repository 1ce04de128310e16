// Text against a plain way of drawing it: each glyph's coverage laid over random backgrounds one
// pixel at a time with the text rule (full coverage writes the colour, partial coverage blends each
// channel with rounding, none leaves the pixel). Every byte must match, at every placement and in
// all four formats, so the text loops that work on several pixels at once are held to it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/BufferVx.h"
#include "kit/FontFace.h"
#include "kit/ImagePixels.h"
#include "kit/ImageTestKit.h"
#include "support/Random.h"

namespace vx {
namespace {

uint8_t Mix(uint8_t D, uint8_t S, uint32_t Cov) {
  return static_cast<uint8_t>((D * (255 - Cov) + S * Cov + 127) / 255);
}

void PlainTextOut(TBufferVx& B, int32_t X, int32_t Y, const std::string& Text, uint32_t Color) {
  TFontFace& Face = *B.Font;
  uint8_t R = 0, G = 0, Bl = 0;
  PixelToRGBAt(B.DisplayDepth, Color, R, G, Bl);
  const uint32_t Solid = RGBToPixelAt(B.DisplayDepth, R, G, Bl);
  int64_t Pen = X;
  for (const char C : Text) {
    if (Pen >= B.Width) break;
    const TGlyph& Gl = Face.Glyph(static_cast<uint8_t>(C));
    const int64_t Left = Pen + Gl.Left, Top = int64_t{Y} + Face.Ascent - Gl.Top;
    for (int32_t J = 0; J < Gl.Height; ++J)
      for (int32_t I = 0; I < Gl.Width; ++I) {
        const int64_t PX = Left + I, PY = Top + J;
        const uint32_t Cov = Gl.Coverage[static_cast<size_t>(J) * Gl.Width + I];
        if (PX < 0 || PY < 0 || PX >= B.Width || PY >= B.Height || Cov == 0) continue;
        uint8_t* P = B.RowTable[PY] + PX * B.BytesPerPixel;
        if (Cov == 255) {
          StorePixel(P, B.BytesPerPixel, Solid);
        } else if (B.DisplayDepth >= 24) {
          P[0] = Mix(P[0], Bl, Cov);
          P[1] = Mix(P[1], G, Cov);
          P[2] = Mix(P[2], R, Cov);
          if (B.BytesPerPixel == 4) P[3] = 0;
        } else {
          uint8_t DR = 0, DG = 0, DB = 0;
          PixelToRGBAt(B.DisplayDepth, LoadPixel(P, B.BytesPerPixel), DR, DG, DB);
          StorePixel(P, B.BytesPerPixel,
                     RGBToPixelAt(B.DisplayDepth, Mix(DR, R, Cov), Mix(DG, G, Cov), Mix(DB, Bl, Cov)));
        }
      }
    Pen += Gl.Advance;
  }
}

class TextFastPathTest : public ::testing::TestWithParam<int32_t> {};
INSTANTIATE_TEST_SUITE_P(Depths, TextFastPathTest, ::testing::Values(15, 16, 24, 32));

TEST_P(TextFastPathTest, TextMatchesPixelByPixelDrawingAtEveryPlacement) {
  TImageTestKit Kit(GetParam());
  auto Fast = Kit.Buffer(61, 47);  // odd sizes: rows end part way through a group of pixels
  auto Plain = Kit.Buffer(61, 47);
  TRandom R(31);
  const std::string Texts[] = {"Score bonus", "VORMAXA: 0123456789!", "\x7Fgj|W@", "iiiiiii"};
  const int32_t Heights[] = {9, 16, 32, 48, 64};
  for (int Round = 0; Round < 120; ++Round) {
    const int32_t Height = Heights[R.RandInt(5)];
    const int32_t Weight = R.RandInt(2) ? 400 : 700;
    Fast->SetFont("WST_Engl", Weight, 2, Height);
    Plain->SetFont("WST_Engl", Weight, 2, Height);
    FillRandomBytes(*Fast, R);
    for (int32_t Y = 0; Y < Plain->Height; ++Y)
      std::copy(Fast->RowTable[Y], Fast->RowTable[Y] + Fast->Width * Fast->BytesPerPixel, Plain->RowTable[Y]);
    const std::string& Text = Texts[R.RandInt(4)];
    const int32_t X = R.RandInt(90) - 40, Y = R.RandInt(80) - 40;
    const uint32_t Color = static_cast<uint32_t>(R.RandInt(0x1000000));
    const uint32_t Stored = RGBToPixelAt(GetParam(), Color >> 16 & 255, Color >> 8 & 255, Color & 255);
    Fast->TextOut(X, Y, Text, Stored);
    PlainTextOut(*Plain, X, Y, Text, Stored);
    ASSERT_EQ(StoredBytes(*Fast), StoredBytes(*Plain)) << "\"" << Text << "\" at (" << X << ", " << Y << "), height " << Height;
  }
}

}  // namespace
}  // namespace vx
