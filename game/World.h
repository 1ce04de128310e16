#pragma once
// The orb world: the doubly linked list of orbs, the gravity step and the spawner.
//
// The world keeps the list state (OrbHead, OrbTail, OrbCount, OrbSerial) and the BlackHole pointer,
// because AddBlackHole sets it and KillAllBalls clears it. Everything else the window owns (the
// spawner timer's interval, SpawnFlash, Difficulty) is passed in and handed back by reference, so a
// test makes a fresh world without a window.
#include <cstdint>

#include "support/Random.h"

namespace vx {

// One orb, a node of the list. Coordinates are field units (twice the screen's pixels), velocities
// field units per tick.
struct Orb {
  float X = 0.0f;
  float Y = 0.0f;
  float VX = 0.0f;
  float VY = 0.0f;
  float Mass = 0.0f;    // for a white orb also what is left for the player to absorb
  float Radius = 0.0f;
  bool Fixed = false;   // the simulation never moves it
  float Life = 0.0f;    // ticks left of a black hole; 1e10 for ordinary orbs
  int32_t Kind = 0;     // OrbWhite, OrbRed or OrbBlackHole
  Orb* Next = nullptr;
  Orb* Prev = nullptr;
};

inline constexpr int32_t OrbWhite = 0;
inline constexpr int32_t OrbRed = 1;
inline constexpr int32_t OrbBlackHole = 2;

// Life of every orb that is not a black hole.
inline constexpr float OrdinaryLife = 1e10f;
// The spawner stops adding ordinary orbs at this count.
inline constexpr int32_t MaxSpawnedOrbs = 50;
// Ticks of the flash drawn on a freshly spawned orb.
inline constexpr int32_t SpawnFlashTicks = 10;
// The spawner's interval never shrinks below this, in milliseconds.
inline constexpr int32_t MinBallTimerInterval = 1000;

class TOrbWorld {
public:
  // DisplayWidth/DisplayHeight: the frame buffer's (and window client's) size in pixels; the field
  // is twice that in each direction.
  explicit TOrbWorld(TRandom& Random, int32_t DisplayWidth = 800, int32_t DisplayHeight = 600);
  ~TOrbWorld();
  TOrbWorld(const TOrbWorld&) = delete;
  TOrbWorld& operator=(const TOrbWorld&) = delete;

  void SetDisplaySize(int32_t Width, int32_t Height);
  int32_t DisplayWidth() const { return Width; }
  int32_t DisplayHeight() const { return Height; }

  // Appends a new orb at the tail and returns it. Only the links are set by the original; here
  // the other fields start at the values of the player's orb (Fixed false, Life 1e10, Kind white,
  // everything else 0), so NewGame's orb never carries undefined values.
  Orb* AddBall();
  // An ordinary orb at a random place inside the field, white or red by OrbSerial's parity.
  Orb* AddNormalBall();
  // A black hole at a random place; it also becomes BlackHole. Difficulty sets its life.
  Orb* AddBlackHole(float Difficulty);
  // Unlinks and frees the orb; nothing when it is null. BlackHole is cleared when it is this orb,
  // so no pointer into freed memory is left behind; other copies the caller keeps are its own.
  void KillBall(Orb* O);
  void KillAllBalls();

  // One gravity step of every orb after OrbHead (the player's orb is never moved here).
  void Simulate();

  // Handler of the spawner timer. Interval is the timer's interval in ms, shortened in place;
  // SpawnFlash is set to SpawnFlashTicks when an orb was added and left alone otherwise.
  void BallTimerTimer(bool GameOver, int32_t& Interval, int32_t& SpawnFlash);

  // Sum over the orbs after OrbHead of Round(|VX| + |VY|), halves to even.
  int32_t UniverseEnergy() const;

  Orb* OrbHead = nullptr;
  Orb* OrbTail = nullptr;
  int32_t OrbCount = 0;
  int32_t OrbSerial = 0;
  Orb* BlackHole = nullptr;

private:
  void PlaceRandomly(Orb& O);
  void Bounce(Orb& N) const;
  void Pull(const Orb& N, float& AX, float& AY) const;

  TRandom& Rnd;
  int32_t Width;
  int32_t Height;
};

} // namespace vx
