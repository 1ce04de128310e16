#pragma once
// A whole game window without a screen: an in-memory display that keeps the presented frame, a
// clock the caller moves, a fixed seed, and hooks that record music changes and fatal messages.
// The replay tool plays through it; the game's tests build on it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/Main.h"
#include "game/World.h"
#include "kit/BufferVx.h"
#include "kit/InputVx.h"
#include "kit/Vexel.h"
#include "platform/Display.h"
#include "support/Clock.h"

namespace vx {

class THeadlessGame {
public:
  THeadlessGame(uint32_t seed, const std::string& workDir)
      : Output(std::make_shared<TMemoryDisplayOutput>(32)),
        Display(std::make_unique<TVexel>(Output, 800, 600)),
        FrameBuffer(std::make_unique<TBufferVx>(*Display, 800, 600, false)),
        OverlayBuffer(std::make_unique<TBufferVx>(*Display, 800, 600, false)),
        TrailBuffer(std::make_unique<TBufferVx>(*Display, 800, 600, false)),
        Input(std::make_unique<TInputVx>(Output)),
        WorkDir(workDir) {
    TMainServices services;
    services.Clock = &Clock;
    services.Seed = seed;
    services.Display = Display.get();
    services.FrameBuffer = FrameBuffer.get();
    services.OverlayBuffer = OverlayBuffer.get();
    services.TrailBuffer = TrailBuffer.get();
    services.Input = Input.get();
    services.Sound = &Sound;
    services.LoadBGSong = [this](const std::string& song) { Songs.push_back(song); };
    services.UserDataDir = services.ScreenshotDir = WorkDir;
    services.Fatal = [this](const std::string& message) { FatalMessages.push_back(message); };
    Game = std::make_unique<TfrmMain>(std::move(services));
  }

  // One frame-timer tick, then the clock moves on by its 25 ms; the spawner fires when its
  // interval has run out, as a window timer would (late ticks never queue up).
  void Tick(int count = 1) {
    for (int i = 0; i < count; ++i) {
      Game->TimerTimer();
      Clock.Advance(25);
      SpawnerDue += 25;
      if (!Game->BallTimer.Enabled || !RunSpawner) SpawnerDue = 0;
      if (SpawnerDue > 0 && SpawnerDue >= Game->BallTimer.Interval) {
        SpawnerDue = 0;
        Game->BallTimerTimer();
      }
    }
  }

  // A started game with the player's orb under the cursor at (mouseX, mouseY) pixels.
  void StartGame(float difficulty = 1.0f, int mouseX = 400, int mouseY = 300) {
    Game->LastMouseX = mouseX;
    Game->LastMouseY = mouseY;
    Game->Difficulty = difficulty;
    Game->NewGame();
    SpawnerDue = 0;
  }

  TManualClock Clock{1000};
  TSoundShared Sound;
  std::shared_ptr<TMemoryDisplayOutput> Output;
  std::unique_ptr<TVexel> Display;
  std::unique_ptr<TBufferVx> FrameBuffer;
  std::unique_ptr<TBufferVx> OverlayBuffer;
  std::unique_ptr<TBufferVx> TrailBuffer;
  std::unique_ptr<TInputVx> Input;
  std::string WorkDir;
  std::vector<std::string> Songs;
  std::vector<std::string> FatalMessages;
  std::unique_ptr<TfrmMain> Game;
  int SpawnerDue = 0;
  bool RunSpawner = true;  // false: only the caller adds orbs
};

}  // namespace vx
