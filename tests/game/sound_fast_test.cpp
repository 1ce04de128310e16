// The sound callback against the same callback written out one pass at a time: over many random
// blocks and cue settings, every output sample, filter state, level, peak, scope value and cue
// level must agree exactly, and so must the noise, which shows the random draws stay in order.
#include "game/Sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/AudioMemory.h"

namespace vx {
namespace {

// The fast callback and the plain callback both seed their generators with this value, so they
// draw the same random sequence.
constexpr uint32_t Seed = 777;

// The plain callback filters one sample at a time with EqualizerProcess, whose own tests hold it
// to the filter written out statement by statement.
double FilterStep(TEqualizerState& S, double Sample) { return EqualizerProcess(S, Sample); }

// NaN becomes 0. Other values are limited to ±32767 and rounded by nearbyint, which ties to even
// in the default rounding mode: 2.5 gives 2, 40000 gives 32767 and -32768 gives -32767.
int16_t PlainClamp(double X) {
  if (std::isnan(X))
    return 0;
  return static_cast<int16_t>(std::nearbyint(std::min(32767.0, std::max(-32767.0, X))));
}

// The callback as the game describes it, step by step, each step a pass of its own.
struct TPlainCallback {
  // Shared is a reference to PlainShared. The four filter states are copied from the fast callback
  // in SetUp, and Rng draws in the same order as the fast one.
  TSoundShared& Shared;
  TEqualizerState Bass, State, Treble, Low;
  TRandom Rng{Seed};

  // The period counts interleaved samples, not frames. With Period 64, samples 0–31 get High and
  // 32–63 get a fresh random draw times NoiseMax. Each noise sample takes one draw, in order.
  void Tone(std::vector<int16_t>& S, int Period, double High, double NoiseMax) {
    for (size_t k = 0; k < S.size(); ++k)
      S[k] = PlainClamp(S[k] + (static_cast<int>(k) % Period < Period / 2 ? High : Rng.Random() * NoiseMax));
  }

  // The level drops by Step, and anything below zero or NaN becomes 0. For example, 0.1 minus 0.15
  // gives 0.
  static void Lower(std::atomic<float>& Level, double Step) {
    const double V = Level.load() - Step;
    Level = V < 0.0 || std::isnan(V) ? 0.0f : static_cast<float>(V);
  }

  // The passes run in a fixed order: gains, bass filter, state filter, treble and low copies,
  // distortion, tones, decay, meters, scope, and volume last. Volume comes last so the scope
  // values stay unscaled.
  void Process(std::vector<int16_t>& S) {
    const int Frames = static_cast<int>(S.size() / 2);
    Bass.LowGain = Shared.BassLowGain;
    State.LowGain = Shared.StateLowGain;
    State.HighGain = Shared.StateHighGain;
    // T and B hold the treble and low filter outputs. S keeps the main path.
    std::vector<int16_t> T(S.size()), B(S.size());
    for (int16_t& X : S)
      X = PlainClamp(FilterStep(Bass, X));
    for (int16_t& X : S)
      X = PlainClamp(FilterStep(State, X));
    for (size_t k = 0; k < S.size(); ++k)
      T[k] = PlainClamp(FilterStep(Treble, S[k]));
    for (size_t k = 0; k < S.size(); ++k)
      B[k] = PlainClamp(FilterStep(Low, S[k]));
    const double D = Shared.DistortionLevel;
    double Noise = 0;
    // A noise draw is taken every 128 samples even when D is 0, so the draw count never depends on
    // the distortion level.
    for (size_t k = 0; k < S.size(); ++k) {
      if (k % 128 == 0)
        Noise = Rng.Random() * 8000.0 * D;
      const double C = PlainClamp(T[k] * 256.0 * D);
      // Each sample mixes 3% of the boosted and clamped treble, the music scaled down by 0.1 per
      // unit of D, and the held noise.
      S[k] = PlainClamp(C * 0.03 + (1.0 - 0.1 * D) * S[k] + Noise);
    }
    // These levels are read before Lower, so this block sounds at the level from before the decay.
    const double BoomLevel = Shared.BoomLevel, ClickLevel = Shared.ClickLevel;
    Tone(S, 1024, 32000.0 * BoomLevel, 8000.0 * BoomLevel);
    Tone(S, 64, 10000.0 * ClickLevel, 10000.0 * ClickLevel);
    if (Shared.Playing && Shared.BlackHoleExists)
      Tone(S, Shared.BlackHoleLife >= 200.0f ? 2048 : 512, 6000.0, 6000.0);
    if (Shared.LeftButton && Shared.Playing && !Shared.GameOver)
      Tone(S, 512, 4000.0, 4000.0);
    Lower(Shared.BoomLevel, 0.15);
    Lower(Shared.ClickLevel, 0.1);
    // The meter starts from the previous level and adds |B|/32768 per frame. The sum is divided by
    // half the frame count and capped at 1.
    double Left = Shared.LevelLeft, Right = Shared.LevelRight;
    for (int i = 0; i < Frames; ++i) {
      Left += std::abs(B[2 * i]) / 32768.0;
      Right += std::abs(B[2 * i + 1]) / 32768.0;
    }
    Shared.LevelLeft = static_cast<float>(std::min(1.0, Left / (Frames / 2.0)));
    Shared.LevelRight = static_cast<float>(std::min(1.0, Right / (Frames / 2.0)));
    Shared.PeakLeft = std::max(Shared.PeakLeft.load(), Shared.LevelLeft.load());
    Shared.PeakRight = std::max(Shared.PeakRight.load(), Shared.LevelRight.load());
    // Only the first min(Frames, 128) scope values change. Each is the mean of a frame's left and
    // right samples, taken before volume.
    for (int i = 0; i < std::min(Frames, 128); ++i)
      Shared.ScopeSamples[i] = static_cast<float>((static_cast<double>(S[2 * i]) + S[2 * i + 1]) / 2.0 / 32768.0);
    const double Volume = Shared.Volume;
    for (int16_t& X : S)
      X = PlainClamp(X * Volume);
  }
};

// One callback setting for a block, drawn from its own generator.
struct TCues {
  // The draws run left to right because a braced list is evaluated in order. Gains range 0–4,
  // state high 0–1, distortion 0–2 and volume 0–1.2. Life is 150–250, so both hole periods occur,
  // and Boom and Click are 1 one draw in three.
  double BassGain, StateLow, StateHigh;
  float Distortion, Boom, Click, Volume, Life;
  bool Playing, GameOver, LeftButton, BlackHole;

