// The game's entry point: the command line, where the game's files are, then the desktop's
// window, sound device and clock handed to the game window, which runs until it is closed.
#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game/CommandLine.h"
#include "game/GamePaths.h"
#include "game/Hiscore.h"
#include "game/Replay.h"
#include "game/ReplayLibrary.h"
#include "game/ReplayWatch.h"
#include "game/Startup.h"
#include "platform/App.h"
#include "platform/AudioSdl.h"
#include "platform/DisplaySdl.h"
#include "support/Clock.h"
#include "support/ProgramVersion.h"
#include "support/modFVersion.h"

namespace {

constexpr const char* Title = "Vormaxa";
constexpr const char* ProgramName = "vormaxa";

// Where this run keeps its files; folders for the player's files are made now, and one that
// cannot be made is reported and played on without (the settings start from their defaults).
vx::TGamePaths FindGamePaths(const std::string& Executable) {
  vx::TGamePaths Paths = vx::ResolveGamePaths(vx::SystemPathEnvironment(Executable));
  for (const std::string& Warning : Paths.Warnings) std::cerr << ProgramName << ": " << Warning << "\n";
  if (Paths.Portable) return Paths;
  for (const std::string* Dir : {&Paths.SettingsDir, &Paths.UserDataDir}) {
    std::string Error;
    if (!vx::MakePrivateDir(*Dir, Error))
      std::cerr << ProgramName << ": cannot make the folder " << Error << "\n";
  }
  return Paths;
}

// What watching a replay needs of the desktop.
vx::TWatchDevices WatchDevices(vx::TSdlApp& App, vx::TSteadyClock& Clock, vx::TSdlAudioOutput& AudioOutput,
                               const vx::TGamePaths& Paths) {
  vx::TWatchDevices Devices;
  Devices.Audio = &AudioOutput;
  Devices.Desktop = &App;
  Devices.FastForwardHeld = [] { return vx::TSdlApp::RightArrowHeld(); };
  Devices.RealMs = [&Clock] { return Clock.NowMs(); };
  Devices.Sleep = [](uint32_t Ms) { std::this_thread::sleep_for(std::chrono::milliseconds(Ms)); };
  Devices.MessageBox = [](const std::string& Text) { vx::ShowAppMessage(Title, Text); };
  Devices.MusicFile = Paths.DataDir + "/" + vx::MusicFileName;
  return Devices;
}

// False (the reason shown) when there is no desktop to draw on.
bool OpenDesktop(vx::TSdlApp& App) {
  std::string Error;
  if (App.Init(Error)) return true;
  vx::ShowAppMessage(Title, "Cannot open the display: " + Error);
  return false;
}

int RunGame(const vx::TCommandLine& Line) {
  const std::string Executable = vx::OwnExecutablePath();
  vx::TGamePaths Paths = FindGamePaths(Executable);
  vx::TSdlApp App;
  if (!OpenDesktop(App)) return 1;
  vx::TSteadyClock Clock;
  vx::TSdlAudioOutput AudioOutput;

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
  vx::TWatchDevices Watching = WatchDevices(App, Clock, AudioOutput, Paths);
  Devices.Paths = std::move(Paths);
  Devices.FullScreen = Line.FullScreen;
  Devices.MessageBox = [](const std::string& Text) { vx::ShowAppMessage(Title, Text); };
  Devices.Sleep = [](uint32_t Ms) { std::this_thread::sleep_for(std::chrono::milliseconds(Ms)); };
  Devices.BuildNumber = vx::BuildNumberOfVersion(vx::GetFileVersion(Executable));

  vx::TGameApp Game(std::move(Devices));
  Running = &Game;
  if (!Game.FormCreate()) return 1;
  Game.Form()->ReplayInProgress = [&Replays] { return Replays.InProgress(); };
  Game.Form()->ReplayOfEntry = [&Replays](const vx::THiscore& Entry) {
    return Replays.ReplayOf(Entry.Score, Entry.Check, Entry.Name);
  };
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
  return Game.ExitCode();  // not 0 when a file could not be saved or the run was cut short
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
  if (!OpenDesktop(App)) return 1;
  vx::TSteadyClock Clock;
  vx::TSdlAudioOutput AudioOutput;
  vx::TWatchDevices Devices = WatchDevices(App, Clock, AudioOutput, FindGamePaths(vx::OwnExecutablePath()));
  Devices.Output = std::make_shared<vx::TSdlDisplayOutput>(nullptr, Title);
  std::string Error;
  const int Result = vx::WatchReplay(Bytes, Devices, Error);
  if (Result != 0) std::fprintf(stderr, "vormaxa: %s: %s\n", Path.c_str(), Error.c_str());
  return Result;
}

}  // namespace

int main(int argc, char** argv) {
  const vx::TCommandLine Line = vx::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  switch (Line.Action) {
    case vx::TCommandLine::TAction::Help:
      std::cout << vx::GameUsage();
      return 0;
    case vx::TCommandLine::TAction::Version:
      std::cout << vx::OwnVersionLine(ProgramName) << "\n";
      return 0;
    case vx::TCommandLine::TAction::Error:
      std::cerr << ProgramName << ": " << Line.Error << "\nTry 'vormaxa --help'.\n";
      return vx::CommandLineErrorExit;
    case vx::TCommandLine::TAction::Play:
      break;
  }
  try {
    if (!Line.ReplayFile.empty()) return WatchReplayFile(Line.ReplayFile);
    return RunGame(Line);
  } catch (const std::exception& E) {
    // Only start-up and shutdown get here; errors of a running game raise the crash screen.
    vx::ShowAppMessage(Title, E.what());
    return 1;
  }
}
