#pragma once
// A game window over in-memory devices with the replay recorder in its loop, and a player's hand
// that clicks through the menus and steers a game. The recorded files land in Replays. Used by the
// replay tests and the verification benchmark, so it leans on no test framework.
#include <cmath>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/Hiscore.h"
#include "game/Replay.h"
#include "game/Sound.h"
#include "game/Startup.h"
#include "kit/VPK.h"
#include "platform/AppTimers.h"
#include "platform/AudioMemory.h"
#include "platform/Display.h"
#include "platform/Udp.h"
#include "support/Clock.h"
#include "support/modKeyTable.h"

namespace vx::testing {

// A clock that creeps on by a millisecond every few reads, as a real one does during a tick, so a
// recording holds readings that change inside a tick.
class TCreepingClock final : public IMsClock {
public:
  explicit TCreepingClock(uint32_t Start) : Now(Start) {}
  uint32_t NowMs() override {
    if (++Reads % 97 == 0) ++Now;
    return Now;
  }
  uint32_t Now;
  uint64_t Reads = 0;
};

class TRigServer final : public IUdpClient {
public:
  bool Send(std::string_view) override { return false; }
  std::string Receive(uint32_t) override { return {}; }
};

inline std::vector<uint32_t> PresentedFrame(const TMemoryDisplayOutput& Output) {
  std::vector<uint32_t> Pixels;
  Pixels.reserve(800 * 600);
  for (int32_t Y = 0; Y < 600; ++Y)
    for (int32_t X = 0; X < 800; ++X) Pixels.push_back(Output.FramePixel(X, Y));
  return Pixels;
}

class TReplayRig : private IAppPump {
public:
  struct TSetup {
    uint32_t Seed = 11;
    int GraphicLevel = 1;
    bool CallLog = false;
    bool LowHiscores = false;  // every table entry at 0: any game makes the table
    bool NoPixels = false;     // one-pixel frame buffers (a benchmark's long games)
  };

  TReplayRig(const std::string& Folder, TSetup S)
      : Dir(Folder), Clock(40000 + S.Seed), Recorder(Clock, RecorderOptions()),
        Output(std::make_shared<TMemoryDisplayOutput>(32)) {
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir);
    TKeyTable Settings;
    Settings.LoadFromFile(Dir + "/" + SettingsFileName);
    Settings.WriteBool("settings", "fullscreen", false);
    Settings.WriteBool("settings", "debugmode", S.CallLog);
    Settings.WriteInteger("settings", "graphiclevel", S.GraphicLevel);
    Settings.Save();
    WriteVPK(Dir + "/" + MusicFileName, {}, TVPKWriteOptions{});
    TStartupDevices D;
    D.Output = Output;
    D.Audio = &Audio;
    D.Clock = &Recorder;
    D.Seed = S.Seed;
    D.Paths = TGamePaths::AllIn(Dir);
    D.BuildNumber = "7";
    D.MakeUdp = [](const std::string&) { return std::make_unique<TRigServer>(); };
    D.Tap = &Recorder;
    D.NoPixels = S.NoPixels;
    App = std::make_unique<TGameApp>(std::move(D));
    NoPixels = S.NoPixels;
    Started = App->FormCreate();
    if (Started && S.LowHiscores)
      for (int32_t N = 1; N <= THiscoreTable::EntryCount; ++N) App->Form()->Hiscores->Entry(N).Score = 0;
  }

  TfrmMain& Form() { return *App->Form(); }

  // One pass of the loop; the clock then moves on to the next timer, a little late now and then.
  bool Pass() {
    if (!App->RunOnce(*this)) return false;
    return true;
  }
  void Passes(int Count) {
    for (int I = 0; I < Count; ++I) Pass();
  }
  // Passes until the frame timer has ticked once more.
  void Tick() {
    const int Before = Ticks;
    for (int Guard = 0; Guard < 8 && Ticks == Before; ++Guard) Pass();
  }

  // The player does nothing for Count frame ticks.
  void Linger(int Count) {
    for (int I = 0; I < Count; ++I) Tick();
  }
  // Passes until the window has closed (at most Limit); false when it stays open.
  bool PassUntilClosed(int Limit = 8) {
    for (int I = 0; I < Limit; ++I)
      if (!Pass()) return true;
    return false;
  }

  void Move(int32_t X, int32_t Y) {
    Output->CursorX = X;
    Output->CursorY = Y;
    Queue.push_back([X, Y](IAppEvents& E) { E.MouseMove(X, Y); });
  }
  void Press(TAppButton Button) {
    Queue.push_back([this, Button](IAppEvents& E) { E.MouseDown(Button, Output->CursorX, Output->CursorY); });
  }
  void Release(TAppButton Button) {
    Queue.push_back([this, Button](IAppEvents& E) { E.MouseUp(Button, Output->CursorX, Output->CursorY); });
  }
  void Key(char K) {
    Queue.push_back([K](IAppEvents& E) { E.KeyPress(K); });
  }
  // A click the menus see: pressed for one tick, then released.
  void Click(int32_t X, int32_t Y) {
    Move(X, Y);
    Tick();
    Press(TAppButton::Left);
    Tick();
    Release(TAppButton::Left);
    Tick();
  }

