/*
 * Holds the kit's process-wide state (display depth, full-screen flag, mode table, hooks) and the
 * two display devices. KitError is the one fatal path: it leaves full screen through the
 * RestoreDesktop hook, appends to the log when it exists, then ends a full-screen run or throws
 * KitException. TVexel opens a window on an IDisplayOutput and copies its depth into DisplayDepth,
 * which the pixel conversions read; TFullVexel first checks the requested mode against ModeTable,
 * filled by KitStartup, then opens full screen. A device error disposes the device before
 * KitError, so its destructor does nothing again.
 */
#include "kit/Vexel.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace vx {

uint8_t DisplayDepth = 0;
bool FullScreenActive = false;
TModeTable ModeTable;

namespace {

const char* const DepthNotSupported = "Desktop color depth not supported (only 15,16,24,32bit)";

[[noreturn]] void EndRun(int Code) {
  // _Exit skips exit handlers and stream flushing, so all C streams are flushed first.
  std::fflush(nullptr);
  std::_Exit(Code);
}

std::string LocalTimeStamp() {
  std::time_t Now = std::time(nullptr);
  std::tm Local{};
  localtime_r(&Now, &Local);
  char Text[32];
  // The stamp is 21 characters, well inside the buffer.
  std::strftime(Text, sizeof Text, "[%Y.%m.%d %H:%M:%S]", &Local);
  return Text;
}

TKitHooks DefaultHooks() {
  TKitHooks Hooks;
  Hooks.Exit = EndRun;
  Hooks.TimeStamp = LocalTimeStamp;
  return Hooks;
}

// Appends to the kit's log only where somebody created it beforehand; errors are ignored.
void AppendErrorLog(const std::string& Message) {
  TKitHooks& Hooks = KitHooks();
  // "r+b" fails when the file is absent, so the log is never created here.
  std::FILE* Log = std::fopen(Hooks.ErrorLogPath.c_str(), "r+b");
  if (!Log) return;
  if (std::fseek(Log, 0, SEEK_END) == 0) {
    std::string Line = Hooks.TimeStamp() + " " + Message + "\r\n";
    std::fwrite(Line.data(), 1, Line.size(), Log);
  }
  std::fclose(Log);
}

// Per-channel lookup tables: the pack tables place a byte's top bits in a 15- or 16-bit pixel, the
// expand tables stretch 5 or 6 bits back to 0..255.
struct TPackTables {
  uint16_t R15[256], G15[256], B15[256];
  uint16_t R16[256], G16[256];
  uint8_t E5[32], E6[64];
  TPackTables() {
    for (int i = 0; i < 256; ++i) {
      R15[i] = static_cast<uint16_t>((i >> 3) << 10);
      G15[i] = static_cast<uint16_t>((i >> 3) << 5);
      B15[i] = static_cast<uint16_t>(i >> 3);
      R16[i] = static_cast<uint16_t>((i >> 3) << 11);
      G16[i] = static_cast<uint16_t>((i >> 2) << 5);
    }
    // E.g. 31 expands to 255 and 16 to 131.
    for (int i = 0; i < 32; ++i) E5[i] = static_cast<uint8_t>(i * 255 / 31);
    for (int i = 0; i < 64; ++i) E6[i] = static_cast<uint8_t>(i * 255 / 63);
  }
};
const TPackTables Pack;

bool KnownDepth(int32_t Depth) { return Depth == 15 || Depth == 16 || Depth == 24 || Depth == 32; }

} // namespace

TKitHooks& KitHooks() {
  // Built on first use; KitReset assigns the defaults again.
  static TKitHooks Hooks = DefaultHooks();
  return Hooks;
}

void KitStartup(IDisplayOutput& Output) {
  ModeTable.Modes = Output.Modes();
  ModeTable.Count = static_cast<int32_t>(ModeTable.Modes.size());
}

void KitReset() {
  ModeTable = TModeTable{};
  DisplayDepth = 0;
  FullScreenActive = false;
  KitHooks() = DefaultHooks();
}

void KitError(const std::string& Message) {
  // The desktop is restored before logging and exiting, so a full-screen failure does not leave
  // the mode changed.
  if (KitHooks().RestoreDesktop) KitHooks().RestoreDesktop();
  AppendErrorLog(Message);
  // The original ended a full-screen run with exit code 0; a failure must not read as success.
  if (FullScreenActive) KitHooks().Exit(1);
  // Also reached if an Exit hook returns.
  throw KitException(Message);
}

