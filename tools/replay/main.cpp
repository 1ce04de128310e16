// vormaxa-replay: plays a scripted game from a seed through the real tick without a window, saves
// the last frame and prints one line: ticks, score, energy, orb count.
//
//   vormaxa-replay [--seed N] [--ticks N] [--difficulty D] [--level L] [--script FILE]
//                  [--frame FILE.png|.jpg|.bmp]
//   vormaxa-replay --verify FILE
//
// --verify plays a recorded game's file again through the game's own loop and prints one line:
// ticks, score, energy and "match" or "mismatch" against what the file claims. Exit 0 for a match,
// 1 for a mismatch, 2 for a damaged, unreadable or foreign file (the reason goes to stderr).
//
// A script line is "<tick> <action> [arguments]", # starts a comment:
//   <tick> move X Y          the mouse moves to (X, Y) pixels
//   <tick> down left|right   a mouse button is pressed (at the last position)
//   <tick> up left|right     and released
//   <tick> key C             a typed character: a letter, or a decimal code such as 27 or 32
// Without a script the mouse circles the middle of the field with the left button held now and then.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/ProgramVersion.h"
#include "game/Replay.h"
#include "tools/replay/HeadlessGame.h"

namespace {

struct TAction {
  std::string Verb;
  std::string A;
  std::string B;
};

struct TOptions {
  uint32_t Seed = 1;
  int Ticks = 400;
  float Difficulty = 1.0f;
  int Level = 1;
  std::string Script;
  std::string Frame = "replay.png";
};

using TScript = std::multimap<int, TAction>;

constexpr const char* ReplayUsage =
    "usage: vormaxa-replay [--seed N] [--ticks N] [--difficulty D] [--level L] "
    "[--script FILE] [--frame FILE]\n       vormaxa-replay --verify FILE";

[[noreturn]] void Usage(const std::string& problem) {
  std::fprintf(stderr, "vormaxa-replay: %s\n", problem.c_str());
  std::fprintf(stderr, "%s\n", ReplayUsage);
  std::exit(2);
}

long Number(const std::string& text, const char* what) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0') Usage(std::string("not a number for ") + what + ": " + text);
  return value;
}

TOptions ParseOptions(int argc, char** argv) {
  TOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (i + 1 >= argc) Usage("missing value after " + name);
    const std::string value = argv[++i];
    if (name == "--seed") options.Seed = static_cast<uint32_t>(Number(value, "--seed"));
    else if (name == "--ticks") options.Ticks = static_cast<int>(Number(value, "--ticks"));
    else if (name == "--difficulty") options.Difficulty = std::strtof(value.c_str(), nullptr);
    else if (name == "--level") options.Level = static_cast<int>(Number(value, "--level"));
    else if (name == "--script") options.Script = value;
    else if (name == "--frame") options.Frame = value;
    else Usage("unknown option " + name);
  }
  if (options.Ticks < 0) Usage("--ticks must not be negative");
  if (!(options.Difficulty > 0.0f)) Usage("--difficulty must be above 0 (0.5, 1, 3 or 5 in the game)");
  return options;
}

TScript LoadScript(const std::string& path) {
  std::ifstream file(path);
  if (!file) Usage("cannot read script " + path);
  TScript script;
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string tick;
    TAction action;
    if (!(words >> tick)) continue;
    if (!(words >> action.Verb)) Usage(path + ":" + std::to_string(number) + ": no action");
    words >> action.A >> action.B;
    script.emplace(static_cast<int>(Number(tick, "a tick")), action);
  }
  return script;
}

// The mouse circles the field's middle; the left button is held for one second in every four.
TScript DefaultScript(int ticks) {
  TScript script;
  for (int tick = 0; tick < ticks; ++tick) {
    const double angle = tick * 0.05;
    script.emplace(tick, TAction{"move", std::to_string(400 + static_cast<int>(std::lround(std::cos(angle) * 150))),
                                 std::to_string(300 + static_cast<int>(std::lround(std::sin(angle) * 100)))});
    if (tick % 160 == 40) script.emplace(tick, TAction{"down", "left", ""});
    if (tick % 160 == 80) script.emplace(tick, TAction{"up", "left", ""});
  }
  return script;
}

