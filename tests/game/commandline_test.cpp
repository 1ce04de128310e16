// The game's command line: every accepted form, and a clear refusal for the rest.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "game/CommandLine.h"

namespace vx {
namespace {

using TAction = TCommandLine::TAction;

// Runs each row of a table of argument lists through ParseCommandLine and compares the action,
// window choice, replay file and error text with the row; a last test checks that GameUsage
// mentions each option. Each TCase row holds the arguments without the program name, the expected
// action, the expected FullScreen (empty when no window option was given), the expected replay
// file, and for error rows a piece of text the error must contain.
struct TCase {
  std::vector<std::string> Args;
  TAction Action;
  std::optional<bool> FullScreen;
  std::string Replay;
  std::string ErrorPart;  // a piece the error names
};

// The arguments, as the test list shows each case.
void PrintTo(const TCase& C, std::ostream* Out) {
  *Out << "vormaxa";
  // gtest prints this instead of the raw bytes, so a failing row reads like the typed command,
  // e.g. vormaxa --replay a --replay b.
  for (const std::string& Arg : C.Args) *Out << ' ' << Arg;
}

class CommandLineTable : public ::testing::TestWithParam<TCase> {};

TEST_P(CommandLineTable, Parses) {
  const TCase& C = GetParam();
  const TCommandLine Line = ParseCommandLine(C.Args);
  EXPECT_EQ(Line.Action, C.Action);
  EXPECT_EQ(Line.FullScreen, C.FullScreen);
  EXPECT_EQ(Line.ReplayFile, C.Replay);
  // Error rows are checked only by substring, so the rest of the message may change; every other
  // row must leave Error empty.
  if (C.Action == TAction::Error)
    EXPECT_NE(Line.Error.find(C.ErrorPart), std::string::npos) << Line.Error;
  else
    EXPECT_EQ(Line.Error, "");
}

// Rows worth noting: --help wins over --version whichever comes first; a value after --replay is
// taken even when it looks like an option; a repeated --window is accepted but mixing it with
// --fullscreen is an error that still reports the first choice (false); an unknown option is
// refused even when --help follows it.
INSTANTIATE_TEST_SUITE_P(
    Game, CommandLineTable,
    ::testing::Values(
        TCase{{}, TAction::Play, std::nullopt, "", ""},
        TCase{{"--window"}, TAction::Play, false, "", ""},
        TCase{{"--fullscreen"}, TAction::Play, true, "", ""},
        TCase{{"--window", "--window"}, TAction::Play, false, "", ""},
        TCase{{"--help"}, TAction::Help, std::nullopt, "", ""},
        TCase{{"-h"}, TAction::Help, std::nullopt, "", ""},
        TCase{{"--version"}, TAction::Version, std::nullopt, "", ""},
        TCase{{"--version", "--help"}, TAction::Help, std::nullopt, "", ""},
        TCase{{"--replay", "game.replay"}, TAction::Play, std::nullopt, "game.replay", ""},
        TCase{{"--replay=a b.replay", "--window"}, TAction::Play, false, "a b.replay", ""},
        TCase{{"--replay", "--window"}, TAction::Play, std::nullopt, "--window", ""},
        TCase{{"--replay"}, TAction::Error, std::nullopt, "", "--replay needs a file"},
        TCase{{"--replay="}, TAction::Error, std::nullopt, "", "--replay needs a file"},
        TCase{{"--replay", "a", "--replay", "b"}, TAction::Error, std::nullopt, "a", "twice"},
        TCase{{"--window", "--fullscreen"}, TAction::Error, false, "", "together"},
        TCase{{"--windowed"}, TAction::Error, std::nullopt, "", "unknown option '--windowed'"},
        TCase{{"-x", "--help"}, TAction::Error, std::nullopt, "", "unknown option '-x'"},
        TCase{{"music.dat"}, TAction::Error, std::nullopt, "", "unexpected argument 'music.dat'"}));

// Each option is found by substring, so --replay FILE also requires the placeholder to follow the
// option.
TEST(CommandLine, UsageNamesEveryOption) {
  const std::string Usage = GameUsage();
  for (const char* Option : {"--window", "--fullscreen", "--replay FILE", "--help", "--version"})
    EXPECT_NE(Usage.find(Option), std::string::npos) << Option;
}

}  // namespace
}  // namespace vx
