#pragma once
// Recording a game through the loop's tap, and playing it back through the same loop to check it.
//
// A recording starts at the first loop pass after a new game began (Playing turned on) with a
// header holding the whole game state of that moment, and records every outside read from then on
// until the game is over and its screens are left (or the window closes); the trailer then says
// what the game came to.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/Startup.h"
#include "game/replay/ReplayFile.h"
#include "support/Clock.h"

namespace vx {

// The state a recording starts from, taken from and put back into a running game window.
TReplayHeader CaptureGame(TGameApp& App, uint32_t ClockNow);
void RestoreGame(TGameApp& App, const TReplayHeader& Header);
// CRC-32 of what a game is at a moment: score, energy, random source, every orb, the timers.
uint32_t GameDigest(TfrmMain& Form);

// Watches a game from pass to pass and works out its trailer. Recording and replay share it, so
// both sides count and judge the same way.
class TGameObserver {
public:
  void Tick() { ++Ticks; }
  // At each pass: notes the end of the game (the first pass that finds it over).
  void Pass(TfrmMain& Form);
  TReplayTrailer Trailer(TfrmMain& Form, TReplayTrailer::TEnding Ending) const;
  uint32_t TickCount() const { return Ticks; }

private:
  uint32_t Ticks = 0;
  bool Died = false;
  uint32_t DeathTick = 0;
  uint32_t Score = 0;
  int32_t Rank = 0;
};

// Records every game the window plays. It is the loop's tap and its clock: it passes each reading
// of the real clock through, keeping it while a game is recorded.
class TReplayRecorder final : public IGameTap, public IMsClock {
public:
  struct TOptions {
    std::string GameVersion;
    // Opens the file of a new recording; an empty sink means no recording for this game.
    std::function<TReplaySink(const TReplayHeader&)> Open;
    // Called when a recording is complete (its file is closed).
    std::function<void(const TReplayTrailer&)> Finished;
    // Wall time for the header (seconds since 1970); empty: the machine's.
    std::function<int64_t()> WallClock;
    uint32_t TicksPerChunk = 40;
  };
  TReplayRecorder(IMsClock& Real, TOptions Options);
  ~TReplayRecorder() override;

  uint32_t NowMs() override;
  bool Recording() const { return Writer != nullptr; }
  // While a replay is watched inside the running window, its clock and tap stand in for the real
  // ones (nullptrs: back to recording the player's own games).
  void Detour(IGameTap* Tap, IMsClock* Clock) {
    DetourTap = Tap;
    DetourClock = Clock;
  }

  void PassBegins(TGameApp& App) override;
  void KeyPress(char Key) override;
  void MouseDown(TAppButton Button, int32_t X, int32_t Y) override;
  void MouseUp(TAppButton Button, int32_t X, int32_t Y) override;
  void MouseMove(int32_t X, int32_t Y) override;
  void CloseRequested() override;
  void PumpEnded() override;
  void TimerFires(int Which) override;
  void CursorRead(int32_t& X, int32_t& Y) override;
  void WindowCloses(TGameApp& App) override;

private:
  void Start(TGameApp& App);
  void Finish(TfrmMain& Form, TReplayTrailer::TEnding Ending);

  IMsClock& Real;
  TOptions Options;
  std::unique_ptr<TReplayWriter> Writer;
  TGameObserver Observer;
  bool WasPlaying = false;
  uint32_t TicksInChunk = 0;
  IGameTap* DetourTap = nullptr;
  IMsClock* DetourClock = nullptr;
};

struct TReplayVerdict {
  enum TStatus { Match, Mismatch, Damaged, Unsupported };
  TStatus Status = Damaged;
  std::string Reason;  // why it is not a match
  // What the replay came to, and what its trailer claims.
  uint32_t Ticks = 0;
  uint32_t Score = 0;
  float Energy = 0;
  std::string Name;
  uint32_t Check = 0;
  TReplayTrailer Claimed;
  bool HasTrailer = false;
};

struct TVerifyOptions {
  // Draw every picture (for tests and watching); off: frame buffers of one pixel.
  bool DrawPixels = false;
  // Before the recorded game is put in place (tests give the window a history of its own here).
  std::function<void(TGameApp&)> BeforeGame;
  // After every frame tick of the replay (tests compare tick by tick).
  std::function<void(TGameApp&)> EachTick;
  // At the end, before the window is released.
  std::function<void(TGameApp&)> AtEnd;
  // Where the replay's window keeps its files while it runs; empty: a fresh folder under the
  // system's temporary folder, removed afterwards.
  std::string WorkDir;
};

// Plays the recorded game again through the game's own loop and compares what it comes to with
// the trailer. Never throws for a bad file: the verdict says what is wrong.
TReplayVerdict VerifyReplay(const std::vector<uint8_t>& FileBytes, const TVerifyOptions& Options = {});
TReplayVerdict VerifyReplayFile(const std::string& Path, const TVerifyOptions& Options = {});
// "match", "mismatch", "damaged", "unsupported version"
const char* VerdictWord(TReplayVerdict::TStatus Status);

}  // namespace vx
