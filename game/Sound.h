#pragma once
// Music and sound: the five songs, the background song, and the processing callback that
// equalizes the mix, distorts it when orbs crowd the player and mixes in the game's cues.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "game/SoundShared.h"
#include "platform/Audio.h"
#include "support/Random.h"
#include "support/modEqualizer.h"

namespace vx {

class TVPK;

class TSound {
public:
  static constexpr int SongCount = 5;
  // The order in which the songs are loaded from "music.dat".
  static const std::array<const char*, SongCount> SongNames;
  // Frames the callback handles without growing its working arrays.
  static constexpr int WorkFrames = 4096;

  // The audio system must outlive this object: the destructor unhooks the callback.
  TSound(TAudioSystem& Audio, TSoundShared& Shared, uint32_t Seed);
  ~TSound();
  TSound(const TSound&) = delete;
  TSound& operator=(const TSound&) = delete;

  // Designs the four filters and takes "master_bass" and "volume"; call before Activate.
  void SetupEqualizers(double MasterBass, float Volume);
  // Hooks the callback into the mix (and out again).
  void Activate();
  void Deactivate();

  void LoadSongs(TVPK& Pack);
  void LoadBGSong(const std::string& Name);
  const std::string& CurrentSong() const { return CurrentSongName; }
  int SongHandle(int Index) const { return Songs[Index]; }
  // The song "Change background music" switches to from Current.
  static std::string NextBackgroundSong(const std::string& Current);

  // The processing callback: n stereo frames, interleaved, left first, processed in place.
  void Process(int16_t* Samples, int Frames);

  // Limits to -32767..32767 and rounds halves to even; NaN becomes silence.
  static int16_t Clamp(double X) {
#if defined(__SSE2__)
    // No branches: maxsd and minsd hand back their second operand when one is NaN, so a NaN
    // reaches the conversion, whose out-of-range answer 0x80000000 keeps 0 in its low 16 bits.
    // The conversion rounds in the default mode, halves to even, as std::nearbyint does.
    const __m128d Low = _mm_max_sd(_mm_set_sd(-32767.0), _mm_set_sd(X));
    return static_cast<int16_t>(_mm_cvtsd_si32(_mm_min_sd(_mm_set_sd(32767.0), Low)));
#else
    if (std::isnan(X))
      return 0;
    return static_cast<int16_t>(std::nearbyint(std::clamp(X, -32767.0, 32767.0)));
#endif
  }

  // Clamp of both lanes at once, in the same way.
  static std::array<int16_t, 2> ClampLanes(TEqualizerLanes X) {
#if defined(__SSE2__)
    const __m128d Low = _mm_max_pd(_mm_set1_pd(-32767.0), X);
    const __m128i Rounded = _mm_cvtpd_epi32(_mm_min_pd(_mm_set1_pd(32767.0), Low));
    return {static_cast<int16_t>(_mm_cvtsi128_si32(Rounded)),
            static_cast<int16_t>(_mm_extract_epi16(Rounded, 2))};
#else
    return {Clamp(X[0]), Clamp(X[1])};
#endif
  }

  // Filter states, read by tests; only the callback changes them once it is active.
  TEqualizerState BassEQ{};
  TEqualizerState StateEQ{};
  TEqualizerState TrebleEQ{};
  TEqualizerState LowEQ{};

private:
  struct TBlockCues;
  // Two neighbouring samples as doubles, and back through ClampLanes.
  static TEqualizerLanes LoadLanes(const int16_t* S) {
    return TEqualizerLanes{static_cast<double>(S[0]), static_cast<double>(S[1])};
  }
  static void StoreLanes(int16_t* S, TEqualizerLanes X) {
    const auto Clamped = ClampLanes(X);
    S[0] = Clamped[0];
    S[1] = Clamped[1];
  }
  void FilterPasses(int16_t* S, int Count);
  void Distort(int16_t* S, int Count, double D);
  void AddTone(int16_t* S, int Count, int Period, double High, double NoiseMax);
  static void Decay(std::atomic<float>& Level, double Step);
  void Meter(int Frames);
  void Scope(const int16_t* S, int Frames);

  TAudioSystem& Audio;
  TSoundShared& Shared;
  TRandom Rng;
  std::array<int, SongCount> Songs;
  std::string CurrentSongName;
  std::vector<int16_t> TrebleWork;
  std::vector<int16_t> LowWork;
};

} // namespace vx
