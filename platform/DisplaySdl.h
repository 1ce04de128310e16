#pragma once
// The display output over SDL: one window (opening at the picture's size, resizable, or the whole
// desktop, the desktop's mode untouched) that shows the picture scaled and letterboxed, through a
// streaming 32-bit texture; narrower pictures are widened, and the renderer converts to whatever
// depth the desktop has.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Display.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace vx {

// Milliseconds from Now to the next vertical blank of a display refreshing RefreshHz times a
// second whose blanks fall on multiples of the period counted from Phase. Never more than one
// period; an unknown or absurd rate counts as 60 Hz.
uint32_t MsToNextBlank(uint64_t NowMs, uint64_t PhaseMs, int32_t RefreshHz);

// Where a picture of PictureW x PictureH lands in an area of AreaW x AreaH: as large as fits with
// its aspect kept, centred, the rest left for black bars.
struct TLetterbox {
  int32_t X = 0, Y = 0, W = 0, H = 0;
};
TLetterbox LetterboxOf(int32_t AreaW, int32_t AreaH, int32_t PictureW, int32_t PictureH);

// The picture pixel under the area's pixel (AreaX, AreaY): exact to the pixel, points on the bars
// map outside the picture (negative or beyond its size).
void AreaToPicture(const TLetterbox& Box, int32_t PictureW, int32_t PictureH, int32_t AreaX,
                   int32_t AreaY, int32_t& X, int32_t& Y);

// How many times the picture's size a new window opens at, on a desktop whose usable area is
// UsableW x UsableH at Dpi dots per inch (0: unknown): 1 on an ordinary desktop, more on a dense
// one (by its DPI, or by its height where the DPI is not told), never more than fits.
int32_t WindowScaleFor(int32_t UsableW, int32_t UsableH, float Dpi, int32_t PictureW,
                       int32_t PictureH);

class TSdlDisplayOutput final : public IDisplayOutput {
public:
  // Uses Window when given (the output never destroys it), else makes its own on the first open.
  explicit TSdlDisplayOutput(SDL_Window* Window = nullptr, std::string Title = "Vormaxa");
  ~TSdlDisplayOutput() override;
  TSdlDisplayOutput(const TSdlDisplayOutput&) = delete;
  TSdlDisplayOutput& operator=(const TSdlDisplayOutput&) = delete;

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

  SDL_Window* Window() const { return Win; }
  SDL_Renderer* Renderer() const { return Ren; }
  // Called from SDL's event watch when the renderer lost its targets or its device.
  void MarkLost() { Lost = true; }

private:
  bool Open(int32_t Width, int32_t Height, bool FullScreen);
  bool EnsureWindow(int32_t Width, int32_t Height);
  bool CoverDesktop();
  bool IsFullScreen() const;
  int32_t WindowScale() const;
  void LeaveFullScreen();
  bool DriverVSyncUsable() const;
  void SetDriverVSync(bool On);
  void SleepToNextBlank();
  void PresentFrame(bool Wait);
  bool EnsureTexture(const TPicture& Picture);
  void DropTexture();
  bool Upload(const TPicture& Picture);
  bool Fail(const std::string& What);

  SDL_Window* Win = nullptr;
  SDL_Renderer* Ren = nullptr;
  SDL_Texture* Tex = nullptr;
  bool OwnsWindow = false;
  bool OwnsVideo = false;
  std::string Title;
  std::string Error;
  int32_t TexWidth = 0, TexHeight = 0;
  int32_t PictureW = 0, PictureH = 0;  // the size the output was opened for
  std::vector<uint32_t> Staging;  // a narrower picture widened to 0x00RRGGBB
  int32_t VSync = -1;  // the renderer's current vsync setting; -1 not yet set
  bool DriverVSyncFailed = false;  // refused, or once kept a presentation far past a blank
  uint64_t BlankPhaseMs = 0;
  bool PendingVSync = false;
  bool MadeBorderless = false;
  int32_t WindowedX = 0, WindowedY = 0, WindowedW = 0, WindowedH = 0;
  int32_t CursorCount = 0;
  std::atomic<bool> Lost{false};
};

} // namespace vx
