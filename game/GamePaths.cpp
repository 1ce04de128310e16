/*
 * Decides the game's folders from a TPathEnvironment, so resolution touches the disk only through
 * the environment's two probes. SystemPathEnvironment fills that environment from the real
 * process. ResolveGamePaths picks portable mode when the music file sits beside the program;
 * otherwise it builds the XDG-style folders, falling back to HOME and then to the current folder,
 * and records a warning for each fallback. MakePrivateDir is separate and builds one resolved
 * folder with its parents.
 */
#include "game/GamePaths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "game/Startup.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

constexpr const char* GameFolder = "vormaxa";
constexpr const char* ScreenshotFolder = "Vormaxa";
// Relative to the program's folder: for /usr/games/vormaxa, Join gives
// /usr/games/../share/vormaxa, normalized to /usr/share/vormaxa.
constexpr const char* InstalledDataDir = "../share/vormaxa";

// Base folders given as relative paths are invalid and must be ignored.
std::optional<std::string> Absolute(const std::optional<std::string>& Value) {
  // Unset, empty and relative values all count as unset.
  if (!Value || Value->empty() || (*Value)[0] != '/') return std::nullopt;
  return Value;
}

std::string Join(const std::string& A, const std::string& B) {
  // lexically_normal folds "." and ".." as text only; symbolic links are not followed.
  return (fs::path(A) / B).lexically_normal().string();
}

// The pictures entry of user-dirs.dirs: XDG_PICTURES_DIR="$HOME/Pictures" or an absolute path.
// An entry of $HOME itself means the folder is switched off.
std::optional<std::string> PicturesEntry(const std::string& Text, const std::string& Home) {
  std::istringstream Lines(Text);
  std::string Line;
  std::optional<std::string> Found;
  // Each valid line overwrites Found, so the last valid entry wins; lines that fail a check are
  // skipped and leave an earlier match standing.
  while (std::getline(Lines, Line)) {
    const auto First = Line.find_first_not_of(" \t");
    if (First == std::string::npos || Line[First] == '#') continue;
    const std::string Key = "XDG_PICTURES_DIR=\"";
    if (Line.compare(First, Key.size(), Key) != 0) continue;
    const auto Start = First + Key.size();
    const auto End = Line.find('"', Start);
    // A line with no closing quote is skipped.
    if (End == std::string::npos) continue;
    std::string Value = Line.substr(Start, End - Start);
    if (Value.rfind("$HOME", 0) == 0) {
      // 5 is the length of "$HOME". For example, "$HOME/Pictures/" with Home "/home/p" trims to
      // "/Pictures" and gives "/home/p/Pictures".
      std::string Rest = Value.substr(5);
      if (!Rest.empty() && Rest[0] != '/') continue;  // "$HOMEX" is no path below $HOME
      if (Home.empty()) continue;
      while (!Rest.empty() && Rest.back() == '/') Rest.pop_back();
      if (Rest.empty()) continue;  // $HOME itself: switched off
      Found = Home + Rest;
    } else if (!Value.empty() && Value[0] == '/') {
      Found = Value;
    }
  }
  return Found;
}

}  // namespace

