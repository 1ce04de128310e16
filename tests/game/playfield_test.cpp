// The playfield's pictures where their pixels are fixed: colours, grid, panel, glow, greying.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "kit/TimerVx.h"
#include "support/Clock.h"
#include "tests/game/GameFixture.h"

namespace vx::testing {
namespace {

struct TScaleCase {
  uint32_t Color;
  float Factor;
  uint32_t Expected;
};

class ScaleColorCases : public ::testing::TestWithParam<TScaleCase> {};

TEST_P(ScaleColorCases, ScalesEachChannelClampedAndRounded) {
  TGameRig rig;
  EXPECT_EQ(rig.Game->ScaleColor(GetParam().Color, GetParam().Factor), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScaleColorCases,
    ::testing::Values(TScaleCase{0xFFFFFF, 0.0f, 0x000000}, TScaleCase{0x123456, -2.0f, 0x000000},
                      TScaleCase{0x123456, 1.0f, 0x123456}, TScaleCase{0xFFFFFF, 4.0f, 0xFFFFFF},
                      TScaleCase{0x3FFF00, 4.0f, 0xFCFF00}, TScaleCase{0x0000FF, 0.5f, 0x000080},
                      TScaleCase{0x050505, 0.5f, 0x020202}));  // 2.5 rounds to even

// A game whose world is empty but for the player's orb, parked where its pull is nothing.
void EmptyField(TGameRig& rig, int graphicLevel) {
  rig.StartGame();
  rig.ClearAllButPlayer();
  rig.Game->SetGraphicLevel(graphicLevel);
  rig.Game->OrbHead()->X = -1e6f;
  rig.Game->OrbHead()->Y = -1e6f;
}

TEST(Playfield, TheGridAtRestIsDrawnInBlueLines) {
  TGameRig rig;
  EmptyField(rig, 3);
  rig.Tick();
  // Column 20 rests at x = 800 x 20 / 39 = 410.26, row 20 at y = 600 x 20 / 29 = 413.79.
  EXPECT_EQ(rig.FramePixel(410, 300), 0x0000FFu);
  EXPECT_EQ(rig.FramePixel(500, 414), 0x0000FFu);
  EXPECT_EQ(rig.FramePixel(415, 300), 0x000000u);
  EXPECT_EQ(rig.FramePixel(0, 599), 0x0000FFu);
}

TEST(Playfield, AFreeGridPointClosesAQuarterOfItsWayHomeEachTick) {
  TGameRig rig;
  EmptyField(rig, 3);
  GridPoint& point = rig.Game->WarpGrid[5 * WarpGridRows + 7];
  const float restX = point.X;
  point.X = restX + 40.0f;
  rig.Tick();
  EXPECT_NEAR(point.X, restX + 30.0f, 1e-3);
  rig.Tick();
  EXPECT_NEAR(point.X, restX + 22.5f, 1e-3);
}

TEST(Playfield, AGridPointOnAnOrbIsNotPulledPastIt) {
  TGameRig rig;
  EmptyField(rig, 3);
  const GridPoint rest = rig.Game->WarpGrid[10 * WarpGridRows + 10];
  rig.PlaceOrb(2.0f * rest.X, 2.0f * rest.Y, OrbRed, 18.0f);
  rig.Tick();
  const GridPoint& point = rig.Game->WarpGrid[10 * WarpGridRows + 10];
  EXPECT_NEAR(point.X, rest.X, 0.01f);
  EXPECT_NEAR(point.Y, rest.Y, 0.01f);
}

TEST(Playfield, ThePausedGridDoesNotMove) {
  TGameRig rig;
  EmptyField(rig, 3);
  GridPoint& point = rig.Game->WarpGrid[3];
  point.Y = point.Y + 10.0f;
  const float moved = point.Y;
  rig.Game->Paused = true;
  rig.Tick();
  EXPECT_EQ(point.Y, moved);
}

TEST(Playfield, TheSoundPanelShowsLevelAndScope) {
  TGameRig rig;
  EmptyField(rig, 3);
  rig.Game->DisplayCoolStuff = true;
  rig.Sound.PeakLeft = 0.54f;   // less 0.04 this tick: 0.5, a bar of 64 pixels
  rig.Sound.PeakRight = 0.54f;
  for (auto& sample : rig.Sound.ScopeSamples) sample = 0.0f;
  rig.Sound.ScopeSamples[50] = 1.0f;
  rig.Tick();
  EXPECT_EQ(rig.FramePixel(700, 430), 0x00FF00u);
  EXPECT_EQ(rig.FramePixel(717, 430), 0x00FF00u);
  EXPECT_EQ(rig.FramePixel(718, 430), 0x001F00u);
  EXPECT_EQ(rig.FramePixel(650, 420), 0x000000u);
  EXPECT_EQ(rig.FramePixel(660, 468), 0x00FF00u);
  EXPECT_EQ(rig.FramePixel(704, 488), 0x00FF00u);  // sample 50 at +20
  EXPECT_EQ(rig.FramePixel(660, 450), 0x001F00u);
}

TEST(Playfield, AWhiteOrbIsAGlowStackBrightestInTheMiddle) {
  TGameRig rig;
  EmptyField(rig, 1);
  rig.PlaceOrb(400.0f, 900.0f, OrbWhite, 10.0f);  // drawn at (200, 450), radius 10
  rig.Tick();  // the first tick of a game draws at game time 0
  const uint32_t middle = rig.Game->ScaleColor(0xFFFFFF, static_cast<float>(std::sin(0.5) * 0.1 + 0.1 + 0.4));
  const uint32_t rim = rig.Game->ScaleColor(0xFFFFFF, static_cast<float>(std::sin(5.0) * 0.1 + 0.1 + 0.4));
  EXPECT_EQ(rig.FramePixel(200, 450), middle);
  EXPECT_EQ(rig.FramePixel(200, 440), rim);  // only the outermost circle reaches its top row
  EXPECT_NE(middle, rim);
}

TEST(Playfield, AUsedUpWhiteOrbIsNotDrawn) {
  TGameRig rig;
  EmptyField(rig, 3);
  Orb* orb = rig.PlaceOrb(400.0f, 900.0f, OrbWhite, 10.0f);
  orb->Mass = 0.0f;
  rig.Tick();
  EXPECT_EQ(rig.FramePixel(200, 452), 0u);
}

TEST(Playfield, AtLowQualityAnOrbIsOneFlatCircle) {
  TGameRig rig;
  EmptyField(rig, 3);
  rig.PlaceOrb(400.0f, 900.0f, OrbRed, 10.0f);
  rig.Tick();
  const uint32_t flat = rig.Game->ScaleColor(0xFF0000, 0.4f);
  EXPECT_EQ(rig.FramePixel(200, 450), flat);
  EXPECT_EQ(rig.FramePixel(200, 442), flat);
}

// The greyed picture is the frame blended with its grey copy at alpha 200 - Energy / 25 x 200.
TEST(Playfield, LowEnergyGreysThePictureByHowLowItIs) {
  TGameRig rig;
  EmptyField(rig, 3);
  rig.Game->Energy = 12.5f;
  rig.Tick();
  TBufferVx reference(*rig.Display, 4, 4, false);
  TBufferVx grey(*rig.Display, 4, 4, false);
  reference.Clear(0x0000FF);
  reference.Draw(grey, 0, 0);
  grey.Grayscale();
  grey.DrawBlended(reference, 0, 0, 100);
  EXPECT_EQ(rig.FramePixel(410, 300), reference.GetPixel(1, 1) & 0xFFFFFFu);
  EXPECT_NE(rig.FramePixel(410, 300), 0x0000FFu);
}

struct THoleCase {
  float Life;
  bool Forming;
};

class BlackHoleRings : public ::testing::TestWithParam<THoleCase> {};

// A hole drawn at (298, 259), the middle of a grid cell, in a game at low quality.
void PlaceHoleInACell(TGameRig& rig, float life) {
  EmptyField(rig, 3);
  rig.Game->Difficulty = 0.0f;
  Orb* hole = rig.Game->World->AddBlackHole(1.0f);
  hole->X = 596.0f;
  hole->Y = 518.0f;
  hole->Life = life;
}

// The innermost ring (n = 1, radius 2) is the blue intensity of the hole's state at game time t.
// Difficulty 0 keeps an active hole as light as a forming one, so the grid lines that the hole
// pulls in stay clear of its middle pixel.
TEST_P(BlackHoleRings, TheMiddleIsTheBlueOfTheInnermostRing) {
  TGameRig rig;
  PlaceHoleInACell(rig, GetParam().Life);
  rig.Clock.Advance(1000);
  rig.Tick();
  const double t = 1.0;
  const double blue = GetParam().Forming
                          ? 255.0 * std::max(0.0, std::fabs(std::cos(4 * t)) * std::fabs(std::sin(32 * t + 0.2)) - 0.02)
                          : (std::fabs(std::sin(4 * t + 0.2)) - 0.02) * 255.0;
  EXPECT_EQ(rig.FramePixel(298, 259), static_cast<uint32_t>(std::nearbyint(blue)));
}

INSTANTIATE_TEST_SUITE_P(FormingAndActive, BlackHoleRings,
                         ::testing::Values(THoleCase{250.0f, true}, THoleCase{100.0f, false}));

// A clock that moves on by a fixed step every time it is read.
class TSteppingClock : public IMsClock {
public:
  explicit TSteppingClock(uint32_t step) : Step(step) {}
  uint32_t NowMs() override {
    const uint32_t now = Now;
    Now += Step;
    return now;
  }
  uint32_t Now = 0;
  uint32_t Step;
};

// Each ring reads the game time anew, twice while forming (its pulse, then its shimmer): with a
// clock that moves 10 ms per read, the innermost of the 48 rings sees the 95th and 96th reads.
TEST(Playfield, EachRingOfAFormingHoleReadsTheGameTimeAfresh) {
  TGameRig rig;
  PlaceHoleInACell(rig, 250.0f);
  TSteppingClock clock(10);
  rig.Game->GameClock = std::make_unique<TTimerVx>(TTimerVx::UnitsSeconds, &clock);
  rig.Game->GameClock->Start();  // time 0; the hole's rings are the tick's first reads
  rig.Tick();
  const double pulse = std::fabs(std::cos(4.0 * static_cast<double>(static_cast<float>(0.95))));
  const double shimmer = std::fabs(std::sin(32.0 * static_cast<double>(static_cast<float>(0.96)) + 0.2));
  const double blue = std::min(255.0, 255.0 * std::max(0.0, pulse * shimmer - 0.02));
  EXPECT_EQ(rig.FramePixel(298, 259), static_cast<uint32_t>(std::nearbyint(blue)));
}

TEST(Playfield, TheSpawnFlashLastsTenTicks) {
  TGameRig rig;
  EmptyField(rig, 3);
  rig.Game->BallTimerTimer();
  EXPECT_EQ(rig.Game->SpawnFlash, 10);
  rig.Tick(4);
  EXPECT_EQ(rig.Game->SpawnFlash, 6);
  rig.Tick(10);
  EXPECT_EQ(rig.Game->SpawnFlash, 0);
}

TEST(Playfield, TheTrailBuildsOnlyWhileAHoleExistsAtHighQuality) {
  TGameRig rig;
  EmptyField(rig, 1);
  rig.Game->BlackHoleMode = 5.0f;
  rig.Tick();
  EXPECT_TRUE(rig.Game->TrailValid);
  rig.Game->SetGraphicLevel(2);
  rig.Tick();
  EXPECT_FALSE(rig.Game->TrailValid);
}

class TetherBundles : public ::testing::TestWithParam<bool> {};

// Each curve draws R1..R4; nothing else in this tick draws from the game's random source.
TEST_P(TetherBundles, EachCurveTakesFourRandomValues) {
  TGameRig rig;
  rig.StartGame();
  rig.ClearAllButPlayer();
  rig.PlaceOrb(rig.Game->OrbHead()->X + 100.0f, rig.Game->OrbHead()->Y, OrbWhite);
  rig.Game->LeftButton = GetParam();
  TRandom expected(rig.Game->Rand.Seed);
  for (int i = 0; i < (GetParam() ? 32 : 8) * 4; ++i) expected.Random();
  rig.Tick();
  EXPECT_EQ(rig.Game->Rand.Seed, expected.Seed);
}

INSTANTIATE_TEST_SUITE_P(ButtonUpAndHeld, TetherBundles, ::testing::Bool());

TEST(Playfield, GraphicLevelsOutsideTheRangeAreClamped) {
  TGameRig rig;
  rig.Game->SetGraphicLevel(0);
  EXPECT_EQ(rig.Game->GraphicLevel, 1);
  rig.Game->SetGraphicLevel(7);
  EXPECT_EQ(rig.Game->GraphicLevel, 3);
}

TEST(Playfield, ScreenshotsTakeTheFirstFreeNumber) {
  TGameRig rig;
  EmptyField(rig, 3);
  namespace fs = std::filesystem;
  const fs::path dir(rig.WorkDir);
  for (int i = 0; i < 2; ++i) {
    rig.Game->ScreenshotRequested = true;
    rig.Tick();
  }
  EXPECT_TRUE(fs::exists(dir / "picture0.jpg"));
  EXPECT_TRUE(fs::exists(dir / "picture1.jpg"));
  EXPECT_FALSE(rig.Game->ScreenshotRequested);
  fs::remove(dir / "picture0.jpg");
  rig.Game->ScreenshotRequested = true;
  rig.Tick();
  EXPECT_TRUE(fs::exists(dir / "picture0.jpg"));
  EXPECT_FALSE(fs::exists(dir / "picture2.jpg"));
  EXPECT_EQ(rig.FrameBuffer->JPEGQuality, 95);
}

TEST(Playfield, TheFirstScreenshotMakesItsPrivateFolder) {
  TGameRig rig;
  EmptyField(rig, 3);
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(rig.WorkDir) / "Pictures" / "Vormaxa";
  rig.Game->Services.ScreenshotDir = dir.string();
  rig.Game->ScreenshotRequested = true;
  rig.Tick();
  EXPECT_TRUE(fs::exists(dir / "picture0.jpg"));
  EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
}

}  // namespace
}  // namespace vx::testing
