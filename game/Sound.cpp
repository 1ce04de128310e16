#include "game/Sound.h"

#include <algorithm>
#include <cmath>

#include "kit/VPK.h"
#include "support/MemoryStream.h"
#include "support/modDebug.h"

namespace vx {

const std::array<const char*, TSound::SongCount> TSound::SongNames = {
    "FIRSTSTR.MOD", "PLASTICS.MOD", "SCOTTY.MOD", "TECHNOLO.MOD", "THECONF.MOD"};

namespace {

constexpr int MixRate = TAudioSystem::SampleRate;
constexpr double PanSeparation = 0.35;

} // namespace

TSound::TSound(TAudioSystem& Audio, TSoundShared& Shared, uint32_t Seed)
    : Audio(Audio), Shared(Shared), Rng(Seed) {
  Songs.fill(TAudioSystem::NoSong);
  TrebleWork.resize(2 * WorkFrames);
  LowWork.resize(2 * WorkFrames);
}

TSound::~TSound() {
  Audio.SetHookActive(false);
  Audio.SetHook(nullptr);
}

void TSound::SetupEqualizers(double MasterBass, float Volume) {
  Shared.DistortionLevel.store(0.0f, std::memory_order_relaxed);
  Shared.BoomLevel.store(0.0f, std::memory_order_relaxed);
  EqualizerInit(BassEQ, 880, 3500, MixRate);
  EqualizerInit(StateEQ, 100, 300, MixRate);
  EqualizerInit(TrebleEQ, 880, 3500, MixRate);
  EqualizerInit(LowEQ, 280, 1500, MixRate);
  TrebleEQ.LowGain = 0.0;
  BassEQ.LowGain = MasterBass;
  LowEQ.MidGain = 0.0;
  LowEQ.HighGain = 0.0;
  Shared.BassLowGain.store(MasterBass, std::memory_order_relaxed);
  Shared.StateLowGain.store(StateEQ.LowGain, std::memory_order_relaxed);
  Shared.StateHighGain.store(StateEQ.HighGain, std::memory_order_relaxed);
  Shared.Volume.store(Volume, std::memory_order_relaxed);
}

void TSound::Activate() {
  Audio.SetHook([this](int16_t* Samples, int Frames) { Process(Samples, Frames); });
  Audio.SetHookActive(true);
}

void TSound::Deactivate() {
  Audio.SetHookActive(false);
}

void TSound::LoadSongs(TVPK& Pack) {
  TCallScope Log("LoadSongs");
  TMemoryStream Stream;
  for (int i = 0; i < SongCount; ++i) {
    Stream.Clear();
    try {
      Pack.ExtractToStream(SongNames[i], &Stream);
    } catch (const EVPKError&) {
      // A damaged entry is a song that did not load: it plays as silence.
      Stream.Clear();
    }
    // The player keeps its own copy, so the stream's memory is reused for the next song.
    Songs[i] = Audio.LoadSong(Stream.Memory(), Stream.Size());
  }
  for (int Song : Songs)
    Audio.SetPanSeparation(Song, PanSeparation);
}

void TSound::LoadBGSong(const std::string& Name) {
  TCallScope Log("LoadBGSong", "%s", Name.c_str());
  Audio.StopAllSongs();
  for (int i = 0; i < SongCount; ++i)
    if (Name == SongNames[i])
      Audio.PlaySong(Songs[i]);
  CurrentSongName = Name;
}

std::string TSound::NextBackgroundSong(const std::string& Current) {
  if (Current == "THECONF.MOD")
    return "TECHNOLO.MOD";
  if (Current == "TECHNOLO.MOD")
    return "PLASTICS.MOD";
  if (Current == "PLASTICS.MOD")
    return "FIRSTSTR.MOD";
  return "THECONF.MOD";
}

// Each filter still sees the samples in buffer order, so the result is that of four passes; the
// filters just run two at a time, one in each lane. State takes what bass gives, so it trails bass
// by a few samples, kept in the treble array until treble needs it: had it trailed by one, each
// step would wait for the whole of the step before. Treble and low take the same sample.
void TSound::FilterPasses(int16_t* S, int Count) {
  constexpr int Lag = 16;
  const int Lead = std::min(Lag, Count);
  int16_t* Y = TrebleWork.data();
  for (int k = 0; k < Lead; ++k)
    Y[k] = Clamp(EqualizerProcess(BassEQ, S[k]));
  TEqualizerPair BassState(BassEQ, StateEQ);
  for (int k = Lead; k < Count; ++k) {
    const auto Out = ClampLanes(BassState.Process(TEqualizerLanes{static_cast<double>(S[k]),
                                                                  static_cast<double>(Y[k - Lead])}));
    Y[k] = Out[0];
    S[k - Lead] = Out[1];
  }
  BassState.Store(BassEQ, StateEQ);
  for (int k = Count - Lead; k < Count; ++k)
    S[k] = Clamp(EqualizerProcess(StateEQ, Y[k]));

  TEqualizerPair TrebleLow(TrebleEQ, LowEQ);
  int16_t* T = TrebleWork.data();
  int16_t* B = LowWork.data();
  for (int k = 0; k < Count; ++k) {
    const double X = S[k];
    const auto Out = ClampLanes(TrebleLow.Process(TEqualizerLanes{X, X}));
    T[k] = Out[0];
    B[k] = Out[1];
  }
  TrebleLow.Store(TrebleEQ, LowEQ);
}

// The passes below take the samples two at a time, a left and a right, each lane doing what one
// sample alone would; the block is whole frames, and every period and noise run is even.
void TSound::Distort(int16_t* S, int Count, double D) {
  double Noise = 0.0;
  for (int k = 0; k < Count; k += 2) {
    if (k % 128 == 0)
      Noise = Rng.Random() * 8000.0 * D;
    const auto Treble = ClampLanes(LoadLanes(&TrebleWork[k]) * 256.0 * D);
    const TEqualizerLanes C = LoadLanes(Treble.data());
    StoreLanes(&S[k], C * 0.03 + (1.0 - 0.1 * D) * LoadLanes(&S[k]) + Noise);
  }
}

// A square tone of Period interleaved samples whose second half is noise of up to NoiseMax. Taken
// a half period at a time, which spares a division per sample.
void TSound::AddTone(int16_t* S, int Count, int Period, double High, double NoiseMax) {
  const int Half = Period / 2;
  for (int Start = 0; Start < Count; Start += Period) {
    const int NoiseStart = std::min(Count, Start + Half);
    const int End = std::min(Count, Start + Period);
    for (int k = Start; k < NoiseStart; k += 2)
      StoreLanes(&S[k], LoadLanes(&S[k]) + High);
    for (int k = NoiseStart; k < End; ++k)
      S[k] = Clamp(S[k] + Rng.Random() * NoiseMax);
  }
}

// Taken afresh, so a cue the game raised during this block loses one step of decay, not itself.
void TSound::Decay(std::atomic<float>& Level, double Step) {
  const double Lowered = Level.load(std::memory_order_relaxed) - Step;
  Level.store(Lowered < 0.0 || std::isnan(Lowered) ? 0.0f : static_cast<float>(Lowered),
              std::memory_order_relaxed);
}

void TSound::Meter(int Frames) {
  double Left = Shared.LevelLeft.load(std::memory_order_relaxed);
  double Right = Shared.LevelRight.load(std::memory_order_relaxed);
  for (int i = 0; i < Frames; ++i) {
    Left += std::abs(LowWork[2 * i]) / 32768.0;
    Right += std::abs(LowWork[2 * i + 1]) / 32768.0;
  }
  const double Half = Frames / 2.0;
  const float LevelLeft = static_cast<float>(std::min(1.0, Left / Half));
  const float LevelRight = static_cast<float>(std::min(1.0, Right / Half));
  Shared.LevelLeft.store(LevelLeft, std::memory_order_relaxed);
  Shared.LevelRight.store(LevelRight, std::memory_order_relaxed);
  if (Shared.PeakLeft.load(std::memory_order_relaxed) < LevelLeft)
    Shared.PeakLeft.store(LevelLeft, std::memory_order_relaxed);
  if (Shared.PeakRight.load(std::memory_order_relaxed) < LevelRight)
    Shared.PeakRight.store(LevelRight, std::memory_order_relaxed);
}

void TSound::Scope(const int16_t* S, int Frames) {
  const int Count = std::min(Frames, static_cast<int>(Shared.ScopeSamples.size()));
  for (int i = 0; i < Count; ++i) {
    const double Mono = (static_cast<double>(S[2 * i]) + S[2 * i + 1]) / 2.0 / 32768.0;
    Shared.ScopeSamples[i].store(static_cast<float>(Mono), std::memory_order_relaxed);
  }
}

void TSound::Process(int16_t* S, int Frames) {
  // An empty block would turn the meters into NaN; there is nothing to do with it.
  if (Frames <= 0)
    return;
  const int Count = 2 * Frames;
  if (static_cast<int>(TrebleWork.size()) < Count) {
    TrebleWork.resize(Count);
    LowWork.resize(Count);
  }
  constexpr auto Relaxed = std::memory_order_relaxed;
  BassEQ.LowGain = Shared.BassLowGain.load(Relaxed);
  StateEQ.LowGain = Shared.StateLowGain.load(Relaxed);
  StateEQ.HighGain = Shared.StateHighGain.load(Relaxed);
  const double D = Shared.DistortionLevel.load(Relaxed);
  const float Boom = Shared.BoomLevel.load(Relaxed);
  const float Click = Shared.ClickLevel.load(Relaxed);
  const bool Playing = Shared.Playing.load(Relaxed);

  FilterPasses(S, Count);
  Distort(S, Count, D);
  AddTone(S, Count, 1024, 32000.0 * Boom, 8000.0 * Boom);
  AddTone(S, Count, 64, 10000.0 * Click, 10000.0 * Click);
  if (Playing && Shared.BlackHoleExists.load(Relaxed)) {
    const int Period = Shared.BlackHoleLife.load(Relaxed) >= 200.0f ? 2048 : 512;
    AddTone(S, Count, Period, 6000.0, 6000.0);
  }
  if (Shared.LeftButton.load(Relaxed) && Playing && !Shared.GameOver.load(Relaxed))
    AddTone(S, Count, 512, 4000.0, 4000.0);

  Decay(Shared.BoomLevel, 0.15);
  Decay(Shared.ClickLevel, 0.1);
  Meter(Frames);
  Scope(S, Frames);

  const double Volume = Shared.Volume.load(Relaxed);
  for (int k = 0; k < Count; k += 2)
    StoreLanes(&S[k], LoadLanes(&S[k]) * Volume);
}

} // namespace vx
