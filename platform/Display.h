#pragma once
// The screen as the kit sees it: a window whose client area holds the picture (or the whole
// desktop, letterboxed), presentation of a frame buffer in any of the kit's four pixel formats,
// colour fills of the visible surfaces, the cursor over the window. Every operation that the kit
// retries or recovers from answers with a TDisplayResult.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace vx {

// How a display operation went. The kit's surface-operation loop acts on it: Done finishes,
// SurfaceLost restores and drops the operation, StillDrawing asks again, Other drops it.
enum class TDisplayResult { Done, SurfaceLost, StillDrawing, Other };

// The surfaces the kit restores after a loss: a frame buffer's own pixels, the visible picture,
// and the second surface (a window's staging copy or full screen's back buffer).
enum class TDisplaySurface { Buffer, Primary, Secondary };

// One mode the output can present, as the display mode table lists it.
struct TDisplayMode {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BitsPerPixel = 0;
  int32_t RefreshRate = 0;
};

// A frame buffer's pixels handed over for presentation. Depth is 15, 16, 24 or 32; pixels are
// little-endian: 15 = x1r5g5b5, 16 = r5g6b5, 24 = bytes b,g,r, 32 = bytes b,g,r,unused.
struct TPicture {
  const uint8_t* Bits = nullptr;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Pitch = 0;
  int32_t Depth = 32;
};

class IDisplayOutput {
public:
  virtual ~IDisplayOutput() = default;

  // The modes full screen can present (the picture is scaled to the desktop, so every depth
  // the output converts from is offered at the picture sizes it supports).
  virtual std::vector<TDisplayMode> Modes() = 0;
  // Colour depth a window's picture is drawn at: the desktop's when the output shows pixels as
  // they are (15, 16, 24, 32, or something else that the kit refuses), 32 when it converts the
  // picture to whatever the desktop has.
  virtual int32_t DesktopDepth() = 0;
  // Opens a window whose client area is Width x Height, or full screen with the picture of that
  // size scaled to the desktop. False with LastError() set when it cannot.
  virtual bool OpenWindow(int32_t Width, int32_t Height) = 0;
  virtual bool OpenFullScreen(int32_t Width, int32_t Height, int32_t BitsPerPixel) = 0;
  // Switches an open output between a window and full screen for the rest of the run; the
  // picture keeps its size and depth. False with LastError() set when it cannot.
  virtual bool ToggleFullScreen() = 0;
  // Lets go of the presentation objects; the window itself stays until the output goes.
  virtual void Close() = 0;
  // Leaves full screen for the desktop as it was; harmless when windowed or closed.
  virtual void RestoreDesktop() = 0;
  virtual std::string LastError() = 0;
  virtual bool Accelerated() = 0;

  // Fills the visible picture or the second surface with Color, a pixel of format Depth.
  virtual TDisplayResult Fill(TDisplaySurface Target, uint32_t Color, int32_t Depth) = 0;
  // Asked before every blit-type operation on a frame buffer's pixels.
  virtual TDisplayResult BlitRequest() = 0;
  // Shows Picture in the client area (scaled when the sizes differ), waiting for the vertical
  // blank when WaitVSync.
  virtual TDisplayResult Present(const TPicture& Picture, bool WaitVSync) = 0;
  // Makes the next presentation wait for the end of the vertical blank.
  virtual void WaitVerticalBlank() = 0;
  virtual void Restore(TDisplaySurface Target) = 0;

  // Window pixels to picture pixels, for a window or letterboxed full screen. Points outside the
  // picture map outside it (negative or beyond its size).
  virtual void WindowToPicture(int32_t WindowX, int32_t WindowY, int32_t& X, int32_t& Y) = 0;
  // The cursor in picture pixels, wherever it is on the desktop.
  virtual void CursorPosition(int32_t& X, int32_t& Y) = 0;
  // The system's cursor display count: Visible raises it, else lowers it; the cursor shows
  // while the count is >= 0. Answers the new count.
  virtual int32_t ShowCursor(bool Visible) = 0;
  virtual void SetCaption(const std::string& Caption) = 0;
};

// Converts one row of Count pixels of format Depth to 0x00RRGGBB, channels widened as the
// kit's PixelToRGB widens them; 32-bit rows are copied as they are, unused top byte included.
void ConvertRowToXrgb(const uint8_t* Source, int32_t Depth, int32_t Count, uint32_t* Dest);

// A display without a screen: keeps the last presented frame as 0x00RRGGBB, and answers what a
// test scripts (lost surfaces, a busy blitter, a failing open).
class TMemoryDisplayOutput final : public IDisplayOutput {
public:
  explicit TMemoryDisplayOutput(int32_t DesktopDepth = 32);

  std::vector<TDisplayMode> Modes() override;
  int32_t DesktopDepth() override;
  bool OpenWindow(int32_t Width, int32_t Height) override;
  bool OpenFullScreen(int32_t Width, int32_t Height, int32_t BitsPerPixel) override;
  bool ToggleFullScreen() override;
  void Close() override;
  void RestoreDesktop() override;
  std::string LastError() override;
  bool Accelerated() override;
  TDisplayResult Fill(TDisplaySurface Target, uint32_t Color, int32_t Depth) override;
  TDisplayResult BlitRequest() override;
  TDisplayResult Present(const TPicture& Picture, bool WaitVSync) override;
  void WaitVerticalBlank() override;
  void Restore(TDisplaySurface Target) override;
  void WindowToPicture(int32_t WindowX, int32_t WindowY, int32_t& X, int32_t& Y) override;
  void CursorPosition(int32_t& X, int32_t& Y) override;
  int32_t ShowCursor(bool Visible) override;
  void SetCaption(const std::string& Caption) override;

  // 0x00RRGGBB of the last presented frame; 0 outside it or before the first frame.
  uint32_t FramePixel(int32_t X, int32_t Y) const;

  // What the test sets up.
  int32_t Depth;
  std::vector<TDisplayMode> ModeList{{640, 480, 32, 60}, {800, 600, 16, 60}, {800, 600, 32, 60}};
  std::string OpenFailure;  // non-empty: the next open fails with this text
  std::deque<TDisplayResult> BlitAnswers;    // popped by BlitRequest, Done when empty
  std::deque<TDisplayResult> PresentAnswers; // popped by Present, Done when empty
  std::deque<TDisplayResult> FillAnswers;    // popped by Fill, Done when empty
  int32_t CursorX = 0;
  int32_t CursorY = 0;

  // What the test reads back.
  bool IsOpen = false;
  bool IsFullScreen = false;
  int32_t OpenWidth = 0;
  int32_t OpenHeight = 0;
  int32_t OpenBitsPerPixel = 0;
  int32_t FrameWidth = 0;
  int32_t FrameHeight = 0;
  std::vector<uint32_t> Frame;  // as converted; the top byte of a 32-bit picture is left in
  int32_t PresentCalls = 0;    // every Present, whatever it answered
  int32_t FramesShown = 0;     // presents answered Done
  int32_t VSyncPresents = 0;   // presents asked to wait for the vertical blank
  int32_t VerticalBlankWaits = 0;
  int32_t BlitRequests = 0;
  int32_t DesktopRestores = 0;
  std::vector<TDisplaySurface> Restores;
  std::vector<uint32_t> PrimaryFills;   // colours of successful fills
  std::vector<uint32_t> SecondaryFills;
  int32_t CursorCount = 0;
  std::string Caption;

private:
  static TDisplayResult Next(std::deque<TDisplayResult>& Answers);
  bool Open(int32_t Width, int32_t Height, int32_t BitsPerPixel, bool FullScreen);
};

} // namespace vx
