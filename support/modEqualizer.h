#pragma once
// Three-band equalizer: two cascades of four one-pole low-pass stages split the signal into low,
// middle and high bands, each scaled by its gain. With all gains at 1 the output is the input
// delayed by three samples.

namespace vx {

struct TEqualizerState {
  double LowFactor = 0;
  double Low0 = 0, Low1 = 0, Low2 = 0, Low3 = 0;
  double HighFactor = 0;
  double High0 = 0, High1 = 0, High2 = 0, High3 = 0;
  double History1 = 0, History2 = 0, History3 = 0;
  double LowGain = 0, MidGain = 0, HighGain = 0;
};

void EqualizerInit(TEqualizerState& State, int LowFrequency, int HighFrequency, int SampleRate);
double EqualizerProcess(TEqualizerState& State, double Sample);

} // namespace vx
