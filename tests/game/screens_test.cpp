// The menu screens driven through the real tick: clicks on every item, the strict hit boxes, one
// press one click, and the hiscore screens' tamper colouring and music.
#include <gtest/gtest.h>

#include <string>

#include "game/Hiscore.h"
#include "game/Main.h"
#include "platform/Udp.h"
#include "support/modKeyTable.h"
#include "tests/game/GameFixture.h"

namespace vx {
namespace {

using testing::TGameRig;

// Each test gets a fresh TGameRig, and the helpers set the mouse state on the game before running
// a tick, so the menu code sees the press during Rig.Tick.
class ScreensTest : public ::testing::Test {
protected:
  // Presses the left button at (x, y) and runs one tick.
  void ClickAt(int X, int Y) {
    // The cursor is moved on the rig's output as well as passed to FormMouseDown, so the pointer
    // and the press agree during the tick.
    Rig.Output->CursorX = X;
    Rig.Output->CursorY = Y;
    Rig.Game->FormMouseDown(TfrmMain::TMouseButton::Left, X, Y);
    Rig.Tick();
  }
  // The release comes only after the tick. The next ClickAt is therefore a fresh press, which the
  // repeated-click tests below need because a held button clicks only once.
  void ClickAndRelease(int X, int Y) {
    ClickAt(X, Y);
    Rig.Game->FormMouseUp(TfrmMain::TMouseButton::Left, X, Y);
  }
  // SetupTitle runs first, then the screen is forced. These tests use screen numbers 0 main, 1 new
  // game, 2 options, 3 hiscores, 4 extra settings, 5 name entry and 6 game over without a hiscore.
  void ShowMenu(int Screen) {
    Rig.Game->SetupTitle();
    Rig.Game->MenuScreen = Screen;
  }
  // Both helpers read the atomics the rig shares with the sound callback, so they show the cue
  // levels the game has set.
  float Volume() const { return Rig.Sound.Volume.load(); }
  float ClickLevel() const { return Rig.Sound.ClickLevel.load(); }

