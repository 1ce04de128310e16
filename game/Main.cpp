/*
 * Builds the main window's game state from TMainServices and forwards orb handling to TOrbWorld.
 * After each black-hole change it republishes the hole's state into the values shared with the
 * sound. The score is kept twice: plainly in ScoreShadow and scrambled in GameScore. Constructing
 * with no shared sound values throws.
 */
#include "game/Main.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "game/Hiscore.h"
#include "game/World.h"
#include "kit/BufferVx.h"
#include "kit/TimerVx.h"
#include "kit/Vexel.h"
#include "support/modDebug.h"

namespace vx {

namespace {

// Far above anything the rules reach (the cap is 200, a mass bonus lifts it 25 more for a tick).
constexpr float ImplausibleEnergy = 1000.0f;

// A byte swap followed by a mask that reads the same byte-swapped: both steps undo themselves and
// commute, so one routine stores and reads the score.
constexpr uint32_t ScoreMask = 0x5AC3C35Au;

// Sound is bound as a reference, so a null pointer must be rejected before binding.
TSoundShared& RequireSound(TSoundShared* sound) {
  if (!sound) throw std::invalid_argument("TfrmMain needs the values shared with the sound");
  return *sound;
}

}  // namespace

// NaN gives 0 and out-of-range values clamp. nearbyint follows the current rounding mode, ties to
// even by default, so 2.5 gives 2 and 3.5 gives 4.
int32_t GameRound(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(std::nearbyint(value));
}

TfrmMain::TfrmMain(TMainServices services)
    : Services(std::move(services)),
      Rand(Services.Seed),
      GameClock(std::make_unique<TTimerVx>(TTimerVx::UnitsSeconds, Services.Clock)),
      World(std::make_unique<TOrbWorld>(Rand, Services.ClientWidth, Services.ClientHeight)),
      Hiscores(std::make_unique<THiscoreTable>(Services.UserDataDir + "/" + HiscoreFileName)),
      FrameBuffer(Services.FrameBuffer),
      OverlayBuffer(Services.OverlayBuffer),
      TrailBuffer(Services.TrailBuffer),
      Input(Services.Input),
      Sound(RequireSound(Services.Sound)),
      Playing(Sound.Playing, false),
      GameOver(Sound.GameOver, false),
      LeftButton(Sound.LeftButton, false) {
  // The clock starts at construction, so GameTime counts from here.
  GameClock->Start();
  ResetWarpGrid();
  // Publishes the starting state so the sound sees a value before any tick.
  PublishBlackHole();
}

TfrmMain::~TfrmMain() = default;

Orb* TfrmMain::OrbHead() const { return World->OrbHead; }
Orb* TfrmMain::OrbTail() const { return World->OrbTail; }
int TfrmMain::OrbCount() const { return World->OrbCount; }
Orb* TfrmMain::BlackHole() const { return World->BlackHole; }

void TfrmMain::SetBlackHole(Orb* orb) {
  World->BlackHole = orb;
  PublishBlackHole();
}

// The sound callback never follows the pointer: it gets whether a hole exists and its Life.
void TfrmMain::PublishBlackHole() {
  const Orb* hole = World->BlackHole;
  // Both stores are relaxed, so the reader gets two separate values, not a pair guaranteed to
  // match.
  Sound.BlackHoleLife.store(hole ? hole->Life : 0.0f, std::memory_order_relaxed);
  Sound.BlackHoleExists.store(hole != nullptr, std::memory_order_relaxed);
}

void TfrmMain::KillOrb(Orb* orb) {
  World->KillBall(orb);
  PublishBlackHole();
}

float TfrmMain::GameTime() const { return GameClock->Elapsed(); }

// Clamps to 1..3: 0 becomes 1 and 5 becomes 3.
void TfrmMain::SetGraphicLevel(int level) { GraphicLevel = level < 1 ? 1 : (level > 3 ? 3 : level); }

void TfrmMain::ResetWarpGrid() {
  for (int i = 0; i < WarpGridColumns; ++i) {
    for (int j = 0; j < WarpGridRows; ++j) {
      // Index is column-major. With ClientWidth 800, i 39 lands on 800 and i 1 on about 20.5.
      GridPoint& point = WarpGrid[i * WarpGridRows + j];
      point.X = ToSingle(static_cast<double>(Services.ClientWidth) * i / 39.0);
      point.Y = ToSingle(static_cast<double>(Services.ClientHeight) * j / 29.0);
    }
  }
}

uint32_t TfrmMain::ScrambleScore(uint32_t value) {
  // 0x11223344 swaps to 0x44332211 before the mask; applying ScrambleScore twice returns the
  // input.
  const uint32_t swapped = ((value & 0xFFu) << 24) | ((value & 0xFF00u) << 8) |
                           ((value >> 8) & 0xFF00u) | (value >> 24);
  return swapped ^ ScoreMask;
}

void TfrmMain::AddScore(int64_t gain) {
  // Gain is cut to 32 bits and added with unsigned wrap, so a gain of -5 adds 0xFFFFFFFB and
  // subtracts 5.
  ScoreShadow = static_cast<int32_t>(static_cast<uint32_t>(ScoreShadow) + static_cast<uint32_t>(gain));
  // Unscrambles, adds and rescrambles, so GameScore never holds the plain sum.
  GameScore = ScrambleScore(ScrambleScore(GameScore) + static_cast<uint32_t>(gain));
}

void TfrmMain::CheckMemory() {
  // Written as a negation so a NaN Energy also returns early.
  if (!(Energy > ImplausibleEnergy)) return;
  // A Fatal handler takes the report instead; without one, the process prints to stderr and exits
  // with 1.
  if (Services.Fatal) {
    Services.Fatal("Memory violation");
    return;
  }
  std::fputs("Memory violation\n", stderr);
  std::exit(1);
}

void TfrmMain::BallTimerTimer() {
  // Copied into locals because World's handler takes them by reference; the results are written
  // back.
  int32_t interval = BallTimer.Interval;
  int32_t flash = SpawnFlash;
  World->BallTimerTimer(GameOver, interval, flash);
  BallTimer.Interval = interval;
  SpawnFlash = flash;
}

uint32_t TfrmMain::ScaleColor(uint32_t color, float factor) const {
  uint8_t channel[3];
  if (Services.Display)
    Services.Display->PixelToRGB(color, channel[0], channel[1], channel[2]);
  else
    PixelToRGBAt(32, color, channel[0], channel[1], channel[2]);
  for (uint8_t& c : channel) {
    const double scaled = static_cast<double>(c) * factor;
    // Clamped before rounding: 200 times 1.5 gives 300, which becomes 255, and 101 times 0.5 gives
    // 50.5, which rounds to 50.
    c = static_cast<uint8_t>(GameRound(scaled < 0.0 ? 0.0 : (scaled > 255.0 ? 255.0 : scaled)));
  }
  if (Services.Display) return Services.Display->RGBToPixel(channel[0], channel[1], channel[2]);
  return RGBToPixelAt(32, channel[0], channel[1], channel[2]);
}

}  // namespace vx
