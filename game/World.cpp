#include "game/World.h"

#include <cmath>

#include "support/modDebug.h"

namespace vx {

namespace {

constexpr float MaxSpeed = 16.0f;

float ClampSpeed(float V) {
  if (V < -MaxSpeed) return -MaxSpeed;
  if (V > MaxSpeed) return MaxSpeed;
  return V;
}

// The call log prints an orb's address with "%d", a 32-bit value in the original; the low 32 bits
// are enough to tell orbs apart in a crash report.
int32_t AddressForLog(const Orb* O) {
  return static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(O)));
}

} // namespace

TOrbWorld::TOrbWorld(TRandom& Random, int32_t DisplayWidth, int32_t DisplayHeight)
    : Rnd(Random), Width(DisplayWidth), Height(DisplayHeight) {}

TOrbWorld::~TOrbWorld() {
  Orb* O = OrbHead;
  while (O) {
    Orb* Next = O->Next;
    delete O;
    O = Next;
  }
}

void TOrbWorld::SetDisplaySize(int32_t NewWidth, int32_t NewHeight) {
  Width = NewWidth;
  Height = NewHeight;
}

Orb* TOrbWorld::AddBall() {
  TCallScope Scope("AddBall");
  Orb* O = new Orb;
  O->Life = OrdinaryLife;
  O->Prev = OrbTail;
  O->Next = nullptr;
  OrbCount = OrbCount + 1;
  OrbSerial = OrbSerial + 1;
  if (!OrbHead) {
    OrbHead = O;
  } else {
    OrbTail->Next = O;
  }
  OrbTail = O;
  return O;
}

// At least 32 field units inside every edge; the draw order X then Y is part of a seed's replay.
void TOrbWorld::PlaceRandomly(Orb& O) {
  O.X = static_cast<float>(Rnd.RandInt(2 * Width - 64) + 32);
  O.Y = static_cast<float>(Rnd.RandInt(2 * Height - 64) + 32);
}

Orb* TOrbWorld::AddNormalBall() {
  TCallScope Scope("AddNormalBall");
  Orb* O = AddBall();
  PlaceRandomly(*O);
  O->VX = static_cast<float>((Rnd.Random() - 0.5) * 10.0);
  O->VY = static_cast<float>((Rnd.Random() - 0.5) * 10.0);
  O->Mass = static_cast<float>(Rnd.Random() * 14.0 + 4.0);
  O->Radius = static_cast<float>(2.0 * O->Mass);
  O->Life = OrdinaryLife;
  O->Fixed = false;
  O->Kind = OrbSerial % 2;
  return O;
}

Orb* TOrbWorld::AddBlackHole(float Difficulty) {
  TCallScope Scope("AddBlackHole");
  Orb* O = AddBall();
  BlackHole = O;
  PlaceRandomly(*O);
  O->VX = 0.0f;
  O->VY = 0.0f;
  O->Mass = 10.0f;
  O->Radius = 0.0f;
  O->Life = static_cast<float>(50.0 / static_cast<double>(Difficulty) + 200.0);
  O->Fixed = true;
  O->Kind = OrbBlackHole;
  return O;
}

void TOrbWorld::KillBall(Orb* O) {
  TCallScope Scope("KillBall", "%d", AddressForLog(O));
  if (!O) return;
  if (O == OrbHead) {
    OrbHead = O->Next;
    if (OrbHead) OrbHead->Prev = nullptr;
  }
  if (O == OrbTail) {
    OrbTail = O->Prev;
    if (OrbTail) OrbTail->Next = nullptr;
  }
  if (O->Prev) O->Prev->Next = O->Next;
  if (O->Next) O->Next->Prev = O->Prev;
  if (O == BlackHole) BlackHole = nullptr;
  delete O;
  OrbCount = OrbCount - 1;
}

void TOrbWorld::KillAllBalls() {
  TCallScope Scope("KillAllBalls");
  Orb* O = OrbHead;
  while (O) {
    Orb* Next = O->Next;
    delete O;
    O = Next;
  }
  OrbHead = nullptr;
  OrbTail = nullptr;
  BlackHole = nullptr;
  OrbCount = 0;
  OrbSerial = 0;
}

