#pragma once
// A recorded game handed to the loop as its clock, its event pump and its tap: every read the game
// makes must be the next record of the file; the first that is not ends the replay as diverged.
// Verification and watching both play through it.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "game/Replay.h"
#include "platform/App.h"

namespace vx {

inline const char* KindName(TReplayRecordKind Kind) {
  switch (Kind) {
  case TReplayRecordKind::Header: return "a header";
  case TReplayRecordKind::Clock: return "a clock reading";
  case TReplayRecordKind::Cursor: return "a cursor read";
  case TReplayRecordKind::Key: return "a key";
  case TReplayRecordKind::MouseDown: return "a button press";
  case TReplayRecordKind::MouseUp: return "a button release";
  case TReplayRecordKind::MouseMove: return "a mouse move";
  case TReplayRecordKind::CloseRequest: return "a close request";
  case TReplayRecordKind::PumpEnd: return "the end of a pump";
  case TReplayRecordKind::Timer: return "a timer";
  case TReplayRecordKind::Trailer: return "the trailer";
  }
  return "an unknown record";
}

inline TAppButton ButtonOf(uint8_t Button) {
  switch (Button) {
  case 0: return TAppButton::Left;
  case 1: return TAppButton::Right;
  case 2: return TAppButton::Middle;
  default: return TAppButton::Other;
  }
}

class TReplayPlayer final : public IGameTap, public IMsClock, public IAppPump {
public:
  explicit TReplayPlayer(std::vector<uint8_t> Bytes) : Reader(std::move(Bytes)), Last(Reader.Header().Clock) {}

  const TReplayHeader& Header() const { return Reader.Header(); }
  void Arm() { Armed = true; }
  // The rest of the file is not asked for any more (a watched game that closed its window).
  void Disarm() { Armed = false; }
  bool AtEnd() { return !Peek() || Cur.Kind == TReplayRecordKind::Trailer; }
  bool Diverged() const { return !Why.empty(); }
  const std::string& Divergence() const { return Why; }
  const std::optional<TReplayTrailer>& Trailer() {
    // The trailer is read (and its checksum tested) once the records before it are all taken.
    if (Peek() && Cur.Kind == TReplayRecordKind::Trailer) {
      TReplayRecord Rest;
      (void)Reader.Next(Rest);
      HaveCur = false;
    }
    return Reader.Trailer();
  }
  TGameObserver Observer;
  bool WindowClosed = false;

  // The clock reading the recording holds next, when a reading comes next; and the last one given.
  bool NextClock(uint32_t& Value) {
    if (!Armed || Diverged() || !Peek() || Cur.Kind != TReplayRecordKind::Clock) return false;
    Value = Cur.Value;
    return true;
  }
  uint32_t LastClock() const { return Last; }

  // Sees each reading before the game gets it (watching keeps the recording's pace here).
  std::function<void(uint32_t Value)> BeforeReading;

  uint32_t NowMs() override {
    if (!Armed || Diverged()) return Last;
    if (Expect(TReplayRecordKind::Clock, "the game read the clock")) {
      Last = Cur.Value;
      Consume();
      if (BeforeReading) BeforeReading(Last);
    }
    return Last;
  }

  void CursorRead(int32_t& X, int32_t& Y) override {
    if (!Armed || Diverged()) return;
    if (!Expect(TReplayRecordKind::Cursor, "the game read the cursor")) return;
    X = Cur.X;
    Y = Cur.Y;
    Consume();
  }

  void Pump(IAppEvents& Events, IDisplayOutput*) override {
    while (Armed && !Diverged() && Peek()) {
      const TReplayRecord R = Cur;
      switch (R.Kind) {
      case TReplayRecordKind::PumpEnd:
        Consume();
        return;
      case TReplayRecordKind::Key:
        Consume();
        Events.KeyPress(R.Key);
        break;
      case TReplayRecordKind::MouseDown:
        Consume();
        Events.MouseDown(ButtonOf(R.Button), R.X, R.Y);
        break;
      case TReplayRecordKind::MouseUp:
        Consume();
        Events.MouseUp(ButtonOf(R.Button), R.X, R.Y);
        break;
      case TReplayRecordKind::MouseMove:
        Consume();
        Events.MouseMove(R.X, R.Y);
        break;
      case TReplayRecordKind::CloseRequest:
        Consume();
        Events.CloseRequested();
        break;
      default:
        Diverge("the loop took events", R.Kind);
        return;
      }
    }
  }
  void Wait(int32_t) override {}

  void PassBegins(TGameApp& App) override {
    if (Armed && App.Form() != nullptr) Observer.Pass(*App.Form());
  }
  void TimerFires(int Which) override {
    if (!Armed || Diverged()) return;
    if (!Expect(TReplayRecordKind::Timer, "a window timer fired")) return;
    if (Cur.Which != Which) {
      Why = "timer " + std::to_string(Which) + " fired where the recording has timer " + std::to_string(Cur.Which);
      return;
    }
    Consume();
    if (Which == 0) Observer.Tick();
  }
  // The recording ends where the window closes: what the closing window still reads (the call
  // log's clock as the settings and hiscores are saved) was never recorded and is not asked for.
  void WindowCloses(TGameApp& App) override {
    WindowClosed = true;
    if (Armed && App.Form() != nullptr) Observer.Pass(*App.Form());
    Disarm();
  }
  // The events themselves come from this player's pump.
  void KeyPress(char) override {}
  void MouseDown(TAppButton, int32_t, int32_t) override {}
  void MouseUp(TAppButton, int32_t, int32_t) override {}
  void MouseMove(int32_t, int32_t) override {}
  void CloseRequested() override {}
  void PumpEnded() override {}

private:
  bool Peek() {
    if (HaveCur) return true;
    if (!Reader.Next(Cur)) return false;
    HaveCur = true;
    Left = Cur.Kind == TReplayRecordKind::Clock ? Cur.Repeat + 1ull : 1ull;
    return true;
  }
  void Consume() {
    if (--Left == 0) HaveCur = false;
  }
  bool Expect(TReplayRecordKind Kind, const char* What) {
    if (!Peek()) {
      Why = std::string(What) + " after the recording's end";
      return false;
    }
    if (Cur.Kind != Kind) {
      Diverge(What, Cur.Kind);
      return false;
    }
    return true;
  }
  void Diverge(const char* What, TReplayRecordKind Found) {
    Why = std::string(What) + " where the recording has " + KindName(Found) + " (tick " +
          std::to_string(Observer.TickCount()) + ")";
  }

  TReplayReader Reader;
  TReplayRecord Cur;
  bool HaveCur = false;
  uint64_t Left = 0;
  bool Armed = false;
  uint32_t Last = 0;
  std::string Why;
};

// A fresh folder under the system's temporary folder for a replay's window to keep its files in.
std::string MakeReplayDir();
// Writes the recorded game's settings there; the songs come from MusicFrom (a link to it), or
// when it is empty or missing, an archive without songs stands in.
void PrepareReplayDir(const std::string& Dir, const TReplayHeader& Header, const std::string& MusicFrom);
// The devices of a replay's window that the player provides: clock, tap, seed, folders, and a
// hiscore server that never answers. The caller adds picture and sound.
TStartupDevices ReplayDevices(TReplayPlayer& Player, const std::string& Dir);

}  // namespace vx
