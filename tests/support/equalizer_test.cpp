/*
 * Checks the three-band equalizer by feeding samples one at a time through EqualizerProcess, which
 * carries filter history in the state between calls. MakeEq initialises a state with 880, 3500 and
 * 22050, the last matching the sample rate PeakOfTone uses, and then sets the three band gains.
 * The tests cover the reset done by EqualizerInit, a pure delay at unit gains, settling on
 * constant input, bass and treble tones in and out of the low band, and decay to silence without
 * subnormal filter values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/Random.h"
#include "support/modEqualizer.h"

namespace vx {
namespace {

// The gains are set after EqualizerInit because the init test shows it resets all three to 1.
TEqualizerState MakeEq(double Low, double Mid, double High) {
  TEqualizerState S;
  EqualizerInit(S, 880, 3500, 22050);
  S.LowGain = Low;
  S.MidGain = Mid;
  S.HighGain = High;
  return S;
}

TEST(Equalizer, InitSetsFactorsAndUnitGains) {
  TEqualizerState S;
  // Nonzero history is planted first so the test proves EqualizerInit clears it.
  S.Low2 = 5;
  S.History1 = 7;
  EqualizerInit(S, 880, 3500, 22050);
  // The expected factors equal 2·sin(π·880/22050) ≈ 0.2501 and 2·sin(π·3500/22050) ≈ 0.9565.
  EXPECT_NEAR(S.LowFactor, 0.2501, 1e-4);
  EXPECT_NEAR(S.HighFactor, 0.9565, 1e-4);
  EXPECT_EQ(S.Low2, 0.0);
  EXPECT_EQ(S.History1, 0.0);
  EXPECT_EQ(S.LowGain, 1.0);
  EXPECT_EQ(S.MidGain, 1.0);
  EXPECT_EQ(S.HighGain, 1.0);
}

TEST(Equalizer, UnitGainsDelayByThreeSamples) {
  TEqualizerState S = MakeEq(1, 1, 1);
  TRandom Rng(42);
  std::vector<double> In;
  for (int I = 0; I < 500; ++I) In.push_back(Rng.Random() * 65535.0 - 32768.0);
  for (size_t I = 0; I < In.size(); ++I) {
    // With all gains at 1 the output is the input three samples late, and the first three outputs
    // are 0.
    const double Expected = I < 3 ? 0.0 : In[I - 3];
    ASSERT_NEAR(EqualizerProcess(S, In[I]), Expected, 1e-6) << "sample " << I;
  }
}

struct TSettleCase {
  const char* Name;
  double Low, Mid, High;
  double Input;
  // Output expected once a constant Input has been fed long enough for the filters to settle.
  double Settles;
};

const TSettleCase SettleCases[] = {
    {"LowOnlyPassesConstant", 1, 0, 0, 1000.0, 1000.0},
    {"NoLowRemovesConstant", 0, 1, 1, 1000.0, 0.0},
    {"AllGainsPassConstant", 1, 1, 1, -2500.0, -2500.0},
    {"MutedGivesZero", 0, 0, 0, 3000.0, 0.0},
};

class EqualizerSettle : public ::testing::TestWithParam<TSettleCase> {};

TEST_P(EqualizerSettle, ConstantInputSettles) {
  const auto& C = GetParam();
  TEqualizerState S = MakeEq(C.Low, C.Mid, C.High);
  double Out = 0;
  // Only the last of 20000 outputs is kept, after the start-up transient has died away.
  for (int I = 0; I < 20000; ++I) Out = EqualizerProcess(S, C.Input);
  EXPECT_NEAR(Out, C.Settles, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Gains, EqualizerSettle, ::testing::ValuesIn(SettleCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// S is taken by value, so each tone starts from the fresh state MakeEq built.
double PeakOfTone(TEqualizerState S, double Frequency) {
  double Peak = 0;
  for (int I = 0; I < 22050; ++I) {
    const double Out = EqualizerProcess(S, 10000.0 * std::sin(2 * M_PI * Frequency * I / 22050.0));
    // The first half second of the 22050 samples is skipped so the start-up transient does not
    // count toward the peak.
    if (I > 11025) Peak = std::max(Peak, std::fabs(Out));
  }
  return Peak;
}

TEST(Equalizer, LowBandHoldsBassAndDropsTreble) {
  // A 50 Hz tone of amplitude 10000 must stay above 9000 through the low band alone, and 8000 Hz
  // must fall below 500.
  EXPECT_GT(PeakOfTone(MakeEq(1, 0, 0), 50.0), 9000.0);
  EXPECT_LT(PeakOfTone(MakeEq(1, 0, 0), 8000.0), 500.0);
}

TEST(Equalizer, WithoutLowBandBassIsGoneAndTrebleStays) {
  EXPECT_LT(PeakOfTone(MakeEq(0, 1, 1), 20.0), 1500.0);
  EXPECT_GT(PeakOfTone(MakeEq(0, 1, 1), 8000.0), 9000.0);
}

TEST(Equalizer, SilenceStaysFreeOfDenormals) {
  TEqualizerState S = MakeEq(1, 1, 1);
  // One loud sample followed by 200000 zeros lets every filter state decay toward zero, where
  // subnormal values would appear if they were not avoided.
  EqualizerProcess(S, 30000.0);
  for (int I = 0; I < 200000; ++I) EqualizerProcess(S, 0.0);
  for (double V : {S.Low0, S.Low1, S.Low2, S.Low3, S.High0, S.High1, S.High2, S.High3})
    EXPECT_NE(std::fpclassify(V), FP_SUBNORMAL);
}

} // namespace
} // namespace vx