  // A menu history before the game: the options, the hiscores, waiting over the title.
  void Wander(int Variant) {
    for (int I = 0; I < Variant; ++I) {
      Click(400, 320);  // Options
      Click(400, 260);  // Volume
      Click(400, 500);  // Return to menu
      Click(400, 380);  // Hiscores
      Click(240, 440);  // Return to menu
      for (int T = 0; T < 40 * Variant; ++T) Tick();
    }
  }

  // Starts a game at the difficulty whose item stands at ItemY on the new-game screen
  // (260 Easy, 320 Normal, 380 Hard, 440 Very Hard!).
  void StartGame(int32_t ItemY) {
    Click(400, 260);
    Click(400, ItemY);
  }

  // A busy game: the mouse circles and swoops over the field, the left button is held one second
  // in four and the right one now and then, the game is paused once. Ends after Ticks frame ticks
  // or when the player dies. A careful player keeps the right button held (red orbs beyond the
  // narrow reach feed the player) and lives long.
  void Steer(int TicksToPlay, bool Careful = false) {
    if (Careful) Press(TAppButton::Right);
    for (int T = 0; T < TicksToPlay && !Form().GameOver; ++T) {
      const double A = T * 0.045;
      Move(400 + static_cast<int32_t>(std::lround(std::cos(A) * (250 + 80 * std::sin(A * 0.31)))),
           300 + static_cast<int32_t>(std::lround(std::sin(A * 1.3) * 200)));
      if (!Careful && T % 160 == 40) Press(TAppButton::Left);
      if (!Careful && T % 160 == 80) Release(TAppButton::Left);
      if (!Careful && T % 400 == 200) Press(TAppButton::Right);
      if (!Careful && T % 400 == 230) Release(TAppButton::Right);
      if (T == 300) Key(' ');
      if (T == 330) Key(' ');
      Tick();
    }
  }

  // Pause and quit: the game ends and is scored. On the name screen types Name and accepts it;
  // on the plain game-over screen clicks back to the menus.
  void EndGame(const std::string& Name) {
    if (!Form().GameOver) {
      Key(' ');
      Tick();
      Key(27);
      Tick();
    }
    Tick();
    if (Form().NameEntry) {
      for (char C : Name) Key(C);
      Tick();
      Key(13);
    } else {
      Click(400, 440);
    }
    Tick();
    Tick();
  }

  std::string Dir;
  TCreepingClock Clock;
  TReplayRecorder Recorder;
  std::shared_ptr<TMemoryDisplayOutput> Output;
  TMemoryAudioOutput Audio;
  std::unique_ptr<TGameApp> App;
  bool Started = false;
  bool NoPixels = false;
  std::vector<std::vector<uint8_t>> Replays;      // finished recordings
  std::vector<TReplayTrailer> Trailers;
  std::shared_ptr<std::vector<uint8_t>> Current;  // the recording being written
  std::vector<uint32_t> FinalFrame;                // the picture shown when the last recording ended
  int Ticks = 0;
  int Jitter = 0;

private:
  TReplayRecorder::TOptions RecorderOptions() {
    TReplayRecorder::TOptions O;
    O.GameVersion = "1.0.0.7";
    O.WallClock = [] { return int64_t{1700000000}; };
    O.Open = [this](const TReplayHeader&) -> TReplaySink {
      Current = std::make_shared<std::vector<uint8_t>>();
      auto Target = Current;
      return [Target](const uint8_t* D, size_t N) { Target->insert(Target->end(), D, D + N); };
    };
    O.Finished = [this](const TReplayTrailer& T) {
      Replays.push_back(*Current);
      Trailers.push_back(T);
        if (!NoPixels) FinalFrame = PresentedFrame(*Output);
    };
    return O;
  }

  void Pump(IAppEvents& Events, IDisplayOutput*) override {
    while (!Queue.empty()) {
      auto Event = std::move(Queue.front());
      Queue.pop_front();
      Event(Events);
    }
  }
  // The next timer is due in Ms; the game comes back a little late every few passes.
  void Wait(int32_t Ms) override {
    Clock.Now += static_cast<uint32_t>(Ms < 0 ? 25 : Ms) + static_cast<uint32_t>(++Jitter % 7 == 0 ? 3 : 0);
    // Each frame tick moves the frame timer's next expiry on.
    const uint32_t Due = App->Beat(0).State().NextDue;
    if (Due != LastDue) ++Ticks;
    LastDue = Due;
  }

  std::deque<std::function<void(IAppEvents&)>> Queue;
  uint32_t LastDue = 0;
};

}  // namespace vx::testing
