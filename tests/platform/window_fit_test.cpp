// The window's picture: letterboxed into any window size with its aspect kept, the mouse mapped
// back through the same box to the pixel, a sensible opening size on a dense desktop, and the
// key that switches full screen.
#include <gtest/gtest.h>

#include <SDL.h>

#include "platform/App.h"
#include "platform/DisplaySdl.h"

namespace vx {
namespace {

TEST(WindowFit, LetterboxKeepsTheAspectAndCentres) {
  const struct {
    int32_t AreaW, AreaH;
    TLetterbox Box;
  } Cases[] = {
      {800, 600, {0, 0, 800, 600}},       // as opened
      {1600, 1200, {0, 0, 1600, 1200}},   // doubled
      {1920, 1080, {240, 0, 1440, 1080}},  // wide: bars left and right
      {1280, 1024, {0, 32, 1280, 960}},   // tall: bars above and below
      {801, 600, {0, 0, 800, 600}},       // one spare column: no room for a bar
      {1001, 600, {100, 0, 800, 600}},
      {333, 500, {0, 125, 333, 250}},     // 333 * 3 / 4 = 249.75, rounded
      {0, 600, {0, 0, 0, 0}},             // minimised
  };
  for (const auto& C : Cases) {
    const TLetterbox B = LetterboxOf(C.AreaW, C.AreaH, 800, 600);
    EXPECT_EQ(B.X, C.Box.X) << C.AreaW << "x" << C.AreaH;
    EXPECT_EQ(B.Y, C.Box.Y) << C.AreaW << "x" << C.AreaH;
    EXPECT_EQ(B.W, C.Box.W) << C.AreaW << "x" << C.AreaH;
    EXPECT_EQ(B.H, C.Box.H) << C.AreaW << "x" << C.AreaH;
  }
}

TEST(WindowFit, MouseMapsThroughTheBoxToThePixel) {
  const TLetterbox Wide = LetterboxOf(1920, 1080, 800, 600);  // 1.8 window pixels a picture pixel
  const struct {
    TLetterbox Box;
    int32_t WX, WY, X, Y;
  } Cases[] = {
      {Wide, 240, 0, 0, 0},          // the picture's corner
      {Wide, 240 + 1439, 1079, 799, 599},
      {Wide, 960, 540, 400, 300},    // the middle
      {Wide, 241, 1, 0, 0},          // still inside the first pixel
      {Wide, 242, 2, 1, 1},          // 2 / 1.8 = 1.1
      {Wide, 239, 0, -1, 0},         // on the left bar: outside
      {Wide, 0, 0, -134, 0},
      {Wide, 1919, 0, 932, 0},       // on the right bar: beyond the width
      {LetterboxOf(800, 600, 800, 600), 123, 456, 123, 456},
      {LetterboxOf(1600, 1200, 800, 600), 1599, 1, 799, 0},
  };
  for (const auto& C : Cases) {
    int32_t X = 0, Y = 0;
    AreaToPicture(C.Box, 800, 600, C.WX, C.WY, X, Y);
    EXPECT_EQ(X, C.X) << C.WX << "," << C.WY;
    EXPECT_EQ(Y, C.Y) << C.WX << "," << C.WY;
  }
}

TEST(WindowFit, EveryPicturePixelIsReachedFromItsOwnWindowPixels) {
  // Scaled by 1.5: each picture column owns one or two window columns, in order, none skipped.
  const TLetterbox Box = LetterboxOf(1200, 900, 800, 600);
  int32_t Last = -1;
  for (int32_t WX = 0; WX < 1200; ++WX) {
    int32_t X = 0, Y = 0;
    AreaToPicture(Box, 800, 600, WX, 0, X, Y);
    ASSERT_TRUE(X == Last || X == Last + 1) << WX;
    Last = X;
  }
  EXPECT_EQ(Last, 799);
}

TEST(WindowFit, WindowOpensLargerOnlyOnADenseDesktop) {
  const struct {
    int32_t UsableW, UsableH;
    float Dpi;
    int32_t Scale;
  } Cases[] = {
      {1920, 1050, 96.0f, 1},   // an ordinary desktop: 800 x 600
      {1280, 1000, 0.0f, 1},    // DPI unknown
      {2560, 1400, 109.0f, 1},  // a large ordinary monitor
      {3840, 2100, 96.0f, 2},   // a 4K desktop that says 96 DPI: by its height
      {3840, 2100, 192.0f, 2},
      {2560, 1600, 220.0f, 2},  // a dense laptop panel: by its DPI
      {5120, 2800, 0.0f, 3},
      {1366, 740, 288.0f, 1},   // dense but small: never larger than fits
      {700, 500, 96.0f, 1},     // smaller than the picture: still 1
  };
  for (const auto& C : Cases)
    EXPECT_EQ(WindowScaleFor(C.UsableW, C.UsableH, C.Dpi, 800, 600), C.Scale)
        << C.UsableW << "x" << C.UsableH << " at " << C.Dpi;
}

TEST(WindowFit, AltEnterSwitchesFullScreenAndPlainEnterDoesNot) {
  EXPECT_TRUE(IsFullScreenToggle(SDLK_RETURN, KMOD_LALT));
  EXPECT_TRUE(IsFullScreenToggle(SDLK_KP_ENTER, KMOD_RALT));
  EXPECT_TRUE(IsFullScreenToggle(SDLK_RETURN, KMOD_LALT | KMOD_NUM));
  EXPECT_FALSE(IsFullScreenToggle(SDLK_RETURN, KMOD_NONE));
  EXPECT_FALSE(IsFullScreenToggle(SDLK_RETURN, KMOD_LCTRL));
  EXPECT_FALSE(IsFullScreenToggle(SDLK_s, KMOD_LALT));
  EXPECT_EQ(TypedCharOfKey(SDLK_RETURN), 13);  // plain Enter still reaches the game
}

}  // namespace
}  // namespace vx
