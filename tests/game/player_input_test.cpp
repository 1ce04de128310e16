// The window's key and mouse handlers: pause, quit, screenshots, name entry and the crash keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "game/Hiscore.h"
#include "game/Main.h"
#include "game/World.h"
#include "kit/TimerVx.h"
#include "platform/App.h"
#include "tests/game/GameFixture.h"

namespace vx {
namespace {

using testing::TGameRig;

// Drives the main form's key and mouse handlers on a TGameRig and checks the flags, screens and
// files they change. Space pauses and resumes a game and clears the crash screen, escape steps
// back through the menus, pauses, ends or closes, lower-case s asks for a screenshot, and mouse
// moves place the player. After a game ends with a score that makes the table, keys feed name
// entry until Enter or Escape stores the name; SetUp loads the hiscore table so that store writes
// its file. The last test checks how desktop text is cut into single bytes.
class PlayerInputTest : public ::testing::Test {
protected:
  // The table is bound to its file, as at start-up, so accepting a name stores it.
  void SetUp() override { Rig.Game->Hiscores->LoadHiscores(); }
  void Press(char Key) { Rig.Game->FormKeyPress(Key); }
  void Type(const std::string& Text) {
    for (char C : Text) Press(C);
  }
  // A finished game that made the table, waiting for its name.
  void EnterNameEntry() {
    Rig.StartGame();
    // GameScore holds the score as ScrambleScore makes it; 300000 beats the top default of 250000,
    // so Death opens name entry for place 1.
    Rig.Game->GameScore = TfrmMain::ScrambleScore(300000);
    Rig.Game->Death();
    ASSERT_TRUE(Rig.Game->NameEntry);
  }

