#pragma once
// Watching a recorded game in the game window: the same loop and tick as when it was played, at its
// real pace, with its music and sounds; a square marks where the player's mouse was. Space pauses,
// the right arrow runs four times as fast while held, Esc (or closing the window) leaves. At the
// end the final score is shown for a few seconds.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/App.h"
#include "platform/Display.h"

namespace vx {

class TAudioOutput;
class TGameApp;
class TReplayRecorder;

// The game's picture with a square where the player's mouse was, drawn on a copy on its way to
// the screen, so nothing of the game's own frame changes.
class TCursorMarkOutput final : public IDisplayOutput {
public:
  explicit TCursorMarkOutput(std::shared_ptr<IDisplayOutput> Inner) : Inner(std::move(Inner)) {}
  std::vector<TDisplayMode> Modes() override { return Inner->Modes(); }
  int32_t DesktopDepth() override { return Inner->DesktopDepth(); }
  bool OpenWindow(int32_t W, int32_t H) override { return Inner->OpenWindow(W, H); }
  bool OpenFullScreen(int32_t W, int32_t H, int32_t B) override { return Inner->OpenFullScreen(W, H, B); }
  bool ToggleFullScreen() override { return Inner->ToggleFullScreen(); }
  void Close() override { Inner->Close(); }
  void RestoreDesktop() override { Inner->RestoreDesktop(); }
  std::string LastError() override { return Inner->LastError(); }
  bool Accelerated() override { return Inner->Accelerated(); }
  TDisplayResult Fill(TDisplaySurface T, uint32_t C, int32_t D) override { return Inner->Fill(T, C, D); }
  TDisplayResult BlitRequest() override { return Inner->BlitRequest(); }
  void WaitVerticalBlank() override { Inner->WaitVerticalBlank(); }
  void Restore(TDisplaySurface T) override { Inner->Restore(T); }
  void WindowToPicture(int32_t WX, int32_t WY, int32_t& X, int32_t& Y) override { Inner->WindowToPicture(WX, WY, X, Y); }
  void CursorPosition(int32_t& X, int32_t& Y) override { Inner->CursorPosition(X, Y); }
  int32_t ShowCursor(bool Visible) override { return Inner->ShowCursor(Visible); }
  void SetCaption(const std::string& Caption) override { Inner->SetCaption(Where ? "Replay - " + Caption : Caption); }

  // Where the square goes; empty: no square, the picture passes as it is.
  std::function<void(int32_t&, int32_t&)> Where;

  TDisplayResult Present(const TPicture& Picture, bool WaitVSync) override {
    if (!Where || Picture.Depth != 32 || Picture.Bits == nullptr) return Inner->Present(Picture, WaitVSync);
    Copy.assign(Picture.Bits, Picture.Bits + static_cast<size_t>(Picture.Pitch) * Picture.Height);
    int32_t X = 0, Y = 0;
    Where(X, Y);
    constexpr int32_t CursorHalf = 6;
    for (int32_t Ring = CursorHalf; Ring >= CursorHalf - 2; --Ring) {
      const uint32_t Color = Ring == CursorHalf - 1 ? 0xFFFF40u : 0;
      for (int32_t D = -Ring; D <= Ring; ++D) {
        Put(Picture, X + D, Y - Ring, Color);
        Put(Picture, X + D, Y + Ring, Color);
        Put(Picture, X - Ring, Y + D, Color);
        Put(Picture, X + Ring, Y + D, Color);
      }
    }
    TPicture Marked = Picture;
    Marked.Bits = Copy.data();
    return Inner->Present(Marked, WaitVSync);
  }

private:
  void Put(const TPicture& P, int32_t X, int32_t Y, uint32_t Color) {
    if (X < 0 || Y < 0 || X >= P.Width || Y >= P.Height) return;
    uint8_t* Pixel = Copy.data() + static_cast<size_t>(Y) * P.Pitch + static_cast<size_t>(X) * 4;
    Pixel[0] = static_cast<uint8_t>(Color);
    Pixel[1] = static_cast<uint8_t>(Color >> 8);
    Pixel[2] = static_cast<uint8_t>(Color >> 16);
  }

  std::shared_ptr<IDisplayOutput> Inner;
  std::vector<uint8_t> Copy;
};


struct TWatchDevices {
  std::shared_ptr<IDisplayOutput> Output;
  TAudioOutput* Audio = nullptr;
  IAppPump* Desktop = nullptr;               // the viewer's own keys and the close box
  std::function<bool()> FastForwardHeld;     // the right arrow
  std::function<uint32_t()> RealMs;          // the machine's millisecond clock
  std::function<void(uint32_t Ms)> Sleep;
  std::function<void(const std::string&)> MessageBox;
  std::string MusicFile = "music.dat";
  uint32_t FinalScoreMs = 4000;
};

// 0 when the replay was watched (to its end or left with Esc), 2 when the file cannot be played
// (Error says why).
int WatchReplay(const std::vector<uint8_t>& FileBytes, TWatchDevices& Devices, std::string& Error);

// The same inside the running game window (a click on a hiscore entry's name): the window's state
// is put aside, the recorded game is played in it with the recorder's clock and tap standing
// aside too, and then the window is put back as it was, on the screen it was on. Nothing of the
// watched game reaches the hiscore file. Devices.Desktop is the window's own event pump.
int WatchReplayInPlace(TGameApp& App, TReplayRecorder& Recorder, const std::vector<uint8_t>& FileBytes,
                       TWatchDevices& Devices, TCursorMarkOutput* Mark, std::string& Error);

}  // namespace vx
