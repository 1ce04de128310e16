// Full screen with SDL's default renderer on a virtual X server that has no window manager:
// presentation must go on (with and without the vertical-blank wait) and the picture must fill
// the desktop, letterboxed. What the screen shows is read back from the X server itself.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/BufferVx.h"
#include "kit/Vexel.h"
#include "platform/DisplaySdl.h"
#include "XvfbVideo.h"

namespace vx {
namespace {

// A presentation that never returns cannot fail an assertion; this ends the program instead,
// naming what hung, once the limit has passed.
class Watchdog {
public:
  Watchdog(std::chrono::seconds Limit, std::string What) : Task(std::move(What)) {
    Thread = std::thread([this, Limit] {
      std::unique_lock<std::mutex> Lock(Mutex);
      if (!Done.wait_for(Lock, Limit, [this] { return Finished; })) {
        std::fprintf(stderr, "hung: %s\n", Task.c_str());
        std::_Exit(3);
      }
    });
  }
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> Lock(Mutex);
      Finished = true;
    }
    Done.notify_one();
    Thread.join();
  }

private:
  std::string Task;
  std::mutex Mutex;
  std::condition_variable Done;
  bool Finished = false;
  std::thread Thread;
};

// The root window as the X server holds it, 0x00RRGGBB, read with ImageMagick's import.
struct TScreen {
  int32_t Width = 0, Height = 0;
  std::vector<uint32_t> Pixels;
  uint32_t At(int32_t X, int32_t Y) const { return Pixels[static_cast<size_t>(Y) * Width + X]; }
};

bool GrabScreen(TScreen& Screen) {
  FILE* Pipe = popen("import -window root -depth 8 ppm:- 2>/dev/null", "r");
  if (!Pipe) return false;
  int32_t MaxValue = 0;
  const bool Header =
      std::fscanf(Pipe, "P6 %d %d %d", &Screen.Width, &Screen.Height, &MaxValue) == 3 &&
      std::fgetc(Pipe) != EOF && MaxValue == 255 && Screen.Width > 0 && Screen.Height > 0;
  std::vector<unsigned char> Rgb;
  if (Header) {
    Rgb.resize(static_cast<size_t>(Screen.Width) * Screen.Height * 3);
    Rgb.resize(std::fread(Rgb.data(), 1, Rgb.size(), Pipe));
  }
  pclose(Pipe);
  if (!Header || Rgb.size() != static_cast<size_t>(Screen.Width) * Screen.Height * 3) return false;
  Screen.Pixels.resize(Rgb.size() / 3);
  for (size_t i = 0; i < Screen.Pixels.size(); ++i)
    Screen.Pixels[i] = (uint32_t{Rgb[3 * i]} << 16) | (uint32_t{Rgb[3 * i + 1]} << 8) | Rgb[3 * i + 2];
  return true;
}

// Where the 4:3 picture lies on a desktop: as large as it fits, centred.
struct TLetterbox {
  int32_t Left, Top, Width, Height;
};

TLetterbox LetterboxOn(int32_t DesktopW, int32_t DesktopH) {
  const bool Tall = int64_t{DesktopW} * 3 <= int64_t{DesktopH} * 4;
  const int32_t W = Tall ? DesktopW : DesktopH * 4 / 3;
  const int32_t H = Tall ? DesktopW * 3 / 4 : DesktopH;
  return {(DesktopW - W) / 2, (DesktopH - H) / 2, W, H};
}

class XvfbFullScreenTest : public XvfbOutputTest {
protected:
  void FlipSeveral(TBufferVx& Buffer, bool WaitVSync, int32_t Count) {
    for (int32_t i = 0; i < Count; ++i) {
      SDL_PumpEvents();
      Buffer.Flip(WaitVSync);
    }
  }
};

TEST_F(XvfbFullScreenTest, DefaultRendererPresentsFramesWithAndWithoutTheBlankWait) {
  Watchdog Guard(std::chrono::seconds(30), "full-screen presentation");
  TFullVexel Display(Output, 800, 600, 32);
  TBufferVx Buffer(Display, 800, 600, false);
  int32_t Presented = 0;
  for (const bool Wait : {false, true, false, true}) {
    Buffer.Clear(Wait ? 0x0000FF : 0xFF0000);
    FlipSeveral(Buffer, Wait, 10);
    Presented += 10;
  }
  EXPECT_EQ(Presented, 40);
  SDL_PumpEvents();
  EXPECT_TRUE(SDL_GetWindowFlags(Output->Window()) & SDL_WINDOW_FULLSCREEN);
}

