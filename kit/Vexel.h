#pragma once
// The display devices and what the whole kit shares: the fatal error path, the colour depth of
// the display, the pixel conversions and the table of display modes.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Display.h"

namespace vx {

// What KitError raises in a window (in full screen it ends the run instead).
class KitException : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct TModeTable {
  int32_t Count = 0;
  std::vector<TDisplayMode> Modes;
};

// The kit's process-wide values: one display per run, as in the game.
extern uint8_t DisplayDepth;     // 15, 16, 24 or 32 once a display exists; 0 before
extern bool FullScreenActive;    // a full-screen display was the last one made
extern TModeTable ModeTable;     // what the output offered at kit start-up

// How the kit ends the run and timestamps its log; tests replace them.
struct TKitHooks {
  std::function<void(int)> Exit;                 // never returns; fflush + _Exit by default
  std::function<void()> RestoreDesktop;          // leaves full screen; set by the display device
  std::function<std::string()> TimeStamp;        // "[yyyy.mm.dd hh:nn:ss]", local time by default
  std::string ErrorLogPath = "VX_ERR.txt";
};
TKitHooks& KitHooks();

// Kit start-up: fills ModeTable from what the output can present.
void KitStartup(IDisplayOutput& Output);
// Kit shutdown / a fresh kit for tests: empties ModeTable, clears the globals, default hooks.
void KitReset();

// Logs Message to "VX_ERR.txt" (only when that file exists), then ends a full-screen run with
// exit code 1 or throws KitException in a window.
[[noreturn]] void KitError(const std::string& Message);
bool ModeSupported(int32_t Width, int32_t Height, int32_t BitsPerPixel);

// Conversions by the global DisplayDepth.
uint32_t RGBToPixel(uint8_t R, uint8_t G, uint8_t B);
void PixelToRGB(uint32_t Pixel, uint8_t& R, uint8_t& G, uint8_t& B);
// The same rules for an explicit depth.
uint32_t RGBToPixelAt(int32_t Depth, uint8_t R, uint8_t G, uint8_t B);
void PixelToRGBAt(int32_t Depth, uint32_t Pixel, uint8_t& R, uint8_t& G, uint8_t& B);

class TVexel {
public:
  // A window whose client area is Width x Height, drawn at the desktop's depth.
  TVexel(std::shared_ptr<IDisplayOutput> Output, int32_t Width, int32_t Height);
  virtual ~TVexel();
  TVexel(const TVexel&) = delete;
  TVexel& operator=(const TVexel&) = delete;

  uint32_t RGBToPixel(uint8_t R, uint8_t G, uint8_t B) const;
  void PixelToRGB(uint32_t Pixel, uint8_t& R, uint8_t& G, uint8_t& B) const;
  void InitDirectDraw(bool FullScreen);
  void ReleaseDirectDraw();
  void RestoreSurfaces();
  void ClearPrimary(uint32_t Color);
  void ClearSecondary(uint32_t Color);
  [[noreturn]] void RaiseError(const std::string& MethodName, const std::string& Text);

  // The window (and everything drawn through it); a counted reference the buffers share.
  std::shared_ptr<IDisplayOutput> Output;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t CenterX = 0;
  int32_t CenterY = 0;
  int32_t MaxX = 0;
  int32_t MaxY = 0;
  uint8_t BitsPerPixel = 0;
  bool HardwareAccelerated = false;
  bool FullScreen = false;
  bool HasMenu = false;  // our windows never carry a menu bar

protected:
  TVexel() = default;
  void StoreSize(int32_t Width, int32_t Height);
  void Fill(TDisplaySurface Target, uint32_t Color);
  void Dispose();
  [[noreturn]] void Fail(const char* Prefix, const std::string& MethodName,
                         const std::string& Text);
  bool Opened = false;
  bool FullKind = false;  // made as a TFullVexel
  bool Disposed = false;  // released by a fatal error; the destructor has nothing left to do
};

class TFullVexel : public TVexel {
public:
  // Full screen at Width x Height x BitsPerPixel (the picture is scaled to the desktop).
  TFullVexel(std::shared_ptr<IDisplayOutput> Output, int32_t Width, int32_t Height,
             int32_t BitsPerPixel);
  ~TFullVexel() override;
  [[noreturn]] void RaiseError(const std::string& MethodName, const std::string& Text);
};

} // namespace vx
