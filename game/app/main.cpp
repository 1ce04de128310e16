// The game's entry point: the desktop's window, sound device and clock handed to the game window,
// which then runs until it is closed.
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "game/Hiscore.h"
#include "game/Replay.h"
#include "game/ReplayLibrary.h"
#include "game/ReplayWatch.h"
#include "game/Startup.h"
#include "platform/App.h"
#include "platform/AudioSdl.h"
#include "platform/DisplaySdl.h"
#include "support/Clock.h"
#include "support/modFVersion.h"

namespace {

constexpr const char* Title = "Vormaxa";

// "1.0.0.12" -> "12": the caption shows the version from its seventh character on.
std::string BuildNumberOf(const std::string& Executable) {
  const std::string Version = vx::GetFileVersion(Executable);
  return Version.size() > 6 ? Version.substr(6) : std::string();
}

// What watching a replay needs of the desktop.
vx::TWatchDevices WatchDevices(vx::TSdlApp& App, vx::TSteadyClock& Clock, vx::TSdlAudioOutput& AudioOutput) {
  vx::TWatchDevices Devices;
  Devices.Audio = &AudioOutput;
  Devices.Desktop = &App;
  Devices.FastForwardHeld = [] { return vx::TSdlApp::RightArrowHeld(); };
  Devices.RealMs = [&Clock] { return Clock.NowMs(); };
  Devices.Sleep = [](uint32_t Ms) { std::this_thread::sleep_for(std::chrono::milliseconds(Ms)); };
  Devices.MessageBox = [](const std::string& Text) { vx::ShowAppMessage(Title, Text); };
  Devices.MusicFile = std::string(1, '.') + "/music.dat";
  return Devices;
}

int RunGame() {
  vx::TSdlApp App;
  std::string Error;
  if (!App.Init(Error)) {
    vx::ShowAppMessage(Title, "Cannot open the display: " + Error);
    return 1;
  }
  vx::TSteadyClock Clock;
  vx::TSdlAudioOutput AudioOutput;
  const std::string Executable = vx::OwnExecutablePath();

  // Every game is recorded into the replays folder beside the hiscore file.
  vx::TGameApp* Running = nullptr;
  vx::TReplayLibrary Replays([&Running]() -> const vx::THiscoreTable* {
    return Running != nullptr && Running->Form() != nullptr ? Running->Form()->Hiscores.get() : nullptr;
  });
  vx::TReplayRecorder::TOptions Recording;
  Recording.GameVersion = vx::GetFileVersion(Executable);
  Recording.Open = [&Replays](const vx::TReplayHeader& Header) { return Replays.Open(Header); };
  Recording.Finished = [&Replays](const vx::TReplayTrailer& Trailer) { Replays.Finished(Trailer); };
  vx::TReplayRecorder Recorder(Clock, std::move(Recording));

  vx::TStartupDevices Devices;
  // The player's mouse is marked on this output while a kept replay is watched.
  auto Output = std::make_shared<vx::TCursorMarkOutput>(std::make_shared<vx::TSdlDisplayOutput>(nullptr, Title));
  Devices.Output = Output;
  Devices.Audio = &AudioOutput;
  Devices.Clock = &Recorder;
  Devices.Tap = &Recorder;
  Devices.Seed = Clock.NowMs();
  Devices.ExeDir = Executable.empty() ? "." : std::filesystem::path(Executable).parent_path().string();
  Devices.WorkDir = std::string(1, '.');  // the current directory
  Devices.MessageBox = [](const std::string& Text) { vx::ShowAppMessage(Title, Text); };
  Devices.Sleep = [](uint32_t Ms) { std::this_thread::sleep_for(std::chrono::milliseconds(Ms)); };
  Devices.BuildNumber = BuildNumberOf(Executable);

  vx::TGameApp Game(std::move(Devices));
  Running = &Game;
  if (!Game.FormCreate()) return 1;
  Game.Form()->ReplayInProgress = [&Replays] { return Replays.InProgress(); };
  Game.Form()->ReplayOfEntry = [&Replays](const vx::THiscore& Entry) {
    return Replays.ReplayOf(Entry.Score, Entry.Check, Entry.Name);
  };
  vx::TWatchDevices Watching = WatchDevices(App, Clock, AudioOutput);
  while (Game.RunOnce(App)) {
    vx::TfrmMain& Form = *Game.Form();
    if (Form.ReplayRequested.empty()) continue;
    // A click on a hiscore entry's name: its game is watched here, then the hiscores come back.
    const std::string Path = Form.ReplayRequested;
    std::string Error;
    try {
      if (vx::WatchReplayInPlace(Game, Recorder, vx::ReadReplayFile(Path), Watching, Output.get(), Error) != 0)
        std::fprintf(stderr, "vormaxa: %s: %s\n", Path.c_str(), Error.c_str());
    } catch (const vx::EReplayDamaged& E) {
      std::fprintf(stderr, "vormaxa: %s\n", E.what());
    }
    Form.ReplayRequested.clear();
  }
  Game.FormDestroy();
  return 0;
}

// vormaxa --replay FILE: the recorded game in the window, then back to the command line.
int WatchReplayFile(const std::string& Path) {
  std::vector<uint8_t> Bytes;
  try {
    Bytes = vx::ReadReplayFile(Path);
  } catch (const vx::EReplayDamaged& E) {
    std::fprintf(stderr, "vormaxa: %s\n", E.what());
    return 2;
  }
  vx::TSdlApp App;
  std::string Error;
  if (!App.Init(Error)) {
    vx::ShowAppMessage(Title, "Cannot open the display: " + Error);
    return 1;
  }
  vx::TSteadyClock Clock;
  vx::TSdlAudioOutput AudioOutput;
  vx::TWatchDevices Devices = WatchDevices(App, Clock, AudioOutput);
  Devices.Output = std::make_shared<vx::TSdlDisplayOutput>(nullptr, Title);
  const int Result = vx::WatchReplay(Bytes, Devices, Error);
  if (Result != 0) std::fprintf(stderr, "vormaxa: %s: %s\n", Path.c_str(), Error.c_str());
  return Result;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // Until the command line has a parser of its own: --replay FILE watches a recorded game.
    if (argc == 3 && std::string(argv[1]) == "--replay") return WatchReplayFile(argv[2]);
    return RunGame();
  } catch (const std::exception& E) {
    // Only start-up and shutdown get here; errors of a running game raise the crash screen.
    vx::ShowAppMessage(Title, E.what());
    return 1;
  }
}
