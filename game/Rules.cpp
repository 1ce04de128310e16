// The rules that make a game of the orb world: feeding, draining, black holes, bonuses, death.
#include <algorithm>
#include <cmath>

#include "game/Hiscore.h"
#include "game/Main.h"
#include "game/World.h"
#include "kit/BufferVx.h"
#include "kit/TimerVx.h"
#include "support/modDebug.h"

namespace vx {

namespace {

constexpr float ExchangeRange = 512.0f;  // orbs farther away than this neither feed nor drain
constexpr float SwallowRange = 64.0f;
constexpr float FormingLife = 200.0f;    // a hole with this much Life or more is still forming

// One expression: the differences stay wide until the distance itself is stored.
float Distance(const Orb& a, const Orb& b) {
  const double dx = static_cast<double>(a.X) - b.X;
  const double dy = static_cast<double>(a.Y) - b.Y;
  return ToSingle(std::sqrt(dx * dx + dy * dy) + 1e-6);
}

// A tenth (or fifth) of the way towards a target, as the game eases every value.
float Ease(float value, double target, double share) {
  return ToSingle(value + (target - value) * share);
}

}  // namespace

// Holding either button narrows the base reach; the player's pull widens it.
float TfrmMain::Reach() const {
  const double base = (LeftButton || RightButton) ? 128.0 : 256.0;
  return ToSingle(std::fabs(static_cast<double>(PlayerMass)) * base / Energy + base);
}

void TfrmMain::BlackHoleMass() {
  Orb* hole = BlackHole();
  if (!hole) return;
  if (hole->Life >= FormingLife)
    hole->Mass = 10.0f;
  else
    hole->Mass = ToSingle(static_cast<double>(Difficulty) * 300.0 + (200.0 - hole->Life) * 0.1);
}

void TfrmMain::BlackHoleStep() {
  BlackHoleMode = ToSingle(static_cast<double>(BlackHoleMode) - 1.0);
  if (BlackHoleMode > 0.0f && !BlackHole()) SetBlackHole(OrbHead());
  if (BlackHoleMode < 0.0f && BlackHole() && BlackHole() == OrbHead()) SetBlackHole(nullptr);
  Orb* hole = BlackHole();
  if (!hole) return;
  DrawBlackHole(*hole);
  if (hole == OrbHead()) return;
  // An active hole drains the player even while the game is paused.
  if (hole->Life < FormingLife && OrbHead()) {
    const double drain = std::min(static_cast<double>(Difficulty), 3.0) * 200.0;
    Energy = ToSingle(Energy - drain / Distance(*hole, *OrbHead()));
  }
  if (!Paused) hole->Life = ToSingle(static_cast<double>(hole->Life) - 1.0);
  PublishBlackHole();
  if (hole->Life < 0.0f) {
    FrameBuffer->Invert();
    Sound.BoomLevel.store(1.0f, std::memory_order_relaxed);
    KillOrb(hole);
    SetBlackHole(nullptr);
    BlackHoleEndTime = GameTime();
  }
}

void TfrmMain::PlayerStep() {
  Orb* player = OrbHead();
  if (!player) return;
  if (!Paused) {
    if (LeftButton && !GameOver)
      PlayerMass = Ease(PlayerMass, 8.0 * Energy, 0.1);
    else if (BlackHoleMode > 0.0f)
      PlayerMass = Ease(PlayerMass, 8.0 * Energy, 0.2);
    else
      PlayerMass = Ease(PlayerMass, Energy, 0.2);
    player->Mass = PlayerMass;
    player->Radius = std::min(ToSingle(static_cast<double>(Energy) / 50.0 * 25.0), 25.0f);
  }
  // With no energy left (a black hole may have drained it below 0 before this step) the reach is
  // undefined or turned inside out: the tick counts as a death, like energy below 0 after it.
  const bool exhausted = !(Energy > 0.0f);
  if (!GameOver && !exhausted) {
    for (Orb* orb = player->Next; orb;) {
      Orb* next = orb->Next;
      FeedFromOrb(orb);
      orb = next;
    }
  }
  if (!GameOver && (Energy < 0.0f || exhausted)) Death();
  Energy = std::clamp(Energy, 0.0f, 200.0f);
}

void TfrmMain::FeedFromOrb(Orb* orb) {
  const Orb& player = *OrbHead();
  const float d = Distance(*orb, player);
  const float relative = ToSingle(static_cast<double>(d) / Reach());
  const float closeness = ToSingle(1.0 - relative);
  if (d < ExchangeRange) Proximity = ToSingle(Proximity + closeness * 0.5);
  if (orb->Kind < OrbBlackHole && d < ExchangeRange) DrawTethers(player, *orb, relative);
  if (Paused || d >= ExchangeRange) return;
  if (orb->Kind == OrbRed) {
    // Beyond the reach the closeness turns negative and a red orb gives energy instead.
    Energy = ToSingle(Energy - closeness * (0.8 * Difficulty));
  } else if (orb->Kind == OrbWhite) {
    Energy = ToSingle(Energy + std::fabs(closeness * 0.5));
    AddScore(std::llabs(static_cast<int64_t>(GameRound(closeness * (Difficulty * 5.0))) * 10));
    orb->Mass = ToSingle(orb->Mass - std::fabs(closeness * 0.1));
    if (orb->Mass < 0.0f) {
      Sound.BoomLevel.store(1.0f, std::memory_order_relaxed);
      FrameBuffer->Invert();
      KillOrb(orb);
    }
  }
}

void TfrmMain::SoundCues() {
  const double proximity = std::min(1.0, std::max(0.0, static_cast<double>(Proximity)));
  float distortion = ToSingle((Sound.DistortionLevel.load(std::memory_order_relaxed) + proximity) / 2.0);
  double high = Sound.StateHighGain.load(std::memory_order_relaxed);
  double low;
  if (GameOver) {
    // The music turns to muffled bass.
    high = high + (0.0 - high) * 0.1;
    low = 1.0 * 4.0;
  } else {
    const double target = (BlackHole() || Paused) ? 0.3 : 1.0;
    if (BlackHole()) distortion = Ease(distortion, 2.0, 0.1);
    high = high + (target - high) * 0.1;
    low = high;
  }
  Sound.DistortionLevel.store(distortion, std::memory_order_relaxed);
  Sound.StateHighGain.store(high, std::memory_order_relaxed);
  Sound.StateLowGain.store(low, std::memory_order_relaxed);
}

bool TfrmMain::SwallowNearHole(Orb* orb) {
  const Orb* hole = BlackHole();
  if (!hole || orb == hole || Distance(*orb, *hole) >= SwallowRange) return false;
  KillOrb(orb);
  return true;
}

// Behind the menus too; short-circuit order matters, the die is only cast above the threshold.
void TfrmMain::SpawnBlackHole() {
  const double threshold = std::max(50.0, 200.0 / Difficulty);
  if (threshold < UniverseEnergy && Rand.RandInt(10) == 0 && !BlackHole() &&
      static_cast<double>(GameTime()) - BlackHoleEndTime > 10.0) {
    World->AddBlackHole(Difficulty);
    PublishBlackHole();
  }
}

void TfrmMain::HandOutBonus() {
  const float t = GameTime();
  if (!(t > NextBonusTime)) return;
  BonusTime = t;
  const int32_t roll = Rand.RandInt(100);
  if (roll < 30) {
    BonusText = "   Mass Bonus  ";
    Energy = ToSingle(Energy + 25.0);
  } else if (roll < 40) {
    BonusText = "Black hole mode";
    BlackHoleMode = 300.0f;
  } else {
    BonusText = "  Score bonus  ";
    AddScore(static_cast<int64_t>(UniverseEnergy) * 100);
  }
  NextBonusTime = ToSingle(t + 30.0 + Rand.Random() * 30.0);
}

void TfrmMain::Death() {
  TCallScope scope("Death");
  // A game ended from the pause goes on as one ended in play: game time and the spawner run again,
  // before the time of death is taken, so the shock wave and the pulsing texts start from it.
  Paused = false;
  GameClock->Running = true;
  BallTimer.Enabled = true;
  Sound.BoomLevel.store(1.0f, std::memory_order_relaxed);
  FrameBuffer->Invert();
  DeathTime = GameTime();
  Energy = 0.0f;
  GameOver = true;
  if (Hiscores->InsertHiscore(ScrambleScore(GameScore)) > 0) {
    NameEntry = true;
    EnteredName.clear();
    MenuScreen = 5;
  } else {
    MenuScreen = 6;
  }
}

}  // namespace vx
