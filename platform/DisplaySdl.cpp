#include "platform/DisplaySdl.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace vx {
namespace {

int LostWatch(void* Data, SDL_Event* Event) {
  if (Event->type == SDL_RENDER_TARGETS_RESET || Event->type == SDL_RENDER_DEVICE_RESET)
    static_cast<TSdlDisplayOutput*>(Data)->MarkLost();
  return 0;
}

TDisplayResult Answer(int SdlResult) {
  return SdlResult == 0 ? TDisplayResult::Done : TDisplayResult::Other;
}

// A vertical blank comes at least every 50 ms on any display we run on; a presentation held
// far longer than that is not waiting for one.
constexpr uint64_t MaxDriverBlankWaitMs = 250;

} // namespace

uint32_t MsToNextBlank(uint64_t NowMs, uint64_t PhaseMs, int32_t RefreshHz) {
  const double Hz = (RefreshHz >= 20 && RefreshHz <= 1000) ? RefreshHz : 60;
  const double Period = 1000.0 / Hz;
  const double Since = NowMs >= PhaseMs ? static_cast<double>(NowMs - PhaseMs) : 0.0;
  const double Into = std::fmod(Since, Period);
  if (Into == 0.0) return 0;
  return static_cast<uint32_t>(std::ceil(Period - Into));
}

TLetterbox LetterboxOf(int32_t AreaW, int32_t AreaH, int32_t PictureW, int32_t PictureH) {
  TLetterbox Box;
  if (AreaW <= 0 || AreaH <= 0 || PictureW <= 0 || PictureH <= 0) return Box;
  // Whichever side is tighter sets the scale; exact in integers.
  if (int64_t{AreaW} * PictureH <= int64_t{AreaH} * PictureW) {
    Box.W = AreaW;
    Box.H = static_cast<int32_t>((int64_t{AreaW} * PictureH + PictureW / 2) / PictureW);
  } else {
    Box.H = AreaH;
    Box.W = static_cast<int32_t>((int64_t{AreaH} * PictureW + PictureH / 2) / PictureH);
  }
  Box.X = (AreaW - Box.W) / 2;
  Box.Y = (AreaH - Box.H) / 2;
  return Box;
}

namespace {
// Floor of N / D for D > 0, also for negative N.
int32_t FloorDiv(int64_t N, int64_t D) {
  return static_cast<int32_t>(N >= 0 ? N / D : -((-N + D - 1) / D));
}
}  // namespace

void AreaToPicture(const TLetterbox& Box, int32_t PictureW, int32_t PictureH, int32_t AreaX,
                   int32_t AreaY, int32_t& X, int32_t& Y) {
  if (Box.W <= 0 || Box.H <= 0) {
    X = AreaX;
    Y = AreaY;
    return;
  }
  X = FloorDiv(int64_t{AreaX - Box.X} * PictureW, Box.W);
  Y = FloorDiv(int64_t{AreaY - Box.Y} * PictureH, Box.H);
}

int32_t WindowScaleFor(int32_t UsableW, int32_t UsableH, float Dpi, int32_t PictureW,
                       int32_t PictureH) {
  if (PictureW <= 0 || PictureH <= 0) return 1;
  constexpr float OrdinaryDpi = 96.0f;
  constexpr int32_t OrdinaryHeight = 1080;  // a desktop this high shows the picture at 1:1
  int32_t Wanted = 1;
  if (Dpi > 0.0f) Wanted = std::max(Wanted, static_cast<int32_t>(std::lround(Dpi / OrdinaryDpi)));
  Wanted = std::max(Wanted, static_cast<int32_t>(std::lround(double(UsableH) / OrdinaryHeight)));
  const int32_t Fits = std::min(UsableW / PictureW, UsableH / PictureH);
  return std::max(1, std::min(Wanted, Fits));
}

TSdlDisplayOutput::TSdlDisplayOutput(SDL_Window* Window, std::string WindowTitle)
    : Win(Window), Title(std::move(WindowTitle)) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) OwnsVideo = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  SDL_AddEventWatch(LostWatch, this);
}

