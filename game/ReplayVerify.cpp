// Playing a recorded game again through the game's own loop: the same window, timers and tick,
// with the clock, the cursor and the events taken from the file, and in-memory picture and sound.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "game/Replay.h"
#include "kit/VPK.h"
#include "platform/AudioMemory.h"
#include "platform/Display.h"
#include "platform/Udp.h"
#include "support/modDebug.h"
#include "support/modKeyTable.h"

namespace vx {

namespace {

class TNoHiscoreServer final : public IUdpClient {
public:
  bool Send(std::string_view) override { return false; }
  std::string Receive(uint32_t) override { return {}; }
};

const char* KindName(TReplayRecordKind Kind) {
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

TAppButton ButtonOf(uint8_t Button) {
  switch (Button) {
  case 0: return TAppButton::Left;
  case 1: return TAppButton::Right;
  case 2: return TAppButton::Middle;
  default: return TAppButton::Other;
  }
}

}  // namespace

// The recording, handed to the loop as its clock, its event pump and its tap. Every read the game
// makes must be the next record of the file; the first that is not ends the replay as diverged.
class TReplayPlayer final : public IGameTap, public IMsClock, public IAppPump {
public:
  explicit TReplayPlayer(std::vector<uint8_t> Bytes) : Reader(std::move(Bytes)), Last(Reader.Header().Clock) {}

  const TReplayHeader& Header() const { return Reader.Header(); }
  void Arm() { Armed = true; }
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

