#include "support/modEqualizer.h"

#include <cmath>
#include <numbers>

namespace vx {

namespace {
// Keeps the first stage of each cascade from decaying into denormals.
constexpr double Tiny = 1.0 / 4294967295.0;
} // namespace

void EqualizerInit(TEqualizerState& State, int LowFrequency, int HighFrequency, int SampleRate) {
  State = TEqualizerState{};
  State.LowGain = 1.0;
  State.MidGain = 1.0;
  State.HighGain = 1.0;
  const double Rate = static_cast<double>(SampleRate);
  State.LowFactor = 2.0 * std::sin(std::numbers::pi * LowFrequency / Rate);
  State.HighFactor = 2.0 * std::sin(std::numbers::pi * HighFrequency / Rate);
}

double EqualizerProcess(TEqualizerState& S, double Sample) {
  S.Low0 += S.LowFactor * (Sample - S.Low0) + Tiny;
  S.Low1 += S.LowFactor * (S.Low0 - S.Low1);
  S.Low2 += S.LowFactor * (S.Low1 - S.Low2);
  S.Low3 += S.LowFactor * (S.Low2 - S.Low3);
  double L = S.Low3;

  S.High0 += S.HighFactor * (Sample - S.High0) + Tiny;
  S.High1 += S.HighFactor * (S.High0 - S.High1);
  S.High2 += S.HighFactor * (S.High1 - S.High2);
  S.High3 += S.HighFactor * (S.High2 - S.High3);
  double H = S.History3 - S.High3;
  double M = S.History3 - (H + L);

  L *= S.LowGain;
  M *= S.MidGain;
  H *= S.HighGain;

  S.History3 = S.History2;
  S.History2 = S.History1;
  S.History1 = Sample;
  return L + M + H;
}

} // namespace vx
