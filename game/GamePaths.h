#pragma once
// Where the game finds its data and keeps the player's files.
//
// Portable mode (a build folder, or any folder whose program has its own music.dat beside it):
// the data and the settings beside the program, hiscores, crash reports and screenshots in the
// current folder. Installed mode (anything else, e.g. /usr/games/vormaxa): the data in
// <program folder>/../share/vormaxa, the settings in $XDG_CONFIG_HOME/vormaxa (~/.config/vormaxa),
// hiscores and crash reports in $XDG_DATA_HOME/vormaxa (~/.local/share/vormaxa), screenshots in
// the pictures folder (XDG_PICTURES_DIR of user-dirs.dirs, else ~/Pictures) under Vormaxa/.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vx {

// What the resolution looks at: the program's path, the environment's values (nullopt: unset)
// and two probes of the file system, so that a test can hand it any machine it likes.
struct TPathEnvironment {
  std::string Executable;  // the program's own absolute path; empty when unknown
  std::optional<std::string> Home;
  std::optional<std::string> XdgConfigHome;
  std::optional<std::string> XdgDataHome;
  std::function<bool(const std::string& Path)> FileExists;
  // The text of a small file, nullopt when it cannot be read.
  std::function<std::optional<std::string>(const std::string& Path)> ReadTextFile;
};

struct TGamePaths {
  bool Portable = true;
  std::string DataDir = ".";        // music.dat
  std::string SettingsDir = ".";    // vormaxa.settings
  std::string UserDataDir = ".";    // the hiscore file, crash reports, and replays/ beneath
  std::string ScreenshotDir = ".";  // picture0.jpg, picture1.jpg, ...
  // What could not be resolved as asked and where the game looks instead.
  std::vector<std::string> Warnings;

  // Every file of the run in one folder (a replay's own window, tests).
  static TGamePaths AllIn(const std::string& Dir) {
    TGamePaths Paths;
    Paths.DataDir = Paths.SettingsDir = Paths.UserDataDir = Paths.ScreenshotDir = Dir;
    return Paths;
  }
};

TGamePaths ResolveGamePaths(const TPathEnvironment& Env);

// The real process environment and file system for Executable.
TPathEnvironment SystemPathEnvironment(const std::string& Executable);

// Makes Path and any missing parents; folders made here get mode 0700 (the player's own
// files). An existing folder is left as it is. False with the path and the reason in Error.
bool MakePrivateDir(const std::string& Path, std::string& Error);

}  // namespace vx