TGamePaths ResolveGamePaths(const TPathEnvironment& Env) {
  TGamePaths Paths;
  // Everything keeps its "." default, and Portable stays true.
  if (Env.Executable.empty()) {
    Paths.Warnings.push_back("cannot tell where the program lies; using the current folder");
    return Paths;
  }
  const std::string ExeDir = fs::path(Env.Executable).parent_path().string();
  // Without a FileExists probe the result is never portable.
  if (Env.FileExists && Env.FileExists(Join(ExeDir, MusicFileName))) {
    Paths.DataDir = ExeDir;
    Paths.SettingsDir = ExeDir;
    return Paths;  // portable: the rest stays in the current folder
  }

  // Portable defaults to true, so only this path clears it.
  Paths.Portable = false;
  Paths.DataDir = Join(ExeDir, InstalledDataDir);
  const std::optional<std::string> Home = Absolute(Env.Home);
  // A base folder: the variable when it holds an absolute path, else the one below $HOME.
  auto Base = [&](const std::optional<std::string>& Variable, const char* Name,
                  const char* BelowHome) -> std::optional<std::string> {
    // The variable beats HOME only when it holds an absolute path.
    if (auto Given = Absolute(Variable)) return Given;
    if (Home) return Join(*Home, BelowHome);
    // The folder stays "."; each base that fails adds its own warning, so there can be two.
    Paths.Warnings.push_back(std::string("neither ") + Name +
                             " nor HOME names a folder; using the current folder");
    return std::nullopt;
  };
  const auto ConfigBase = Base(Env.XdgConfigHome, "XDG_CONFIG_HOME", ".config");
  const auto DataBase = Base(Env.XdgDataHome, "XDG_DATA_HOME", ".local/share");
  if (ConfigBase) Paths.SettingsDir = Join(*ConfigBase, GameFolder);
  if (DataBase) Paths.UserDataDir = Join(*DataBase, GameFolder);

  std::optional<std::string> Pictures;
  // user-dirs.dirs is read from the config base, whether that came from XDG_CONFIG_HOME or from
  // HOME.
  if (ConfigBase && Env.ReadTextFile) {
    if (auto Text = Env.ReadTextFile(Join(*ConfigBase, "user-dirs.dirs")))
      Pictures = PicturesEntry(*Text, Home.value_or(""));
  }
  // Reached when there is no config base, the file is unreadable or no entry is usable; without
  // Home, screenshots stay in ".".
  if (!Pictures && Home) Pictures = Join(*Home, "Pictures");
  if (Pictures) Paths.ScreenshotDir = Join(*Pictures, ScreenshotFolder);
  return Paths;
}

TPathEnvironment SystemPathEnvironment(const std::string& Executable) {
  TPathEnvironment Env;
  Env.Executable = Executable;
  auto Get = [](const char* Name) -> std::optional<std::string> {
    const char* Value = std::getenv(Name);
    return Value ? std::optional<std::string>(Value) : std::nullopt;
  };
  Env.Home = Get("HOME");
  // An empty HOME counts as unset here too.
  if (!Env.Home || Env.Home->empty()) {
    // No HOME in the environment: the home folder the system keeps for this user.
    if (const passwd* Entry = getpwuid(getuid()); Entry && Entry->pw_dir) Env.Home = Entry->pw_dir;
  }
  Env.XdgConfigHome = Get("XDG_CONFIG_HOME");
  Env.XdgDataHome = Get("XDG_DATA_HOME");
  // The error_code overload reports errors as false instead of throwing.
  Env.FileExists = [](const std::string& Path) {
    std::error_code Ignored;
    return fs::is_regular_file(Path, Ignored);
  };
  Env.ReadTextFile = [](const std::string& Path) -> std::optional<std::string> {
    std::ifstream File(Path, std::ios::binary);
    if (!File) return std::nullopt;
    std::ostringstream Text;
    Text << File.rdbuf();
    return Text.str();
  };
  return Env;
}

bool MakePrivateDir(const std::string& Path, std::string& Error) {
  // An empty path succeeds without making anything.
  if (Path.empty()) return true;
  fs::path Sofar;
  for (const fs::path& Part : fs::path(Path)) {
    Sofar /= Part;
    // A root, ".", ".." or empty part (a trailing slash yields one) only extends Sofar.
    if (Part.empty() || Part == "/" || Part == "." || Part == "..") continue;
    // EEXIST is accepted for any existing entry, even a file, which is why the final stat checks
    // that Path is a folder.
    if (::mkdir(Sofar.c_str(), 0700) == 0 || errno == EEXIST) continue;
    Error = Sofar.string() + ": " + std::strerror(errno);
    return false;
  }
  struct stat Info {};
  // stat follows symbolic links, so a link to a folder passes.
  if (::stat(Path.c_str(), &Info) != 0) {
    Error = Path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(Info.st_mode)) {
    Error = Path + ": not a folder";
    return false;
  }
  return true;
}

}  // namespace vx
