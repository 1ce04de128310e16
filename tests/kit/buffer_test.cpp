// The frame buffer: creation in each pixel format, clearing, presentation and the rules every
// blit-type operation follows when the display loses its surfaces or is busy.
#include <gtest/gtest.h>

#include "kit/BufferVx.h"

namespace vx {
namespace {

class BufferTest : public ::testing::TestWithParam<int32_t> {
protected:
  // KitReset runs first so each test starts from a fresh kit. Restores is emptied last so that
  // only the restores the test itself causes are counted.
  void SetUp() override {
    KitReset();
    Output = std::make_shared<TMemoryDisplayOutput>(GetParam());
    Display = std::make_unique<TVexel>(Output, 800, 600);
    Output->Restores.clear();
  }
  void TearDown() override {
    // The display is released before KitReset, the reverse of the order SetUp uses.
    Display.reset();
    KitReset();
  }
  std::shared_ptr<TMemoryDisplayOutput> Output;
  std::unique_ptr<TVexel> Display;
};

// 15 and 16 bits both store two bytes per pixel, and any depth other than 24 or 32 also gives 2.
int32_t ExpectedBytes(int32_t Depth) { return Depth == 24 ? 3 : Depth == 32 ? 4 : 2; }

TEST_P(BufferTest, CreationTakesTheDisplaysFormat) {
  // Odd sizes check the halving. 801 wide gives CenterX 400 and MaxX 800, 7 high gives CenterY 3
  // and MaxY 6, and Pitch is Width times BytesPerPixel with nothing added.
  TBufferVx Buffer(*Display, 801, 7, false);
  const int32_t Bytes = ExpectedBytes(GetParam());
  EXPECT_EQ(Buffer.DisplayDepth, GetParam());
  EXPECT_EQ(Buffer.BytesPerPixel, Bytes);
  EXPECT_EQ(Buffer.BitsPerPixel, 8 * Bytes);
  EXPECT_EQ(Buffer.Pitch, 801 * Bytes);
  EXPECT_EQ(Buffer.CenterX, 400);
  EXPECT_EQ(Buffer.CenterY, 3);
  EXPECT_EQ(Buffer.MaxX, 800);
  EXPECT_EQ(Buffer.MaxY, 6);
  EXPECT_EQ(Buffer.JPEGQuality, 50);
  EXPECT_EQ(Buffer.Font, nullptr);
  EXPECT_EQ(Buffer.EdgeX.size(), 2u);
  EXPECT_EQ(Buffer.EdgeUV.size(), 2u);
  ASSERT_EQ(Buffer.RowTable.size(), 7u);
  for (int32_t y = 0; y < 7; ++y) EXPECT_EQ(Buffer.RowTable[y], Buffer.Bits + y * Buffer.Pitch);
}

TEST_P(BufferTest, NewBufferIsClearedToZero) {
  TBufferVx Buffer(*Display, 33, 9, false);
  // Every byte up to Pitch is checked, so no byte of a 3-byte pixel escapes the check.
  for (int32_t y = 0; y < Buffer.Height; ++y)
    for (int32_t i = 0; i < Buffer.Pitch; ++i) ASSERT_EQ(Buffer.RowTable[y][i], 0);
}

TEST_P(BufferTest, ClearSetsEveryPixel) {
  TBufferVx Buffer(*Display, 37, 5, false);
  const uint32_t Color = RGBToPixelAt(GetParam(), 0xC0, 0x60, 0x30);
  Buffer.Clear(Color);
  for (int32_t y = 0; y < Buffer.Height; ++y)
    for (int32_t x = 0; x < Buffer.Width; ++x) ASSERT_EQ(Buffer.GetPixel(x, y), Color);
}

TEST_P(BufferTest, FlipShowsThePictureInItsColours) {
  TBufferVx Buffer(*Display, 20, 10, false);
  const uint32_t Color = RGBToPixelAt(GetParam(), 0xFF, 0x80, 0x08);
  Buffer.PutPixel(3, 4, Color);
  Buffer.Flip(false);
  ASSERT_EQ(Output->FramesShown, 1);
  uint8_t R, G, B;
  PixelToRGBAt(GetParam(), Color, R, G, B);
  // The frame holds 0xRRGGBB values, so the buffer colour is widened by PixelToRGBAt and packed
  // with red high and blue low.
  EXPECT_EQ(Output->FramePixel(3, 4), (uint32_t{R} << 16) | (uint32_t{G} << 8) | B);
  EXPECT_EQ(Output->FramePixel(4, 4), 0u);
}

TEST_P(BufferTest, FlipWidensEveryPixelLikePixelToRGB) {
  TBufferVx Buffer(*Display, 64, 64, false);
  // The written values may carry bits the format drops, so the check widens what GetPixel reads
  // back, not what was written.
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x)
      Buffer.PutPixel(x, y, static_cast<uint32_t>((y * 64 + x) * 0x10F1u) & 0xFFFFFFu);
  Buffer.Flip(false);
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      uint8_t R, G, B;
      PixelToRGBAt(GetParam(), Buffer.GetPixel(x, y), R, G, B);
      ASSERT_EQ(Output->FramePixel(x, y), (uint32_t{R} << 16) | (uint32_t{G} << 8) | B)
          << x << "," << y;
    }
}

