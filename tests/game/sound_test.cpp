/*
 * These tests cover TSound, the game's audio callback: it filters a block of interleaved stereo
 * music, adds distortion and cue tones, updates meters and scope, and applies volume. Each test
 * gets a fresh TSound on a memory audio output, with a fixed seed and equalizers set up, and
 * Process runs one copied block through the callback. Expected noise is predicted by replaying a
 * TRandom from the same seed in the callback's draw order, so any reordering of draws fails. Song
 * tests build a small archive per test and load it through LoadSongs before LoadBGSong.
 */
#include "game/Sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "kit/VPK.h"
#include "platform/AudioMemory.h"

namespace vx {
namespace {

constexpr uint32_t Seed = 12345;

struct SoundFixture : ::testing::Test {
  TMemoryAudioOutput Output;
  TAudioSystem Audio{Output};
  TSoundShared Shared;
  TSound Sound{Audio, Shared, Seed};

  void SetUp() override { Sound.SetupEqualizers(2.0, 1.0f); }

  // The block is taken by value and returned processed. The frame count is half the sample count.
  std::vector<int16_t> Process(std::vector<int16_t> Block) {
    Sound.Process(Block.data(), static_cast<int>(Block.size() / 2));
    return Block;
  }
  std::vector<int16_t> Silence(int Frames) { return Process(std::vector<int16_t>(2 * Frames, 0)); }
};

// The callback draws, per block: one value per 128 samples for the distortion, then one per sample
// in the noise half of the boom, then of the click (the black hole and the button only when on).
struct TDraws {
  // One draw is skipped per 128 samples, for the distortion noise that is drawn even at level 0.
  // Rng then yields the boom's noise values: TDraws(1024) skips 8 draws.
  explicit TDraws(int Samples) : Rng(Seed) {
    for (int k = 0; k < Samples; k += 128)
      Rng.Random();
  }
  TRandom Rng;
};

TEST(SoundClamp, LimitsToSymmetricRangeAndRoundsHalvesToEven) {
  struct TCase {
    double In;
    int16_t Out;
  };
  const TCase Cases[] = {{0.5, 0},        {1.5, 2},
                         {2.5, 2},        {-2.5, -2},
                         {-0.5, 0},       {32766.5, 32766},
                         {40000, 32767},  {-32768, -32767},
                         {-1e12, -32767}, {std::numeric_limits<double>::quiet_NaN(), 0}};
  for (const TCase& C : Cases)
    EXPECT_EQ(TSound::Clamp(C.In), C.Out) << C.In;
}

TEST_F(SoundFixture, SilenceInWithoutCuesIsSilenceOut) {
  for (int Block = 0; Block < 4; ++Block)
    for (int16_t S : Silence(1024))
      ASSERT_EQ(S, 0);
}

// 512 frames make 1024 samples, which is one boom period. Samples 0–511 are 32000, and 512–1023
// are noise of 0 to 8000.
TEST_F(SoundFixture, BoomOnSilenceIsASquareThenNoise) {
  Shared.BoomLevel = 1.0f;
  const auto Out = Silence(512);
  TDraws Expected(1024);
  for (int k = 0; k < 512; ++k)
    ASSERT_EQ(Out[k], 32000) << k;
  for (int k = 512; k < 1024; ++k) {
    const int16_t Noise = TSound::Clamp(Expected.Rng.Random() * 8000.0);
    ASSERT_EQ(Out[k], Noise) << k;
    ASSERT_LE(Out[k], 8000);
    ASSERT_GE(Out[k], 0);
  }
}

// After one block the level is 0.85, so the second block's high half is 0.85 × 32000 = 27200. Six
// more blocks give 0.7, 0.55, 0.4, 0.25, 0.1 and then 0 at the floor.
TEST_F(SoundFixture, BoomDecaysByPointFifteenPerBlock) {
  Shared.BoomLevel = 1.0f;
  Silence(512);
  EXPECT_FLOAT_EQ(Shared.BoomLevel.load(), 0.85f);
  const auto Second = Silence(512);
  EXPECT_EQ(Second[0], 27200);
  EXPECT_EQ(Second[511], 27200);
  for (int i = 0; i < 6; ++i)
    Silence(64);
  EXPECT_EQ(Shared.BoomLevel.load(), 0.0f);
}

// The period is 64 samples: 32 at 10000, then 32 of noise below it. After the decay to 0.9 the
// next block starts at 9000.
TEST_F(SoundFixture, ClickIsA689HzBuzzThatDecaysByATenth) {
  Shared.ClickLevel = 1.0f;
  const auto Out = Silence(256);
  for (int k = 0; k < 512; k += 64) {
    EXPECT_EQ(Out[k], 10000);
    EXPECT_EQ(Out[k + 31], 10000);
    EXPECT_LT(Out[k + 32], 10000);
  }
  EXPECT_FLOAT_EQ(Shared.ClickLevel.load(), 0.9f);
  EXPECT_EQ(Silence(16)[0], 9000);
}

// On silence only the noise remains: level 2 gives 16000 times each draw, held for 128 samples.
TEST_F(SoundFixture, DistortionNoiseHoldsForEach128Samples) {
  Shared.DistortionLevel = 2.0f;
  const auto Out = Silence(256);
  TRandom Expected(Seed);
  for (int k = 0; k < 512; k += 128) {
    const int16_t Level = TSound::Clamp(Expected.Random() * 16000.0);
    for (int j = 0; j < 128; ++j)
      ASSERT_EQ(Out[k + j], Level) << k + j;
  }
}

TEST_F(SoundFixture, DistortionScalesTheMusicDown) {
  Sound.SetupEqualizers(1.0, 1.0f);
  Shared.DistortionLevel = 1.0f;
  // A steady level: the treble part dies out, so only the 0.9 scaling and the noise remain.
  std::vector<int16_t> Level(2 * 2048, 10000);
  Process(Level);
  const auto Out = Process(Level);
  TRandom Expected(Seed);
  // The first block drew 32 distortion values and 2048 each for the boom and the click noise.
  for (int i = 0; i < 32 + 2048 + 2048; ++i)
    Expected.Random();
  const double Noise = Expected.Random() * 8000.0;
  // The output is 10000 × (1 − 0.1) = 9000 plus the held noise, with a tolerance of 2 for the
  // filters' residue.
  EXPECT_NEAR(Out[0], 9000 + Noise, 2.0);
}

struct TGateCase {
  const char* Name;
  bool Playing, BlackHole;
  float Life;
  bool Button, GameOver;
  int16_t At0;      // sample 0 (the high half of every active tone)
  int16_t At300Max; // sample 300 at most: high for the slow hole, noise for the rest
  bool At300High;
};

struct SoundGates : SoundFixture, ::testing::WithParamInterface<TGateCase> {};

// 1024 frames make 2048 samples. At sample 300 the period-2048 hole is still in its high half,
// while period-512 tones are already in noise. Hole and button together give 6000 + 4000 at sample
// 0.
TEST_P(SoundGates, TonesSoundOnlyInTheirGameStates) {
  const TGateCase& C = GetParam();
  Shared.Playing = C.Playing;
  Shared.BlackHoleExists = C.BlackHole;
  Shared.BlackHoleLife = C.Life;
  Shared.LeftButton = C.Button;
  Shared.GameOver = C.GameOver;
  const auto Out = Silence(1024);
  EXPECT_EQ(Out[0], C.At0);
  if (C.At300High)
    EXPECT_EQ(Out[300], C.At300Max);
  else
    EXPECT_LE(Out[300], C.At300Max);
}

INSTANTIATE_TEST_SUITE_P(
    Cues, SoundGates,
    ::testing::Values(TGateCase{"FormingHole", true, true, 250.0f, false, false, 6000, 6000, true},
                      TGateCase{"ActiveHole", true, true, 199.0f, false, false, 6000, 6000, false},
                      TGateCase{"HoleInMenus", false, true, 250.0f, false, false, 0, 0, true},
                      TGateCase{"HeldButton", true, false, 0.0f, true, false, 4000, 4000, false},
                      TGateCase{"ButtonAfterDeath", true, false, 0.0f, true, true, 0, 0, true},
                      TGateCase{"ButtonInMenus", false, false, 0.0f, true, false, 0, 0, true},
                      TGateCase{"HoleAndButton", true, true, 250.0f, true, false, 10000, 10000, false}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Volume multiplies last, so every cue is zeroed along with the music.
TEST_F(SoundFixture, VolumeZeroMutesCuesToo) {
  Shared.Volume = 0.0f;
  Shared.BoomLevel = 1.0f;
  Shared.ClickLevel = 1.0f;
  Shared.DistortionLevel = 2.0f;
  Shared.Playing = true;
  Shared.BlackHoleExists = true;
  for (int16_t S : Silence(1024))
    ASSERT_EQ(S, 0);
}

// The output is 0.5 × 32000 = 16000, but the scope is taken before volume and still shows 32000.
TEST_F(SoundFixture, VolumeScalesTheOutputButNotTheScope) {
  Shared.Volume = 0.5f;
  Shared.BoomLevel = 1.0f;
  const auto Out = Silence(128);
  EXPECT_EQ(Out[0], 16000);
  EXPECT_FLOAT_EQ(Shared.ScopeSamples[0].load(), 32000.0f / 32768.0f);
}

// 100 frames update scope values 0–99. Values 100 and above keep the 0.5 set here.
TEST_F(SoundFixture, ShortBlockUpdatesOnlyThatManyScopeValues) {
  for (auto& S : Shared.ScopeSamples)
    S = 0.5f;
  Shared.BoomLevel = 1.0f;
  Silence(100);
  EXPECT_FLOAT_EQ(Shared.ScopeSamples[99].load(), 32000.0f / 32768.0f);
  EXPECT_EQ(Shared.ScopeSamples[100].load(), 0.5f);
  EXPECT_EQ(Shared.ScopeSamples[127].load(), 0.5f);
}

// Only the left channel carries 16384. Out[200] and Out[201] are frame 100, so the scope value
// equals their mean.
TEST_F(SoundFixture, ScopeMixesLeftAndRight) {
  std::vector<int16_t> Block(2 * 128, 0);
  for (size_t i = 0; i < Block.size(); i += 2)
    Block[i] = 16384;
  Sound.SetupEqualizers(1.0, 1.0f);
  Process(Block);
  const auto Out = Process(Block);
  // After the filters settle the left side carries the level and the right side nothing.
  EXPECT_NEAR(Shared.ScopeSamples[100].load(), (Out[200] + Out[201]) / 2.0 / 32768.0, 1e-6);
  EXPECT_GT(Shared.ScopeSamples[100].load(), 0.2f);
}

// On silence the level is the previous value divided by 512/2 = 256. Left's peak of 0.25 stays,
// while right's peak rises to its new level.
TEST_F(SoundFixture, MeterStartsFromThePreviousLevelAndPeaksHold) {
  Shared.LevelLeft = 1.0f;
  Shared.LevelRight = 0.5f;
  Shared.PeakLeft = 0.25f;
  Shared.PeakRight = 0.0f;
  Silence(512);
  EXPECT_FLOAT_EQ(Shared.LevelLeft.load(), 1.0f / 256.0f);
  EXPECT_FLOAT_EQ(Shared.LevelRight.load(), 0.5f / 256.0f);
  EXPECT_FLOAT_EQ(Shared.PeakLeft.load(), 0.25f);
  EXPECT_FLOAT_EQ(Shared.PeakRight.load(), 0.5f / 256.0f);
}

// A steady 20000 passes the low filter, and each frame adds about 0.6. Divided by half the frames,
// that goes over 1 and caps.
TEST_F(SoundFixture, LoudBassSaturatesTheMeterAndRaisesThePeaks) {
  std::vector<int16_t> Bass(2 * 1024, 20000);
  for (int i = 0; i < 3; ++i)
    Process(Bass);
  EXPECT_EQ(Shared.LevelLeft.load(), 1.0f);
  EXPECT_EQ(Shared.LevelRight.load(), 1.0f);
  EXPECT_EQ(Shared.PeakLeft.load(), 1.0f);
}

TEST_F(SoundFixture, EmptyBlockChangesNothing) {
  Shared.BoomLevel = 1.0f;
  // Zero frames leave the boom level undecayed and the meter untouched.
  Sound.Process(nullptr, 0);
  EXPECT_EQ(Shared.BoomLevel.load(), 1.0f);
  EXPECT_EQ(Shared.LevelLeft.load(), 0.0f);
}

// 5000 frames make 10000 samples. 9216 = 9 × 1024 begins a high half, and 9000 lies in the noise
// half before it.
TEST_F(SoundFixture, BlocksAboveFourThousandFramesAreProcessedWhole) {
  Shared.BoomLevel = 1.0f;
  const auto Out = Silence(5000);
  EXPECT_EQ(Out[9216], 32000);
  EXPECT_LE(Out[9000], 8000);
}

TEST_F(SoundFixture, SetupDesignsTheFourFilters) {
  Sound.SetupEqualizers(2.4, 0.7f);
  EXPECT_EQ(Sound.BassEQ.LowGain, 2.4);
  EXPECT_NEAR(Sound.BassEQ.LowFactor, 0.2501, 1e-4);
  EXPECT_NEAR(Sound.BassEQ.HighFactor, 0.9565, 1e-4);
  EXPECT_EQ(Sound.TrebleEQ.LowGain, 0.0);
  EXPECT_EQ(Sound.TrebleEQ.MidGain, 1.0);
  EXPECT_EQ(Sound.LowEQ.LowGain, 1.0);
  EXPECT_EQ(Sound.LowEQ.MidGain, 0.0);
  EXPECT_EQ(Sound.LowEQ.HighGain, 0.0);
  // The state and low filter factors follow 2·sin(π·f/22050), with f at 100 and 1500.
  EXPECT_NEAR(Sound.StateEQ.LowFactor, 2 * std::sin(M_PI * 100 / 22050), 1e-12);
  EXPECT_NEAR(Sound.LowEQ.HighFactor, 2 * std::sin(M_PI * 1500 / 22050), 1e-12);
  // Setup also writes the volume and bass gain into the shared state for the game to read.
  EXPECT_EQ(Shared.Volume.load(), 0.7f);
  EXPECT_EQ(Shared.BassLowGain.load(), 2.4);
}

// Each block copies the gains from the shared state into the filters before filtering. The state
// filter's mid gain stays 1.
TEST_F(SoundFixture, EachBlockTakesTheGameEqualizerGains) {
  Shared.BassLowGain = 3.2;
  Shared.StateLowGain = 4.0;
  Shared.StateHighGain = 0.3;
  Silence(16);
  EXPECT_EQ(Sound.BassEQ.LowGain, 3.2);
  EXPECT_EQ(Sound.StateEQ.LowGain, 4.0);
  EXPECT_EQ(Sound.StateEQ.HighGain, 0.3);
  EXPECT_EQ(Sound.StateEQ.MidGain, 1.0);
}

TEST(SoundChangeMusic, NextSongFollowsTheMenuOrder) {
  const std::pair<const char*, const char*> Cases[] = {
      {"THECONF.MOD", "TECHNOLO.MOD"}, {"TECHNOLO.MOD", "PLASTICS.MOD"}, {"PLASTICS.MOD", "FIRSTSTR.MOD"},
      {"FIRSTSTR.MOD", "THECONF.MOD"}, {"SCOTTY.MOD", "THECONF.MOD"},    {"", "THECONF.MOD"},
      {"theconf.mod", "THECONF.MOD"}};
  // SCOTTY.MOD, an empty name and a lowercase name all lead to THECONF.MOD, so the lookup is
  // case-sensitive.
  for (const auto& [From, To] : Cases)
    EXPECT_EQ(TSound::NextBackgroundSong(From), To) << From;
}

// Songs come out of an archive made here: five tone modules, one per name, or fewer. Each test
// has its own archive: the test runner runs several of them at once.
struct SoundSongs : SoundFixture {
  // The file name includes the test's name, so archives of tests running at once never collide.
  std::string ArchivePath = std::string(VX_BINARY_DIR) + "/tests/sound_test_music_" +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".dat";
  // The first Songs names of SongNames each get a tone module with its own argument, 428 − 20·i.
  void WriteArchive(int Songs) {
    std::vector<TVPKWriteEntry> Entries;
    for (int i = 0; i < Songs; ++i)
      Entries.push_back({TSound::SongNames[static_cast<size_t>(i)], MakeToneModule(428 - 20 * i)});
    WriteVPK(ArchivePath, Entries, TVPKWriteOptions{});
  }
  void TearDown() override { std::filesystem::remove(ArchivePath); }
  // Sounds mixes 1024 frames through the audio system and reports whether any sample is nonzero.
  bool Sounds() {
    std::vector<int16_t> Block(2048, 0);
    Audio.Mix(Block.data(), 1024);
    for (int16_t S : Block)
      if (S != 0)
        return true;
    return false;
  }
};

TEST_F(SoundSongs, LoadSongsKeepsTheFiveInOrder) {
  WriteArchive(5);
  TVPK Pack(ArchivePath);
  Sound.LoadSongs(Pack);
  for (int i = 0; i < TSound::SongCount; ++i)
    EXPECT_EQ(Sound.SongHandle(i), i);
  EXPECT_EQ(Audio.SongCount(), 5);
}

TEST_F(SoundSongs, LoadBGSongPlaysTheNamedSong) {
  WriteArchive(5);
  TVPK Pack(ArchivePath);
  Sound.LoadSongs(Pack);
  Sound.LoadBGSong("SCOTTY.MOD");
  // SCOTTY.MOD plays through handle 2, its place in the loaded order.
  EXPECT_EQ(Audio.CurrentSong(), Sound.SongHandle(2));
  EXPECT_EQ(Sound.CurrentSong(), "SCOTTY.MOD");
  EXPECT_TRUE(Sounds());
}

TEST_F(SoundSongs, LowerCaseNameStopsTheMusicAndBecomesCurrent) {
  WriteArchive(5);
  TVPK Pack(ArchivePath);
  Sound.LoadSongs(Pack);
  Sound.LoadBGSong("THECONF.MOD");
  Sound.LoadBGSong("scotty.mod");
  EXPECT_EQ(Audio.CurrentSong(), TAudioSystem::NoSong);
  EXPECT_EQ(Sound.CurrentSong(), "scotty.mod");
  EXPECT_FALSE(Sounds());
  // The tamper switch compares names, so it starts the real song now.
  EXPECT_NE(Sound.CurrentSong(), "SCOTTY.MOD");
}

TEST_F(SoundSongs, MissingSongLoadsAsSilence) {
  WriteArchive(3);
  TVPK Pack(ArchivePath);
  Sound.LoadSongs(Pack);
  // Only three songs were written, so handle 3 is NoSong. Loading TECHNOLO.MOD still makes the
  // name current, but nothing plays.
  EXPECT_EQ(Sound.SongHandle(3), TAudioSystem::NoSong);
  Sound.LoadBGSong("TECHNOLO.MOD");
  EXPECT_EQ(Sound.CurrentSong(), "TECHNOLO.MOD");
  EXPECT_FALSE(Sounds());
}

TEST_F(SoundSongs, ActivatedCallbackProcessesTheMix) {
  // After Activate, the audio system's Mix runs Process, so the boom appears with no song loaded.
  // After Deactivate the same mix is silent again.
  Sound.Activate();
  Shared.BoomLevel = 1.0f;
  std::vector<int16_t> Block(2048, 0);
  Audio.Mix(Block.data(), 1024);
  EXPECT_EQ(Block[0], 32000);
  Sound.Deactivate();
  Audio.Mix(Block.data(), 1024);
  EXPECT_EQ(Block[0], 0);
}

} // namespace
} // namespace vx
