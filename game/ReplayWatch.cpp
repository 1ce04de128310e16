#include "game/ReplayWatch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "game/Hiscore.h"
#include "game/ReplayPlayer.h"
#include "kit/BufferVx.h"
#include "platform/Display.h"
#include "support/modDebug.h"

namespace vx {

namespace {

constexpr uint32_t FastForward = 4;
constexpr uint32_t SliceMs = 10;  // the viewer's keys are looked at this often while waiting

// The loop's pump while watching: first the viewer's keys from the desktop, then the recorded
// events. The clock readings keep the recording's pace (see Pace).
class TWatchPump final : public IAppPump, private IAppEvents {
public:
  TWatchPump(TReplayPlayer& Player, TWatchDevices& Devices, TfrmMain& Form)
      : Player(Player), Devices(Devices), Form(Form) {}
  bool Leave = false;
  bool GameClosed = false;  // the recorded game closed its window: the recording ends there

  void Pump(IAppEvents& Events, IDisplayOutput* Display) override {
    Devices.Desktop->Pump(*this, Display);
    if (!Leave) Player.Pump(Events, Display);
    // A watched game never closes the window it is watched in.
    if (Form.CloseRequested) {
      Form.CloseRequested = false;
      GameClosed = true;
      Player.Disarm();
    }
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
  TfrmMain& Form;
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

// Plays the armed player's game in App until the recording ends or the viewer leaves; then the
// final score unless the viewer left.
void PlayInWindow(TGameApp& App, TReplayPlayer& Player, TWatchDevices& Devices, TCursorMarkOutput* Mark) {
  TfrmMain& F = *App.Form();
  RestoreGame(App, Player.Header());
  Player.Arm();
  TWatchPump Pump(Player, Devices, F);
  Player.BeforeReading = [&Pump](uint32_t Value) { Pump.Pace(Value); };
  if (Mark != nullptr) Mark->Where = [&F](int32_t& X, int32_t& Y) {
    X = F.LastMouseX;
    Y = F.LastMouseY;
  };
  while (!Player.AtEnd() && !Pump.Leave && !Pump.GameClosed) {
    if (!App.RunOnce(Pump) || Player.Diverged()) break;
  }
  if (Player.Diverged()) std::fprintf(stderr, "vormaxa: the replay went its own way: %s\n", Player.Divergence().c_str());
  if (Mark != nullptr) Mark->Where = nullptr;
  Player.BeforeReading = nullptr;
  Player.Disarm();
  if (!Pump.Leave && !App.Closed()) {
    const std::optional<TReplayTrailer>& Trailer = Player.Trailer();
    ShowFinalScore(F, Trailer ? Trailer->Score : F.ScoreNow());
    Pump.Idle(Devices.FinalScoreMs);
  }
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
    auto Mark = std::make_shared<TCursorMarkOutput>(Devices.Output);
    Startup.Output = Mark;
    Startup.Audio = Devices.Audio;
    Startup.MessageBox = Devices.MessageBox;
    Startup.Sleep = Devices.Sleep;
    TGameApp App(std::move(Startup));
    if (!App.FormCreate()) {
      Error = "the game window did not start";
      Result = 2;
    } else {
      PlayInWindow(App, Player, Devices, Mark.get());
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

int WatchReplayInPlace(TGameApp& App, TReplayRecorder& Recorder, const std::vector<uint8_t>& FileBytes,
                       TWatchDevices& Devices, TCursorMarkOutput* Mark, std::string& Error) {
  try {
    (void)ParseReplay(FileBytes);
  } catch (const EReplayDamaged& E) {
    Error = E.what();
    return 2;
  }
  TfrmMain& F = *App.Form();
  const TReplayHeader Before = CaptureGame(App, Devices.RealMs ? Devices.RealMs() : 0);
  // The watched game names entries of its own table: a table that was never loaded is never saved.
  std::unique_ptr<THiscoreTable> Own = std::move(F.Hiscores);
  F.Hiscores = std::make_unique<THiscoreTable>(Own->FileName() + ".watched");
  TReplayPlayer Player(FileBytes);
  Recorder.Detour(&Player, &Player);
  int Result = 0;
  try {
    PlayInWindow(App, Player, Devices, Mark);
  } catch (const std::exception& E) {
    Error = E.what();
    Result = 2;
  }
  Recorder.Detour(nullptr, nullptr);
  F.Hiscores = std::move(Own);
  RestoreGame(App, Before);
  F.LeftButton = false;
  F.ReplayRequested.clear();
  return Result;
}

}  // namespace vx
