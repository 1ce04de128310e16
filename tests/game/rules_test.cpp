// The rules of a running game, each seen through the real tick.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/game/GameFixture.h"

namespace vx::testing {
namespace {

// A game with only the player's orb, far from the grid's edges.
TGameRig& Bare(TGameRig& rig, float difficulty = 1.0f) {
  // StartGame comes first so that ClearAllButPlayer empties a fresh world; every rule test below
  // starts from the player's orb alone with energy 25, and the expectations are measured from that
  // value.
  rig.StartGame(difficulty);
  rig.ClearAllButPlayer();
  return rig;
}

TEST(ScrambleScore, UndoesItselfAndHidesThePlainScore) {
  // The cases cover zero, small values and both ends of the signed and unsigned 32-bit range, so
  // scrambling twice must give back each value, and scrambling once must change it, zero included.
  for (uint32_t score : {0u, 1u, 20u, 250000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    EXPECT_EQ(TfrmMain::ScrambleScore(TfrmMain::ScrambleScore(score)), score) << score;
    EXPECT_NE(TfrmMain::ScrambleScore(score), score) << score;
  }
}

// One row per difficulty, with the energy drain and the score expected from one tick with an orb
// sitting exactly on the player.
struct TDifficultyCase {
  float Difficulty;
  float RedDrain;      // per tick at closeness 1
  uint32_t WhiteScore; // per tick at closeness 1
};

class DifficultyRules : public ::testing::TestWithParam<TDifficultyCase> {};

TEST_P(DifficultyRules, ARedOrbOnThePlayerDrainsByDifficulty) {
  TGameRig rig;
  Bare(rig, GetParam().Difficulty);
  // The red orb is placed on the player's own position, so the closeness is 1 and the energy lost
  // in one tick, counted from 25, is the row's whole RedDrain.
  rig.PlaceOrb(rig.Game->OrbHead()->X, rig.Game->OrbHead()->Y, OrbRed);
  rig.Tick();
  EXPECT_NEAR(25.0f - rig.Game->Energy, GetParam().RedDrain, 1e-4);
}

TEST_P(DifficultyRules, AWhiteOrbOnThePlayerScoresByDifficulty) {
  TGameRig rig;
  Bare(rig, GetParam().Difficulty);
  // The white orb on the player scores the row's WhiteScore in one tick, while the energy gain is
  // the same 0.5 (25 to 25.5) at every difficulty.
  rig.PlaceOrb(rig.Game->OrbHead()->X, rig.Game->OrbHead()->Y, OrbWhite);
  rig.Tick();
  EXPECT_EQ(rig.Game->ScoreNow(), GetParam().WhiteScore);
  EXPECT_NEAR(rig.Game->Energy, 25.5f, 1e-4);
}

// The drain is 0.8 times the difficulty in all four rows; the score is 50 per unit at 1, 3 and 5,
// but 20 rather than 25 at 0.5.
INSTANTIATE_TEST_SUITE_P(FourDifficulties, DifficultyRules,
                         ::testing::Values(TDifficultyCase{0.5f, 0.4f, 20}, TDifficultyCase{1.0f, 0.8f, 50},
                                           TDifficultyCase{3.0f, 2.4f, 150}, TDifficultyCase{5.0f, 4.0f, 250}));

TEST(Rules, WithTheRightButtonARedOrbBeyondTheReachGivesEnergy) {
  TGameRig rig;
  Bare(rig);
  rig.Game->RightButton = true;
  // The orb is 400 to the right: farther than the reach, yet nearer than the 520 at which the next
  // test sees no exchange at all.
  rig.PlaceOrb(rig.Game->OrbHead()->X + 400.0f, rig.Game->OrbHead()->Y, OrbRed);
  rig.Tick();
  EXPECT_GT(rig.Game->Energy, 25.0f);
}

TEST(Rules, OrbsBeyondTheExchangeRangeNeitherFeedNorDrain) {
  TGameRig rig;
  Bare(rig);
  // At 520 away, even an orb of mass 4 gives no proximity, and the energy stays exactly 25.
  rig.PlaceOrb(rig.Game->OrbHead()->X + 520.0f, rig.Game->OrbHead()->Y, OrbRed, 4.0f);
  rig.Tick();
  EXPECT_EQ(rig.Game->Energy, 25.0f);
  EXPECT_EQ(rig.Game->Proximity, 0.0f);
}

TEST(Rules, TheLeftButtonRaisesThePlayersPull) {
  TGameRig rig;
  Bare(rig);
  rig.Game->LeftButton = true;
  rig.Tick();
  // One tick moves the mass a tenth of the way from 25 toward 200: 25 + 175 × 0.1 = 42.5.
  EXPECT_FLOAT_EQ(rig.Game->PlayerMass, 25.0f + (200.0f - 25.0f) * 0.1f);
  EXPECT_EQ(rig.Game->OrbHead()->Mass, rig.Game->PlayerMass);
  EXPECT_TRUE(rig.Sound.LeftButton.load());
}

TEST(Rules, ABlackHoleIsLightWhileFormingAndGrowsHeavierOnceActive) {
  TGameRig rig;
  Bare(rig, 3.0f);
  Orb* hole = rig.Game->World->AddBlackHole(3.0f);
  hole->X = 100.0f;
  hole->Y = 100.0f;
  rig.Tick();
  // A hole still forming weighs 10 at difficulty 3; a Life of 150 makes it active, and one tick
  // later its mass is 3 × 300 + 50 × 0.1 = 905.
  EXPECT_EQ(hole->Mass, 10.0f);
  hole->Life = 150.0f;
  rig.Tick();
  EXPECT_FLOAT_EQ(hole->Mass, 3.0f * 300.0f + 50.0f * 0.1f);
}

TEST(Rules, AnActiveHoleDrainsByDistanceAndAges) {
  TGameRig rig;
  Bare(rig, 5.0f);
  Orb* hole = rig.Game->World->AddBlackHole(5.0f);
  hole->X = rig.Game->OrbHead()->X + 600.0f;
  hole->Y = rig.Game->OrbHead()->Y;
  hole->Life = 100.0f;
  rig.Tick();
  // With the hole 600 away the drain is 600 / 600 = 1, so the energy goes from 25 to 24; Life
  // drops by one per tick.
  EXPECT_NEAR(rig.Game->Energy, 25.0f - 600.0f / 600.0f, 1e-4);  // the factor stops at 3 x 200
  EXPECT_EQ(hole->Life, 99.0f);
}

// The distance is one expression: the coordinate differences are not stored as singles on the
// way, so its last bit (and the energy drained through it) matches the game's.
TEST(Rules, TheDrainDistanceKeepsTheCoordinateDifferencesExact) {
  TGameRig rig;
  Bare(rig, 5.0f);
  Orb* player = rig.Game->OrbHead();
  player->X = 1000.0f;
  player->Y = 1000.0f;
  Orb* hole = rig.Game->World->AddBlackHole(5.0f);
  hole->X = 0.313f;
  hole->Y = 1.717f;
  hole->Life = 100.0f;
  // Pausing keeps both orbs still, so the drain uses the placed coordinates; the expected energy
  // is rebuilt in double with the same 1e-6 offset and compared bit for bit.
  rig.Game->Paused = true;
  rig.Tick();
  const double dx = static_cast<double>(hole->X) - player->X;
  const double dy = static_cast<double>(hole->Y) - player->Y;
  const float distance = static_cast<float>(std::sqrt(dx * dx + dy * dy) + 1e-6);
  EXPECT_EQ(rig.Game->Energy, static_cast<float>(25.0 - 600.0 / distance));
}

TEST(Rules, AHoleCollapsesAtTheEndOfItsLife) {
  TGameRig rig;
  Bare(rig);
  Orb* hole = rig.Game->World->AddBlackHole(1.0f);
  hole->X = 100.0f;
  hole->Y = 100.0f;
  // A Life of 0.5 runs out within one tick: the hole is removed, the player is left alone, and the
  // boom plays at full level.
  hole->Life = 0.5f;
  rig.Tick();
  EXPECT_EQ(rig.Game->BlackHole(), nullptr);
  EXPECT_EQ(rig.Game->OrbCount(), 1);
  EXPECT_EQ(rig.Sound.BoomLevel.load(), 1.0f);
  EXPECT_FALSE(rig.Sound.BlackHoleExists.load());
  EXPECT_NEAR(rig.Game->BlackHoleEndTime, rig.Game->GameTime(), 0.03f);
}

TEST(Rules, OrbsCloserThan64ToTheHoleAreSwallowedAndAt64AreNot) {
  TGameRig rig;
  Bare(rig);
  Orb* hole = rig.Game->World->AddBlackHole(1.0f);
  hole->X = 800.0f;
  hole->Y = 200.0f;
  // The orb 63 below the hole's centre is swallowed; the one exactly 64 to the left survives as
  // the last orb at x 736, so the bound is strict.
  rig.PlaceOrb(800.0f, 200.0f + 63.0f, OrbRed, 1.0f);
  rig.PlaceOrb(800.0f - 64.0f, 200.0f, OrbRed, 1.0f);
  rig.Game->Paused = true;  // nothing moves; the hole still swallows
  rig.Tick();
  EXPECT_EQ(rig.Game->OrbCount(), 3);  // the player, the hole, the orb at 64
  EXPECT_EQ(rig.Game->OrbTail()->X, 736.0f);
}

TEST(Rules, BlackHolesSpawnOnlyAboveTheThresholdAndLongAfterTheLast) {
  TGameRig rig;
  Bare(rig, 5.0f);
  // Fast orbs far from the player: the universe energy stays high for the whole run.
  for (int i = 0; i < 10; ++i) {
    Orb* orb = rig.PlaceOrb(200.0f + 100.0f * i, 1000.0f, OrbRed, 0.01f);
    orb->VX = 16.0f;
    orb->VY = 16.0f;
  }
  rig.Game->Paused = true;  // no exchange with the player, no motion; the speeds stay
  // An end time only 5 s back keeps holes from spawning for 100 ticks despite the fast orbs;
  // moving it to -1e10 lifts that wait.
  rig.Game->BlackHoleEndTime = rig.Game->GameTime() - 5.0f;
  rig.Tick(100);
  EXPECT_EQ(rig.Game->BlackHole(), nullptr);  // within 10 s of the last collapse
  rig.Game->BlackHoleEndTime = -1e10f;
  for (int i = 0; i < 200 && !rig.Game->BlackHole(); ++i) rig.Tick();
  EXPECT_NE(rig.Game->BlackHole(), nullptr);
  EXPECT_TRUE(rig.Sound.BlackHoleExists.load());
}

TEST(Rules, ASlowUniverseGrowsNoBlackHole) {
  TGameRig rig;
  Bare(rig, 5.0f);
  // With only the player's orb left, the universe energy stays low, so even with the wait lifted
  // 300 ticks spawn no hole.
  rig.Game->BlackHoleEndTime = -1e10f;
  rig.Tick(300);
  EXPECT_EQ(rig.Game->BlackHole(), nullptr);
}

TEST(Rules, BlackHoleModeWaitsForARealHoleToCollapse) {
  TGameRig rig;
  Bare(rig);
  Orb* hole = rig.Game->World->AddBlackHole(1.0f);
  hole->X = 100.0f;
  hole->Y = 100.0f;
  // A Life of 1.5 outlasts one tick and runs out within the next two; after that, with
  // BlackHoleMode set, BlackHole() reports the player's head orb.
  hole->Life = 1.5f;
  rig.Game->BlackHoleMode = 10.0f;
  rig.Tick();
  EXPECT_EQ(rig.Game->BlackHole(), hole);
  rig.Tick(2);
  EXPECT_EQ(rig.Game->BlackHole(), rig.Game->OrbHead());
}

TEST(Rules, SoundCuesFollowProximityPauseAndGameOver) {
  TGameRig rig;
  Bare(rig);
  rig.PlaceOrb(rig.Game->OrbHead()->X, rig.Game->OrbHead()->Y, OrbRed);
  rig.Tick();
  EXPECT_NEAR(rig.Sound.DistortionLevel.load(), 0.25f, 1e-4);  // (0 + 0.5) / 2
  EXPECT_DOUBLE_EQ(rig.Sound.StateHighGain.load(), 1.0);
  // While playing, the high gain is 1.0; paused, it is 0.93 with the low gain equal to it; after
  // death, the high gain is multiplied by 0.9 and the low gain becomes 4.
  rig.Game->Paused = true;
  rig.Tick();
  EXPECT_NEAR(rig.Sound.StateHighGain.load(), 0.93, 1e-9);
  EXPECT_DOUBLE_EQ(rig.Sound.StateLowGain.load(), rig.Sound.StateHighGain.load());
  rig.Game->Paused = false;
  rig.Game->Death();
  rig.Tick();
  EXPECT_NEAR(rig.Sound.StateHighGain.load(), 0.93 * 0.9, 1e-6);
  EXPECT_DOUBLE_EQ(rig.Sound.StateLowGain.load(), 4.0);
}

TEST(Rules, NoExchangeAfterTheGameIsOver) {
  TGameRig rig;
  Bare(rig);
  rig.PlaceOrb(rig.Game->OrbHead()->X, rig.Game->OrbHead()->Y, OrbWhite);
  // Death comes before the tick, so the white orb on the player adds no score, the energy reads 0
  // and the player's radius is 0.
  rig.Game->Death();
  rig.Tick();
  EXPECT_EQ(rig.Game->ScoreNow(), 0u);
  EXPECT_EQ(rig.Game->Energy, 0.0f);
  EXPECT_EQ(rig.Game->OrbHead()->Radius, 0.0f);
}

}  // namespace
}  // namespace vx::testing