  TGameRig Rig;
};

// TMenuHit pairs a row on the centre column x=400 with the screen a click there must open.
struct TMenuHit {
  int Y;
  int ExpectedScreen;
};

class MainMenuHits : public ScreensTest, public ::testing::WithParamInterface<TMenuHit> {};

// A menu item switches screens, raises the click cue to full level 1.0 and leaves the window open.
TEST_P(MainMenuHits, ClickOpensItsScreenWithAClick) {
  ShowMenu(0);
  ClickAt(400, GetParam().Y);
  EXPECT_EQ(Rig.Game->MenuScreen, GetParam().ExpectedScreen);
  EXPECT_FLOAT_EQ(ClickLevel(), 1.0f);
  EXPECT_FALSE(Rig.Game->CloseRequested);
}

INSTANTIATE_TEST_SUITE_P(Items, MainMenuHits,
                         ::testing::Values(TMenuHit{260, 1}, TMenuHit{320, 2}, TMenuHit{380, 3}));

// Exit at y=440 only requests the close; no click cue is raised, so ClickLevel stays 0.
TEST_F(ScreensTest, ExitClosesTheWindowWithoutAClick) {
  ShowMenu(0);
  ClickAt(400, 440);
  EXPECT_TRUE(Rig.Game->CloseRequested);
  EXPECT_FLOAT_EQ(ClickLevel(), 0.0f);
}

struct TBoxEdge {
  int X, Y;
};

class MainMenuEdges : public ScreensTest, public ::testing::WithParamInterface<TBoxEdge> {};

// These points sit exactly on the edges of the first item's box: x 100 and 700 at its row, and y
// 240 and 280 around its row 260. y 200 lies above every item. Each must miss, and the test also
// expects LeftButton to be false after the tick.
TEST_P(MainMenuEdges, PointsOnTheBoxEdgeMiss) {
  ShowMenu(0);
  ClickAt(GetParam().X, GetParam().Y);
  EXPECT_EQ(Rig.Game->MenuScreen, 0);
  EXPECT_FALSE(Rig.Game->LeftButton);
}

INSTANTIATE_TEST_SUITE_P(Strict, MainMenuEdges,
                         ::testing::Values(TBoxEdge{100, 260}, TBoxEdge{700, 260}, TBoxEdge{400, 240},
                                           TBoxEdge{400, 280}, TBoxEdge{400, 200}));

TEST_F(ScreensTest, AClickThatSwitchesScreensIsNotSeenByTheNewScreen) {
  // "Start new game" and "Easy" share their band: a click passed on would start a game.
  ShowMenu(0);
  ClickAt(400, 260);
  EXPECT_EQ(Rig.Game->MenuScreen, 1);
  EXPECT_FALSE(Rig.Game->Playing);
  // LeftButton is cleared by the switch, so screen 1's own item at y=260 never sees this press.
  EXPECT_FALSE(Rig.Game->LeftButton);
}

// Volume starts at 0, and the button stays down for five more ticks. Ending at exactly one step of
// 0.1 shows that the held press counted once.
TEST_F(ScreensTest, HoldingTheButtonClicksOnce) {
  ShowMenu(2);
  Rig.Sound.Volume = 0.0f;
  ClickAt(400, 260);
  Rig.Tick(5);
  EXPECT_NEAR(Volume(), 0.1f, 1e-6);
}

struct TLevel {
  int Y;
  float Difficulty;
};

class NewGameLevels : public ScreensTest, public ::testing::WithParamInterface<TLevel> {};

// Rows 260, 320, 380 and 440 give the difficulties 0.5, 1, 3 and 5. Every level starts
// FIRSTSTR.MOD.
TEST_P(NewGameLevels, ClickStartsAGameAtThatDifficulty) {
  ShowMenu(1);
  ClickAt(400, GetParam().Y);
  EXPECT_TRUE(Rig.Game->Playing);
  EXPECT_FLOAT_EQ(Rig.Game->Difficulty, GetParam().Difficulty);
  ASSERT_FALSE(Rig.Songs.empty());
  EXPECT_EQ(Rig.Songs.back(), "FIRSTSTR.MOD");
}

INSTANTIATE_TEST_SUITE_P(Levels, NewGameLevels,
                         ::testing::Values(TLevel{260, 0.5f}, TLevel{320, 1.0f}, TLevel{380, 3.0f},
                                           TLevel{440, 5.0f}));

TEST_F(ScreensTest, VolumeRunsUpInTenthsAndWrapsAfterTheFullValue) {
  ShowMenu(2);
  Rig.Sound.Volume = 0.0f;
  for (int I = 0; I < 10; ++I) ClickAndRelease(400, 260);
  // The check goes through GameRound of volume times 100 because ten additions of 0.1 need not
  // land exactly on 1.0. The eleventh click then wraps to exactly 0.
  EXPECT_EQ(GameRound(Volume() * 100.0), 100);
  ClickAndRelease(400, 260);
  EXPECT_EQ(Volume(), 0.0f);
}

// Starting from level 1, three clicks give 2, 3, then back to 1.
TEST_F(ScreensTest, GraphicQualityCyclesHighMediumLowHigh) {
  ShowMenu(2);
  Rig.Game->GraphicLevel = 1;
  int Seen[3];
  for (int& Level : Seen) {
    ClickAndRelease(400, 320);
    Level = Rig.Game->GraphicLevel;
  }
  EXPECT_EQ(Seen[0], 2);
  EXPECT_EQ(Seen[1], 3);
  EXPECT_EQ(Seen[2], 1);
}

TEST_F(ScreensTest, FullScreenLineTogglesTheStoredSetting) {
  TKeyTable Settings;
  Rig.Game->Settings = &Settings;
  ShowMenu(2);
  ClickAndRelease(400, 380);
  // Each ReadBool default is the opposite of the expected value, so the test fails if nothing was
  // stored.
  EXPECT_TRUE(Settings.ReadBool("settings", "fullscreen", false));
  ClickAndRelease(400, 380);
  EXPECT_FALSE(Settings.ReadBool("settings", "fullscreen", true));
}

// y=440 on options opens screen 4, and the same row there returns to 2. y=500 on options goes back
// to the main menu.
TEST_F(ScreensTest, OptionsLeadToExtraSettingsAndBack) {
  ShowMenu(2);
  ClickAndRelease(400, 440);
  EXPECT_EQ(Rig.Game->MenuScreen, 4);
  ClickAndRelease(400, 440);
  EXPECT_EQ(Rig.Game->MenuScreen, 2);
  ClickAndRelease(400, 500);
  EXPECT_EQ(Rig.Game->MenuScreen, 0);
}

// Ten clicks take the gain from 2.0 to 4.0, so each step is 0.2. The eleventh click wraps to
// exactly 0.
TEST_F(ScreensTest, MasterBassClimbsFromTwoToFourThenWrapsToZero) {
  ShowMenu(4);
  Rig.Sound.BassLowGain = 2.0;
  for (int I = 0; I < 10; ++I) ClickAndRelease(400, 260);
  EXPECT_EQ(GameRound(Rig.Sound.BassLowGain.load() * 100.0), 400);
  ClickAndRelease(400, 260);
  EXPECT_EQ(Rig.Sound.BassLowGain.load(), 0.0);
}

// Rig.Songs records every PlayBGSong, including the test's own first call. Four clicks therefore
// give five names, ending back at THECONF.MOD.
TEST_F(ScreensTest, ChangeMusicFollowsTheSongOrder) {
  ShowMenu(4);
  Rig.Game->PlayBGSong("THECONF.MOD");
  for (int I = 0; I < 4; ++I) ClickAndRelease(400, 320);
  const std::vector<std::string> Expected = {"THECONF.MOD", "TECHNOLO.MOD", "PLASTICS.MOD",
                                             "FIRSTSTR.MOD", "THECONF.MOD"};
  EXPECT_EQ(Rig.Songs, Expected);
}

// A server that never answers: a submission ends after its probe.
class TSilentServer : public IUdpClient {
public:
  // Every sent text is recorded and reported as sent. Receive always returns empty, so any wait
  // for a reply gets nothing.
  bool Send(std::string_view Text) override {
    Sent.emplace_back(Text);
    return true;
  }
  std::string Receive(uint32_t) override { return {}; }
  std::vector<std::string> Sent;
};

// x=380 is the boundary: no probe is sent and the screen stays 3. x=379 falls in the left button,
// which returns to the main menu.
TEST_F(ScreensTest, HiscoreButtonsSplitAtX380AndTheSplitItselfHitsNeither) {
  TSilentServer Server;
  Rig.Game->Udp = &Server;
  ShowMenu(3);
  ClickAndRelease(380, 440);
  EXPECT_EQ(Rig.Game->MenuScreen, 3);
  EXPECT_TRUE(Server.Sent.empty());
  ClickAndRelease(379, 440);
  EXPECT_EQ(Rig.Game->MenuScreen, 0);
}

// The right-hand button sends exactly one probe and enables the game timer. No reply ever comes
// back.
TEST_F(ScreensTest, SubmitButtonSendsTheProbe) {
  TSilentServer Server;
  Rig.Game->Udp = &Server;
  ShowMenu(3);
  ClickAndRelease(500, 440);
  ASSERT_EQ(Server.Sent.size(), 1u);
  EXPECT_EQ(Server.Sent[0], "OMGPING");
  EXPECT_TRUE(Rig.Game->Timer.Enabled);
}

// Changing entry 3's score directly leaves the table failing its check. After three ticks there
// are exactly two songs: the test's own and SCOTTY.MOD, so later ticks do not restart it.
TEST_F(ScreensTest, HandEditedEntrySwitchesToScottyOnceAndKeepsIt) {
  Rig.Game->Hiscores->Entry(3).Score += 1;
  ShowMenu(3);
  Rig.Game->PlayBGSong("THECONF.MOD");
  Rig.Tick(3);
  ASSERT_EQ(Rig.Songs.size(), 2u);
  EXPECT_EQ(Rig.Songs.back(), "SCOTTY.MOD");
}

TEST_F(ScreensTest, GenuineTableLeavesTheMusicAlone) {
  ShowMenu(3);
  Rig.Game->PlayBGSong("THECONF.MOD");
  Rig.Tick(3);
  // The single recorded song is the test's own call, so a genuine table never switches the music.
  EXPECT_EQ(Rig.Songs.size(), 1u);
}

// A finished game whose score made the table, on the name-entry screen.
class NewHiscoreTest : public ScreensTest {
protected:
  // GameScore holds the scrambled form, so the score goes in through ScrambleScore. Death then
  // places 300000 into the table as entry 1.
  void SetUp() override {
    Rig.StartGame();
    Rig.Game->GameScore = TfrmMain::ScrambleScore(300000);
    Rig.Game->Death();
  }
};

TEST_F(NewHiscoreTest, DeathWithATableScoreOpensNameEntry) {
  EXPECT_EQ(Rig.Game->MenuScreen, 5);
  EXPECT_TRUE(Rig.Game->NameEntry);
}

TEST_F(NewHiscoreTest, TypedNameGoesIntoTheMarkedEntryEachTick) {
  // The array ends with its terminating zero, which the check skips.
  char Keys[] = "ab";
  for (char& K : Keys)
    if (K != 0) Rig.Game->FormKeyPress(K);
  Rig.Tick();
  // The lowercase keys are stored as "AB", and the entry still passes HiscoreIsGenuine after the
  // name is written.
  EXPECT_EQ(Rig.Game->Hiscores->Entry(1).Name, "AB");
  EXPECT_TRUE(Rig.Game->Hiscores->HiscoreIsGenuine(1));
}

TEST_F(NewHiscoreTest, AcceptStoresAnonymousAndReturnsToTheMenus) {
  // Accepting with no name typed stores ANONYMOUS. It ends the game and switches to TECHNOLO.MOD.
  ClickAt(400, 440);
  EXPECT_EQ(Rig.Game->Hiscores->Entry(1).Name, "ANONYMOUS");
  EXPECT_FALSE(Rig.Game->NameEntry);
  EXPECT_FALSE(Rig.Game->Playing);
  EXPECT_EQ(Rig.Game->MenuScreen, 0);
  EXPECT_EQ(Rig.Songs.back(), "TECHNOLO.MOD");
}

TEST_F(NewHiscoreTest, WithoutTheScoreInTheTableTheTickEndsAfterPresenting) {
  // Overwriting entry 1's score drops the new score from the table. The tick then presents one
  // frame and returns, which the untouched ScreenshotRequested shows.
  Rig.Game->Hiscores->Entry(1).Score = 1;
  const int Shown = Rig.Output->FramesShown;
  Rig.Game->ScreenshotRequested = true;
  Rig.Tick();
  EXPECT_EQ(Rig.Output->FramesShown, Shown + 1);
  EXPECT_TRUE(Rig.Game->ScreenshotRequested);  // the rest of the tick never ran
}

TEST_F(ScreensTest, BackToMenuAfterAGameWithoutHiscore) {
  Rig.StartGame();
  // A scrambled zero score misses the table, so Death opens screen 6 instead of name entry.
  Rig.Game->GameScore = TfrmMain::ScrambleScore(0);
  Rig.Game->Death();
  ASSERT_EQ(Rig.Game->MenuScreen, 6);
  ClickAt(400, 440);
  EXPECT_FALSE(Rig.Game->Playing);
  EXPECT_FALSE(Rig.Game->GameOver);
  EXPECT_EQ(Rig.Game->MenuScreen, 0);
  EXPECT_EQ(Rig.Songs.back(), "THECONF.MOD");
}

// Space pauses the game. Every sampled row is a multiple of 50, hence even, and must be black at
// x=400.
TEST_F(ScreensTest, PauseOverlayBlackensEveryEvenRow) {
  Rig.StartGame();
  char Space = ' ';
  Rig.Game->FormKeyPress(Space);
  Rig.Tick();
  for (int Y = 0; Y < 600; Y += 50) EXPECT_EQ(Rig.FramePixel(400, Y), 0u) << "row " << Y;
}

// A non-empty CrashText makes the tick draw the crash screen, checked by one pixel's exact value.
TEST_F(ScreensTest, CrashScreenIsDarkBlue) {
  Rig.Game->CrashText = "Application error: test";
  Rig.Tick();
  EXPECT_EQ(Rig.FramePixel(700, 500), 0x00007Fu);
}

}  // namespace
}  // namespace vx
