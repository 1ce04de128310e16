#include "support/modEqualizer.h"

#include <cmath>
#include <numbers>

namespace vx {

void EqualizerInit(TEqualizerState& State, int LowFrequency, int HighFrequency, int SampleRate) {
  State = TEqualizerState{};
  State.LowGain = 1.0;
  State.MidGain = 1.0;
  State.HighGain = 1.0;
  const double Rate = static_cast<double>(SampleRate);
  State.LowFactor = 2.0 * std::sin(std::numbers::pi * LowFrequency / Rate);
  State.HighFactor = 2.0 * std::sin(std::numbers::pi * HighFrequency / Rate);
}

void EqualizerProcessBlock(TEqualizerState& State, const double* In, double* Out, int Count) {
  TEqualizerKernel Kernel(State);
  for (int i = 0; i < Count; ++i)
    Out[i] = Kernel.Process(In[i]);
  Kernel.Store(State);
}

} // namespace vx