bool ModeSupported(int32_t Width, int32_t Height, int32_t BitsPerPixel) {
  // Modes of 8 bits or fewer are refused without looking at the table.
  if (BitsPerPixel <= 8) return false;
  for (const TDisplayMode& Mode : ModeTable.Modes)
    if (Mode.Width == Width && Mode.Height == Height && Mode.BitsPerPixel == BitsPerPixel)
      return true;
  return false;
}

uint32_t RGBToPixelAt(int32_t Depth, uint8_t R, uint8_t G, uint8_t B) {
  switch (Depth) {
  case 15: return Pack.R15[R] | Pack.G15[G] | Pack.B15[B];
  // Red in the top 5 bits, green in 6, blue in the low 5 through the 15-bit blue table; white
  // gives 0xFFFF.
  case 16: return Pack.R16[R] | Pack.G16[G] | Pack.B15[B];
  case 24:
  // Both depths use 0x00RRGGBB.
  case 32: return (uint32_t{R} << 16) | (uint32_t{G} << 8) | B;
  // Unknown depths, including 0 before any display exists, give pixel 0.
  default: return 0;
  }
}

void PixelToRGBAt(int32_t Depth, uint32_t Pixel, uint8_t& R, uint8_t& G, uint8_t& B) {
  switch (Depth) {
  case 15:
    R = Pack.E5[(Pixel >> 10) & 31];
    G = Pack.E5[(Pixel >> 5) & 31];
    B = Pack.E5[Pixel & 31];
    break;
  case 16:
    // Masked to 16 bits so higher bits cannot push the index past 31.
    R = Pack.E5[(Pixel & 0xFFFF) >> 11];
    G = Pack.E6[(Pixel >> 5) & 63];
    B = Pack.E5[Pixel & 31];
    break;
  case 24:
  case 32:
    R = static_cast<uint8_t>(Pixel >> 16);
    G = static_cast<uint8_t>(Pixel >> 8);
    B = static_cast<uint8_t>(Pixel);
    break;
  // Unknown depths leave R, G and B unchanged.
  default: break;
  }
}

uint32_t RGBToPixel(uint8_t R, uint8_t G, uint8_t B) { return RGBToPixelAt(DisplayDepth, R, G, B); }

void PixelToRGB(uint32_t Pixel, uint8_t& R, uint8_t& G, uint8_t& B) {
  PixelToRGBAt(DisplayDepth, Pixel, R, G, B);
}

// ---- TVexel

TVexel::TVexel(std::shared_ptr<IDisplayOutput> DisplayOutput, int32_t Width, int32_t Height) {
  // On a new device nothing is open yet, so this only empties ModeTable.
  ReleaseDirectDraw();
  Output = std::move(DisplayOutput);
  StoreSize(Width, Height);
  FullScreen = false;
  InitDirectDraw(false);
  // Checked after the window opened; RaiseError disposes it again.
  if (!KnownDepth(DisplayDepth)) RaiseError("Create", DepthNotSupported);
  BitsPerPixel = DisplayDepth;
  ClearPrimary(0);
  ClearSecondary(0);
  FullScreenActive = false;
}

TVexel::~TVexel() { Dispose(); }

// What the destructor of the device's own class does, once: a full-screen device first leaves
// full screen and shows the cursor, then releases again as a window would.
void TVexel::Dispose() {
  // RaiseError disposes before throwing, so a later destructor returns here.
  if (Disposed) return;
  Disposed = true;
  // The second ReleaseDirectDraw below finds nothing open and only empties ModeTable.
  if (FullKind) {
    ReleaseDirectDraw();
    if (Output) {
      Output->RestoreDesktop();
      Output->ShowCursor(true);
    }
    FullScreen = false;
  }
  ReleaseDirectDraw();
  if (Output) Output->ShowCursor(true);
}

void TVexel::StoreSize(int32_t NewWidth, int32_t NewHeight) {
  Width = NewWidth;
  Height = NewHeight;
  MaxX = Width - 1;
  MaxY = Height - 1;
  // Halved through an unsigned shift; e.g. width 641 gives 320.
  CenterX = static_cast<int32_t>(static_cast<uint32_t>(Width) >> 1);
  CenterY = static_cast<int32_t>(static_cast<uint32_t>(Height) >> 1);
}

