#pragma once
// The pull of the orbs on the background grid, the costliest arithmetic of a tick: every grid point
// feels every orb. Kept apart from the window so the fast form can be checked against the plain one.
#include <cstddef>
#include <vector>

namespace vx {

// One point of the background grid, in screen pixels.
struct GridPoint {
  float X = 0.0f;
  float Y = 0.0f;
};

// The orbs as the grid sees them, in list order: field position and mass, each a single.
struct TGridPull {
  std::vector<float> X, Y, Mass;
  void Clear() {
    X.clear();
    Y.clear();
    Mass.clear();
  }
  void Add(float x, float y, float mass) {
    X.push_back(x);
    Y.push_back(y);
    Mass.push_back(mass);
  }
};

// Moves each point half way towards where the orbs pull it. The pull of an orb falls with 1/D and
// the sum so far is clamped to that orb's distance D, orb after orb in list order, so no point
// overshoots an orb. Every quantity is a single worked out in double, exactly as one point at a
// time would: two points at a time where the processor allows, with the same bits.
void PullGridPoints(GridPoint* Points, size_t Count, const TGridPull& Orbs);

// The same, one point at a time: the way the game always worked it out.
void PullGridPointsPlain(GridPoint* Points, size_t Count, const TGridPull& Orbs);

}  // namespace vx