  uint32_t NowMs() override {
    if (!Armed || Diverged()) return Last;
    if (Expect(TReplayRecordKind::Clock, "the game read the clock")) {
      Last = Cur.Value;
      Consume();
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
  void WindowCloses(TGameApp& App) override {
    WindowClosed = true;
    if (Armed && App.Form() != nullptr) Observer.Pass(*App.Form());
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

namespace {

// The replay's window gets the recorded game's settings in a folder of its own.
void PrepareWorkDir(const std::string& Dir, const TReplayHeader& H) {
  TKeyTable Settings;
  Settings.LoadFromFile(Dir + "/" + SettingsFileName);
  Settings.WriteBool("settings", "fullscreen", false);
  Settings.WriteBool("settings", "debugmode", H.CallLog);
  Settings.WriteInteger("settings", "graphiclevel", H.GraphicLevel);
  Settings.WriteBool("settings", "displaycoolstuff", H.DisplayCoolStuff);
  Settings.WriteFloat("settings", "volume", H.Volume);
  Settings.WriteFloat("settings", "master_bass", static_cast<float>(H.BassGain));
  Settings.Save();
  // The songs are only heard: an archive without them plays silence.
  WriteVPK(Dir + "/" + MusicFileName, {}, TVPKWriteOptions{});
}

std::string MakeTempDir() {
  const char* Base = std::getenv("TMPDIR");
  std::string Pattern = std::string(Base != nullptr && *Base != '\0' ? Base : "/tmp") + "/vormaxa-replay-XXXXXX";
  if (mkdtemp(Pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder for the replay's window");
  return Pattern;
}

std::string FirstDifference(const TReplayTrailer& Got, const TReplayTrailer& Claim) {
  if (Got.Ticks != Claim.Ticks) return "ticks " + std::to_string(Got.Ticks) + " against " + std::to_string(Claim.Ticks);
  if (Got.Died != Claim.Died || Got.DeathTick != Claim.DeathTick) return "the game ends at another tick";
  if (Got.Score != Claim.Score) return "score " + std::to_string(Got.Score) + " against " + std::to_string(Claim.Score);
  if (std::memcmp(&Got.Energy, &Claim.Energy, sizeof(float)) != 0) return "the energy differs";
  if (Got.Rank != Claim.Rank) return "another place in the hiscore table";
  if (Got.Name != Claim.Name || Got.Check != Claim.Check) return "another hiscore entry";
  if (Got.Ending != Claim.Ending) return "the recording ends another way";
  if (Got.WorldDigest != Claim.WorldDigest) return "the orbs end elsewhere";
  return {};
}

}  // namespace

TReplayVerdict VerifyReplay(const std::vector<uint8_t>& FileBytes, const TVerifyOptions& Options) {
  TReplayVerdict V;
  try {
    (void)ParseReplay(FileBytes);
  } catch (const EReplayVersion& E) {
    V.Status = TReplayVerdict::Unsupported;
    V.Reason = E.what();
    return V;
  } catch (const EReplayDamaged& E) {
    V.Status = TReplayVerdict::Damaged;
    V.Reason = E.what();
    return V;
  }

  TReplayPlayer Player(FileBytes);
  const bool OwnDir = Options.WorkDir.empty();
  const bool CallLogWas = CallLogEnabled();
  std::string Dir;
  try {
    Dir = OwnDir ? MakeTempDir() : Options.WorkDir;
    PrepareWorkDir(Dir, Player.Header());
    TMemoryAudioOutput Audio;
    TStartupDevices Devices;
    Devices.Output = std::make_shared<TMemoryDisplayOutput>(32);
    Devices.Audio = &Audio;
    Devices.Clock = &Player;
    Devices.Seed = Player.Header().RandSeed;
    Devices.ExeDir = Dir;
    Devices.WorkDir = Dir;
    Devices.BuildNumber = Player.Header().BuildNumber;
    Devices.MakeUdp = [](const std::string&) { return std::make_unique<TNoHiscoreServer>(); };
    std::string Message;
    Devices.MessageBox = [&](const std::string& Text) { Message = Text; };
    Devices.Tap = &Player;
    Devices.NoPixels = !Options.DrawPixels;
    {
      TGameApp App(Devices);
      if (!App.FormCreate()) throw std::runtime_error("the replay's window did not start: " + Message);
      if (Options.BeforeGame) Options.BeforeGame(App);
      RestoreGame(App, Player.Header());
      Player.Arm();
      uint32_t TicksSeen = 0;
      while (!Player.AtEnd()) {
        const bool Open = App.RunOnce(Player);
        if (Options.EachTick && Player.Observer.TickCount() != TicksSeen) Options.EachTick(App);
        TicksSeen = Player.Observer.TickCount();
        if (!Open || Player.Diverged()) break;
      }
      TfrmMain& F = *App.Form();
      if (!Player.WindowClosed) Player.Observer.Pass(F);
      const TReplayTrailer Got =
          Player.Observer.Trailer(F, Player.WindowClosed ? TReplayTrailer::WindowClosed : TReplayTrailer::BackToMenus);
      V.Ticks = Got.Ticks;
      V.Score = Got.Score;
      V.Energy = Got.Energy;
      V.Name = Got.Name;
      V.Check = Got.Check;
      if (Options.AtEnd) Options.AtEnd(App);
      if (Player.Diverged()) {
        V.Status = TReplayVerdict::Mismatch;
        V.Reason = Player.Divergence();
      } else if (!Player.AtEnd()) {
        V.Status = TReplayVerdict::Mismatch;
        V.Reason = "the window closed while the recording goes on";
      } else if (const auto& Claim = Player.Trailer(); !Claim) {
        V.Status = TReplayVerdict::Damaged;
        V.Reason = "the recording stops before the game's end (cut off after tick " + std::to_string(Got.Ticks) + ")";
      } else {
        V.Claimed = *Claim;
        V.HasTrailer = true;
        V.Reason = FirstDifference(Got, *Claim);
        V.Status = V.Reason.empty() ? TReplayVerdict::Match : TReplayVerdict::Mismatch;
      }
    }
  } catch (const EReplayDamaged& E) {
    V.Status = TReplayVerdict::Damaged;
    V.Reason = E.what();
  } catch (const std::exception& E) {
    V.Status = TReplayVerdict::Damaged;
    V.Reason = E.what();
  }
  // The call log must not keep the player's clock, which ends here.
  StartCallLog();
  SetCallLogEnabled(CallLogWas);
  if (OwnDir && !Dir.empty()) {
    std::error_code Ignored;
    std::filesystem::remove_all(Dir, Ignored);
  }
  return V;
}

TReplayVerdict VerifyReplayFile(const std::string& Path, const TVerifyOptions& Options) {
  try {
    return VerifyReplay(ReadReplayFile(Path), Options);
  } catch (const EReplayDamaged& E) {
    TReplayVerdict V;
    V.Status = TReplayVerdict::Damaged;
    V.Reason = E.what();
    return V;
  }
}

const char* VerdictWord(TReplayVerdict::TStatus Status) {
  switch (Status) {
  case TReplayVerdict::Match: return "match";
  case TReplayVerdict::Mismatch: return "mismatch";
  case TReplayVerdict::Damaged: return "damaged";
  case TReplayVerdict::Unsupported: return "unsupported version";
  }
  return "damaged";
}

}  // namespace vx
