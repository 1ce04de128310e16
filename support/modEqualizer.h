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

// Keeps the first stage of each cascade from decaying into denormals.
inline constexpr double EqualizerTiny = 1.0 / 4294967295.0;

void EqualizerInit(TEqualizerState& State, int LowFrequency, int HighFrequency, int SampleRate);

// Defined here so that a caller's loop can keep the state in registers from sample to sample.
inline double EqualizerProcess(TEqualizerState& S, double Sample) {
  S.Low0 += S.LowFactor * (Sample - S.Low0) + EqualizerTiny;
  S.Low1 += S.LowFactor * (S.Low0 - S.Low1);
  S.Low2 += S.LowFactor * (S.Low1 - S.Low2);
  S.Low3 += S.LowFactor * (S.Low2 - S.Low3);
  double L = S.Low3;

  S.High0 += S.HighFactor * (Sample - S.High0) + EqualizerTiny;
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

// Two doubles side by side; each operation works lane by lane with ordinary double rounding.
using TEqualizerLanes = double __attribute__((vector_size(2 * sizeof(double))));

// Two filters in step, one in each lane, their states held in locals for a run of samples: load
// them, process, store them back. Every lane computes exactly what EqualizerProcess computes, in
// the same order, so each filter's output is the same to the last bit; the two filters just share
// the instructions.
class TEqualizerPair {
public:
  TEqualizerPair(const TEqualizerState& A, const TEqualizerState& B)
      : LowFactor{A.LowFactor, B.LowFactor}, Low0{A.Low0, B.Low0}, Low1{A.Low1, B.Low1},
        Low2{A.Low2, B.Low2}, Low3{A.Low3, B.Low3}, HighFactor{A.HighFactor, B.HighFactor},
        High0{A.High0, B.High0}, High1{A.High1, B.High1}, High2{A.High2, B.High2},
        High3{A.High3, B.High3}, History1{A.History1, B.History1},
        History2{A.History2, B.History2}, History3{A.History3, B.History3},
        LowGain{A.LowGain, B.LowGain}, MidGain{A.MidGain, B.MidGain},
        HighGain{A.HighGain, B.HighGain} {}

  // One sample into each filter; lane 0 belongs to A, lane 1 to B.
  TEqualizerLanes Process(TEqualizerLanes Sample) {
    const TEqualizerLanes Tiny{EqualizerTiny, EqualizerTiny};
    Low0 += LowFactor * (Sample - Low0) + Tiny;
    Low1 += LowFactor * (Low0 - Low1);
    Low2 += LowFactor * (Low1 - Low2);
    Low3 += LowFactor * (Low2 - Low3);
    TEqualizerLanes L = Low3;

    High0 += HighFactor * (Sample - High0) + Tiny;
    High1 += HighFactor * (High0 - High1);
    High2 += HighFactor * (High1 - High2);
    High3 += HighFactor * (High2 - High3);
    TEqualizerLanes H = History3 - High3;
    TEqualizerLanes M = History3 - (H + L);

    L *= LowGain;
    M *= MidGain;
    H *= HighGain;

    History3 = History2;
    History2 = History1;
    History1 = Sample;
    return L + M + H;
  }

  // Writes the advanced filters back; their factors and gains are left as they are.
  void Store(TEqualizerState& A, TEqualizerState& B) const {
    StoreLane(A, 0);
    StoreLane(B, 1);
  }

private:
  void StoreLane(TEqualizerState& S, int i) const {
    S.Low0 = Low0[i];
    S.Low1 = Low1[i];
    S.Low2 = Low2[i];
    S.Low3 = Low3[i];
    S.High0 = High0[i];
    S.High1 = High1[i];
    S.High2 = High2[i];
    S.High3 = High3[i];
    S.History1 = History1[i];
    S.History2 = History2[i];
    S.History3 = History3[i];
  }

  TEqualizerLanes LowFactor, Low0, Low1, Low2, Low3;
  TEqualizerLanes HighFactor, High0, High1, High2, High3;
  TEqualizerLanes History1, History2, History3;
  TEqualizerLanes LowGain, MidGain, HighGain;
};

// Filters Count samples from In to Out (which may be the same array), as Count calls of
// EqualizerProcess would.
void EqualizerProcessBlock(TEqualizerState& State, const double* In, double* Out, int Count);

} // namespace vx