  static TCues Draw(TRandom& R) {
    return {R.Random() * 4.0, R.Random() * 4.0, R.Random(),
            static_cast<float>(R.Random() * 2.0), R.RandInt(3) == 0 ? 1.0f : 0.0f,
            R.RandInt(3) == 0 ? 1.0f : 0.0f, static_cast<float>(R.Random() * 1.2),
            static_cast<float>(150.0 + R.Random() * 100.0), R.RandInt(2) == 0, R.RandInt(4) == 0,
            R.RandInt(2) == 0, R.RandInt(2) == 0};
  }

  // Boom and click are written only when positive. Otherwise the levels decayed by the previous
  // block carry on.
  void ApplyTo(TSoundShared& S) const {
    S.BassLowGain = BassGain;
    S.StateLowGain = StateLow;
    S.StateHighGain = StateHigh;
    S.DistortionLevel = Distortion;
    if (Boom > 0)
      S.BoomLevel = Boom;
    if (Click > 0)
      S.ClickLevel = Click;
    S.Volume = Volume;
    S.BlackHoleLife = Life;
    S.Playing = Playing;
    S.GameOver = GameOver;
    S.LeftButton = LeftButton;
    S.BlackHoleExists = BlackHole;
  }
};

// A sine at a random pitch plus uniform noise is scaled by Loudness and clamped. At 60000 many
// samples hit the clamp.
std::vector<int16_t> Music(TRandom& R, int Frames, double Loudness) {
  std::vector<int16_t> Block(2 * Frames);
  const double Pitch = 0.002 + R.Random() * 0.2;
  for (size_t i = 0; i < Block.size(); ++i)
    Block[i] = PlainClamp(Loudness * (std::sin(i * Pitch) + R.Random() - 0.5));
  return Block;
}

// The check compares exact bits, so 0.0 and -0.0 differ. Any two NaNs count as equal whatever
// their payload.
bool SameBits(double A, double B) {
  return (std::isnan(A) && std::isnan(B)) || std::memcmp(&A, &B, sizeof A) == 0;
}

::testing::AssertionResult SameFilter(const TEqualizerState& A, const TEqualizerState& B) {
  // The struct's storage is read as consecutive doubles from LowFactor, one per double-sized slot
  // of TEqualizerState.
  const double* X = &A.LowFactor;
  const double* Y = &B.LowFactor;
  for (size_t i = 0; i < sizeof(TEqualizerState) / sizeof(double); ++i)
    if (!SameBits(X[i], Y[i]))
      return ::testing::AssertionFailure() << "field " << i << ": " << X[i] << " vs " << Y[i];
  return ::testing::AssertionSuccess();
}

// ClampLanes must match PlainClamp on each lane for every pairing. The pairings include NaN,
// infinities, -0.0 and values at the rounding halves.
TEST(SoundClampLanes, EachLaneIsClampedAsAlone) {
  const double Nan = std::numeric_limits<double>::quiet_NaN();
  const double Inf = std::numeric_limits<double>::infinity();
  const double Values[] = {0.5,  1.5,  2.5, -2.5, -0.5, 32766.5, 40000,
                           -32768, -1e12, Nan, Inf, -Inf, -0.0, 7.49};
  for (double A : Values)
    for (double B : Values) {
      const auto Both = TSound::ClampLanes(TEqualizerLanes{A, B});
      ASSERT_EQ(Both[0], PlainClamp(A)) << A << " beside " << B;
      ASSERT_EQ(Both[1], PlainClamp(B)) << B << " beside " << A;
    }
}

struct SoundFastFixture : ::testing::Test {
  TMemoryAudioOutput Output;
  TAudioSystem Audio{Output};
  TSoundShared FastShared, PlainShared;
  TSound Fast{Audio, FastShared, Seed};
  // The plain filters start empty and are filled from the fast callback in SetUp.
  TPlainCallback Plain{PlainShared, {}, {}, {}, {}};

