// The frame timer's tick and the start of a game.
#include <cmath>

#include "game/Main.h"
#include "game/World.h"
#include "kit/BufferVx.h"
#include "kit/TimerVx.h"
#include "support/modDebug.h"

namespace vx {

void TfrmMain::TimerTimer() {
  TCallScope scope("TimerTimer");
  CheckMemory();
  if (!CrashText.empty()) {
    // The world stands still while the crash screen is up.
    DrawCrashScreen();
    FrameBuffer->Flip(false);
    return;
  }
  try {
    RunGuardedSteps();
  } catch (...) {
    // A failing tick drops its frame and nothing else; the next tick starts afresh.
  }
}

void TfrmMain::RunGuardedSteps() {
  FrameCount = FrameCount + 1;
  LowerPeaks();
  FrameBuffer->Clear(0);
  Proximity = 0.0f;
  ComputeUniverseEnergy();
  BlackHoleMass();
  if (!Paused) World->Simulate();
  if (!Paused) MoveWarpGrid();
  BlackHoleStep();
  DrawSpawnFlash();
  CheckMemory();
  if (Playing) PlayerStep();
  CheckMemory();
  SoundCues();
  DrawShockWave();
  DrawWarpGridLines();
  DrawUI();
  BlurFrame();
  DrawOrbsAndSwallow();
  CheckMemory();
  DrawPlayerOrb();
  if (Playing && Energy < 25.0f) GreyLowEnergy();
  DrawUI();
  DrawBlackHoleTrail();
  SpawnBlackHole();
  if (!GameOver && Playing) HandOutBonus();
  CheckMemory();
  if (!Paused && !GameOver && Playing && static_cast<double>(GameTime()) - BonusTime < 3.0)
    DrawBonusCaption();
  if (Paused) DrawPauseOverlay();
  if (!Playing && MenuScreen != 3) DrawTitle();
  if (DrawMenuScreens()) return;
  if (DisplayCoolStuff) DrawSoundPanel();
  CheckMemory();
  if (ScreenshotRequested) TakeScreenshot();
  FrameBuffer->Flip(false);
}

// The sound callback raises the peaks; the picture lets them fall.
void TfrmMain::LowerPeaks() {
  for (std::atomic<float>* peak : {&Sound.PeakLeft, &Sound.PeakRight}) {
    const float lowered = ToSingle(static_cast<double>(peak->load(std::memory_order_relaxed)) - 0.04);
    peak->store(lowered < 0.0f ? 0.0f : lowered, std::memory_order_relaxed);
  }
}

void TfrmMain::ComputeUniverseEnergy() { UniverseEnergy = World->UniverseEnergy(); }

void TfrmMain::NewGame() {
  TCallScope scope("NewGame");
  GameClock->Start();
  BallTimer.Enabled = true;
  NextBonusTime = 30.0f;
  // The clock restarts at 0: a bonus of the last game would otherwise count as recent and its
  // caption would flash through the first minutes of this one, and a hole that collapsed behind the
  // menus would keep new holes out for as long as the menus had run.
  BonusTime = LongAgo;
  BlackHoleEndTime = LongAgo;
  Energy = 25.0f;
  PlayerMass = Energy;
  World->KillAllBalls();
  Orb* player = World->AddBall();
  player->X = ToSingle(2.0 * LastMouseX);
  player->Y = ToSingle(2.0 * LastMouseY);
  player->VX = 0.0f;
  player->VY = 0.0f;
  player->Mass = PlayerMass;
  player->Radius = 10.0f;
  PublishBlackHole();
  World->AddNormalBall();
  World->AddNormalBall();
  BallTimer.Interval = 5000;
  Playing = true;
  GameOver = false;
  ScoreShadow = 0;
  GameScore = ScrambleScore(0);
  ResetWarpGrid();
  if (Services.LoadBGSong) Services.LoadBGSong("FIRSTSTR.MOD");
}

}  // namespace vx
