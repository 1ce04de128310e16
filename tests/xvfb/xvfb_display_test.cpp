// The SDL display output on a virtual X server: what Flip hands over is what the window shows.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <vector>

#include "kit/BufferVx.h"
#include "kit/InputVx.h"
#include "platform/DisplaySdl.h"
#include "XvfbVideo.h"

namespace vx {
namespace {

// Adds two helpers to the shared fixture: a read-back of what the window actually shows, and a
// test card drawn into the kit's buffer.
class XvfbDisplayTest : public XvfbOutputTest {
protected:
  // The renderer's output as 0x00RRGGBB, window pixels.
  std::vector<uint32_t> ReadBack(int32_t& Width, int32_t& Height) {
    // The output size drives both the vector's size and the row pitch of Width * 4, because RGB888
    // keeps each pixel in a 32-bit word.
    SDL_GetRendererOutputSize(Output->Renderer(), &Width, &Height);
    // With the viewport cleared, the read rectangle covers the whole output rather than only the
    // letterboxed picture area.
    SDL_RenderSetViewport(Output->Renderer(), nullptr);
    std::vector<uint32_t> Pixels(static_cast<size_t>(Width) * Height);
    SDL_Rect All{0, 0, Width, Height};
    // The logical size maps rectangles; read with it off, then put it back.
    int32_t LW = 0, LH = 0;
    SDL_RenderGetLogicalSize(Output->Renderer(), &LW, &LH);
    // A logical size of 0x0 turns scaling off, so All is read in real output pixels; restoring it
    // afterwards keeps later presentations letterboxed as before.
    SDL_RenderSetLogicalSize(Output->Renderer(), 0, 0);
    EXPECT_EQ(SDL_RenderReadPixels(Output->Renderer(), &All, SDL_PIXELFORMAT_RGB888,
                                   Pixels.data(), Width * 4),
              0)
        << SDL_GetError();
    SDL_RenderSetLogicalSize(Output->Renderer(), LW, LH);
    // RGB888 leaves the top byte of each word undefined, so it is masked to match the 0x00RRGGBB
    // values the tests compare against.
    for (uint32_t& P : Pixels) P &= 0xFFFFFF;
    return Pixels;
  }

