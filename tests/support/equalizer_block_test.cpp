// The fast equalizer paths against the filter written out one statement at a time: every output
// and every state field must agree to the last bit over long runs of random samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "support/Random.h"
#include "support/modEqualizer.h"

namespace vx {
namespace {

// The filter as plainly as it can be written; nothing here may be rearranged.
double ReferenceStep(TEqualizerState& S, double Sample) {
  // Tiny enters only the first stage of each chain, inside the parentheses; moving it changes
  // rounding and breaks the bit-for-bit comparison.
  const double Tiny = 1.0 / 4294967295.0;
  // Each stage moves toward its input by LowFactor of the gap, giving four cascaded one-pole
  // smoothers.
  S.Low0 = S.Low0 + (S.LowFactor * (Sample - S.Low0) + Tiny);
  S.Low1 = S.Low1 + S.LowFactor * (S.Low0 - S.Low1);
  S.Low2 = S.Low2 + S.LowFactor * (S.Low1 - S.Low2);
  S.Low3 = S.Low3 + S.LowFactor * (S.Low2 - S.Low3);
  double L = S.Low3;
  S.High0 = S.High0 + (S.HighFactor * (Sample - S.High0) + Tiny);
  S.High1 = S.High1 + S.HighFactor * (S.High0 - S.High1);
  S.High2 = S.High2 + S.HighFactor * (S.High1 - S.High2);
  S.High3 = S.High3 + S.HighFactor * (S.High2 - S.High3);
  // Both bands are taken against History3, the sample from three steps back, and M is the
  // remainder, so before the gains L + M + H equals History3 in exact arithmetic.
  double H = S.History3 - S.High3;
  double M = S.History3 - (H + L);
  L = L * S.LowGain;
  M = M * S.MidGain;
  H = H * S.HighGain;
  // History shifts only after it is used, so History3 always lags the input by three samples.
  S.History3 = S.History2;
  S.History2 = S.History1;
  S.History1 = Sample;
  // The fast paths must add in this same order to match to the last bit.
  return (L + M) + H;
}

// Bit for bit, except that any NaN matches any NaN (the lanes may carry different payloads).
bool Same(double A, double B) {
  if (std::isnan(A) && std::isnan(B))
    return true;
  return std::memcmp(&A, &B, sizeof A) == 0;
}

::testing::AssertionResult SameState(const TEqualizerState& A, const TEqualizerState& B) {
  // Treats the state as a flat array of doubles, so TEqualizerState must hold only double fields
  // with no padding; a mismatch reports the first differing field's index.
  constexpr int Fields = sizeof(TEqualizerState) / sizeof(double);
  double X[Fields], Y[Fields];
  std::memcpy(X, &A, sizeof X);
  std::memcpy(Y, &B, sizeof Y);
  for (int i = 0; i < Fields; ++i)
    if (!Same(X[i], Y[i]))
      return ::testing::AssertionFailure() << "field " << i << ": " << X[i] << " vs " << Y[i];
  return ::testing::AssertionSuccess();
}

struct TFilterCase {
  const char* Name;
  int LowFrequency, HighFrequency;
  double LowGain, MidGain, HighGain;
  // Scales the noise; the cases range from 1e-6 to 1e300, so Huge also drives values past double
  // range.
  double Amplitude;
};

const TFilterCase FilterCases[] = {
    {"Bass", 880, 3500, 2.4, 1, 1, 32768},
    {"State", 100, 300, 0.3, 1, 0.3, 32768},
    {"Treble", 880, 3500, 0, 1, 1, 32768},
    {"Low", 280, 1500, 1, 0, 0, 32768},
    {"OddGains", 50, 9000, -1.7, 3.25, 1e-3, 32768},
    {"Unit", 880, 3500, 1, 1, 1, 1.0},
    {"Quiet", 880, 3500, 1, 1, 1, 1e-6},
    {"Huge", 880, 3500, 4, 1, 1, 1e300},
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const TFilterCase& C, std::ostream* Out) { *Out << C.Name; }

TEqualizerState Designed(const TFilterCase& C) {
  TEqualizerState S;
  // The case's gains then replace whatever the init set, while the factors come from the two
  // corner frequencies.
  EqualizerInit(S, C.LowFrequency, C.HighFrequency, 22050);
  S.LowGain = C.LowGain;
  S.MidGain = C.MidGain;
  S.HighGain = C.HighGain;
  return S;
}

// A fixed seed makes every run feed the same samples, so a failing index can be reproduced.
std::vector<double> Noise(uint32_t Seed, int Count, double Amplitude) {
  TRandom Rng(Seed);
  std::vector<double> Samples(Count);
  for (double& S : Samples)
    S = (Rng.Random() * 2.0 - 1.0) * Amplitude;
  return Samples;
}

class EqualizerFastPath : public ::testing::TestWithParam<TFilterCase> {};

TEST_P(EqualizerFastPath, ProcessMatchesTheReference) {
  // Slow is a copy, so both paths start from an identical state.
  TEqualizerState Fast = Designed(GetParam()), Slow = Fast;
  for (double In : Noise(1, 50000, GetParam().Amplitude))
    ASSERT_TRUE(Same(EqualizerProcess(Fast, In), ReferenceStep(Slow, In))) << In;
  EXPECT_TRUE(SameState(Fast, Slow));
}

TEST_P(EqualizerFastPath, BlocksMatchTheReferenceAcrossBlockEdges) {
  TEqualizerState Fast = Designed(GetParam()), Slow = Fast;
  const auto In = Noise(2, 50000, GetParam().Amplitude);
  std::vector<double> Out(In.size());
  // Uneven block lengths, so that every history position meets a block edge.
  for (size_t Start = 0, Length = 1; Start < In.size(); Start += Length, Length = Length % 700 + 3) {
    // Shortens the final block to the samples that remain.
    const int Count = static_cast<int>(std::min(Length, In.size() - Start));
    EqualizerProcessBlock(Fast, In.data() + Start, Out.data() + Start, Count);
    for (int i = 0; i < Count; ++i)
      ASSERT_TRUE(Same(Out[Start + i], ReferenceStep(Slow, In[Start + i]))) << Start + i;
    // Checking after every block catches history that is carried wrongly across an edge, even if
    // later samples would hide it.
    ASSERT_TRUE(SameState(Fast, Slow)) << "after the block at " << Start;
  }
}

INSTANTIATE_TEST_SUITE_P(Filters, EqualizerFastPath, ::testing::ValuesIn(FilterCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(EqualizerBlock, InPlaceMatchesSeparateArrays) {
  TEqualizerState A = Designed(FilterCases[0]), B = A;
  auto Samples = Noise(3, 4096, 32768);
  std::vector<double> Out(Samples.size());
  EqualizerProcessBlock(A, Samples.data(), Out.data(), 4096);
  // Input and output are the same array here, so each sample must be read before its output
  // overwrites it.
  EqualizerProcessBlock(B, Samples.data(), Samples.data(), 4096);
  EXPECT_EQ(std::memcmp(Out.data(), Samples.data(), Out.size() * sizeof(double)), 0);
  EXPECT_TRUE(SameState(A, B));
}

TEST(EqualizerBlock, EmptyBlockLeavesTheStateAlone) {
  TEqualizerState S = Designed(FilterCases[0]);
  for (double In : Noise(4, 10, 32768))
    EqualizerProcess(S, In);
  const TEqualizerState Before = S;
  // A zero count with null pointers must touch neither the pointers nor the state.
  EqualizerProcessBlock(S, nullptr, nullptr, 0);
  EXPECT_TRUE(SameState(S, Before));
}

// Two different filters fed different samples, as the sound callback pairs them.
TEST(EqualizerPair, EachLaneMatchesItsOwnReference) {
  TEqualizerState A = Designed(FilterCases[0]), B = Designed(FilterCases[4]);
  TEqualizerState SlowA = A, SlowB = B;
  const auto InA = Noise(5, 50000, 32768), InB = Noise(6, 50000, 1.0);
  // The pair takes the two states at construction; Store later writes back only the fields that
  // change while filtering.
  TEqualizerPair Pair(A, B);
  for (size_t i = 0; i < InA.size(); ++i) {
    // Lane 0 carries filter A's sample and lane 1 filter B's.
    const TEqualizerLanes Out = Pair.Process(TEqualizerLanes{InA[i], InB[i]});
    ASSERT_TRUE(Same(Out[0], ReferenceStep(SlowA, InA[i]))) << i;
    ASSERT_TRUE(Same(Out[1], ReferenceStep(SlowB, InB[i]))) << i;
  }
  Pair.Store(A, B);
  EXPECT_TRUE(SameState(A, SlowA));
  EXPECT_TRUE(SameState(B, SlowB));
}

TEST(EqualizerPair, StoreLeavesFactorsAndGainsAlone) {
  TEqualizerState A = Designed(FilterCases[0]), B = Designed(FilterCases[3]);
  TEqualizerPair Pair(A, B);
  // Changed after construction: Store must not overwrite gains or factors, only the filter and
  // history fields.
  A.LowGain = 9;
  B.HighFactor = 0.5;
  Pair.Process(TEqualizerLanes{100.0, -3.0});
  Pair.Store(A, B);
  EXPECT_EQ(A.LowGain, 9);
  EXPECT_EQ(B.HighFactor, 0.5);
  EXPECT_EQ(A.History1, 100.0);
  EXPECT_EQ(B.History1, -3.0);
}

TEST(EqualizerBlock, NaNAndInfinityTravelAsInTheReference) {
  TEqualizerState Fast = Designed(FilterCases[0]), Slow = Fast;
  // Once infinity or NaN enters the filters it propagates; Same lets NaNs with different payloads
  // count as equal.
  const double Odd[] = {1.0, std::numeric_limits<double>::infinity(), -5.0,
                        std::numeric_limits<double>::quiet_NaN(), 3.0, 0.0, 7.0};
  double Out[7];
  EqualizerProcessBlock(Fast, Odd, Out, 7);
  for (int i = 0; i < 7; ++i)
    EXPECT_TRUE(Same(Out[i], ReferenceStep(Slow, Odd[i]))) << i;
  EXPECT_TRUE(SameState(Fast, Slow));
}

} // namespace
} // namespace vx
