/*
 * Builds each instrument by computing a wave in doubles and converting it with ToBytes. Tuned
 * voices come from Additive, which sums whole numbers of periods over the loop so that the end
 * meets the start. Looped loops the whole sample. Decaying tones and drums are computed sample by
 * sample and wrapped by OneShot without a loop.
 */
#include "Synth.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "support/Random.h"

namespace vx::compose {

namespace {

constexpr double Pi = 3.14159265358979323846;

// Scales the wave to `Peak` of full scale and stores it as signed bytes.
std::vector<int8_t> ToBytes(const std::vector<double>& Wave, double Peak) {
  // Starting above zero keeps a silent wave from dividing by zero, and that wave stays all zeros.
  double Max = 1e-9;
  for (double V : Wave)
    Max = std::max(Max, std::abs(V));
  std::vector<int8_t> Out(Wave.size());
  for (size_t i = 0; i < Wave.size(); ++i)
    Out[i] = static_cast<int8_t>(std::lround(std::clamp(Wave[i] / Max * Peak * 127.0, -128.0, 127.0)));
  // The format counts sample length in 16-bit words, so an odd length gets one zero byte.
  if (Out.size() % 2 != 0)
    Out.push_back(0);
  return Out;
}

// `Cycles` periods over `Length` bytes, summing harmonics below the loop's Nyquist limit.
std::vector<double> Additive(int Length, int Cycles, const std::function<double(int)>& Amplitude) {
  std::vector<double> Wave(static_cast<size_t>(Length), 0.0);
  // Keeps each harmonic above two bytes per period. For 256 bytes and 8 cycles, that is 32 bytes a
  // cycle, so harmonics 1 to 15 are summed.
  const int MaxHarmonic = Length / (2 * Cycles) - 1;
  for (int h = 1; h <= MaxHarmonic; ++h) {
    const double A = Amplitude(h);
    if (A == 0.0)
      continue;
    for (int i = 0; i < Length; ++i)
      Wave[static_cast<size_t>(i)] += A * std::sin(2 * Pi * h * Cycles * i / Length);
  }
  return Wave;
}

TSample Looped(const char* Name, std::vector<int8_t> Data, uint8_t Volume) {
  TSample S;
  S.Name = Name;
  S.Volume = Volume;
  S.Loop = true;
  S.LoopStart = 0;
  // Read before Data is moved into S, after which its size cannot be relied on.
  S.LoopLength = static_cast<uint32_t>(Data.size());
  S.Data = std::move(Data);
  return S;
}

TSample OneShot(const char* Name, std::vector<int8_t> Data, uint8_t Volume) {
  TSample S;
  S.Name = Name;
  S.Volume = Volume;
  S.Data = std::move(Data);
  return S;
}

} // namespace

TSample MakeSquareLead(const char* Name, double Duty) {
  // A pulse's harmonics: sin(pi h duty) / h.
  auto Wave = Additive(256, 8, [Duty](int h) { return std::sin(Pi * h * Duty) / h; });
  return Looped(Name, ToBytes(Wave, 0.85), 44);
}

TSample MakeSawBass(const char* Name) {
  // Rolled off above the eighth harmonic so the bass growls without buzzing.
  auto Wave = Additive(512, 8, [](int h) { return (h % 2 ? 1.0 : -1.0) / h / (1.0 + h * h / 64.0); });
  return Looped(Name, ToBytes(Wave, 0.95), 56);
}

TSample MakeSoftBass(const char* Name) {
  auto Wave = Additive(512, 8, [](int h) { return h == 1 ? 1.0 : h == 2 ? 0.35 : h == 3 ? 0.12 : 0.0; });
  return Looped(Name, ToBytes(Wave, 0.95), 48);
}

TSample MakeChordPad(const char* Name, bool Major) {
  const int Length = 8192;
  // Cycles over the loop: root, third and fifth within a few cents of equal temperament.
  const int Tones[] = {256, Major ? 323 : 304, 384};
  auto Saw = [](int h) { return 1.0 / (h * (1.0 + h * h / 12.0)); };
  std::vector<double> Wave(Length, 0.0);
  for (int Cycles : Tones)
    for (int Detune = 0; Detune < 2; ++Detune) {
      // Each tone is added again one cycle faster at 0.7 level, so the pair beats once per pass of
      // the loop.
      auto Voice = Additive(Length, Cycles + Detune, Saw);
      for (size_t i = 0; i < Wave.size(); ++i)
        Wave[i] += Voice[i] * (Detune ? 0.7 : 1.0);
    }
  return Looped(Name, ToBytes(Wave, 0.95), 30);
}

TSample MakeSine(const char* Name) {
  auto Wave = Additive(256, 8, [](int h) { return h == 1 ? 1.0 : 0.0; });
  return Looped(Name, ToBytes(Wave, 0.9), 48);
}

TSample MakeOrgan(const char* Name) {
  auto Wave = Additive(256, 8, [](int h) {
    switch (h) {
    case 1:
      return 1.0;
    case 2:
      return 0.55;
    case 3:
      return 0.3;
    case 4:
      return 0.22;
    case 6:
      return 0.1;
    default:
      return 0.0;
    }
  });
  return Looped(Name, ToBytes(Wave, 0.85), 40);
}

TSample MakePluck(const char* Name) {
  // A square whose upper harmonics die first, the way a plucked string darkens.
  const int Length = 6144, Period = 32;
  std::vector<double> Wave(Length, 0.0);
  // Uses odd harmonics up to 15 of a 32-byte period, and each harmonic decays 1.5 faster than the
  // one below.
  for (int h = 1; h < Period / 2; h += 2)
    for (int i = 0; i < Length; ++i) {
      const double t = static_cast<double>(i) / Length;
      Wave[static_cast<size_t>(i)] += std::sin(2 * Pi * h * i / Period) / h * std::exp(-t * (3.0 + h * 1.5));
    }
  return OneShot(Name, ToBytes(Wave, 0.95), 50);
}

TSample MakeBell(const char* Name) {
  const int Length = 12000;
  const double Ratios[] = {1.0, 2.0, 2.76, 5.4};
  const double Levels[] = {1.0, 0.4, 0.5, 0.2};
  const double Decays[] = {2.5, 4.0, 5.0, 9.0};
  std::vector<double> Wave(Length, 0.0);
  for (int p = 0; p < 4; ++p)
    for (int i = 0; i < Length; ++i) {
      const double t = static_cast<double>(i) / Length;
      Wave[static_cast<size_t>(i)] +=
          Levels[p] * std::sin(2 * Pi * Ratios[p] * i / 32.0) * std::exp(-t * Decays[p]);
    }
  return OneShot(Name, ToBytes(Wave, 0.9), 46);
}

TSample MakeKick(const char* Name) {
  // 0.34 s at DrumRate is 5635 bytes, rounded down to the even 5634.
  const int Length = static_cast<int>(DrumRate * 0.34) & ~1;
  std::vector<double> Wave(static_cast<size_t>(Length));
  double Phase = 0.0;
  for (int i = 0; i < Length; ++i) {
    const double t = i / DrumRate;
    // The pitch falls from 164 Hz towards 44 Hz. Accumulating Phase keeps the wave continuous as
    // it falls.
    const double Frequency = 44.0 + 120.0 * std::exp(-t * 28.0);
    Phase += 2 * Pi * Frequency / DrumRate;
    Wave[static_cast<size_t>(i)] = std::sin(Phase) * std::exp(-t * 7.0);
  }
  return OneShot(Name, ToBytes(Wave, 1.0), 54);
}

TSample MakeSnare(const char* Name, uint32_t Seed) {
  TRandom Noise(Seed);
  const int Length = static_cast<int>(DrumRate * 0.22) & ~1;
  std::vector<double> Wave(static_cast<size_t>(Length));
  for (int i = 0; i < Length; ++i) {
    const double t = i / DrumRate;
    const double Body = std::sin(2 * Pi * 185.0 * t) * std::exp(-t * 30.0);
    const double Rattle = (Noise.Random() * 2.0 - 1.0) * std::exp(-t * 16.0);
    Wave[static_cast<size_t>(i)] = Body * 0.8 + Rattle * 0.75;
  }
  return OneShot(Name, ToBytes(Wave, 1.0), 52);
}

TSample MakeHat(const char* Name, double Decay, double Seconds, uint32_t Seed) {
  TRandom Noise(Seed);
  const int Length = static_cast<int>(DrumRate * Seconds) & ~1;
  std::vector<double> Wave(static_cast<size_t>(Length));
  double Previous = 0.0;
  for (int i = 0; i < Length; ++i) {
    const double White = Noise.Random() * 2.0 - 1.0;
    // The difference of successive values keeps only the hiss.
    Wave[static_cast<size_t>(i)] = (White - Previous) * std::exp(-i / DrumRate * Decay);
    Previous = White;
  }
  return OneShot(Name, ToBytes(Wave, 0.8), 30);
}

} // namespace vx::compose
