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

// The state is worked on as a local, so that it stays in registers for the whole run.
void EqualizerProcessBlock(TEqualizerState& State, const double* In, double* Out, int Count) {
  TEqualizerState Local = State;
  for (int i = 0; i < Count; ++i)
    Out[i] = EqualizerProcess(Local, In[i]);
  State = Local;
}

} // namespace vx
