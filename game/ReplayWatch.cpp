#include "game/ReplayWatch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "game/ReplayPlayer.h"
#include "kit/BufferVx.h"
#include "platform/Display.h"
#include "support/modDebug.h"

namespace vx {

namespace {

constexpr uint32_t FastForward = 4;
constexpr uint32_t SliceMs = 10;  // the viewer's keys are looked at this often while waiting
constexpr int32_t CursorHalf = 6;

// The game's picture with a square where the player's mouse was, drawn on a copy on its way to
// the screen, so nothing of the game's own frame changes.
class TCursorMarkOutput final : public IDisplayOutput {
public:
  TCursorMarkOutput(std::shared_ptr<IDisplayOutput> Inner, std::function<void(int32_t&, int32_t&)> Where)
      : Inner(std::move(Inner)), Where(std::move(Where)) {}
  std::vector<TDisplayMode> Modes() override { return Inner->Modes(); }
  int32_t DesktopDepth() override { return Inner->DesktopDepth(); }
  bool OpenWindow(int32_t W, int32_t H) override { return Inner->OpenWindow(W, H); }
  bool OpenFullScreen(int32_t W, int32_t H, int32_t B) override { return Inner->OpenFullScreen(W, H, B); }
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
  void SetCaption(const std::string& Caption) override { Inner->SetCaption("Replay - " + Caption); }

  TDisplayResult Present(const TPicture& Picture, bool WaitVSync) override {
    if (Picture.Depth != 32 || Picture.Bits == nullptr) return Inner->Present(Picture, WaitVSync);
    Copy.assign(Picture.Bits, Picture.Bits + static_cast<size_t>(Picture.Pitch) * Picture.Height);
    int32_t X = 0, Y = 0;
    Where(X, Y);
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
  std::function<void(int32_t&, int32_t&)> Where;
  std::vector<uint8_t> Copy;
};

// The loop's pump while watching: first the viewer's keys from the desktop, then the recorded
// events. The clock readings keep the recording's pace (see Pace).
class TWatchPump final : public IAppPump, private IAppEvents {
public:
  TWatchPump(TReplayPlayer& Player, TWatchDevices& Devices) : Player(Player), Devices(Devices) {}
  bool Leave = false;

  void Pump(IAppEvents& Events, IDisplayOutput* Display) override {
    Devices.Desktop->Pump(*this, Display);
    if (!Leave) Player.Pump(Events, Display);
  }

  void Wait(int32_t) override { Devices.Desktop->Pump(*this, nullptr); }

  // Before the game reads a later time than the last one, as much real time passes as the
  // recording had between them (a quarter with the right arrow held; none while paused).
  void Pace(uint32_t Value) {
    if (!Started) {
      Started = true;
      GameAt = Value;
      RealAt = Devices.RealMs();
      return;
    }
    const int32_t Ahead = static_cast<int32_t>(Value - GameAt);
    if (Ahead <= 0) return;
    double Need = Ahead - Credit;
    uint32_t Prev = RealAt;
    while (!Leave) {
      const uint32_t Now = Devices.RealMs();
      if (!Paused) Need -= static_cast<double>(Now - Prev) * Speed();
      Prev = Now;
      if (Need <= 0) break;
      Devices.Desktop->Pump(*this, nullptr);
      Devices.Sleep(Paused ? SliceMs : std::min<uint32_t>(SliceMs, static_cast<uint32_t>(std::ceil(Need / Speed()))));
    }
    // Time spent beyond this reading counts towards the next one, so the pace does not drift.
    GameAt = Value;
    RealAt = Prev;
    Credit = Need < 0 ? -Need : 0.0;
  }

  // Space pauses, Esc or the close box leaves.
  void Idle(uint32_t Ms) {
    const uint32_t Start = Devices.RealMs();
    while (!Leave && Devices.RealMs() - Start < Ms) {
      Devices.Desktop->Pump(*this, nullptr);
      Devices.Sleep(SliceMs);
    }
  }

private:
  double Speed() const { return Devices.FastForwardHeld && Devices.FastForwardHeld() ? FastForward : 1.0; }
  void KeyPress(char Key) override {
    if (Key == ' ') Paused = !Paused;
    if (Key == 27) Leave = true;
  }
  void MouseDown(TAppButton, int32_t, int32_t) override {}
  void MouseUp(TAppButton, int32_t, int32_t) override {}
  void MouseMove(int32_t, int32_t) override {}
  void CloseRequested() override { Leave = true; }

  TReplayPlayer& Player;
  TWatchDevices& Devices;
  bool Paused = false;
  bool Started = false;
  uint32_t GameAt = 0;
  uint32_t RealAt = 0;
  double Credit = 0;  // game milliseconds already run ahead of the last reading
};

void ShowFinalScore(TfrmMain& F, uint32_t Score) {
  TBufferVx& B = *F.FrameBuffer;
  B.FillRect(150, 240, 650, 330, 0);
  B.SetFont("WST_Engl", 400, 2, 48);
  B.TextOut(190, 260, "FINAL SCORE: " + std::to_string(Score), F.ScaleColor(0x3FFF00, 1.0f));
  B.Flip(false);
}

}  // namespace

int WatchReplay(const std::vector<uint8_t>& FileBytes, TWatchDevices& Devices, std::string& Error) {
  try {
    (void)ParseReplay(FileBytes);
  } catch (const EReplayDamaged& E) {
    Error = E.what();
    return 2;
  }
  TReplayPlayer Player(FileBytes);
  std::string Dir;
  int Result = 0;
  try {
    Dir = MakeReplayDir();
    PrepareReplayDir(Dir, Player.Header(), Devices.MusicFile);
    TStartupDevices Startup = ReplayDevices(Player, Dir);
    TGameApp* Running = nullptr;
    Startup.Output = std::make_shared<TCursorMarkOutput>(Devices.Output, [&Running](int32_t& X, int32_t& Y) {
      TfrmMain* F = Running != nullptr ? Running->Form() : nullptr;
      X = F != nullptr ? F->LastMouseX : -100;
      Y = F != nullptr ? F->LastMouseY : -100;
    });
    Startup.Audio = Devices.Audio;
    Startup.MessageBox = Devices.MessageBox;
    Startup.Sleep = Devices.Sleep;
    TGameApp App(std::move(Startup));
    Running = &App;
    if (!App.FormCreate()) {
      Error = "the game window did not start";
      Result = 2;
    } else {
      RestoreGame(App, Player.Header());
      Player.Arm();
      TWatchPump Pump(Player, Devices);
      Player.BeforeReading = [&Pump](uint32_t Value) { Pump.Pace(Value); };
      while (!Player.AtEnd() && !Pump.Leave) {
        if (!App.RunOnce(Pump) || Player.Diverged()) break;
      }
      if (Player.Diverged()) std::fprintf(stderr, "vormaxa: the replay went its own way: %s\n", Player.Divergence().c_str());
      if (!Pump.Leave && !App.Closed()) {
        const std::optional<TReplayTrailer>& Trailer = Player.Trailer();
        ShowFinalScore(*App.Form(), Trailer ? Trailer->Score : App.Form()->ScoreNow());
        Pump.Idle(Devices.FinalScoreMs);
      }
    }
  } catch (const std::exception& E) {
    Error = E.what();
    Result = 2;
  }
  StartCallLog();
  if (!Dir.empty()) {
    std::error_code Ignored;
    std::filesystem::remove_all(Dir, Ignored);
  }
  return Result;
}

}  // namespace vx