TSdlDisplayOutput::~TSdlDisplayOutput() {
  SDL_DelEventWatch(LostWatch, this);
  DropTexture();
  if (Ren) SDL_DestroyRenderer(Ren);
  if (Win && OwnsWindow) SDL_DestroyWindow(Win);
  if (OwnsVideo) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool TSdlDisplayOutput::Fail(const std::string& What) {
  Error = What + ": " + SDL_GetError();
  return false;
}

std::vector<TDisplayMode> TSdlDisplayOutput::Modes() {
  // The picture is scaled to the desktop, so every size up to the desktop's shows at every
  // depth we convert from.
  SDL_DisplayMode Desktop{};
  if (SDL_GetDesktopDisplayMode(0, &Desktop) != 0) return {};
  std::vector<TDisplayMode> List;
  const int32_t Sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {Desktop.w, Desktop.h}};
  for (const auto& Size : Sizes)
    for (int32_t Depth : {15, 16, 24, 32})
      List.push_back({Size[0], Size[1], Depth, Desktop.refresh_rate});
  return List;
}

// The window's texture is 32 bits whatever the desktop has: the renderer converts it, so the
// game's 0xRRGGBB colours show right on a 15- or 16-bit desktop too.
int32_t TSdlDisplayOutput::DesktopDepth() {
  SDL_DisplayMode Desktop{};
  if (SDL_GetDesktopDisplayMode(0, &Desktop) != 0) return 0;
  return 32;
}