  TGameRig Rig;
};

TEST_F(PlayerInputTest, SpacePausesAndResumesAGame) {
  Rig.StartGame();
  Press(' ');
  EXPECT_TRUE(Rig.Game->Paused);
  // Pausing also stops the game clock and the ball timer, and resuming restarts both.
  EXPECT_FALSE(Rig.Game->GameClock->Running);
  EXPECT_FALSE(Rig.Game->BallTimer.Enabled);
  Press(' ');
  EXPECT_FALSE(Rig.Game->Paused);
  EXPECT_TRUE(Rig.Game->GameClock->Running);
  EXPECT_TRUE(Rig.Game->BallTimer.Enabled);
}

TEST_F(PlayerInputTest, SpaceOnTheGameOverScreenDoesNothing) {
  Rig.StartGame();
  Rig.Game->Death();
  Press(' ');
  EXPECT_FALSE(Rig.Game->Paused);
}

TEST_F(PlayerInputTest, OnlyLowerCaseSTakesAScreenshot) {
  Press('S');
  // Upper-case S is ignored outside name entry.
  EXPECT_FALSE(Rig.Game->ScreenshotRequested);
  Press('s');
  EXPECT_TRUE(Rig.Game->ScreenshotRequested);
}

struct TEscCase {
  bool Playing, Paused, GameOver;
  // Screen is the menu screen before escape, ExpectedScreen the one after, and ExpectClose whether
  // the window is asked to close.
  int Screen;
  int ExpectedScreen;
  bool ExpectClose;
};

class EscapeKey : public PlayerInputTest, public ::testing::WithParamInterface<TEscCase> {};

TEST_P(EscapeKey, LeavesTheScreenAsTheGameAlwaysDid) {
  const TEscCase& C = GetParam();
  if (C.Playing) Rig.StartGame();
  Rig.Game->Paused = C.Paused;
  Rig.Game->GameOver = C.GameOver;
  Rig.Game->MenuScreen = C.Screen;
  Press(27);
  EXPECT_EQ(Rig.Game->MenuScreen, C.ExpectedScreen);
  EXPECT_EQ(Rig.Game->CloseRequested, C.ExpectClose);
  // Every row leaves the click at full level.
  EXPECT_FLOAT_EQ(Rig.Sound.ClickLevel.load(), 1.0f);
}

// From screen 0 escape closes; screens 1 to 3 go back to 0 and 4 goes back to 2; on the game over
// screen 6 escape closes and keeps the screen.
INSTANTIATE_TEST_SUITE_P(
    Screens, EscapeKey,
    ::testing::Values(TEscCase{false, false, false, 0, 0, true}, TEscCase{false, false, false, 1, 0, false},
                      TEscCase{false, false, false, 2, 0, false}, TEscCase{false, false, false, 3, 0, false},
                      TEscCase{false, false, false, 4, 2, false},
                      TEscCase{true, false, true, 6, 6, true}));

TEST_F(PlayerInputTest, EscapeDuringAGamePausesIt) {
  Rig.StartGame();
  Press(27);
  EXPECT_TRUE(Rig.Game->Paused);
  EXPECT_FALSE(Rig.Game->GameClock->Running);
  EXPECT_FALSE(Rig.Game->CloseRequested);
}

TEST_F(PlayerInputTest, EscapeOnAPausedGameEndsIt) {
  Rig.StartGame();
  Press(' ');
  Press(27);
  EXPECT_TRUE(Rig.Game->GameOver);
  EXPECT_FALSE(Rig.Game->Paused);
  EXPECT_FALSE(Rig.Game->CloseRequested);
}

TEST_F(PlayerInputTest, ButtonsAreHeldBetweenPressAndRelease) {
  using B = TfrmMain::TMouseButton;
  Rig.Game->FormMouseDown(B::Left, 1, 2);
  Rig.Game->FormMouseDown(B::Right, 1, 2);
  EXPECT_TRUE(Rig.Game->LeftButton);
  EXPECT_TRUE(Rig.Game->RightButton);
  Rig.Game->FormMouseUp(B::Left, 1, 2);
  EXPECT_FALSE(Rig.Game->LeftButton);
  EXPECT_TRUE(Rig.Game->RightButton);
  Rig.Game->FormMouseDown(B::Middle, 1, 2);
  EXPECT_FALSE(Rig.Game->LeftButton);
}

TEST_F(PlayerInputTest, MouseMovePlacesThePlayerInFieldUnits) {
  Rig.StartGame();
  Rig.Game->FormMouseMove(123, 45);
  // Window coordinates are doubled into field units: 123, 45 gives 246, 90, and the raw values are
  // kept as the last mouse position.
  EXPECT_FLOAT_EQ(Rig.Game->OrbHead()->X, 246.0f);
  EXPECT_FLOAT_EQ(Rig.Game->OrbHead()->Y, 90.0f);
  EXPECT_EQ(Rig.Game->LastMouseX, 123);
  EXPECT_EQ(Rig.Game->LastMouseY, 45);
}

TEST_F(PlayerInputTest, WhilePausedThePlayerStaysUntilTheFirstMoveAfterResuming) {
  Rig.StartGame(1.0f, 100, 100);
  Press(' ');
  Rig.Game->FormMouseMove(300, 300);
  // While paused the move is ignored, so the player stays at X 200, twice the start's 100.
  EXPECT_FLOAT_EQ(Rig.Game->OrbHead()->X, 200.0f);
  Press(' ');
  EXPECT_FLOAT_EQ(Rig.Game->OrbHead()->X, 200.0f);
  Rig.Game->FormMouseMove(301, 300);
  // The first move after resuming places the player again: 301 doubled is 602.
  EXPECT_FLOAT_EQ(Rig.Game->OrbHead()->X, 602.0f);
}

TEST_F(PlayerInputTest, NameIsUpperCasedAndCutAtTwelve) {
  EnterNameEntry();
  Type("abcdefghijklmnop");
  // Letters are upper-cased and input stops at 12 characters.
  EXPECT_EQ(Rig.Game->EnteredName, "ABCDEFGHIJKL");
}

TEST_F(PlayerInputTest, BackspaceDeletesAndDoesNothingOnAnEmptyName) {
  EnterNameEntry();
  Press(8);
  EXPECT_EQ(Rig.Game->EnteredName, "");
  Type("ab");
  Press(8);
  EXPECT_EQ(Rig.Game->EnteredName, "A");
}

TEST_F(PlayerInputTest, NameEntryIgnoresCodesBelow40SpaceAndBraces) {
  EnterNameEntry();
  Type(std::string("a b!\"#$%&'\t{}c"));
  // Codes below 40 (space, ! " # $ % & ' and tab here) and both braces are dropped, leaving only
  // the three letters.
  EXPECT_EQ(Rig.Game->EnteredName, "ABC");
}

TEST_F(PlayerInputTest, DuringNameEntrySTypesTheLetter) {
  EnterNameEntry();
  Press('s');
  // In name entry s is a letter, not the screenshot key.
  EXPECT_EQ(Rig.Game->EnteredName, "S");
  EXPECT_FALSE(Rig.Game->ScreenshotRequested);
}

class AcceptKey : public PlayerInputTest, public ::testing::WithParamInterface<char> {};

TEST_P(AcceptKey, StoresTheTableAndReturnsToTheMenus) {
  EnterNameEntry();
  Type("ace");
  Rig.Tick();
  Press(GetParam());
  EXPECT_FALSE(Rig.Game->NameEntry);
  EXPECT_FALSE(Rig.Game->Playing);
  EXPECT_EQ(Rig.Game->MenuScreen, 0);
  EXPECT_EQ(Rig.Songs.back(), "TECHNOLO.MOD");
  // A second table reads the same file, so the check covers what was written rather than what the
  // game's table holds.
  THiscoreTable Stored(Rig.Game->Hiscores->FileName());
  Stored.LoadHiscores();
  EXPECT_EQ(Stored.Entry(1).Name, "ACE");
  EXPECT_TRUE(Stored.HiscoreIsGenuine(1));
}

// Both Enter (13) and Escape (27) accept the name.
INSTANTIATE_TEST_SUITE_P(EnterAndEscape, AcceptKey, ::testing::Values(char(13), char(27)));

TEST_F(PlayerInputTest, AFailedStoreOfTheNameMakesNoClickAndKeepsTheEntryOpen) {
  EnterNameEntry();
  // A folder where the new file must be written makes the store fail.
  std::filesystem::create_directory(Rig.Game->Hiscores->FileName() + ".tmp");
  // The store's exception passes out of FormKeyPress, and the checks after it show nothing else
  // happened: no click and name entry still open.
  EXPECT_ANY_THROW(Press(13));
  EXPECT_FLOAT_EQ(Rig.Sound.ClickLevel.load(), 0.0f);
  EXPECT_TRUE(Rig.Game->NameEntry);
}

// Every character a player can type into a name reaches the file and comes back unchanged.
TEST_F(PlayerInputTest, HiscoreFileSurvivesEveryTypableCharacter) {
  std::string Typable;
  // Codes 32 to 126 are the printable ASCII characters, typed in slices of 12 over eight games;
  // each scores 300000 and takes place 1, so all eight names fit in the ten entries.
  for (int Code = 32; Code < 127; ++Code) Typable += static_cast<char>(Code);
  std::vector<std::string> Names;
  for (size_t At = 0; At < Typable.size(); At += 12) {
    EnterNameEntry();
    Type(Typable.substr(At, 12));
    Rig.Tick();
    // The name kept is what name entry made of the slice, after upper-casing and dropping refused
    // characters, so it is compared instead of the raw slice.
    Names.push_back(Rig.Game->EnteredName);
    Press(13);
  }
  THiscoreTable Stored(Rig.Game->Hiscores->FileName());
  Stored.LoadHiscores();
  std::vector<std::string> Back;
  for (int N = 1; N <= THiscoreTable::EntryCount; ++N) Back.push_back(Stored.Entry(N).Name);
  for (const std::string& Name : Names) {
    // An empty name is stored as ANONYMOUS, so it cannot be found by its own text.
    if (Name.empty()) continue;
    EXPECT_NE(std::find(Back.begin(), Back.end(), Name), Back.end()) << Name;
  }
  for (int N = 1; N <= THiscoreTable::EntryCount; ++N) EXPECT_TRUE(Stored.HiscoreIsGenuine(N)) << N;
}

TEST_F(PlayerInputTest, SpaceOnTheCrashScreenResumesWhereTheGameStood) {
  Rig.StartGame();
  Rig.Game->CrashText = "Application error: x";
  Press(' ');
  EXPECT_TRUE(Rig.Game->CrashText.empty());
  EXPECT_FALSE(Rig.Game->CloseRequested);
  EXPECT_TRUE(Rig.Game->Playing);
  // Space here only clears the crash text; the game keeps running unpaused.
  EXPECT_FALSE(Rig.Game->Paused);  // the space went to the crash screen only
}

class CrashKey : public PlayerInputTest, public ::testing::WithParamInterface<char> {};

TEST_P(CrashKey, AnyOtherKeyClosesTheWindow) {
  Rig.Game->CrashText = "Application error: x";
  Press(GetParam());
  EXPECT_TRUE(Rig.Game->CrashText.empty());
  EXPECT_TRUE(Rig.Game->CloseRequested);
}

INSTANTIATE_TEST_SUITE_P(Keys, CrashKey, ::testing::Values(char(13), char(27), 's', 'x'));

// What the desktop's text events turn into: one byte per character the game can take.
TEST(TypedText, SplitsIntoSingleBytes) {
  const struct {
    const char* Utf8;
    std::string Bytes;
  } Cases[] = {
      {"a", "a"},
      {"s ", "s "},
      {"\xC3\xA9", "\xE9"},        // Latin-1 letter: its one byte
      {"a\xE2\x82\xAC" "b", "ab"},    // beyond Latin-1: dropped
      {"\xC3", ""},                // a broken sequence: dropped
      {"\xF0\x9F\x99\x82x", "x"},
  };
  for (const auto& C : Cases) {
    char Out[32];
    // The returned count bounds the string, so Out needs no terminator; Out holds 32 bytes and 32
    // is passed as its size.
    const int32_t N = TypedCharsOfText(C.Utf8, Out, 32);
    EXPECT_EQ(std::string(Out, static_cast<size_t>(N)), C.Bytes) << C.Utf8;
  }
}

}  // namespace
}  // namespace vx