// An orb exactly Radius from an edge stays where it is.
void TOrbWorld::Bounce(Orb& N) const {
  const double FieldW = 2.0 * Width;
  const double FieldH = 2.0 * Height;
  if (N.X < N.Radius) {
    N.X = N.Radius;
    N.VX = -N.VX;
  }
  if (FieldW - N.Radius < N.X) {
    N.X = static_cast<float>(FieldW - N.Radius);
    N.VX = -N.VX;
  }
  if (N.Y < N.Radius) {
    N.Y = N.Radius;
    N.VY = -N.VY;
  }
  if (FieldH - N.Radius < N.Y) {
    N.Y = static_cast<float>(FieldH - N.Radius);
    N.VY = -N.VY;
  }
}

// The pull of every other orb on N. Each intermediate is stored as a float, as the game did, so
// the sums round the same way. An orb of mass exactly 0 (a white orb absorbed to nothing in the
// tick it dies) would divide by zero and turn its velocity into NaN for good; it feels no pull.
void TOrbWorld::Pull(const Orb& N, float& AX, float& AY) const {
  AX = 0.0f;
  AY = 0.0f;
  if (N.Mass == 0.0f) return;
  for (const Orb* C = OrbHead; C; C = C->Next) {
    if (C == &N) continue;
    const double SX = static_cast<double>(N.X) - C->X;
    const double SY = static_cast<double>(N.Y) - C->Y;
    const double Touch = static_cast<double>(N.Radius) + C->Radius;
    if (SX * SX + SY * SY <= Touch * Touch) continue;
    const float DX = static_cast<float>(static_cast<double>(C->X) - N.X);
    const float DY = static_cast<float>(static_cast<double>(C->Y) - N.Y);
    const float D = static_cast<float>(
        std::sqrt(static_cast<double>(DX) * DX + static_cast<double>(DY) * DY) + 1e-6);
    const float UX = static_cast<float>(static_cast<double>(DX) / D);
    const float UY = static_cast<float>(static_cast<double>(DY) / D);
    const float F = static_cast<float>(
        std::fabs(static_cast<double>(C->Mass) / N.Mass) *
        (static_cast<double>(N.Mass) * C->Mass) / (static_cast<double>(D) * D + 1e-6));
    AX = static_cast<float>(AX + static_cast<double>(UX) * F);
    AY = static_cast<float>(AY + static_cast<double>(UY) * F);
  }
}

// Sequential on purpose: an orb later in the list feels the earlier ones at their new places.
void TOrbWorld::Simulate() {
  TCallScope Scope("Simulate");
  if (!OrbHead) return;
  for (Orb* N = OrbHead->Next; N; N = N->Next) {
    Bounce(*N);
    float AX = 0.0f;
    float AY = 0.0f;
    Pull(*N, AX, AY);
    N->VX = ClampSpeed(static_cast<float>(static_cast<double>(N->VX) + AX));
    N->VY = ClampSpeed(static_cast<float>(static_cast<double>(N->VY) + AY));
    if (!N->Fixed) {
      N->X = static_cast<float>(static_cast<double>(N->X) + N->VX);
      N->Y = static_cast<float>(static_cast<double>(N->Y) + N->VY);
    }
  }
}

void TOrbWorld::BallTimerTimer(bool GameOver, int32_t& Interval, int32_t& SpawnFlash) {
  TCallScope Scope("BallTimerTimer");
  if (!GameOver && OrbCount < MaxSpawnedOrbs) {
    AddNormalBall();
    SpawnFlash = SpawnFlashTicks;
  }
  const double Shorter = std::nearbyint(static_cast<double>(Interval) * 0.97);
  Interval = Shorter < MinBallTimerInterval ? MinBallTimerInterval : static_cast<int32_t>(Shorter);
}

int32_t TOrbWorld::UniverseEnergy() const {
  int32_t Sum = 0;
  if (!OrbHead) return Sum;
  for (const Orb* O = OrbHead->Next; O; O = O->Next) {
    const double Speed = std::fabs(static_cast<double>(O->VX)) + std::fabs(static_cast<double>(O->VY));
    // Clamped speeds keep this far inside int range; a NaN counts as standing still.
    if (Speed == Speed) Sum += static_cast<int32_t>(std::nearbyint(Speed));
  }
  return Sum;
}

} // namespace vx
