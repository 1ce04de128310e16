#pragma once
// The display output over SDL: one window (client area of the picture's size, or the whole
// desktop with the picture scaled and letterboxed, the desktop's mode untouched), presentation
// through a streaming texture in the frame buffer's own pixel format.
#include <atomic>
#include <string>
#include <vector>

#include "platform/Display.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace vx {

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
  std::vector<uint32_t> Staging;  // a narrower picture widened to 0x00RRGGBB
  int32_t VSync = -1;  // the renderer's current vsync setting; -1 not yet set
  bool PendingVSync = false;
  int32_t CursorCount = 0;
  std::atomic<bool> Lost{false};
};

} // namespace vx