bool TSdlDisplayOutput::EnsureWindow(int32_t Width, int32_t Height) {
  if (Win) return true;
  // Hidden until it has its final size and border, so full screen never flashes a small window.
  Win = SDL_CreateWindow(Title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, Width,
                         Height, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
  if (!Win) return Fail("SDL_CreateWindow");
  OwnsWindow = true;
  SDL_SetWindowMinimumSize(Win, std::max(1, Width / 4), std::max(1, Height / 4));
  return true;
}

// Full screen is only a request to the window manager. Where none runs (a bare X server, a
// kiosk session) nobody grants it: the window would keep its size while the renderer scales
// the picture for the whole desktop, and only its top-left corner would show. A borderless
// window laid over the desktop is full screen with or without a manager; the request then
// does the rest.
bool TSdlDisplayOutput::CoverDesktop() {
  if (SDL_GetWindowFlags(Win) & SDL_WINDOW_FULLSCREEN) return true;
  SDL_Rect Desktop{};
  if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(Win)), &Desktop) != 0)
    return Fail("SDL_GetDisplayBounds");
  SDL_GetWindowPosition(Win, &WindowedX, &WindowedY);
  SDL_GetWindowSize(Win, &WindowedW, &WindowedH);
  SDL_SetWindowBordered(Win, SDL_FALSE);
  MadeBorderless = true;
  SDL_SetWindowPosition(Win, Desktop.x, Desktop.y);
  SDL_SetWindowSize(Win, Desktop.w, Desktop.h);
  if (SDL_SetWindowFullscreen(Win, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
    return Fail("SDL_SetWindowFullscreen");
  return true;
}

void TSdlDisplayOutput::LeaveFullScreen() {
  if (!Win) return;
  if (SDL_GetWindowFlags(Win) & SDL_WINDOW_FULLSCREEN) SDL_SetWindowFullscreen(Win, 0);
  if (!MadeBorderless) return;
  MadeBorderless = false;
  SDL_SetWindowBordered(Win, SDL_TRUE);
  SDL_SetWindowSize(Win, WindowedW, WindowedH);
  SDL_SetWindowPosition(Win, WindowedX, WindowedY);
}

bool TSdlDisplayOutput::IsFullScreen() const {
  return MadeBorderless || (Win && (SDL_GetWindowFlags(Win) & SDL_WINDOW_FULLSCREEN));
}

// A window on a dense desktop opens at a whole multiple of the picture, so it is not a small
// square there.
int32_t TSdlDisplayOutput::WindowScale() const {
  const int Display = std::max(0, SDL_GetWindowDisplayIndex(Win));
  SDL_Rect Usable{};
  if (SDL_GetDisplayUsableBounds(Display, &Usable) != 0) return 1;
  float Dpi = 0.0f;
  if (SDL_GetDisplayDPI(Display, nullptr, &Dpi, nullptr) != 0) Dpi = 0.0f;
  return WindowScaleFor(Usable.w, Usable.h, Dpi, PictureW, PictureH);
}

bool TSdlDisplayOutput::Open(int32_t Width, int32_t Height, bool FullScreen) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return Fail("SDL_InitSubSystem");
  if (!EnsureWindow(Width, Height)) return false;
  // The renderer comes before the window's full-screen geometry: an OpenGL renderer remakes
  // the window it is given, and the remade one would be back at its old place.
  if (!Ren) {
    Ren = SDL_CreateRenderer(Win, -1, 0);
    if (!Ren) return Fail("SDL_CreateRenderer");
  }
  PictureW = Width;
  PictureH = Height;
  if (FullScreen) {
    if (!CoverDesktop()) return false;
  } else {
    LeaveFullScreen();
    const int32_t Scale = WindowScale();
    SDL_SetWindowSize(Win, Width * Scale, Height * Scale);
    if (Scale > 1) SDL_SetWindowPosition(Win, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  }
  SDL_ShowWindow(Win);
  Lost = false;
  return true;
}

bool TSdlDisplayOutput::ToggleFullScreen() {
  if (!Win || !Ren) {
    Error = "the display is not open";
    return false;
  }
  if (IsFullScreen()) {
    LeaveFullScreen();
    return true;
  }
  return CoverDesktop();
}

bool TSdlDisplayOutput::OpenWindow(int32_t Width, int32_t Height) {
  return Open(Width, Height, false);
}

bool TSdlDisplayOutput::OpenFullScreen(int32_t Width, int32_t Height, int32_t) {
  return Open(Width, Height, true);
}

void TSdlDisplayOutput::Close() { RestoreDesktop(); }

void TSdlDisplayOutput::RestoreDesktop() { LeaveFullScreen(); }

std::string TSdlDisplayOutput::LastError() { return Error; }

bool TSdlDisplayOutput::Accelerated() {
  SDL_RendererInfo Info{};
  return Ren && SDL_GetRendererInfo(Ren, &Info) == 0 && (Info.flags & SDL_RENDERER_ACCELERATED);
}

TDisplayResult TSdlDisplayOutput::Fill(TDisplaySurface Target, uint32_t Color, int32_t Depth) {
  if (Lost) return TDisplayResult::SurfaceLost;
  if (!Ren) return TDisplayResult::Other;
  // The second surface is the texture, which every presentation overwrites whole.
  if (Target != TDisplaySurface::Primary) return TDisplayResult::Done;
  uint32_t Rgb;
  const uint8_t Bytes[4] = {static_cast<uint8_t>(Color), static_cast<uint8_t>(Color >> 8),
                            static_cast<uint8_t>(Color >> 16), 0};
  ConvertRowToXrgb(Bytes, Depth, 1, &Rgb);
  SDL_SetRenderDrawColor(Ren, (Rgb >> 16) & 255, (Rgb >> 8) & 255, Rgb & 255, 255);
  if (SDL_RenderClear(Ren) != 0) return TDisplayResult::Other;
  PresentFrame(false);
  return TDisplayResult::Done;
}

TDisplayResult TSdlDisplayOutput::BlitRequest() {
  return Lost ? TDisplayResult::SurfaceLost : TDisplayResult::Done;
}

bool TSdlDisplayOutput::EnsureTexture(const TPicture& Picture) {
  if (Tex && TexWidth == Picture.Width && TexHeight == Picture.Height) return true;
  DropTexture();
  Tex = SDL_CreateTexture(Ren, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, Picture.Width,
                          Picture.Height);
  if (!Tex) return Fail("SDL_CreateTexture");
  TexWidth = Picture.Width;
  TexHeight = Picture.Height;
  return true;
}

void TSdlDisplayOutput::DropTexture() {
  if (Tex) SDL_DestroyTexture(Tex);
  Tex = nullptr;
  TexWidth = TexHeight = 0;
}

// The texture is always 0x00RRGGBB; narrower pictures are widened here exactly as the kit's
// PixelToRGB widens them, so the screen and a screenshot show the same colours.
bool TSdlDisplayOutput::Upload(const TPicture& Picture) {
  if (Picture.Depth == 32) return SDL_UpdateTexture(Tex, nullptr, Picture.Bits, Picture.Pitch) == 0;
  Staging.resize(static_cast<size_t>(Picture.Width) * static_cast<size_t>(Picture.Height));
  for (int32_t y = 0; y < Picture.Height; ++y)
    ConvertRowToXrgb(Picture.Bits + static_cast<ptrdiff_t>(y) * Picture.Pitch, Picture.Depth,
                     Picture.Width, Staging.data() + static_cast<size_t>(y) * Picture.Width);
  return SDL_UpdateTexture(Tex, nullptr, Staging.data(), Picture.Width * 4) == 0;
}

TDisplayResult TSdlDisplayOutput::Present(const TPicture& Picture, bool WaitVSync) {
  if (Lost) return TDisplayResult::SurfaceLost;
  if (!Ren || !Picture.Bits || Picture.Width <= 0 || Picture.Height <= 0)
    return TDisplayResult::Other;
  if (!EnsureTexture(Picture)) return TDisplayResult::Other;
  if (!Upload(Picture)) return TDisplayResult::Other;
  const bool Wait = WaitVSync || PendingVSync;
  PendingVSync = false;
  SDL_SetRenderDrawColor(Ren, 0, 0, 0, 255);
  SDL_RenderClear(Ren);  // the letterbox bars
  int32_t OutW = 0, OutH = 0;
  SDL_GetRendererOutputSize(Ren, &OutW, &OutH);
  const TLetterbox Box = LetterboxOf(OutW, OutH, Picture.Width, Picture.Height);
  const SDL_Rect Dest{Box.X, Box.Y, Box.W, Box.H};
  TDisplayResult R = Answer(SDL_RenderCopy(Ren, Tex, nullptr, &Dest));
  if (R != TDisplayResult::Done) return R;
  PresentFrame(Wait);
  return Lost ? TDisplayResult::SurfaceLost : TDisplayResult::Done;
}

// A driver's vertical-blank wait can block for good: a hidden or minimised window gets no
// more frames on some compositors, and a server without a real display may never signal one.
// So the driver waits only for a visible window and only while it keeps its word; otherwise
// the output sleeps to the next blank by the display's refresh rate, never more than a period.
bool TSdlDisplayOutput::DriverVSyncUsable() const {
  const Uint32 Flags = SDL_GetWindowFlags(Win);
  return !DriverVSyncFailed && (Flags & SDL_WINDOW_SHOWN) &&
         !(Flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED));
}