vx::TfrmMain::TMouseButton ButtonOf(const std::string& name) {
  if (name == "left") return vx::TfrmMain::TMouseButton::Left;
  if (name == "right") return vx::TfrmMain::TMouseButton::Right;
  Usage("unknown mouse button " + name);
}

char KeyOf(const std::string& text) {
  if (text.size() == 1) return text[0];
  return static_cast<char>(Number(text, "a key code"));
}

void Perform(vx::THeadlessGame& headless, const TAction& action) {
  vx::TfrmMain& game = *headless.Game;
  if (action.Verb == "move") {
    const int x = static_cast<int>(Number(action.A, "move"));
    const int y = static_cast<int>(Number(action.B, "move"));
    headless.Output->CursorX = x;
    headless.Output->CursorY = y;
    game.FormMouseMove(x, y);
  } else if (action.Verb == "down") {
    game.FormMouseDown(ButtonOf(action.A), game.LastMouseX, game.LastMouseY);
  } else if (action.Verb == "up") {
    game.FormMouseUp(ButtonOf(action.A), game.LastMouseX, game.LastMouseY);
  } else if (action.Verb == "key") {
    char key = KeyOf(action.A);
    game.FormKeyPress(key);
  } else {
    Usage("unknown action " + action.Verb);
  }
}

int Verify(const std::string& path) {
  const vx::TReplayVerdict verdict = vx::VerifyReplayFile(path);
  switch (verdict.Status) {
  case vx::TReplayVerdict::Match:
  case vx::TReplayVerdict::Mismatch:
    std::printf("ticks=%u score=%u energy=%.3f %s\n", verdict.Ticks, verdict.Score,
                static_cast<double>(verdict.Energy), vx::VerdictWord(verdict.Status));
    if (verdict.Status == vx::TReplayVerdict::Match) return 0;
    // The trailer's claims are known only when the replay reached it.
    if (verdict.HasTrailer)
      std::fprintf(stderr, "vormaxa-replay: %s: %s (the file claims score %u in %u ticks)\n", path.c_str(),
                   verdict.Reason.c_str(), verdict.Claimed.Score, verdict.Claimed.Ticks);
    else
      std::fprintf(stderr, "vormaxa-replay: %s: %s\n", path.c_str(), verdict.Reason.c_str());
    return 1;
  default:
    std::printf("%s\n", vx::VerdictWord(verdict.Status));
    std::fprintf(stderr, "vormaxa-replay: %s: %s\n", path.c_str(), verdict.Reason.c_str());
    return 2;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "--version")) {
    if (std::string(argv[1]) == "--version") std::puts(vx::OwnVersionLine("vormaxa-replay").c_str());
    else std::puts(ReplayUsage);
    return 0;
  }
  if (argc >= 2 && std::string(argv[1]) == "--verify") {
    if (argc != 3) Usage("--verify takes one replay file");
    return Verify(argv[2]);
  }
  const TOptions options = ParseOptions(argc, argv);
  const TScript script = options.Script.empty() ? DefaultScript(options.Ticks) : LoadScript(options.Script);
  const std::string workDir = std::filesystem::current_path().string();
  vx::THeadlessGame headless(options.Seed, workDir);
  vx::TfrmMain& game = *headless.Game;
  game.SetGraphicLevel(options.Level);
  headless.StartGame(options.Difficulty);
  int ticks = 0;
  for (; ticks < options.Ticks && !game.CloseRequested; ++ticks) {
    const auto [first, last] = script.equal_range(ticks);
    for (auto it = first; it != last; ++it) Perform(headless, it->second);
    headless.Tick();
  }
  try {
    headless.FrameBuffer->SaveImage(options.Frame);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vormaxa-replay: %s\n", error.what());
    return 1;
  }
  std::printf("ticks=%d score=%u energy=%.3f orbs=%d\n", ticks, game.ScoreNow(),
              static_cast<double>(game.Energy), game.OrbCount());
  return 0;
}
