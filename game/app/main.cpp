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

int RunGame(const vx::TCommandLine& Line) {
  const std::string Executable = vx::OwnExecutablePath();
  vx::TGamePaths Paths = FindGamePaths(Executable);
  vx::TSdlApp App;
  std::string Error;
  if (!App.Init(Error)) {
    vx::ShowAppMessage(Title, "Cannot open the display: " + Error);
    return 1;
  }
  vx::TSteadyClock Clock;
  vx::TSdlAudioOutput AudioOutput;

  vx::TStartupDevices Devices;
  Devices.Output = std::make_shared<vx::TSdlDisplayOutput>(nullptr, Title);
  Devices.Audio = &AudioOutput;
  Devices.Clock = &Clock;
  Devices.Seed = Clock.NowMs();
  Devices.Paths = std::move(Paths);
  Devices.FullScreen = Line.FullScreen;
  Devices.MessageBox = [](const std::string& Text) { vx::ShowAppMessage(Title, Text); };
  Devices.Sleep = [](uint32_t Ms) { std::this_thread::sleep_for(std::chrono::milliseconds(Ms)); };
  Devices.BuildNumber = vx::BuildNumberOfVersion(vx::GetFileVersion(Executable));

  vx::TGameApp Game(std::move(Devices));
  if (!Game.FormCreate()) return 1;
  Game.Run(App);
  Game.FormDestroy();
  return Game.ExitCode();  // not 0 when a file could not be saved or the run was cut short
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
  if (!Line.ReplayFile.empty()) {
    std::cerr << "vormaxa: replays are not available in this build\n";
    return vx::CommandLineErrorExit;
  }
  try {
    return RunGame(Line);
  } catch (const std::exception& E) {
    // Only start-up and shutdown get here; errors of a running game raise the crash screen.
    vx::ShowAppMessage(Title, E.what());
    return 1;
  }
}
