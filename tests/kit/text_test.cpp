// Text on the frame buffers: placement by the top left of the cell, transparent background,
// the block character, font lookup with its fallback, in the four pixel formats.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fontconfig/fontconfig.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kit/BufferVx.h"
#include "kit/FontFace.h"
#include "kit/ImagePixels.h"
#include "kit/ImageTestKit.h"

namespace vx {
namespace {

// These are thin names over the kit's stored-pixel read and fill, so every comparison is against
// values as the buffer's format stores them.
uint32_t Get(const TBufferVx& B, int32_t X, int32_t Y) { return StoredPixel(B, X, Y); }
void Fill(TBufferVx& B, uint32_t V) { FillStored(B, V); }

// The box around every pixel that differs from Background; empty when none does.
struct TBox {
  // Starting Left and Top at 1 << 30 and Right and Bottom at -1 lets the first differing pixel set
  // all four edges.
  int32_t Left = 1 << 30, Top = 1 << 30, Right = -1, Bottom = -1;  // inclusive
  int32_t Count = 0;
  bool Empty() const { return Count == 0; }
};
// Scans every pixel, widening the box around each one that differs from Background and counting
// them. A Count of 0 means nothing was drawn.
TBox InkBox(const TBufferVx& B, uint32_t Background) {
  TBox Box;
  for (int32_t Y = 0; Y < B.Height; ++Y)
    for (int32_t X = 0; X < B.Width; ++X)
      if (Get(B, X, Y) != Background) {
        Box.Left = std::min(Box.Left, X);
        Box.Right = std::max(Box.Right, X);
        Box.Top = std::min(Box.Top, Y);
        Box.Bottom = std::max(Box.Bottom, Y);
        ++Box.Count;
      }
  return Box;
}

class TextTest : public ::testing::TestWithParam<int32_t> {
protected:
  // The kit is built in the fixture's constructor, where GetParam already holds the depth, so each
  // test gets a kit for its own format.
  TImageTestKit Kit{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Depths, TextTest, ::testing::Values(15, 16, 24, 32));

// TextOut places the top left of the cell, so at (50, 60) a 48-pixel cell ends at row 107.
TEST_P(TextTest, InkStaysInsideTheCellAtHeight48) {
  auto B = Kit.Buffer(400, 200);
  const uint32_t Back = RGBToPixelAt(GetParam(), 0x20, 0x40, 0x60);
  Fill(*B, Back);
  B->SetFont("Arial", 400, 0, 48);
  B->TextOut(50, 60, "Hgj|", RGBToPixelAt(GetParam(), 255, 255, 0));
  const TBox Box = InkBox(*B, Back);
  ASSERT_FALSE(Box.Empty());
  EXPECT_GE(Box.Top, 60);
  EXPECT_LE(Box.Bottom, 60 + 47);
  EXPECT_GE(Box.Left, 50);
  // The cell is filled most of its height by ascenders and descenders.
  EXPECT_GE(Box.Bottom - Box.Top + 1, 36);
}

// More than 100 pixels must equal the text colour exactly, so fully covered pixels get the colour
// without blending.
TEST_P(TextTest, FullyCoveredPixelsTakeTheTextColour) {
  auto B = Kit.Buffer(200, 80);
  B->SetFont("Arial", 400, 0, 48);
  const uint32_t Yellow = RGBToPixelAt(GetParam(), 255, 255, 0);
  B->TextOut(10, 10, "HI", Yellow);
  int32_t Solid = 0;
  for (int32_t Y = 0; Y < 80; ++Y)
    for (int32_t X = 0; X < 200; ++X) Solid += Get(*B, X, Y) == Yellow;
  EXPECT_GT(Solid, 100);
}

// Bounds come from the colours as decoded back out of the format, so 15- and 16-bit rounding does
// not put correct blends out of range. Each channel of every other pixel must lie between them.
TEST_P(TextTest, EdgePixelsLieBetweenBackgroundAndTextColour) {
  auto B = Kit.Buffer(200, 60);
  const int32_t D = GetParam();
  const uint32_t Back = RGBToPixelAt(D, 0, 200, 40), Ink = RGBToPixelAt(D, 255, 40, 200);
  Fill(*B, Back);
  B->SetFont("Arial", 400, 0, 32);
  B->TextOut(4, 4, "Soft edges", Ink);
  // Channel bounds as the format stores the two colours.
  uint8_t Lo[3], Hi[3], C[3];
  PixelToRGBAt(D, Back, Lo[0], Lo[1], Lo[2]);
  PixelToRGBAt(D, Ink, Hi[0], Hi[1], Hi[2]);
  int32_t Between = 0;
  for (int32_t Y = 0; Y < 60; ++Y)
    for (int32_t X = 0; X < 200; ++X) {
      const uint32_t P = Get(*B, X, Y);
      if (P == Back || P == Ink) continue;
      PixelToRGBAt(D, P, C[0], C[1], C[2]);
      for (int I = 0; I < 3; ++I) {
        ASSERT_GE(C[I], std::min(Lo[I], Hi[I])) << X << "," << Y;
        ASSERT_LE(C[I], std::max(Lo[I], Hi[I])) << X << "," << Y;
      }
      ++Between;
    }
  EXPECT_GT(Between, 20);  // antialiased, not bilevel
}

// Code 127 draws a filled rectangle. The box count equals its area, so there are no holes, and its
// top left pixel is exactly white. At y = 5 the cell ends by row 52.
TEST_P(TextTest, CodeSeventeenTwentySevenIsASolidBlock) {
  auto B = Kit.Buffer(100, 60);
  B->SetFont("Arial", 400, 0, 48);
  const uint32_t White = RGBToPixelAt(GetParam(), 255, 255, 255);
  B->TextOut(10, 5, "\x7F", White);
  const TBox Box = InkBox(*B, 0);
  ASSERT_FALSE(Box.Empty());
  const int32_t W = Box.Right - Box.Left + 1, H = Box.Bottom - Box.Top + 1;
  EXPECT_GE(W, 10);
  EXPECT_GE(H, 20);
  EXPECT_EQ(Box.Count, W * H);  // filled, every pixel in full colour
  EXPECT_EQ(Get(*B, Box.Left, Box.Top), White);
  EXPECT_LE(Box.Bottom, 5 + 47);
}

// Five blocks with one-pixel gaps between them leave exactly four unlit pixels along the bottom
// row of their box.
TEST(TextSpacingTest, BlocksInARowFormABarWithNarrowGaps) {
  TImageTestKit Kit(32);
  auto B = Kit.Buffer(300, 40);
  B->SetFont("Arial", 400, 0, 32);
  B->TextOut(0, 0, std::string(5, '\x7F'), 0xFFFFFF);
  const TBox Box = InkBox(*B, 0);
  int32_t Gaps = 0;
  for (int32_t X = Box.Left; X <= Box.Right; ++X) Gaps += Get(*B, X, Box.Bottom) == 0;
  EXPECT_EQ(Gaps, 4);
}

// Full coverage writes 0 and any blend of 0 with 0 is 0, so no pixel changes.
TEST_P(TextTest, BlackTextOnBlackLeavesEveryPixel) {
  auto B = Kit.Buffer(200, 60);
  B->SetFont("Arial", 400, 0, 32);
  B->TextOut(0, 0, "Invisible", 0);
  EXPECT_TRUE(InkBox(*B, 0).Empty());
}

TEST_P(TextTest, EmptyStringDrawsNothing) {
  auto B = Kit.Buffer(50, 50);
  B->SetFont("Arial", 400, 0, 32);
  B->TextOut(0, 0, "", RGBToPixelAt(GetParam(), 255, 255, 255));
  EXPECT_TRUE(InkBox(*B, 0).Empty());
}

// With no SetFont call the buffer still has a face, and its ink ends no lower than row 18.
TEST_P(TextTest, TextBeforeAnyFontUsesTheDefault) {
  auto B = Kit.Buffer(200, 40);
  B->TextOut(2, 2, "Hello", RGBToPixelAt(GetParam(), 255, 255, 255));
  const TBox Box = InkBox(*B, 0);
  ASSERT_FALSE(Box.Empty());
  EXPECT_LE(Box.Bottom, 2 + 16);
}

// Pens at ±2,000,000,000 are passed as well. The test requires only that every call returns and
// that something from the first two calls is visible.
TEST_P(TextTest, TextOffTheBufferIsClipped) {
  auto B = Kit.Buffer(40, 30);
  B->SetFont("Arial", 400, 0, 48);
  const uint32_t White = RGBToPixelAt(GetParam(), 255, 255, 255);
  B->TextOut(-20, -25, "WWWWWWWW", White);
  B->TextOut(30, 20, "WWWWWWWW", White);
  B->TextOut(-2000000000, 5, "W", White);
  B->TextOut(2000000000, 5, "W", White);
  EXPECT_FALSE(InkBox(*B, 0).Empty());
}

// The fallback gives the very same face object as asking for Arial.
TEST(TextFontTest, MissingFamilyFallsBackToArial) {
  TImageTestKit Kit(32);
  auto B = Kit.Buffer(10, 10);
  B->SetFont("Arial", 400, 0, 48);
  TFontFace* Arial = B->Font;
  ASSERT_NE(Arial, nullptr);
  B->SetFont("No Such Family 123", 400, 2, 48);
  EXPECT_EQ(B->Font, Arial);
}

// The game's menu face has no free namesake; a condensed face stands in, so that the texts laid
// out for its narrow widths keep their places.
TEST(TextFontTest, WstEnglIsSetInACondensedStandIn) {
  // The family names and the narrower M show which face the lookup returned for WST_Engl.
  TFontFace* Menu = TFontEngine::Shared().Find("WST_Engl", 400, 2, 48);
  ASSERT_NE(Menu, nullptr) << "no condensed face installed (Debian: fonts-roboto-unhinted)";
  EXPECT_TRUE(Menu->Family == "Roboto Condensed" || Menu->Family == "PT Sans Narrow") << Menu->Family;
  EXPECT_EQ(Menu->CellHeight, 48);
  TFontFace* Arial = TFontEngine::Shared().Find("Arial", 400, 0, 48);
  ASSERT_NE(Arial, nullptr);
  EXPECT_LT(Menu->Glyph('M').Advance, Arial->Glyph('M').Advance);
}

// Without any of the condensed faces the menus still get a readable face: the Arial stand-in. The
// fonts are hidden from a child process through a fontconfig set-up of its own.
TEST(TextFontTest, WithoutItsStandInsWstEnglFallsBackToArial) {
  // The font set-up is changed only in a forked child, so the fontconfig reinitialisation and the
  // engine's cached faces in this process stay untouched.
  char Dir[] = "/tmp/vx_fonts_XXXXXX";
  ASSERT_NE(::mkdtemp(Dir), nullptr);
  const std::string Config = std::string(Dir) + "/fonts.conf";
  {
    std::ofstream Out(Config);
    // Only the Liberation and DejaVu directories are listed, so no condensed face is found. The
    // cache goes into the temporary directory rather than the user's.
    Out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
        << "  <dir>/usr/share/fonts/truetype/liberation</dir>\n"
        << "  <dir>/usr/share/fonts/truetype/dejavu</dir>\n"
        << "  <cachedir>" << Dir << "/cache</cachedir>\n"
        << "  <include ignore_missing=\"yes\">/etc/fonts/conf.d</include>\n"
        << "</fontconfig>\n";
  }
  const pid_t Child = ::fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    ::setenv("FONTCONFIG_FILE", Config.c_str(), 1);
    // The child ends with _exit, which skips atexit handlers and static destructors, so the test
    // framework's shutdown does not run there. The exit status carries the outcome.
    if (!FcInitReinitialize()) ::_exit(10);
    TImageTestKit Kit(32);
    auto B = Kit.Buffer(10, 10);
    // A height no other test asks for, so the engine asks fontconfig afresh.
    B->SetFont("WST_Engl", 400, 2, 47);
    ::_exit(B->Font == nullptr ? 11 : (B->Font->Family == "Liberation Sans" ? 0 : 12));
  }
  int Status = 0;
  ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
  // The temporary directory is removed before the assertions, because a failed ASSERT returns
  // early.
  std::filesystem::remove_all(Dir);
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_EQ(WEXITSTATUS(Status), 0) << "10: no fontconfig set-up, 11: no face, 12: another face";
}

// A 48-pixel cell also gives an ascent of about 39.
TEST(TextFontTest, ArialIsAMetricStandIn) {
  TFontFace* F = TFontEngine::Shared().Find("Arial", 400, 0, 48);
  ASSERT_NE(F, nullptr);
  EXPECT_EQ(F->CellHeight, 48);
  // A cell of 48 holds an em of about 43 pixels in Arial's proportions.
  EXPECT_NEAR(F->EmHeight, 43, 1);
  EXPECT_NEAR(F->Ascent, 39, 1);
}

// In a fixed-pitch face, the narrow i and the wide W advance alike.
TEST(TextFontTest, TerminalIsFixedPitch) {
  TFontFace* F = TFontEngine::Shared().Find("Terminal", 400, 255, 12);
  ASSERT_NE(F, nullptr);
  EXPECT_EQ(F->Glyph('i').Advance, F->Glyph('W').Advance);
  EXPECT_EQ(F->CellHeight, 12);
}

// Faces are kept per logical font: the same request returns the same pointer, and another height
// returns a different face.
TEST(TextFontTest, SameLogicalFontIsTheSameFace) {
  TFontEngine& E = TFontEngine::Shared();
  EXPECT_EQ(E.Find("Arial", 400, 0, 32), E.Find("Arial", 400, 0, 32));
  EXPECT_NE(E.Find("Arial", 400, 0, 32), E.Find("Arial", 400, 0, 16));
}

TEST(TextFontTest, BoldIsWiderThanRegular) {
  TFontEngine& E = TFontEngine::Shared();
  TFontFace* Regular = E.Find("Arial", 400, 0, 48);
  TFontFace* Bold = E.Find("Arial", 700, 0, 48);
  ASSERT_TRUE(Regular && Bold);
  EXPECT_GT(Bold->Glyph('m').Advance, Regular->Glyph('m').Advance);
}

// A negative height gives the em directly, the reverse of the 48-cell, 43-em case above.
TEST(TextFontTest, NegativeHeightIsTheEmHeight) {
  TFontFace* F = TFontEngine::Shared().Find("Arial", 400, 0, -43);
  ASSERT_NE(F, nullptr);
  EXPECT_EQ(F->EmHeight, 43);
  EXPECT_NEAR(F->CellHeight, 48, 1);
}

// 0x80 must be drawn with ink rather than as nothing.
TEST(TextFontTest, HighBytesAreWindows1252) {
  TImageTestKit Kit(32);
  auto B = Kit.Buffer(100, 60);
  B->SetFont("Arial", 400, 0, 48);
  B->TextOut(0, 0, "\x80", 0xFFFFFF);  // the euro sign
  EXPECT_FALSE(InkBox(*B, 0).Empty());
}

// The second A is the first one moved by one advance, so the right edges differ by exactly that
// amount.
TEST(TextFontTest, LettersAdvanceTheirWidth) {
  TImageTestKit Kit(32);
  auto One = Kit.Buffer(300, 60);
  auto Two = Kit.Buffer(300, 60);
  One->SetFont("Arial", 400, 0, 32);
  Two->SetFont("Arial", 400, 0, 32);
  One->TextOut(0, 0, "A", 0xFFFFFF);
  Two->TextOut(0, 0, "AA", 0xFFFFFF);
  const TBox A = InkBox(*One, 0), AA = InkBox(*Two, 0);
  EXPECT_EQ(AA.Right - A.Right, One->Font->Glyph('A').Advance);
}

} // namespace
} // namespace vx