  // Four differently coloured quadrants, a diagonal and a circle mean that any shift, mirror or
  // scaling of the picture changes many pixels.
  static void DrawCard(TBufferVx& Buffer) {
    Buffer.FillRect(0, 0, 400, 300, 0xFF0000);
    Buffer.FillRect(400, 0, 800, 300, 0x00FF00);
    Buffer.FillRect(0, 300, 400, 600, 0x0000FF);
    Buffer.FillRect(400, 300, 800, 600, 0xFFFFFF);
    Buffer.Line(0, 0, 799, 599, 0x808080);
    Buffer.FillCircle(400, 300, 40, 0x123456);
  }
};

// Each of the 480000 window pixels is compared with the buffer's own GetPixel, so a count of zero
// means Flip passed the picture on unchanged.
TEST_F(XvfbDisplayTest, WindowShowsTheFlippedPicture) {
  TVexel Display(Output, 800, 600);
  ASSERT_EQ(Display.BitsPerPixel, 32);  // Xvfb's 24-bit screen keeps pixels in 32-bit words
  TBufferVx Buffer(Display, 800, 600, false);
  DrawCard(Buffer);
  Buffer.Flip(false);
  SDL_PumpEvents();
  int32_t W = 0, H = 0;
  std::vector<uint32_t> Shown = ReadBack(W, H);
  ASSERT_EQ(W, 800);
  ASSERT_EQ(H, 600);
  int32_t Wrong = 0;
  for (int32_t y = 0; y < 600; ++y)
    for (int32_t x = 0; x < 800; ++x)
      if (Shown[static_cast<size_t>(y) * 800 + x] != Buffer.GetPixel(x, y)) ++Wrong;
  EXPECT_EQ(Wrong, 0);
}

TEST_F(XvfbDisplayTest, SixteenBitPictureIsWidenedLikePixelToRGB) {
  TVexel Display(Output, 800, 600);
  std::vector<uint16_t> Pixels(800 * 600);
  // i * 37 wraps within 16 bits, so every bit of the 5-6-5 words varies across the picture;
  // sampling every 997th pixel lands on many different columns, since 997 does not divide the
  // 800-pixel row.
  for (size_t i = 0; i < Pixels.size(); ++i) Pixels[i] = static_cast<uint16_t>(i * 37);
  // The pitch is 1600 bytes, which is 800 pixels of 2 bytes each.
  TPicture Picture{reinterpret_cast<const uint8_t*>(Pixels.data()), 800, 600, 1600, 16};
  ASSERT_EQ(Output->Present(Picture, false), TDisplayResult::Done);
  int32_t W = 0, H = 0;
  std::vector<uint32_t> Shown = ReadBack(W, H);
  ASSERT_EQ(W * H, 800 * 600);
  for (size_t i = 0; i < Pixels.size(); i += 997) {
    uint8_t R, G, B;
    PixelToRGBAt(16, Pixels[i], R, G, B);
    ASSERT_EQ(Shown[i], (uint32_t{R} << 16) | (uint32_t{G} << 8) | B) << i;
  }
}

// The pushed reset makes the next BlitRequest report SurfaceLost, so the Clear that follows is
// dropped and pixel (0,0) stays 0; the second request reports Done, and the clear after it reaches
// the window centre.
TEST_F(XvfbDisplayTest, LostRenderDeviceDropsOneOperationAndRecovers) {
  TVexel Display(Output, 800, 600);
  TBufferVx Buffer(Display, 800, 600, false);
  SDL_Event Reset{};
  Reset.type = SDL_RENDER_DEVICE_RESET;
  ASSERT_EQ(SDL_PushEvent(&Reset), 1);
  EXPECT_EQ(Output->BlitRequest(), TDisplayResult::SurfaceLost);
  Buffer.Clear(0xABCDEF);  // dropped; the surfaces are restored
  EXPECT_EQ(Buffer.GetPixel(0, 0), 0u);
  EXPECT_EQ(Output->BlitRequest(), TDisplayResult::Done);
  Buffer.Clear(0xABCDEF);
  Buffer.Flip(false);
  int32_t W = 0, H = 0;
  std::vector<uint32_t> Shown = ReadBack(W, H);
  ASSERT_FALSE(Shown.empty());
  EXPECT_EQ(Shown[static_cast<size_t>(300) * W + 400], 0xABCDEFu);
}

TEST_F(XvfbDisplayTest, CursorIsReadInPicturePixelsInsideAndOutside) {
  TVexel Display(Output, 800, 600);
  TInputVx Input(Output);
  SDL_WarpMouseInWindow(Output->Window(), 100, 50);
  SDL_PumpEvents();
  EXPECT_EQ(Input.MouseX(), 100);
  EXPECT_EQ(Input.MouseY(), 50);
  int WX = 0, WY = 0;
  SDL_GetWindowPosition(Output->Window(), &WX, &WY);
  // The global warp lands 10 pixels left of and 5 above the window's origin; a window any closer
  // to the screen edge would have the cursor clamped at 0.
  if (WX < 10 || WY < 5) GTEST_SKIP() << "the window sits at the screen's edge";
  SDL_WarpMouseGlobal(WX - 10, WY - 5);
  SDL_PumpEvents();
  EXPECT_EQ(Input.MouseX(), -10);
  EXPECT_EQ(Input.MouseY(), -5);
}

TEST_F(XvfbDisplayTest, FullScreenScalesAndLetterboxesThePicture) {
  TFullVexel Display(Output, 800, 600, 32);
  TBufferVx Buffer(Display, 800, 600, false);
  Buffer.Clear(0x00FF00);
  // Several pumped flips with short delays give the X server time to resize the window to the
  // desktop before anything is read.
  for (int i = 0; i < 5; ++i) {
    SDL_PumpEvents();
    Buffer.Flip(false);
    SDL_Delay(20);
  }
  int32_t W = 0, H = 0;
  std::vector<uint32_t> Shown = ReadBack(W, H);
  if (W == 800 && H == 600) GTEST_SKIP() << "the X server kept the window at its size";
  // The picture is 4:3; the desktop's other side holds black bars.
  const bool Wide = int64_t{W} * 3 > int64_t{H} * 4;
  EXPECT_EQ(Shown[static_cast<size_t>(H / 2) * W + W / 2], 0x00FF00u);
  EXPECT_EQ(Shown[0], Wide || int64_t{W} * 3 < int64_t{H} * 4 ? 0u : 0x00FF00u);
  int32_t X = 0, Y = 0;
  Output->WindowToPicture(W / 2, H / 2, X, Y);
  EXPECT_NEAR(X, 400, 1);
  EXPECT_NEAR(Y, 300, 1);
}

} // namespace
} // namespace vx