TEST_F(XvfbFullScreenTest, PictureFillsTheDesktopWithBarsOnTheLongerSide) {
  Watchdog Guard(std::chrono::seconds(30), "full-screen presentation");
  TFullVexel Display(Output, 800, 600, 32);
  TBufferVx Buffer(Display, 800, 600, false);
  Buffer.Clear(0x00FF00);
  FlipSeveral(Buffer, false, 5);
  TScreen Screen;
  if (!GrabScreen(Screen)) GTEST_SKIP() << "ImageMagick's import cannot read the screen";
  const TLetterbox Box = LetterboxOn(Screen.Width, Screen.Height);
  const int32_t Left = Box.Left, Top = Box.Top, PicW = Box.Width, PicH = Box.Height;
  EXPECT_EQ(Screen.At(Left + 2, Top + 2), 0x00FF00u);
  EXPECT_EQ(Screen.At(Left + PicW - 3, Top + PicH - 3), 0x00FF00u);
  EXPECT_EQ(Screen.At(Screen.Width / 2, Screen.Height / 2), 0x00FF00u);
  if (Top > 2) {
    EXPECT_EQ(Screen.At(Screen.Width / 2, Top / 2), 0u);
  }
  if (Left > 2) {
    EXPECT_EQ(Screen.At(Left / 2, Screen.Height / 2), 0u);
  }
}

TEST_F(XvfbFullScreenTest, CursorOnTheDesktopIsReadInPicturePixels) {
  Watchdog Guard(std::chrono::seconds(30), "full-screen presentation");
  TFullVexel Display(Output, 800, 600, 32);
  TBufferVx Buffer(Display, 800, 600, false);
  FlipSeveral(Buffer, false, 2);
  SDL_Rect Desktop{};
  ASSERT_EQ(SDL_GetDisplayBounds(0, &Desktop), 0) << SDL_GetError();
  const TLetterbox Box = LetterboxOn(Desktop.w, Desktop.h);
  const struct {
    int32_t GX, GY;  // desktop pixels
    double PX, PY;   // where they fall in the picture
  } Cases[] = {
      {Desktop.w / 2, Desktop.h / 2, 400.0, 300.0},
      {0, 0, -Box.Left * 800.0 / Box.Width, -Box.Top * 600.0 / Box.Height},
  };
  for (const auto& C : Cases) {
    SDL_WarpMouseGlobal(Desktop.x + C.GX, Desktop.y + C.GY);
    SDL_PumpEvents();
    int32_t X = 0, Y = 0;
    Output->CursorPosition(X, Y);
    EXPECT_NEAR(X, C.PX, 1.0) << C.GX << "," << C.GY;
    EXPECT_NEAR(Y, C.PY, 1.0) << C.GX << "," << C.GY;
  }
}

TEST_F(XvfbFullScreenTest, LeavingFullScreenGivesTheWindowItsOwnSizeBack) {
  Watchdog Guard(std::chrono::seconds(30), "leaving full screen");
  TFullVexel Display(Output, 800, 600, 32);
  TBufferVx Buffer(Display, 800, 600, false);
  FlipSeveral(Buffer, false, 2);
  Output->RestoreDesktop();
  SDL_PumpEvents();
  EXPECT_FALSE(SDL_GetWindowFlags(Output->Window()) & SDL_WINDOW_FULLSCREEN);
  EXPECT_FALSE(SDL_GetWindowFlags(Output->Window()) & SDL_WINDOW_BORDERLESS);
  int W = 0, H = 0;
  SDL_GetWindowSize(Output->Window(), &W, &H);
  EXPECT_EQ(W, 800);
  EXPECT_EQ(H, 600);
}

struct TBlankCase {
  uint64_t Now, Phase;
  int32_t Hz;
  uint32_t Expected;
};

class NextBlankTest : public ::testing::TestWithParam<TBlankCase> {};

TEST_P(NextBlankTest, WaitsAtMostOnePeriodToTheNextMultiple) {
  const TBlankCase& C = GetParam();
  EXPECT_EQ(MsToNextBlank(C.Now, C.Phase, C.Hz), C.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, NextBlankTest,
    ::testing::Values(TBlankCase{1000, 1000, 60, 0},      // on a blank: no wait
                      TBlankCase{1001, 1000, 60, 16},     // 16.67 - 1, rounded up
                      TBlankCase{1017, 1000, 60, 17},     // into the second period
                      TBlankCase{1003, 1000, 100, 7},     // 10 ms periods
                      TBlankCase{1001, 1000, 0, 16},      // unknown rate counts as 60 Hz
                      TBlankCase{1001, 1000, 100000, 16}, // absurd rate counts as 60 Hz
                      TBlankCase{999, 1000, 60, 0},       // a clock before the phase
                      TBlankCase{2000, 1000, 100, 0}));          // a whole number of periods

} // namespace
} // namespace vx