TEST_P(BufferTest, FlipInAWindowWaitsForTheBlankBeforeEveryAttempt) {
  TBufferVx Buffer(*Display, 8, 8, false);
  // One busy answer is followed by success, and the counts of 2 show a vertical blank wait before
  // each of the two present attempts.
  Output->PresentAnswers = {TDisplayResult::StillDrawing};
  Buffer.Flip(true);
  EXPECT_EQ(Output->PresentCalls, 2);
  EXPECT_EQ(Output->VerticalBlankWaits, 2);
  EXPECT_EQ(Output->FramesShown, 1);
}

TEST_P(BufferTest, LostPresentationRestoresAndIsNotRetried) {
  TBufferVx Buffer(*Display, 8, 8, false);
  Output->PresentAnswers = {TDisplayResult::SurfaceLost};
  Buffer.Flip(false);
  EXPECT_EQ(Output->PresentCalls, 1);
  EXPECT_EQ(Output->FramesShown, 0);
  // A lost present restores Buffer, Primary and Secondary in that order and is not retried, so no
  // frame is shown.
  EXPECT_EQ(Output->Restores,
            (std::vector<TDisplaySurface>{TDisplaySurface::Buffer, TDisplaySurface::Primary,
                                          TDisplaySurface::Secondary}));
}

TEST_P(BufferTest, OtherPresentationFailureIsDropped) {
  TBufferVx Buffer(*Display, 8, 8, false);
  Output->PresentAnswers = {TDisplayResult::Other};
  Buffer.Flip(false);
  EXPECT_EQ(Output->PresentCalls, 1);
  EXPECT_TRUE(Output->Restores.empty());
}

TEST_P(BufferTest, LostClearIsDroppedAndRestores) {
  TBufferVx Buffer(*Display, 8, 8, false);
  Output->BlitAnswers = {TDisplayResult::SurfaceLost};
  Buffer.Clear(0x1F);
  // The lost Clear writes nothing yet restores all three surfaces. The answer list is then used
  // up, so the second Clear goes through.
  EXPECT_EQ(Buffer.GetPixel(0, 0), 0u);
  EXPECT_EQ(Output->Restores.size(), 3u);
  Buffer.Clear(0x1F);  // the next one goes through
  EXPECT_EQ(Buffer.GetPixel(7, 7), 0x1Fu);
}

TEST_P(BufferTest, BusyClearIsRetried) {
  TBufferVx Buffer(*Display, 8, 8, false);
  // Subtracting Before leaves out requests made while the buffer was created. Two busy answers
  // plus the final success make 3.
  const int32_t Before = Output->BlitRequests;
  Output->BlitAnswers = {TDisplayResult::StillDrawing, TDisplayResult::StillDrawing};
  Buffer.Clear(0x1F);
  EXPECT_EQ(Output->BlitRequests - Before, 3);
  EXPECT_EQ(Buffer.GetPixel(7, 7), 0x1Fu);
}