  void SetUp() override {
    // SetupEqualizers writes BassLowGain into FastShared, and the plain side gets the same 2.0 by
    // hand.
    Fast.SetupEqualizers(2.0, 1.0f);
    Plain.Bass = Fast.BassEQ;
    Plain.State = Fast.StateEQ;
    Plain.Treble = Fast.TrebleEQ;
    Plain.Low = Fast.LowEQ;
    PlainShared.BassLowGain = 2.0;
  }

  // The block is copied so each callback works on its own buffer. ASSERT stops at the first
  // differing sample and reports its index.
  void RunBoth(const TCues& Cues, std::vector<int16_t> Block) {
    Cues.ApplyTo(FastShared);
    Cues.ApplyTo(PlainShared);
    std::vector<int16_t> Expected = Block;
    Fast.Process(Block.data(), static_cast<int>(Block.size() / 2));
    Plain.Process(Expected);
    for (size_t k = 0; k < Block.size(); ++k)
      ASSERT_EQ(Block[k], Expected[k]) << "sample " << k << " of " << Block.size();
  }

  // The filters are compared bit for bit, along with meters, peaks, cue levels and all scope
  // values, because a drift in any of them changes later blocks.
  void ExpectSameState() {
    EXPECT_TRUE(SameFilter(Fast.BassEQ, Plain.Bass));
    EXPECT_TRUE(SameFilter(Fast.StateEQ, Plain.State));
    EXPECT_TRUE(SameFilter(Fast.TrebleEQ, Plain.Treble));
    EXPECT_TRUE(SameFilter(Fast.LowEQ, Plain.Low));
    for (auto Member : {&TSoundShared::LevelLeft, &TSoundShared::LevelRight, &TSoundShared::PeakLeft,
                        &TSoundShared::PeakRight, &TSoundShared::BoomLevel, &TSoundShared::ClickLevel})
      EXPECT_EQ((FastShared.*Member).load(), (PlainShared.*Member).load());
    for (size_t i = 0; i < FastShared.ScopeSamples.size(); ++i)
      EXPECT_EQ(FastShared.ScopeSamples[i].load(), PlainShared.ScopeSamples[i].load()) << i;
  }
};

// Sixty blocks cycle through ten sizes, including a single frame and counts that are not multiples
// of 128. Every third block is loud enough to clamp.
TEST_F(SoundFastFixture, RandomBlocksAndCuesMatchThePlainCallback) {
  TRandom R(2024);
  const int Sizes[] = {2048, 1, 127, 128, 333, 1024, 4096, 5000, 64, 2047};
  for (int Block = 0; Block < 60; ++Block) {
    const int Frames = Sizes[Block % 10];
    RunBoth(TCues::Draw(R), Music(R, Frames, Block % 3 == 0 ? 60000.0 : 12000.0));
    // Once samples differ, the two states have diverged and later blocks say nothing more.
    if (HasFatalFailure())
      return;
    ExpectSameState();
  }
}

TEST_F(SoundFastFixture, OverdrivenFiltersMatchThePlainCallback) {
  TRandom R(99);
  TCues Cues = TCues::Draw(R);
  // A hand-edited bass gain far out of range: the filters run into infinities and NaN.
  for (double Gain : {1e6, 1e300, std::numeric_limits<double>::infinity(), 4.0}) {
    // The last gain, 4.0, is back in range and checks that both callbacks still agree after the
    // infinities and NaN.
    Cues.BassGain = Gain;
    RunBoth(Cues, Music(R, 2048, 40000.0));
    if (HasFatalFailure())
      return;
    ExpectSameState();
  }
}

TEST_F(SoundFastFixture, EmptyBlockKeepsBothAlike) {
  TRandom R(5);
  const TCues Cues = TCues::Draw(R);
  Cues.ApplyTo(FastShared);
  // Only the fast callback gets the empty block. The following block still matching shows that an
  // empty block changes no state and draws no random numbers.
  Fast.Process(nullptr, 0);
  RunBoth(Cues, Music(R, 512, 20000.0));
  ExpectSameState();
}

} // namespace
} // namespace vx
