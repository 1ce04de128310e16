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

// One filter over a run of samples, its state held in locals for the run: load it, process the
// samples in order, store it back. The low and high cascades run the same operations on different
// values, so each stage of both is one pair of lanes; every lane computes exactly what
// EqualizerProcess computes, in the same order, so the output is the same to the last bit.
class TEqualizerKernel {
public:
  explicit TEqualizerKernel(const TEqualizerState& S)
      : Factor{S.LowFactor, S.HighFactor}, Stage0{S.Low0, S.High0}, Stage1{S.Low1, S.High1},
        Stage2{S.Low2, S.High2}, Stage3{S.Low3, S.High3}, History1(S.History1),
        History2(S.History2), History3(S.History3), LowGain(S.LowGain), MidGain(S.MidGain),
        HighGain(S.HighGain) {}

  double Process(double Sample) {
    const TPair In{Sample, Sample};
    const TPair Tiny{EqualizerTiny, EqualizerTiny};
    Stage0 += Factor * (In - Stage0) + Tiny;
    Stage1 += Factor * (Stage0 - Stage1);
    Stage2 += Factor * (Stage1 - Stage2);
    Stage3 += Factor * (Stage2 - Stage3);
    double L = Stage3[0];
    double H = History3 - Stage3[1];
    double M = History3 - (H + L);

    L *= LowGain;
    M *= MidGain;
    H *= HighGain;

    History3 = History2;
    History2 = History1;
    History1 = Sample;
    return L + M + H;
  }

  // Writes the advanced filter back; the factors and gains are left as they are.
  void Store(TEqualizerState& S) const {
    S.Low0 = Stage0[0];
    S.Low1 = Stage1[0];
    S.Low2 = Stage2[0];
    S.Low3 = Stage3[0];
    S.High0 = Stage0[1];
    S.High1 = Stage1[1];
    S.High2 = Stage2[1];
    S.High3 = Stage3[1];
    S.History1 = History1;
    S.History2 = History2;
    S.History3 = History3;
  }

private:
  // Two doubles side by side; each operation works lane by lane with ordinary double rounding.
  using TPair = double __attribute__((vector_size(2 * sizeof(double))));

  TPair Factor, Stage0, Stage1, Stage2, Stage3;
  double History1, History2, History3;
  double LowGain, MidGain, HighGain;
};

// Filters Count samples from In to Out (which may be the same array), as Count calls of
// EqualizerProcess would.
void EqualizerProcessBlock(TEqualizerState& State, const double* In, double* Out, int Count);

} // namespace vx
