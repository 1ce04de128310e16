// The grid's pull two points at a time against one point at a time: every bit of every point must
// match, on random fields and on the awkward ones (an orb right on a point, no mass, huge masses,
// far away orbs, NaN).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "game/WarpGrid.h"
#include "support/Random.h"

namespace vx {
namespace {

uint32_t Bits(float V) {
  uint32_t B;
  std::memcpy(&B, &V, sizeof B);
  return B;
}

// Same bits, or both NaN (which NaN comes out of an operation is not part of the game).
void ExpectSamePoints(const std::vector<GridPoint>& Fast, const std::vector<GridPoint>& Plain) {
  ASSERT_EQ(Fast.size(), Plain.size());
  for (size_t i = 0; i < Fast.size(); ++i) {
    for (const auto& [F, P] : {std::pair{Fast[i].X, Plain[i].X}, std::pair{Fast[i].Y, Plain[i].Y}}) {
      if (std::isnan(F) && std::isnan(P)) continue;
      ASSERT_EQ(Bits(F), Bits(P)) << "point " << i << ": " << F << " against " << P;
    }
  }
}

void ExpectBothWaysAlike(std::vector<GridPoint> Points, const TGridPull& Orbs) {
  std::vector<GridPoint> Plain = Points;
  PullGridPoints(Points.data(), Points.size(), Orbs);
  PullGridPointsPlain(Plain.data(), Plain.size(), Orbs);
  ExpectSamePoints(Points, Plain);
}

float Uniform(TRandom& R, double Low, double High) {
  return static_cast<float>(Low + R.Random() * (High - Low));
}

TEST(WarpGridPull, TwoAtATimeMatchesOneAtATimeOnRandomFields) {
  TRandom R(2024);
  for (int Round = 0; Round < 400; ++Round) {
    // Odd counts leave a last point for the one-at-a-time path.
    std::vector<GridPoint> Points(static_cast<size_t>(1 + R.RandInt(41)));
    for (GridPoint& P : Points) P = {Uniform(R, -100, 900), Uniform(R, -100, 700)};
    TGridPull Orbs;
    const int Count = R.RandInt(60);
    const double MassScale = Round % 4 == 0 ? 1e4 : Round % 4 == 1 ? 1e-3 : 50;
    for (int k = 0; k < Count; ++k)
      Orbs.Add(Uniform(R, -400, 2000), Uniform(R, -400, 1600), Uniform(R, -0.1 * MassScale, MassScale));
    ExpectBothWaysAlike(Points, Orbs);
  }
}

TEST(WarpGridPull, OrbsCloseToThePointsMatchToo) {
  // Orbs within a pixel or two of a point: D near its 1e-6 floor and the clamp in play.
  TRandom R(77);
  for (int Round = 0; Round < 300; ++Round) {
    std::vector<GridPoint> Points(6);
    for (GridPoint& P : Points) P = {Uniform(R, 0, 800), Uniform(R, 0, 600)};
    TGridPull Orbs;
    for (const GridPoint& P : Points)
      Orbs.Add(2 * P.X + Uniform(R, -1, 1) * static_cast<float>(R.RandInt(3)),
               2 * P.Y + Uniform(R, -1, 1) * static_cast<float>(R.RandInt(3)), Uniform(R, 0, 30));
    ExpectBothWaysAlike(Points, Orbs);
  }
}

TEST(WarpGridPull, AwkwardOrbsMatch) {
  constexpr float Inf = std::numeric_limits<float>::infinity();
  constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float Tiny = std::numeric_limits<float>::denorm_min();
  const std::vector<GridPoint> Points = {{100, 100}, {100.5f, 99.25f}, {0, 0}, {-0.0f, 600}, {799, 1e-30f}};
  const struct {
    const char* Name;
    float X, Y, Mass;
  } Cases[] = {
      {"on a point", 200, 200, 12},
      {"on the origin", 0, 0, 12},
      {"no mass", 300, 50, 0},
      {"negative mass", 300, 50, -7},
      {"huge mass", 201, 199, 3e38f},
      {"far away", 1e30f, -1e30f, 20},
      {"at infinity", Inf, 0, 20},
      {"NaN mass", 150, 150, NaN},
      {"NaN place", NaN, 150, 10},
      {"a tiny step off", 200 + 1.5e-5f, 200, Tiny},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TGridPull Orbs;
    Orbs.Add(C.X, C.Y, C.Mass);
    Orbs.Add(500, 500, 10);  // and an ordinary orb after it
    ExpectBothWaysAlike(Points, Orbs);
  }
}

TEST(WarpGridPull, NoOrbsMovesNoPoint) {
  std::vector<GridPoint> Points = {{1, 2}, {3, 4}, {5, 6}};
  PullGridPoints(Points.data(), Points.size(), TGridPull{});
  EXPECT_EQ(Points[0].X, 1.0f);
  EXPECT_EQ(Points[1].Y, 4.0f);
  EXPECT_EQ(Points[2].X, 5.0f);
}

TEST(WarpGridPull, AnOrbPullsAPointTowardsItHalfWay) {
  // One orb of mass 10 at field (300, 100), the point at (100, 50) = field (200, 100): D = 100,
  // the pull 10 / 50 x 10 = 2 pixels towards the orb, and the point moves half of it.
  std::vector<GridPoint> Points = {{100, 50}};
  TGridPull Orbs;
  Orbs.Add(300, 100, 10);
  PullGridPoints(Points.data(), Points.size(), Orbs);
  EXPECT_NEAR(Points[0].X, 101.0f, 1e-5);
  EXPECT_EQ(Points[0].Y, 50.0f);
}

}  // namespace
}  // namespace vx
