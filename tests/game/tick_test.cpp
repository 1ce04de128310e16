// The frame loop played through the real tick: a manual clock, a fixed seed, an in-memory screen.
#include <gtest/gtest.h>

#include "tests/game/GameFixture.h"
#include "game/Hiscore.h"
#include "kit/TimerVx.h"
#include "support/modDebug.h"

#include <tuple>

namespace vx::testing {
namespace {

// What Space does in a running game: freeze game time and the spawner.
void TogglePause(TfrmMain& game) {
  // Paused flips first and the clock and spawner are set from its new value, so the three always
  // agree and a second call restores the running state.
  game.Paused = !game.Paused;
  game.GameClock->Running = !game.Paused;
  game.BallTimer.Enabled = !game.Paused;
}

// A fresh game is expected to build exactly three orbs: the player's at the head with the values
// asserted below, then a white one and a red one. It also sets the starting energy, zero score,
// the spawner interval and the first song.
TEST(Tick, NewGameHasThreeOrbsWithThePlayersAtTheHead) {
  TGameRig rig;
  rig.StartGame(1.0f, 123, 234);
  const TfrmMain& game = *rig.Game;
  ASSERT_EQ(game.OrbCount(), 3);
  const Orb* player = game.OrbHead();
  EXPECT_EQ(player->X, 246.0f);
  EXPECT_EQ(player->Y, 468.0f);
  EXPECT_EQ(player->Mass, 25.0f);
  EXPECT_EQ(player->Radius, 10.0f);
  EXPECT_FALSE(player->Fixed);
  EXPECT_EQ(player->Life, 1e10f);
  EXPECT_EQ(player->Kind, OrbWhite);
  EXPECT_EQ(player->Next->Kind, OrbWhite);  // serial 2
  EXPECT_EQ(player->Next->Next->Kind, OrbRed);
  EXPECT_EQ(game.Energy, 25.0f);
  EXPECT_EQ(game.ScoreNow(), 0u);
  EXPECT_EQ(game.BallTimer.Interval, 5000);
  EXPECT_TRUE(game.Playing);
  EXPECT_TRUE(rig.Sound.Playing.load());
  ASSERT_EQ(rig.Songs.size(), 1u);
  EXPECT_EQ(rig.Songs[0], "FIRSTSTR.MOD");
}

// Each Tick presents one frame to the in-memory output and also advances the game's own frame
// counter, so after three ticks both read 3.
TEST(Tick, EveryTickPresentsOneFrameAndCountsIt) {
  TGameRig rig;
  rig.StartGame();
  rig.Tick(3);
  EXPECT_EQ(rig.Output->FramesShown, 3);
  EXPECT_EQ(rig.Game->FrameCount, 3);
}

TEST(Tick, AWhiteOrbNearThePlayerFeedsItAndVanishesWhenUsedUp) {
  TGameRig rig;
  rig.StartGame();
  rig.ClearAllButPlayer();
  const Orb* player = rig.Game->OrbHead();
  // The white orb is placed 60 pixels to the right of the player, close enough that a single tick
  // already shows an exchange.
  rig.PlaceOrb(player->X + 60.0f, player->Y, OrbWhite, 1.0f);
  rig.Tick();
  EXPECT_GT(rig.Game->Energy, 25.0f);
  EXPECT_GT(rig.Game->ScoreNow(), 0u);
  // After an exchange the score and its shadow copy must still agree.
  EXPECT_EQ(rig.Game->ScoreNow(), static_cast<uint32_t>(rig.Game->ScoreShadow));
  int ticks = 1;
  // The 200-tick bound turns a white orb that never empties into a failed count check instead of a
  // hang.
  while (rig.Game->OrbCount() > 1 && ticks < 200) {
    rig.Tick();
    ++ticks;
  }
  EXPECT_EQ(rig.Game->OrbCount(), 1);
  // Losing the used-up orb is expected to leave the boom level at full, 1.0.
  EXPECT_EQ(rig.Sound.BoomLevel.load(), 1.0f);
}

TEST(Tick, ARedOrbNearThePlayerDrainsIt) {
  TGameRig rig;
  rig.StartGame();
  rig.ClearAllButPlayer();
  const Orb* player = rig.Game->OrbHead();
  // A red orb at the same distance must take energy instead and give no score.
  rig.PlaceOrb(player->X + 60.0f, player->Y, OrbRed);
  rig.Tick();
  EXPECT_LT(rig.Game->Energy, 25.0f);
  EXPECT_EQ(rig.Game->ScoreNow(), 0u);
}

TEST(Tick, ResumingAfterATwentySecondPauseHandsOutTheOverdueBonus) {
  TGameRig rig;
  rig.StartGame();
  rig.ClearAllButPlayer();
  // Game time reaches 15 s while running, then the pause holds game time while the clock moves on
  // by another 20 s.
  rig.Clock.Advance(15000);
  rig.Tick();
  TogglePause(*rig.Game);
  rig.Clock.Advance(20000);
  // A tick while paused must not hand out any bonus, even though the bonus is overdue.
  rig.Tick();
  EXPECT_TRUE(rig.Game->BonusText.empty());
  TogglePause(*rig.Game);
  // The first running tick after the pause hands out the overdue bonus. It must also schedule the
  // next bonus beyond 65.
  rig.Tick();
  EXPECT_FALSE(rig.Game->BonusText.empty());
  EXPECT_GT(rig.Game->NextBonusTime, 65.0f);
}

TEST(Tick, TheFirstBonusComesAtThirtySeconds) {
  TGameRig rig;
  rig.StartGame();
  rig.ClearAllButPlayer();
  // At 29.9 s no bonus has come yet; another 0.2 s carries it past 30 s.
  rig.Clock.Advance(29900);
  rig.Tick();
  EXPECT_TRUE(rig.Game->BonusText.empty());
  rig.Clock.Advance(200);
  rig.Tick();
  EXPECT_FALSE(rig.Game->BonusText.empty());
  // The bonus is stamped with its own time, checked to within 0.001 of 30.125.
  EXPECT_NEAR(rig.Game->BonusTime, 30.125f, 0.001f);
}

TEST(Tick, APausedGameUnderAnActiveBlackHoleCanDie) {
  TGameRig rig;
  rig.StartGame();
  rig.ClearAllButPlayer();
  // The hole stands 100 pixels to the right of the player with 150 life. It is added before the
  // pause, so it is already active when the game freezes.
  Orb* hole = rig.Game->World->AddBlackHole(1.0f);
  hole->X = rig.Game->OrbHead()->X + 100.0f;
  hole->Y = rig.Game->OrbHead()->Y;
  hole->Life = 150.0f;
  TogglePause(*rig.Game);
  // With 1 energy left, one tick of the paused hole's drain is expected to end the game.
  rig.Game->Energy = 1.0f;
  rig.Tick();
  EXPECT_TRUE(rig.Game->GameOver);
  EXPECT_FALSE(rig.Game->Paused);
  // Screen 5 is the name-entry screen and 6 the plain game-over screen, as the score tests below
  // show; either is accepted here.
  EXPECT_TRUE(rig.Game->MenuScreen == 5 || rig.Game->MenuScreen == 6);
  EXPECT_EQ(hole->Life, 150.0f);  // a paused hole does not age
}

// The two ways a paused game ends: Esc on the pause, or an active hole draining the last energy.
enum class TPausedEnd { Escape, HoleDrain };

// The fixture runs once for each way a paused game can end.
class PausedDeath : public ::testing::TestWithParam<TPausedEnd> {};

// After such a death the game-over state is the one a death in play leaves: game time runs from
// the moment of death (the shock wave and the pulsing texts follow it) and the spawner is on.
TEST_P(PausedDeath, GoesOnLikeADeathInPlay) {
  // A reference game that dies while running after 40 ticks gives the clock and spawner states a
  // paused death must match.
  TGameRig inPlay;
  inPlay.StartGame();
  inPlay.ClearAllButPlayer();
  inPlay.Tick(40);
  inPlay.Game->Death();

  TGameRig rig;
  rig.StartGame();
  rig.ClearAllButPlayer();
  rig.Tick(40);
  TogglePause(*rig.Game);
  // Pausing and then moving the clock on 20 s leaves game time behind; the death must not be
  // measured from that stale time.
  rig.Clock.Advance(20000);
  rig.Tick();
  if (GetParam() == TPausedEnd::Escape) {
    // Character code 27 is Escape, sent as a key press while the game is paused.
    char escape = 27;
    rig.Game->FormKeyPress(escape);
  } else {
    Orb* hole = rig.Game->World->AddBlackHole(1.0f);
    hole->X = rig.Game->OrbHead()->X + 100.0f;
    hole->Y = rig.Game->OrbHead()->Y;
    hole->Life = 150.0f;
    rig.Game->Energy = 1.0f;
    rig.Tick();
  }
  ASSERT_TRUE(rig.Game->GameOver);
  EXPECT_FALSE(rig.Game->Paused);
  EXPECT_EQ(rig.Game->GameClock->Running, inPlay.Game->GameClock->Running);
  EXPECT_TRUE(rig.Game->GameClock->Running);
  EXPECT_EQ(rig.Game->BallTimer.Enabled, inPlay.Game->BallTimer.Enabled);
  EXPECT_TRUE(rig.Game->BallTimer.Enabled);
  // Game time must restart at the moment of death, so the gap to DeathTime starts within 0.03 s of
  // zero.
  const double sinceDeath = rig.Game->GameTime() - static_cast<double>(rig.Game->DeathTime);
  EXPECT_NEAR(sinceDeath, 0.0, 0.03);
  rig.Tick(40);
  // Forty more ticks must add one second of game time since the death, showing the clock really
  // runs again.
  EXPECT_NEAR(rig.Game->GameTime() - static_cast<double>(rig.Game->DeathTime), sinceDeath + 1.0, 0.01);
}

// Both endings, Esc and the hole drain, run through the same checks.
INSTANTIATE_TEST_SUITE_P(BothWaysIn, PausedDeath,
                         ::testing::Values(TPausedEnd::Escape, TPausedEnd::HoleDrain));

// A hole that collapsed behind the menus belongs to the menus' clock; the new game's clock starts
// at 0 and must not wait for that old time to be ten seconds past.
TEST(Tick, AHoleThatCollapsedBehindTheMenusDoesNotBlockHolesInTheNextGame) {
  TGameRig rig;
  Orb* parked = rig.Game->World->AddBall();  // the menus' player orb, out of reach
  parked->X = -1e6f;
  parked->Y = -1e6f;
  rig.Game->SetupTitle();
  // The menus' clock is moved on 295 s before the hole appears.
  rig.Clock.Advance(295000);
  Orb* old = rig.Game->World->AddBlackHole(0.5f);
  old->X = 100.0f;
  old->Y = 100.0f;
  // With only 0.5 life the hole collapses on the first tick, leaving an end time past 290 on the
  // menus' clock.
  old->Life = 0.5f;
  rig.Tick();
  ASSERT_EQ(rig.Game->BlackHole(), nullptr);
  ASSERT_GT(rig.Game->BlackHoleEndTime, 290.0f);
  // Starting a game must push the remembered end time far into the past, below -1e9.
  rig.StartGame(5.0f);
  rig.ClearAllButPlayer();
  EXPECT_LT(rig.Game->BlackHoleEndTime, -1e9f);
  // Fast orbs far from the player keep the universe energy above the threshold.
  for (int i = 0; i < 10; ++i) {
    // Red orbs of 0.01 sit at y = 1000, 100 pixels apart starting from x = 200, each moving 16 per
    // tick on both axes.
    Orb* orb = rig.PlaceOrb(200.0f + 100.0f * i, 1000.0f, OrbRed, 0.01f);
    orb->VX = 16.0f;
    orb->VY = 16.0f;
  }
  rig.Game->Paused = true;  // nothing moves or drains; holes may still appear
  // Up to 200 ticks are given for a hole to appear. The game-time check below shows it came
  // without waiting ten seconds past the old collapse.
  for (int i = 0; i < 200 && !rig.Game->BlackHole(); ++i) rig.Tick();
  EXPECT_NE(rig.Game->BlackHole(), nullptr);
  EXPECT_LT(rig.Game->GameTime(), 10.0f);
}

TEST(Tick, ADeathWithAGoodScoreEntersTheTableAndOpensNameEntry) {
  TGameRig rig;
  rig.StartGame();
  // GameScore holds the scrambled form, so it is set through ScrambleScore and not as a plain
  // number.
  rig.Game->GameScore = TfrmMain::ScrambleScore(300000);
  rig.Game->Death();
  EXPECT_EQ(rig.Game->MenuScreen, 5);
  EXPECT_TRUE(rig.Game->NameEntry);
  // A score of 300000 is expected to take the top place of the table.
  EXPECT_EQ(rig.Game->Hiscores->Entry(1).Score, 300000);
  EXPECT_TRUE(rig.Game->Playing);
  EXPECT_TRUE(rig.Sound.GameOver.load());
}

TEST(Tick, ADeathWithAPoorScoreShowsTheGameOverScreen) {
  TGameRig rig;
  rig.StartGame();
  rig.Game->GameScore = TfrmMain::ScrambleScore(10);
  rig.Game->Death();
  EXPECT_EQ(rig.Game->MenuScreen, 6);
  EXPECT_FALSE(rig.Game->NameEntry);
  // A score of 10 must leave the table alone, so the tenth place still holds 25000.
  EXPECT_EQ(rig.Game->Hiscores->Entry(10).Score, 25000);
}

TEST(Tick, EnergyBelowZeroAfterThePlayerStepEndsTheGame) {
  TGameRig rig;
  rig.StartGame();
  rig.ClearAllButPlayer();
  // A red orb right on top of the player drains it, enough to take 0.1 energy below zero in one
  // tick.
  rig.PlaceOrb(rig.Game->OrbHead()->X, rig.Game->OrbHead()->Y, OrbRed);
  rig.Game->Energy = 0.1f;
  rig.Tick();
  EXPECT_TRUE(rig.Game->GameOver);
  // The energy shown after such a death is clamped to exactly 0, not left negative.
  EXPECT_EQ(rig.Game->Energy, 0.0f);
}

TEST(Tick, EnergyOfExactlyZeroCountsAsADeath) {
  TGameRig rig;
  rig.StartGame();
  rig.ClearAllButPlayer();
  // Zero is not treated as still alive; this tick must end the game.
  rig.Game->Energy = 0.0f;
  rig.Tick();
  EXPECT_TRUE(rig.Game->GameOver);
}

// A hole's drain comes before the player step: energy already below 0 there would turn the reach
// inside out and let nearby white orbs pay out; it is a death before any exchange.
TEST(Tick, EnergyBelowZeroAtThePlayerStepIsADeathBeforeAnyExchange) {
  TGameRig rig;
  rig.StartGame();
  rig.ClearAllButPlayer();
  Orb* player = rig.Game->OrbHead();
  // A white orb worth 50 sits on the player and would pay out if the exchange ran.
  rig.PlaceOrb(player->X, player->Y, OrbWhite, 50.0f);
  Orb* hole = rig.Game->World->AddBlackHole(1.0f);
  hole->X = player->X + 400.0f;  // drains 200 / 400 = 0.5 a tick
  hole->Y = player->Y;
  hole->Life = 150.0f;
  // 0.2 energy minus the hole's 0.5 gives -0.3 before the player step; score 0 proves the white
  // orb never paid.
  rig.Game->Energy = 0.2f;
  rig.Tick();
  EXPECT_TRUE(rig.Game->GameOver);
  EXPECT_EQ(rig.Game->Energy, 0.0f);
  EXPECT_EQ(rig.Game->ScoreNow(), 0u);
}

TEST(Tick, AFailingTickKeepsThePreviousFrameAndTheNextTickRuns) {
  TGameRig rig;
  rig.StartGame();
  rig.Tick();
  const int shown = rig.Output->FramesShown;
  const std::vector<uint32_t> before = rig.Output->Frame;
  // Writing a screenshot into a folder that cannot exist makes this tick fail.
  rig.Game->Services.ScreenshotDir = "/proc/no-such-folder";
  rig.Game->ScreenshotRequested = true;
  rig.Tick();
  // The failed tick presents nothing, so the count of shown frames and the pixels stay as the last
  // good tick left them.
  EXPECT_EQ(rig.Output->FramesShown, shown);
  EXPECT_EQ(rig.Output->Frame, before);
  // The request is cleared even though it failed, so the next tick does not hit the same error.
  EXPECT_FALSE(rig.Game->ScreenshotRequested);
  rig.Tick();
  EXPECT_EQ(rig.Output->FramesShown, shown + 1);
}

TEST(Tick, ASwallowedErrorStillLeavesTheTickInTheCallLog) {
  TGameRig rig;
  // The call log is stamped with the rig's manual clock.
  StartCallLog(&rig.Clock);
  SetCallLogEnabled(true);
  rig.StartGame();
  rig.Game->Services.ScreenshotDir = "/proc/no-such-folder";
  rig.Game->ScreenshotRequested = true;
  rig.Tick();
  const std::string report = CallLogReport();
  // The report is taken and the log reset before any assertion can end the test early.
  ResetCallLog();
  const auto stack = report.find("Stack trace:");
  ASSERT_NE(stack, std::string::npos);
  EXPECT_NE(report.find("TimerTimer"), std::string::npos);  // among the recent entries
  // TimerTimer must appear in the report but not in the stack trace after the error was caught,
  // showing the stack had unwound.
  EXPECT_EQ(report.find("TimerTimer", stack), std::string::npos);
}

TEST(Tick, NothingMovesWhileTheCrashScreenIsUp) {
  TGameRig rig;
  rig.StartGame();
  rig.Tick();
  // Once a crash text is set, ticks keep presenting frames, but the frame count and every orb must
  // stay frozen.
  rig.Game->CrashText = "Application error: test";
  const Orb* orb = rig.Game->OrbHead()->Next;
  const float x = orb->X;
  const float y = orb->Y;
  const int frames = rig.Game->FrameCount;
  const int shown = rig.Output->FramesShown;
  rig.Tick(5);
  EXPECT_EQ(orb->X, x);
  EXPECT_EQ(orb->Y, y);
  EXPECT_EQ(rig.Game->FrameCount, frames);
  EXPECT_EQ(rig.Output->FramesShown, shown + 5);
}

TEST(Tick, AnImplausibleEnergyIsAMemoryViolation) {
  TGameRig rig;
  rig.StartGame();
  // An energy of 5000 must be reported as a fatal "Memory violation" rather than played on.
  rig.Game->Energy = 5000.0f;
  rig.Tick();
  ASSERT_FALSE(rig.FatalMessages.empty());
  EXPECT_EQ(rig.FatalMessages[0], "Memory violation");
}

TEST(Tick, ThePlayersOwnMaximumIsNoMemoryViolation) {
  TGameRig rig;
  rig.StartGame();
  rig.ClearAllButPlayer();
  // 225 must pass the plausibility check and then be cut to 200 energy by the end of the tick.
  rig.Game->Energy = 225.0f;
  rig.Tick();
  EXPECT_TRUE(rig.FatalMessages.empty());
  EXPECT_EQ(rig.Game->Energy, 200.0f);
}

TEST(Tick, BlackHoleModeMakesThePlayerTheHoleUntilItRunsOut) {
  TGameRig rig;
  rig.StartGame();
  rig.ClearAllButPlayer();
  // A mode value of 2 lasts two more ticks: the player is the hole on the first and gone by the
  // third.
  rig.Game->BlackHoleMode = 2.0f;
  rig.Tick();
  EXPECT_EQ(rig.Game->BlackHole(), rig.Game->OrbHead());
  EXPECT_TRUE(rig.Sound.BlackHoleExists.load());
  rig.Tick(2);
  EXPECT_EQ(rig.Game->BlackHole(), nullptr);
  EXPECT_FALSE(rig.Sound.BlackHoleExists.load());
}

TEST(Tick, ANewGameDuringBlackHoleModeMakesTheNewPlayerTheHole) {
  TGameRig rig;
  // The mode is set before the game starts; the first tick makes the new head the hole and counts
  // the mode down from 100 to 99.
  rig.Game->BlackHoleMode = 100.0f;
  rig.StartGame();
  rig.Tick();
  EXPECT_EQ(rig.Game->BlackHole(), rig.Game->OrbHead());
  EXPECT_EQ(rig.Game->BlackHoleMode, 99.0f);
}

TEST(Tick, TheBonusCaptionOfTheLastGameIsNotShownInTheNext) {
  TGameRig rig;
  rig.StartGame();
  rig.ClearAllButPlayer();
  rig.Clock.Advance(40000);
  rig.Tick();
  ASSERT_NEAR(rig.Game->BonusTime, 40.0f, 0.01f);
  rig.StartGame();
  // The new game's clock must leave the old BonusTime at least 3 s behind, so the old caption
  // counts as expired.
  EXPECT_GE(static_cast<double>(rig.Game->GameTime()) - rig.Game->BonusTime, 3.0);
}

TEST(Tick, TheOrbsOfAFinishedGameKeepMovingBehindTheMenus) {
  TGameRig rig;
  rig.StartGame();
  rig.Game->Death();
  // Clearing these two flags stands in for the menus after a death; the orbs must still move on
  // the next tick.
  rig.Game->Playing = false;
  rig.Game->GameOver = false;
  const Orb* orb = rig.Game->OrbHead()->Next;
  const float x = orb->X;
  rig.Tick();
  EXPECT_NE(orb->X, x);
}

TEST(Tick, ASeedReplaysTheSameGame) {
  // Each run builds its own seeded rig and forces the spawner every eighth tick, at ticks 0, 8,
  // 16, 24 and 32. It then reports the orb count, energy, score and the tail's X.
  auto play = [](uint32_t seed) {
    TGameRig rig(seed);
    rig.StartGame();
    for (int i = 0; i < 40; ++i) {
      if (i % 8 == 0) rig.Game->BallTimerTimer();
      rig.Tick();
    }
    return std::make_tuple(rig.Game->OrbCount(), rig.Game->Energy, rig.Game->ScoreNow(),
                           rig.Game->OrbTail()->X);
  };
  // The same seed must reproduce all four values exactly, while another seed must change at least
  // one.
  EXPECT_EQ(play(7), play(7));
  EXPECT_NE(play(7), play(8));
}

}  // namespace
}  // namespace vx::testing
