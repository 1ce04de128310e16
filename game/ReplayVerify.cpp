// Playing a recorded game again through the game's own loop: the same window, timers and tick,
// with the clock, the cursor and the events taken from the file, and in-memory picture and sound.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "game/Replay.h"
#include "game/ReplayPlayer.h"
#include "kit/VPK.h"
#include "platform/AudioMemory.h"
#include "platform/Display.h"
#include "platform/Http.h"
#include "platform/Udp.h"
#include "support/modDebug.h"
#include "support/modKeyTable.h"

namespace vx {

namespace {

// The game's hiscore exchange gets nothing back: every send fails and every receive is empty.
class TNoHiscoreServer final : public IUdpClient {
public:
  bool Send(std::string_view) override { return false; }
  std::string Receive(uint32_t) override { return {}; }
};

}  // namespace

// The replay's window gets the recorded game's settings in a folder of its own.
void PrepareReplayDir(const std::string& Dir, const TReplayHeader& H, const std::string& MusicFrom) {
  TKeyTable Settings;
  // Keys already in the folder's settings file keep their values. Only the ones below are set from
  // the header.
  Settings.LoadFromFile(Dir + "/" + SettingsFileName);
  // Always windowed, whatever the recorded game used.
  Settings.WriteBool("settings", "fullscreen", false);
  Settings.WriteBool("settings", "debugmode", H.CallLog);
  Settings.WriteInteger("settings", "graphiclevel", H.GraphicLevel);
  Settings.WriteBool("settings", "displaycoolstuff", H.DisplayCoolStuff);
  Settings.WriteFloat("settings", "volume", H.Volume);
  Settings.WriteFloat("settings", "master_bass", static_cast<float>(H.BassGain));
  Settings.Save();
  const std::string Music = Dir + "/" + MusicFileName;
  if (!MusicFrom.empty() && std::filesystem::exists(MusicFrom))
    std::filesystem::create_symlink(std::filesystem::absolute(MusicFrom), Music);
  else  // the songs are only heard: an archive without them plays silence
    WriteVPK(Music, {}, TVPKWriteOptions{});
}

std::string MakeReplayDir() {
  const char* Base = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the Xs and creates the folder,
  // or fails.
  std::string Pattern = std::string(Base != nullptr && *Base != '\0' ? Base : "/tmp") + "/vormaxa-replay-XXXXXX";
  if (mkdtemp(Pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder for the replay's window");
  return Pattern;
}

TStartupDevices ReplayDevices(TReplayPlayer& Player, const std::string& Dir) {
  TStartupDevices Devices;
  // Clock and tap are both the player, so every clock read, cursor read and timer is checked
  // against the file.
  Devices.Clock = &Player;
  Devices.Tap = &Player;
  // The seed and build number come from the header, so the random source starts exactly as it did
  // in the recorded game.
  Devices.Seed = Player.Header().RandSeed;
  Devices.Paths = TGamePaths::AllIn(Dir);
  Devices.BuildNumber = Player.Header().BuildNumber;
  Devices.MakeUdp = [](const std::string&) { return std::make_unique<TNoHiscoreServer>(); };
  // A replay being verified never sends anything anywhere.
  Devices.MakeHttp = [](const std::string&, uint16_t) { return std::unique_ptr<IHttpClient>(); };
  return Devices;
}

namespace {

// Checks run in a fixed order and the first difference is the reason reported. An empty result
// means a match.
std::string FirstDifference(const TReplayTrailer& Got, const TReplayTrailer& Claim) {
  if (Got.Ticks != Claim.Ticks) return "ticks " + std::to_string(Got.Ticks) + " against " + std::to_string(Claim.Ticks);
  if (Got.Died != Claim.Died || Got.DeathTick != Claim.DeathTick) return "the game ends at another tick";
  if (Got.Score != Claim.Score) return "score " + std::to_string(Got.Score) + " against " + std::to_string(Claim.Score);
  // Energy is compared bit for bit: 0.0 against -0.0 differs, while the same NaN bits count as
  // equal.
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
  // The call log setting is saved here and put back at the end.
  const bool CallLogWas = CallLogEnabled();
  std::string Dir;
  try {
    Dir = OwnDir ? MakeReplayDir() : Options.WorkDir;
    PrepareReplayDir(Dir, Player.Header(), "");
    TMemoryAudioOutput Audio;
    TStartupDevices Devices = ReplayDevices(Player, Dir);
    Devices.Output = std::make_shared<TMemoryDisplayOutput>(32);
    Devices.Audio = &Audio;
    std::string Message;
    Devices.MessageBox = [&](const std::string& Text) { Message = Text; };
    // A file that makes the game end itself ("Memory violation") ends only the replay.
    std::string Fatal;
    // Only the first fatal message is kept.
    Devices.Fatal = [&](const std::string& Text) {
      if (Fatal.empty()) Fatal = Text;
    };
    Devices.NoPixels = !Options.DrawPixels;
    {
      TGameApp App(Devices);
      // A window that does not start throws, and the catch below reports it as damaged, with the
      // last message box text.
      if (!App.FormCreate()) throw std::runtime_error("the replay's window did not start: " + Message);
      if (Options.BeforeGame) Options.BeforeGame(App);
      // Restored before Arm: while unarmed, the player answers clock reads with the header's clock
      // and consumes nothing from the file.
      RestoreGame(App, Player.Header());
      Player.Arm();
      uint32_t TicksSeen = 0;
      while (!Player.AtEnd()) {
        const bool Open = App.RunOnce(Player);
        // EachTick runs once after any pass in which the count of timer-0 firings moved.
        if (Options.EachTick && Player.Observer.TickCount() != TicksSeen) Options.EachTick(App);
        TicksSeen = Player.Observer.TickCount();
        // Stops when the window closed, the game read something the file does not hold next, or
        // the game called Fatal.
        if (!Open || Player.Diverged() || !Fatal.empty()) break;
      }
      TfrmMain& F = *App.Form();
      // A closed window already made its last Pass in WindowCloses; otherwise one more pass notes
      // an ending the loop left unseen.
      if (!Player.WindowClosed) Player.Observer.Pass(F);
      const TReplayTrailer Got =
          Player.Observer.Trailer(F, Player.WindowClosed ? TReplayTrailer::WindowClosed : TReplayTrailer::BackToMenus);
      V.Ticks = Got.Ticks;
      V.Score = Got.Score;
      V.Energy = Got.Energy;
      V.Name = Got.Name;
      V.Check = Got.Check;
      if (Options.AtEnd) Options.AtEnd(App);
      // Fatal wins over divergence, which wins over leftover records, then a missing trailer; only
      // then are trailers compared.
      if (!Fatal.empty()) {
        V.Status = TReplayVerdict::Mismatch;
        V.Reason = "the game stopped itself: " + Fatal;
      } else if (Player.Diverged()) {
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
  // Only a folder made here is removed; a caller's WorkDir is left as it is.
  if (OwnDir && !Dir.empty()) {
    std::error_code Ignored;
    std::filesystem::remove_all(Dir, Ignored);
  }
  return V;
}

TReplayVerdict VerifyReplayFile(const std::string& Path, const TVerifyOptions& Options) {
  try {
    // Reading the file can itself throw as damaged; that becomes a verdict as well.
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
  // Any value outside the four statuses reads as "damaged".
  return "damaged";
}

}  // namespace vx
