#pragma once
// The game's command line: what this run was asked to do.
#include <optional>
#include <string>
#include <vector>

namespace vx {

// Exit code of a run refused for its command line.
inline constexpr int CommandLineErrorExit = 2;

struct TCommandLine {
  enum class TAction { Play, Help, Version, Error };
  TAction Action = TAction::Play;
  std::optional<bool> FullScreen;  // --window / --fullscreen: this run only, never saved
  std::string ReplayFile;          // --replay FILE
  std::string Error;               // what was wrong, for Action Error
};

// Args without the program's own name.
TCommandLine ParseCommandLine(const std::vector<std::string>& Args);

// The text of --help.
std::string GameUsage();

}  // namespace vx
