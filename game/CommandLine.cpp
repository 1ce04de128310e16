/*
 * Turns the program's arguments, without its own name, into one TCommandLine and supplies the text
 * that --help prints. ParseCommandLine reads the arguments left to right and stops at the first
 * problem, returning Action Error with a message. Help and version requests are only noted during
 * the scan. They decide the action after it, and Play is the default.
 */
#include "game/CommandLine.h"

namespace vx {

TCommandLine ParseCommandLine(const std::vector<std::string>& Args) {
  TCommandLine Line;
  // Returns a copy of Line, so each caller can return it at once; fields set before the refusal
  // stay in that copy.
  auto Refuse = [&Line](const std::string& Why) {
    Line.Action = TCommandLine::TAction::Error;
    Line.Error = Why;
    return Line;
  };
  // Recorded rather than acted on, so every later argument is still checked: "--help --bogus"
  // gives Error, not Help.
  bool Help = false, Version = false;
  for (size_t I = 0; I < Args.size(); ++I) {
    const std::string& Arg = Args[I];
    if (Arg == "--help" || Arg == "-h") {
      Help = true;
    } else if (Arg == "--version") {
      Version = true;
    } else if (Arg == "--window" || Arg == "--fullscreen") {
      const bool Full = Arg == "--fullscreen";
      // Only the opposite flag refuses; "--window --window" is accepted.
      if (Line.FullScreen && *Line.FullScreen != Full)
        return Refuse("--window and --fullscreen cannot be given together");
      Line.FullScreen = Full;
    } else if (Arg == "--replay" || Arg.rfind("--replay=", 0) == 0) {
      std::string File;
      if (Arg == "--replay") {
        // "--replay" as the last argument has no file after it.
        if (I + 1 >= Args.size()) return Refuse("--replay needs a file");
        File = Args[++I];
      } else {
        // 9 is the length of "--replay="; a bare "--replay=" leaves File empty and is refused
        // below.
        File = Arg.substr(9);
      }
      if (File.empty()) return Refuse("--replay needs a file");
      if (!Line.ReplayFile.empty()) return Refuse("--replay given twice");
      Line.ReplayFile = File;
    } else if (Arg.rfind("-", 0) == 0) {
      return Refuse("unknown option '" + Arg + "'");
    } else {
      return Refuse("unexpected argument '" + Arg + "'");
    }
  }
  // Help outranks Version when both are given.
  if (Help) Line.Action = TCommandLine::TAction::Help;
  else if (Version) Line.Action = TCommandLine::TAction::Version;
  return Line;
}

std::string GameUsage() {
  return "usage: vormaxa [--window | --fullscreen] [--replay FILE]\n"
         "       vormaxa --help | --version\n"
         "\n"
         "Vormaxa, an arcade game of orbs and gravity.\n"
         "\n"
         "  --window      play in a window this time (the setting is kept as it is)\n"
         "  --fullscreen  play full screen this time (the setting is kept as it is)\n"
         "  --replay FILE play back a recorded game\n"
         "  --help        show this text and end\n"
         "  --version     show the version and build number and end\n"
         "\n"
         "Alt+Enter switches between window and full screen while playing.\n"
         "Files: see the manual page vormaxa(6).\n";
}

}  // namespace vx