void TSdlDisplayOutput::SetDriverVSync(bool On) {
  const int32_t Wanted = On ? 1 : 0;
  if (Wanted == VSync) return;
  if (SDL_RenderSetVSync(Ren, Wanted) == 0) {
    VSync = Wanted;
  } else if (On) {
    DriverVSyncFailed = true;
  }
}

void TSdlDisplayOutput::SleepToNextBlank() {
  SDL_DisplayMode Mode{};
  int32_t Hz = 0;
  if (SDL_GetCurrentDisplayMode(std::max(0, SDL_GetWindowDisplayIndex(Win)), &Mode) == 0)
    Hz = Mode.refresh_rate;
  const uint64_t Now = SDL_GetTicks64();
  if (BlankPhaseMs == 0) BlankPhaseMs = Now;
  SDL_Delay(MsToNextBlank(Now, BlankPhaseMs, Hz));
}

void TSdlDisplayOutput::PresentFrame(bool Wait) {
  const bool Driver = Wait && DriverVSyncUsable();
  SetDriverVSync(Driver);
  if (Wait && VSync != 1) SleepToNextBlank();
  const uint64_t Start = SDL_GetTicks64();
  SDL_RenderPresent(Ren);
  if (VSync == 1 && SDL_GetTicks64() - Start > MaxDriverBlankWaitMs) DriverVSyncFailed = true;
}

void TSdlDisplayOutput::WaitVerticalBlank() { PendingVSync = true; }

void TSdlDisplayOutput::Restore(TDisplaySurface Target) {
  // After a reset the renderer's textures are gone; the next presentation makes a new one.
  if (Target != TDisplaySurface::Buffer) DropTexture();
  Lost = false;
}

void TSdlDisplayOutput::WindowToPicture(int32_t WindowX, int32_t WindowY, int32_t& X,
                                        int32_t& Y) {
  // Window coordinates: on a desktop that scales windows, the renderer's pixels may be finer.
  int32_t W = 0, H = 0;
  if (Win) SDL_GetWindowSize(Win, &W, &H);
  AreaToPicture(LetterboxOf(W, H, PictureW, PictureH), PictureW, PictureH, WindowX, WindowY, X, Y);
}

void TSdlDisplayOutput::CursorPosition(int32_t& X, int32_t& Y) {
  int GX = 0, GY = 0, WX = 0, WY = 0;
  SDL_GetGlobalMouseState(&GX, &GY);
  if (Win) SDL_GetWindowPosition(Win, &WX, &WY);
  WindowToPicture(GX - WX, GY - WY, X, Y);
}

int32_t TSdlDisplayOutput::ShowCursor(bool Visible) {
  CursorCount += Visible ? 1 : -1;
  SDL_ShowCursor(CursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
  return CursorCount;
}

void TSdlDisplayOutput::SetCaption(const std::string& Caption) {
  if (Win) SDL_SetWindowTitle(Win, Caption.c_str());
}

} // namespace vx