TEST_P(BufferTest, OtherClearFailureIsDroppedSilently) {
  TBufferVx Buffer(*Display, 8, 8, false);
  Output->BlitAnswers = {TDisplayResult::Other};
  Buffer.Clear(0x1F);
  EXPECT_EQ(Buffer.GetPixel(0, 0), 0u);
  EXPECT_TRUE(Output->Restores.empty());
}

TEST_P(BufferTest, DisplayMemoryIsNotGrantedWithoutAcceleration) {
  // The last argument asks for display memory, but this display sets neither VideoMemory nor
  // HasScratch.
  TBufferVx Buffer(*Display, 8, 8, true);
  EXPECT_FALSE(Buffer.VideoMemory);
  EXPECT_FALSE(Buffer.HasScratch);
}

TEST_P(BufferTest, EmptySizeIsAFatalCreateSurfaceError) {
  std::string Message;
  try {
    TBufferVx Buffer(*Display, 0, 10, false);
  } catch (const KitException& E) {
    Message = E.what();
  }
  // rfind at position 0 matches only at the start, so this checks the prefix. With no exception
  // Message stays empty, rfind gives npos and the check fails.
  EXPECT_EQ(Message.rfind("[TBufferVx]CreateSurface -> ", 0), 0u) << Message;
}

TEST_P(BufferTest, ReleasedBufferDrawsAndShowsNothing) {
  TBufferVx Buffer(*Display, 8, 8, false);
  // After ReleaseSurface every drawing call and Flip must do nothing: no present is made and Bits
  // stays null.
  Buffer.ReleaseSurface();
  Buffer.Clear(1);
  Buffer.Line(0, 0, 7, 7, 1);
  Buffer.FillRect(0, 0, 8, 8, 1);
  Buffer.FillCircle(4, 4, 3, 1);
  Buffer.Flip(false);
  EXPECT_EQ(Output->PresentCalls, 0);
  EXPECT_EQ(Buffer.Bits, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Depths, BufferTest, ::testing::Values(15, 16, 24, 32));

class FullScreenBufferTest : public ::testing::Test {
protected:
  void SetUp() override {
    // KitStartup gets the output before the 32-bit full-screen display is built on it.
    KitReset();
    Output = std::make_shared<TMemoryDisplayOutput>(32);
    KitStartup(*Output);
    Display = std::make_unique<TFullVexel>(Output, 800, 600, 32);
    Output->Restores.clear();
  }
  void TearDown() override {
    Display.reset();
    KitReset();
  }
  std::shared_ptr<TMemoryDisplayOutput> Output;
  std::unique_ptr<TFullVexel> Display;
};

TEST_F(FullScreenBufferTest, FlipWaitsInThePresentationItself) {
  TBufferVx Buffer(*Display, 8, 8, false);
  // Full screen asks the present call itself to wait, so no separate vertical blank wait is made.
  Buffer.Flip(true);
  EXPECT_EQ(Output->VSyncPresents, 1);
  EXPECT_EQ(Output->VerticalBlankWaits, 0);
}

TEST_F(FullScreenBufferTest, LostSurfaceSkipsTheBackBufferOnRestore) {
  TBufferVx Buffer(*Display, 8, 8, false);
  Output->BlitAnswers = {TDisplayResult::SurfaceLost};
  Buffer.Clear(5);
  // Full screen restores only Buffer and Primary; the Secondary restore seen in the windowed tests
  // is absent.
  EXPECT_EQ(Output->Restores, (std::vector<TDisplaySurface>{TDisplaySurface::Buffer,
                                                            TDisplaySurface::Primary}));
}

TEST_F(FullScreenBufferTest, AMenuOnTheWindowTakesTheWindowedPath) {
  TBufferVx Buffer(*Display, 8, 8, false);
  // HasMenu sends a full-screen display down the windowed path: one separate wait and no VSync
  // present.
  Buffer.HasMenu = true;
  Buffer.Flip(true);
  EXPECT_EQ(Output->VSyncPresents, 0);
  EXPECT_EQ(Output->VerticalBlankWaits, 1);
}

} // namespace
} // namespace vx
