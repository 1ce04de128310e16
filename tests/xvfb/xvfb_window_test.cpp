// The game's window on a 16-bit virtual X desktop: the picture keeps the game's colours, the
// window can be resized with the picture letterboxed in it and the mouse mapped through the
// letterbox, and Alt+Enter switches to full screen and back.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "kit/BufferVx.h"
#include "kit/Vexel.h"
#include "platform/App.h"
#include "platform/DisplaySdl.h"
#include "XvfbVideo.h"

namespace vx {
namespace {

// What the pump hands the game.
class TRecorder : public IAppEvents {
public:
  void KeyPress(char Key) override { Keys.push_back(Key); }
  void MouseDown(TAppButton, int32_t X, int32_t Y) override { Downs.push_back({X, Y}); }
  void MouseUp(TAppButton, int32_t, int32_t) override {}
  void MouseMove(int32_t X, int32_t Y) override { Moves.push_back({X, Y}); }
  void CloseRequested() override {}
  std::string Keys;
  std::vector<std::pair<int32_t, int32_t>> Moves, Downs;
};

class XvfbWindowTest : public XvfbOutputTest {
protected:
  // One window pixel as 0x00RRGGBB, read from what the renderer shows.
  uint32_t Shown(int32_t X, int32_t Y) {
    uint32_t Pixel = 0;
    SDL_Rect One{X, Y, 1, 1};
    EXPECT_EQ(SDL_RenderReadPixels(Output->Renderer(), &One, SDL_PIXELFORMAT_RGB888, &Pixel, 4), 0)
        << SDL_GetError();
    return Pixel & 0xFFFFFF;
  }
  void Settle() {
    for (int I = 0; I < 5; ++I) {
      SDL_PumpEvents();
      SDL_Delay(20);
    }
  }
};

TEST_F(XvfbWindowTest, SixteenBitDesktopShowsTheGamesColours) {
  SDL_DisplayMode Desktop{};
  ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &Desktop), 0);
  if (SDL_BITSPERPIXEL(Desktop.format) != 16) GTEST_SKIP() << "the virtual screen is not 16-bit";
  TVexel Display(Output, 800, 600);
  EXPECT_EQ(Display.BitsPerPixel, 32);  // the picture, whatever the desktop has
  TBufferVx Buffer(Display, 800, 600, false);
  Buffer.FillRect(0, 0, 400, 600, 0xFF0000);
  Buffer.FillRect(400, 0, 800, 600, 0x00FF00);
  Buffer.Flip(false);
  EXPECT_EQ(Shown(100, 300), 0xFF0000u);  // red as red, not black
  EXPECT_EQ(Shown(700, 300), 0x00FF00u);
}

TEST_F(XvfbWindowTest, AResizedWindowLetterboxesAndMapsTheMouseExactly) {
  TSdlApp App;
  std::string Error;
  ASSERT_TRUE(App.Init(Error)) << Error;
  TVexel Display(Output, 800, 600);
  EXPECT_TRUE(SDL_GetWindowFlags(Output->Window()) & SDL_WINDOW_RESIZABLE);
  SDL_SetWindowSize(Output->Window(), 1200, 600);  // as a player drags it wider
  Settle();
  int W = 0, H = 0;
  SDL_GetWindowSize(Output->Window(), &W, &H);
  ASSERT_EQ(W, 1200);
  ASSERT_EQ(H, 600);
  TBufferVx Buffer(Display, 800, 600, false);
  Buffer.Clear(0x3366CC);
  Buffer.Flip(false);
  EXPECT_EQ(Shown(100, 300), 0u);         // the left bar
  EXPECT_EQ(Shown(1100, 300), 0u);        // the right bar
  EXPECT_EQ(Shown(200, 0) & 0xF0F0F0, 0x3060C0u);  // the picture's corner (16-bit: top bits)

  TRecorder Events;
  App.Pump(Events, Output.get());
  SDL_WarpMouseInWindow(Output->Window(), 600, 300);
  Settle();
  App.Pump(Events, Output.get());
  ASSERT_FALSE(Events.Moves.empty()) << "the warp brought no motion event";
  EXPECT_EQ(Events.Moves.back(), std::make_pair(400, 300));
  SDL_WarpMouseInWindow(Output->Window(), 205, 7);
  Settle();
  App.Pump(Events, Output.get());
  EXPECT_EQ(Events.Moves.back(), std::make_pair(5, 7));
  SDL_WarpMouseInWindow(Output->Window(), 50, 7);  // over the bar: left of the picture
  Settle();
  App.Pump(Events, Output.get());
  EXPECT_EQ(Events.Moves.back(), std::make_pair(-150, 7));
}

TEST_F(XvfbWindowTest, AltEnterSwitchesToFullScreenAndBack) {
  TSdlApp App;
  std::string Error;
  ASSERT_TRUE(App.Init(Error)) << Error;
  TVexel Display(Output, 800, 600);
  SDL_Rect Desktop{};
  ASSERT_EQ(SDL_GetDisplayBounds(0, &Desktop), 0);
  auto PressAltEnter = [&](TRecorder& Events) {
    SDL_Event Key{};
    Key.type = SDL_KEYDOWN;
    Key.key.windowID = SDL_GetWindowID(Output->Window());
    Key.key.keysym.sym = SDLK_RETURN;
    Key.key.keysym.mod = KMOD_LALT;
    ASSERT_EQ(SDL_PushEvent(&Key), 1);
    App.Pump(Events, Output.get());
    Settle();
  };
  TRecorder Events;
  PressAltEnter(Events);
  int W = 0, H = 0;
  SDL_GetWindowSize(Output->Window(), &W, &H);
  EXPECT_EQ(W, Desktop.w);
  EXPECT_EQ(H, Desktop.h);
  PressAltEnter(Events);
  SDL_GetWindowSize(Output->Window(), &W, &H);
  EXPECT_EQ(W, 800);
  EXPECT_EQ(H, 600);
  EXPECT_EQ(Events.Keys, "");  // the game never saw an Enter
}

}  // namespace
}  // namespace vx