uint32_t TVexel::RGBToPixel(uint8_t R, uint8_t G, uint8_t B) const {
  return vx::RGBToPixel(R, G, B);
}

void TVexel::PixelToRGB(uint32_t Pixel, uint8_t& R, uint8_t& G, uint8_t& B) const {
  vx::PixelToRGB(Pixel, R, G, B);
}

void TVexel::InitDirectDraw(bool FullScreenMode) {
  // Qualified so messages from here carry the TVexel prefix even on a TFullVexel.
  if (!Output) TVexel::RaiseError("DirectDrawCreate", "No display output");
  bool Ok = FullScreenMode ? Output->OpenFullScreen(Width, Height, BitsPerPixel)
                           : Output->OpenWindow(Width, Height);
  if (!Ok) TVexel::RaiseError("DirectDrawCreate", Output->LastError());
  Opened = true;
  // A weak reference, so the hook does not keep the output alive and does nothing once it is gone.
  std::weak_ptr<IDisplayOutput> Weak = Output;
  KitHooks().RestoreDesktop = [Weak] {
    if (auto Held = Weak.lock()) Held->RestoreDesktop();
  };
  // A full-screen picture has the depth asked for; a window draws at the desktop's.
  if (!FullScreenMode) BitsPerPixel = static_cast<uint8_t>(Output->DesktopDepth());
  // The global follows the device opened last.
  DisplayDepth = BitsPerPixel;
  HardwareAccelerated = Output->Accelerated();
}

void TVexel::ReleaseDirectDraw() {
  ModeTable = TModeTable{};
  // ModeTable is emptied even when nothing is open.
  if (!Opened || !Output) return;
  Output->RestoreDesktop();
  Output->Close();
  Opened = false;
}

void TVexel::RestoreSurfaces() {
  if (!Output) return;
  Output->Restore(TDisplaySurface::Primary);
  // The secondary surface is restored only in a window.
  if (!FullScreen) Output->Restore(TDisplaySurface::Secondary);
}

void TVexel::Fill(TDisplaySurface Target, uint32_t Color) {
  if (!Output) return;
  for (;;) {
    switch (Output->Fill(Target, Color, BitsPerPixel)) {
    // Retried until the output has finished drawing; a lost surface is restored and the fill
    // dropped.
    case TDisplayResult::StillDrawing: continue;
    case TDisplayResult::SurfaceLost: RestoreSurfaces(); return;
    default: return;
    }
  }
}

void TVexel::ClearPrimary(uint32_t Color) { Fill(TDisplaySurface::Primary, Color); }
void TVexel::ClearSecondary(uint32_t Color) { Fill(TDisplaySurface::Secondary, Color); }

void TVexel::Fail(const char* Prefix, const std::string& MethodName, const std::string& Text) {
  KitError(Prefix + MethodName + " -> " + Text);
}

void TVexel::RaiseError(const std::string& MethodName, const std::string& Text) {
  // Disposed first, so the output is closed before KitError ends or throws.
  Dispose();
  Fail("[TVexel]", MethodName, Text);
}

// ---- TFullVexel

TFullVexel::TFullVexel(std::shared_ptr<IDisplayOutput> DisplayOutput, int32_t Width,
                       int32_t Height, int32_t RequestedBits) {
  FullKind = true;
  Output = std::move(DisplayOutput);
  // Checked before anything about the screen changes.
  if (!ModeSupported(Width, Height, RequestedBits))
    RaiseError("Create", "Selected display mode not supported...");
  ReleaseDirectDraw();
  StoreSize(Width, Height);
  // A listed mode of an unknown depth, such as 12 bits, is still refused.
  if (!KnownDepth(RequestedBits)) RaiseError("Create", DepthNotSupported);
  BitsPerPixel = static_cast<uint8_t>(RequestedBits);
  FullScreen = true;
  InitDirectDraw(true);
  // The cursor stays hidden until Dispose shows it again.
  Output->ShowCursor(false);
  ClearPrimary(0);
  ClearSecondary(0);
  FullScreenActive = true;
}

TFullVexel::~TFullVexel() = default;

void TFullVexel::RaiseError(const std::string& MethodName, const std::string& Text) {
  Dispose();
  Fail("[TFullVexel]", MethodName, Text);
}

} // namespace vx
