/*
 * These tests exercise a world of orbs held in a doubly linked list, with a head, a tail, a count,
 * and a creation serial that only KillAllBalls resets. They cover adding and killing orbs, seeded
 * spawning of normal orbs and black holes, and one Simulate step: edge bounces, pairwise gravity,
 * the speed cap, and a head that never moves. They also cover the spawner that shortens its
 * interval, the rounded universe energy and the routines' call-log entries. A shared TRandom
 * drives every draw, so one seed replays a world bit for bit.
 */
#include "game/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/modDebug.h"

namespace vx {
namespace {

// Walks the list both ways and checks every link against the count.
void ExpectConsistent(const TOrbWorld& W) {
  // Going forward, each Prev must point at the orb visited just before it and the last orb must be
  // the tail. The walk back from the tail must then meet the same count.
  int32_t Forward = 0;
  const Orb* Last = nullptr;
  for (const Orb* O = W.OrbHead; O; O = O->Next) {
    EXPECT_EQ(O->Prev, Last);
    Last = O;
    ++Forward;
  }
  EXPECT_EQ(Last, W.OrbTail);
  EXPECT_EQ(Forward, W.OrbCount);
  int32_t Backward = 0;
  for (const Orb* O = W.OrbTail; O; O = O->Prev) ++Backward;
  EXPECT_EQ(Backward, W.OrbCount);
}

// Returns the orbs in list order, so list orders can be compared with a plain vector comparison.
std::vector<Orb*> Orbs(const TOrbWorld& W) {
  std::vector<Orb*> All;
  for (Orb* O = W.OrbHead; O; O = O->Next) All.push_back(O);
  return All;
}

// AddBall supplies the links and defaults, and only place, mass and radius are overwritten; the
// velocity stays as AddBall set it.
Orb* Place(TOrbWorld& W, float X, float Y, float Mass, float Radius) {
  Orb* O = W.AddBall();
  O->X = X;
  O->Y = Y;
  O->Mass = Mass;
  O->Radius = Radius;
  return O;
}

// A world whose head orb has no mass, so it pulls nothing and the next orb moves on its own.
struct QuietWorld : ::testing::Test {
  TRandom Rnd{1};
  // W is built from Rnd, so Rnd must be declared first to exist when W is constructed.
  TOrbWorld W{Rnd};
  // A massless head far off the field pulls nothing, so each test's own orbs feel only each other.
  void SetUp() override { Place(W, -1e6f, -1e6f, 0.0f, 10.0f); }
};

TEST(OrbList, AddBallLinksAtTheTailAndCounts) {
  TRandom Rnd;
  TOrbWorld W(Rnd);
  Orb* A = W.AddBall();
  EXPECT_EQ(W.OrbHead, A);
  EXPECT_EQ(W.OrbTail, A);
  Orb* B = W.AddBall();
  EXPECT_EQ(W.OrbHead, A);
  EXPECT_EQ(W.OrbTail, B);
  EXPECT_EQ(W.OrbCount, 2);
  // The serial counts every orb created, two here.
  EXPECT_EQ(W.OrbSerial, 2);
  ExpectConsistent(W);
}

TEST(OrbList, NewBallCarriesThePlayersDefinedValues) {
  TRandom Rnd;
  TOrbWorld W(Rnd);
  const Orb* P = W.AddBall();
  EXPECT_FALSE(P->Fixed);
  EXPECT_EQ(P->Life, 1e10f);
  EXPECT_EQ(P->Kind, OrbWhite);
}

TEST(OrbList, KillAllBallsRestartsTheSerial) {
  TRandom Rnd(7);
  TOrbWorld W(Rnd);
  for (int I = 0; I < 5; ++I) W.AddNormalBall();
  W.AddBlackHole(1.0f);
  // KillAllBalls must also clear the black-hole pointer and reset the serial to 0, so the next orb
  // gets serial 1.
  W.KillAllBalls();
  EXPECT_EQ(W.OrbHead, nullptr);
  EXPECT_EQ(W.OrbTail, nullptr);
  EXPECT_EQ(W.BlackHole, nullptr);
  EXPECT_EQ(W.OrbCount, 0);
  EXPECT_EQ(W.OrbSerial, 0);
  Orb* O = W.AddBall();
  EXPECT_EQ(W.OrbHead, O);
  EXPECT_EQ(W.OrbTail, O);
  EXPECT_EQ(W.OrbSerial, 1);
}

struct KillCase {
  const char* Name;
  int Count;
  int Victim;
};

class KillBallTest : public ::testing::TestWithParam<KillCase> {};

TEST_P(KillBallTest, LeavesAConsistentList) {
  const KillCase& C = GetParam();
  TRandom Rnd;
  TOrbWorld W(Rnd);
  for (int I = 0; I < C.Count; ++I) W.AddBall();
  std::vector<Orb*> Before = Orbs(W);
  // Killing one orb must drop exactly that one, keep the order of the rest, and leave the serial
  // at Count, since killing never rewinds it.
  W.KillBall(Before[static_cast<size_t>(C.Victim)]);
  Before.erase(Before.begin() + C.Victim);
  EXPECT_EQ(Orbs(W), Before);
  EXPECT_EQ(W.OrbSerial, C.Count);
  ExpectConsistent(W);
}

// The cases cover head, middle and tail of four orbs, a sole orb, and both ends of a two-orb list;
// each test takes its case's Name.
INSTANTIATE_TEST_SUITE_P(Positions, KillBallTest,
                         ::testing::Values(KillCase{"Head", 4, 0}, KillCase{"Middle", 4, 2}, KillCase{"Tail", 4, 3},
                                           KillCase{"Only", 1, 0}, KillCase{"HeadOfTwo", 2, 0},
                                           KillCase{"TailOfTwo", 2, 1}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(OrbList, KillBallOfNothingChangesNothing) {
  TRandom Rnd;
  TOrbWorld W(Rnd);
  W.AddBall();
  // A null orb must be ignored, with the count and links untouched.
  W.KillBall(nullptr);
  EXPECT_EQ(W.OrbCount, 1);
  ExpectConsistent(W);
}

TEST(OrbList, KillingTheBlackHoleClearsIt) {
  TRandom Rnd(3);
  TOrbWorld W(Rnd);
  W.AddNormalBall();
  Orb* Hole = W.AddBlackHole(1.0f);
  // Killing the orb that is the black hole must also clear the world's hole pointer.
  W.KillBall(Hole);
  EXPECT_EQ(W.BlackHole, nullptr);
  EXPECT_EQ(W.OrbCount, 1);
}

TEST(OrbSpawn, NormalBallDrawsXYVXVYMassInThatOrder) {
  TRandom Rnd(12345);
  TRandom Mirror(12345);
  TOrbWorld W(Rnd, 800, 600);
  // Mirror, seeded alike, replays the expected draws: X, Y, VX, VY and Mass in that order.
  // Matching seeds afterwards prove no extra draw, e.g. X = RandInt(1536) + 32 lies in 32 to 1567.
  const Orb* O = W.AddNormalBall();
  EXPECT_EQ(O->X, static_cast<float>(Mirror.RandInt(1536) + 32));
  EXPECT_EQ(O->Y, static_cast<float>(Mirror.RandInt(1136) + 32));
  EXPECT_EQ(O->VX, static_cast<float>((Mirror.Random() - 0.5) * 10));
  EXPECT_EQ(O->VY, static_cast<float>((Mirror.Random() - 0.5) * 10));
  EXPECT_EQ(O->Mass, static_cast<float>(Mirror.Random() * 14 + 4));
  EXPECT_EQ(Rnd.Seed, Mirror.Seed);
}

TEST(OrbSpawn, NormalBallsStayInsideTheirRanges) {
  TRandom Rnd(99);
  TOrbWorld W(Rnd, 800, 600);
  for (int I = 0; I < 500; ++I) {
    const Orb* O = W.AddNormalBall();
    ASSERT_GE(O->X, 32.0f);
    ASSERT_LT(O->X, 1568.0f);
    ASSERT_GE(O->Y, 32.0f);
    ASSERT_LT(O->Y, 1168.0f);
    ASSERT_LT(std::fabs(O->VX), 5.0f + 1e-6f);
    ASSERT_LT(std::fabs(O->VY), 5.0f + 1e-6f);
    ASSERT_GE(O->Mass, 4.0f);
    ASSERT_LE(O->Mass, 18.0f);
    // The radius is always twice the mass, so radii run from 8 to 36.
    ASSERT_EQ(O->Radius, 2.0f * O->Mass);
    ASSERT_EQ(O->Life, 1e10f);
    ASSERT_FALSE(O->Fixed);
  }
}

TEST(OrbSpawn, KindsAlternateByCreationOrder) {
  TRandom Rnd(5);
  TOrbWorld W(Rnd);
  // Kind follows the serial: the player is 1, then serials 2, 3 and 4 come out white, red and
  // white.
  W.AddBall();  // the player's orb, serial 1
  EXPECT_EQ(W.AddNormalBall()->Kind, OrbWhite);
  EXPECT_EQ(W.AddNormalBall()->Kind, OrbRed);
  EXPECT_EQ(W.AddNormalBall()->Kind, OrbWhite);
}

struct HoleCase {
  float Difficulty;
  float Life;
};

class BlackHoleSpawn : public ::testing::TestWithParam<HoleCase> {};

TEST_P(BlackHoleSpawn, IsAFixedFormingHole) {
  TRandom Rnd(8);
  TOrbWorld W(Rnd);
  // The hole is appended at the tail with a Life that depends on difficulty. The cases fit 200 +
  // 50 / Difficulty, e.g. 0.5 gives 300 and 3 gives 650 / 3.
  Orb* H = W.AddBlackHole(GetParam().Difficulty);
  EXPECT_EQ(W.BlackHole, H);
  EXPECT_EQ(W.OrbTail, H);
  EXPECT_FLOAT_EQ(H->Life, GetParam().Life);
  EXPECT_TRUE(H->Fixed);
  EXPECT_EQ(H->Kind, OrbBlackHole);
  EXPECT_EQ(H->Mass, 10.0f);
  EXPECT_EQ(H->Radius, 0.0f);
  EXPECT_EQ(H->VX, 0.0f);
  EXPECT_EQ(H->VY, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Difficulties, BlackHoleSpawn,
                         ::testing::Values(HoleCase{0.5f, 300.0f}, HoleCase{1.0f, 250.0f}, HoleCase{3.0f, 650.0f / 3.0f},
                                           HoleCase{5.0f, 210.0f}));

// Everything after the head of two worlds grown and run from one seed.
TEST(OrbReplay, SameSeedGivesTheSameWorld) {
  // Each run seeds its own generator, places the head at X = 800, adds 20 normal orbs and runs 300
  // steps. It then flattens every orb's place, speed and mass.
  auto Run = [](uint32_t Seed) {
    TRandom Rnd(Seed);
    TOrbWorld W(Rnd);
    W.AddBall()->X = 800.0f;
    for (int I = 0; I < 20; ++I) W.AddNormalBall();
    for (int Tick = 0; Tick < 300; ++Tick) W.Simulate();
    std::vector<float> State;
    for (const Orb* O = W.OrbHead; O; O = O->Next)
      State.insert(State.end(), {O->X, O->Y, O->VX, O->VY, O->Mass});
    return State;
  };
  const std::vector<float> First = Run(2024);
  const std::vector<float> Second = Run(2024);
  ASSERT_EQ(First.size(), Second.size());
  // memcmp compares raw bits, so even a sign-of-zero difference would fail the replay.
  EXPECT_EQ(std::memcmp(First.data(), Second.data(), First.size() * sizeof(float)), 0);
  // A neighbouring seed must lead to a different world.
  EXPECT_NE(First, Run(2025));
}

struct BounceCase {
  const char* Name;
  float X, Y, VX, VY;
  float EndX, EndY, EndVX, EndVY;
};

class EdgeBounce : public ::testing::TestWithParam<BounceCase> {};

// Radius 10 in the 1600 x 1200 field; the bounce comes first, then the move.
TEST_P(EdgeBounce, PutsTheOrbBackAndTurnsIt) {
  const BounceCase& C = GetParam();
  TRandom Rnd;
  TOrbWorld W(Rnd, 800, 600);
  Place(W, -1e6f, -1e6f, 0.0f, 10.0f);
  Orb* O = Place(W, C.X, C.Y, 5.0f, 10.0f);
  O->VX = C.VX;
  O->VY = C.VY;
  W.Simulate();
  EXPECT_EQ(O->X, C.EndX);
  EXPECT_EQ(O->Y, C.EndY);
  EXPECT_EQ(O->VX, C.EndVX);
  EXPECT_EQ(O->VY, C.EndVY);
}

// Left: 4 is inside the radius, so the orb is put at 10 with VX turned to +3 and then moves to 13.
// An orb exactly at the radius, 10 or 1590, is not turned and simply moves on.
INSTANTIATE_TEST_SUITE_P(
    Edges, EdgeBounce,
    ::testing::Values(BounceCase{"Left", 4, 500, -3, 0, 13, 500, 3, 0},
                      BounceCase{"Right", 1595, 500, 2, 0, 1588, 500, -2, 0},
                      BounceCase{"Top", 500, 9, 0, -1, 500, 11, 0, 1},
                      BounceCase{"Bottom", 500, 1199, 0, 4, 500, 1186, 0, -4},
                      BounceCase{"Corner", 0, 1200, -5, 5, 15, 1185, 5, -5},
                      BounceCase{"ExactlyAtLeftRadius", 10, 500, -3, 0, 7, 500, -3, 0},
                      BounceCase{"ExactlyAtRightRadius", 1590, 500, 3, 0, 1593, 500, 3, 0}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(Gravity, PullBetweenTwoOrbsByHand) {
  TRandom Rnd;
  TOrbWorld W(Rnd);
  Place(W, 100, 100, 20, 1);
  Orb* N = Place(W, 400, 500, 5, 1);
  W.Simulate();
  // D = 500, U = (-0.6, -0.8), F = 20^2 / 500^2 = 0.0016.
  EXPECT_NEAR(N->VX, -0.00096, 1e-8);
  EXPECT_NEAR(N->VY, -0.00128, 1e-8);
  // Position moves by the new velocity in the same step, so each coordinate shifts by exactly the
  // speed gained.
  EXPECT_FLOAT_EQ(N->X, 400.0f - 0.00096f);
  EXPECT_FLOAT_EQ(N->Y, 500.0f - 0.00128f);
}

TEST(Gravity, PullDoesNotDependOnTheOrbsOwnMass) {
  auto PullOn = [](float OwnMass) {
    TRandom Rnd;
    TOrbWorld W(Rnd);
    Place(W, 100, 100, 20, 1);
    Orb* N = Place(W, 400, 500, OwnMass, 1);
    W.Simulate();
    return N->VX;
  };
  // A force applied as velocity change without dividing by the orb's own mass gives the same pull
  // for masses 5 and 50.
  EXPECT_FLOAT_EQ(PullOn(5.0f), PullOn(50.0f));
}

TEST(Gravity, TouchingOrbsDoNotPull) {
  TRandom Rnd;
  TOrbWorld W(Rnd);
  Place(W, 500, 500, 18, 10);
  // At exactly the sum of the radii, 20, no pull is applied at all.
  Orb* N = Place(W, 520, 500, 18, 10);  // distance 20 = sum of the radii
  W.Simulate();
  EXPECT_EQ(N->VX, 0.0f);
  EXPECT_EQ(N->VY, 0.0f);
}

TEST(Gravity, TheHeadIsNeverMoved) {
  TRandom Rnd;
  TOrbWorld W(Rnd);
  Orb* P = Place(W, 700, 700, 10, 10);
  P->VX = 5.0f;
  Place(W, 900, 700, 18, 10);
  W.Simulate();
  // Even with VX 5 and a heavy neighbour, Simulate leaves the head's place and speed alone.
  EXPECT_EQ(P->X, 700.0f);
  EXPECT_EQ(P->VX, 5.0f);
}

TEST(Gravity, FixedOrbGathersSpeedButStays) {
  TRandom Rnd;
  TOrbWorld W(Rnd);
  Place(W, 100, 100, 200, 1);
  Orb* H = Place(W, 400, 100, 10, 0);
  H->Fixed = true;
  W.Simulate();
  // A fixed orb's velocity still changes under the pull, but its position never does.
  EXPECT_LT(H->VX, 0.0f);
  EXPECT_EQ(H->X, 400.0f);
}

// The second orb must feel the first at its new place: the same pull as from a fixed orb
// standing where the first one ended.
TEST(Gravity, LaterOrbsFeelEarlierOnesMoved) {
  TRandom Rnd;
  TOrbWorld Moving(Rnd);
  Place(Moving, -1e6f, -1e6f, 0, 1);
  Orb* A = Place(Moving, 300, 300, 18, 1);
  A->VX = 7.0f;
  Orb* B = Place(Moving, 600, 320, 4, 1);
  Moving.Simulate();

  TOrbWorld Still(Rnd);
  Place(Still, -1e6f, -1e6f, 0, 1);
  // A2 stands fixed where A ended, and B2's speed must match B's bit for bit, so orbs are updated
  // in list order against already moved neighbours.
  Orb* A2 = Place(Still, A->X, A->Y, 18, 1);
  A2->Fixed = true;
  Orb* B2 = Place(Still, 600, 320, 4, 1);
  Still.Simulate();
  EXPECT_EQ(B->VX, B2->VX);
  EXPECT_EQ(B->VY, B2->VY);
}

struct ClampCase {
  float StartVX;
  float PullerX;
};

class SpeedLimit : public ::testing::TestWithParam<ClampCase> {};

TEST_P(SpeedLimit, KeepsEachComponentWithin16) {
  TRandom Rnd;
  TOrbWorld W(Rnd);
  Place(W, GetParam().PullerX, 600, 3000, 1);
  Orb* N = Place(W, 800, 600, 5, 1);
  N->VX = GetParam().StartVX;
  N->VY = 16.0f;
  W.Simulate();
  // A 3000-mass puller 50 pixels away gives a pull far past the cap, yet VX must stop at exactly
  // 16 in magnitude. VY, already 16, must stay there.
  EXPECT_EQ(std::fabs(N->VX), 16.0f);
  EXPECT_EQ(N->VY, 16.0f);
}

// The puller sits on the side VX already points to, so each case pushes the speed past +16 or -16.
INSTANTIATE_TEST_SUITE_P(BothWays, SpeedLimit,
                         ::testing::Values(ClampCase{15.9f, 850.0f}, ClampCase{-15.9f, 750.0f}));

TEST_F(QuietWorld, MasslessOrbFeelsNoPullAndStaysFinite) {
  Orb* Heavy = Place(W, 800, 600, 18, 5);
  Heavy->Fixed = true;
  Orb* Empty = Place(W, 900, 600, 0, 5);
  Empty->VX = 1.0f;
  W.Simulate();
  // The massless orb feels no pull: VX stays 1 and it moves to 901. Heavy's unchanged VX shows it
  // also pulls nothing.
  EXPECT_EQ(Empty->VX, 1.0f);
  EXPECT_EQ(Empty->VY, 0.0f);
  EXPECT_EQ(Empty->X, 901.0f);
  EXPECT_EQ(Heavy->VX, 0.0f);  // and pulls nothing itself
}

struct TimerCase {
  const char* Name;
  bool GameOver;
  int Orbs;
  int32_t Interval;
  int32_t NextInterval;
  bool Spawns;
};

class Spawner : public ::testing::TestWithParam<TimerCase> {};

TEST_P(Spawner, AddsAnOrbAndShortensItsInterval) {
  const TimerCase& C = GetParam();
  TRandom Rnd(4);
  TOrbWorld W(Rnd);
  for (int I = 0; I < C.Orbs; ++I) W.AddBall();
  int32_t Interval = C.Interval;
  int32_t Flash = 3;
  // Interval and Flash are passed by reference; a spawn must set Flash to 10, otherwise it stays
  // 3.
  W.BallTimerTimer(C.GameOver, Interval, Flash);
  EXPECT_EQ(Interval, C.NextInterval);
  EXPECT_EQ(W.OrbCount, C.Orbs + (C.Spawns ? 1 : 0));
  EXPECT_EQ(Flash, C.Spawns ? 10 : 3);
}

// The interval shrinks each call, 5000 to 4850 to 4704, with a floor of 1000 (1030 gives 1000). An
// orb spawns only below 50 orbs and only outside game over, yet the interval shrinks even when
// none spawns.
INSTANTIATE_TEST_SUITE_P(
    Cases, Spawner,
    ::testing::Values(TimerCase{"Start", false, 3, 5000, 4850, true}, TimerCase{"Second", false, 3, 4850, 4704, true},
                      TimerCase{"Floor", false, 3, 1030, 1000, true}, TimerCase{"AtFloor", false, 3, 1000, 1000, true},
                      TimerCase{"Below50", false, 49, 2000, 1940, true}, TimerCase{"Full", false, 50, 2000, 1940, false},
                      TimerCase{"OverFull", false, 51, 1000, 1000, false},
                      TimerCase{"GameOver", true, 3, 5000, 4850, false}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(Spawner, FillsUpToFiftyAndNoFurther) {
  TRandom Rnd(6);
  TOrbWorld W(Rnd);
  int32_t Interval = 1000;
  int32_t Flash = 0;
  for (int I = 0; I < 80; ++I) W.BallTimerTimer(false, Interval, Flash);
  EXPECT_EQ(W.OrbCount, 50);
  // A black hole is added past the 50-orb cap, reaching 51.
  W.AddBlackHole(1.0f);
  EXPECT_EQ(W.OrbCount, 51);
  ExpectConsistent(W);
}

struct EnergyCase {
  float VX, VY;
  int32_t Energy;
};

class UniverseEnergyTest : public ::testing::TestWithParam<EnergyCase> {};

TEST_P(UniverseEnergyTest, RoundsHalvesToEven) {
  TRandom Rnd;
  TOrbWorld W(Rnd);
  Orb* P = W.AddBall();
  P->VX = 9.0f;  // the head never counts
  Orb* O = W.AddBall();
  O->VX = GetParam().VX;
  // Each case has one counted orb whose |VX| + |VY| is rounded half to even: 0.5 gives 0, 1.5
  // gives 2, 2.5 gives 2 and 3.5 gives 4.
  O->VY = GetParam().VY;
  EXPECT_EQ(W.UniverseEnergy(), GetParam().Energy);
}

INSTANTIATE_TEST_SUITE_P(Speeds, UniverseEnergyTest,
                         ::testing::Values(EnergyCase{0.25f, 0.25f, 0}, EnergyCase{1.0f, -0.5f, 2},
                                           EnergyCase{-1.25f, 1.25f, 2}, EnergyCase{3.0f, 0.5f, 4},
                                           EnergyCase{-16.0f, -16.0f, 32}, EnergyCase{0.75f, 0.0f, 1}));

TEST(UniverseEnergy, SumsEveryOrbAfterTheHead) {
  TRandom Rnd;
  TOrbWorld W(Rnd);
  EXPECT_EQ(W.UniverseEnergy(), 0);
  W.AddBall()->VX = 4.0f;
  EXPECT_EQ(W.UniverseEnergy(), 0);
  for (int I = 0; I < 3; ++I) W.AddBall()->VY = -3.0f;
  // An empty world and a head-only world both give 0; three orbs of |VY| 3 after the head add up
  // to 9.
  EXPECT_EQ(W.UniverseEnergy(), 9);
}

TEST(WorldCallLog, RoutinesRecordThemselves) {
  // The log is reset first, so entries from earlier tests cannot satisfy the searches below.
  ResetCallLog();
  StartCallLog();
  SetCallLogEnabled(true);
  TRandom Rnd;
  TOrbWorld W(Rnd);
  Orb* O = W.AddNormalBall();
  // The log is expected to write an orb's address as its pointer cut to a signed 32-bit decimal,
  // in square brackets.
  const std::string Address = std::to_string(static_cast<int32_t>(reinterpret_cast<uintptr_t>(O)));
  W.KillBall(O);
  const std::string Report = CallLogReport();
  ResetCallLog();
  EXPECT_NE(Report.find("AddNormalBall"), std::string::npos);
  EXPECT_NE(Report.find("AddBall"), std::string::npos);
  EXPECT_NE(Report.find("KillBall"), std::string::npos);
  EXPECT_NE(Report.find("[" + Address + "]"), std::string::npos);
}

} // namespace
} // namespace vx
