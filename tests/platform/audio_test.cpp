/*
 * Drives the mixer through an in-memory output so each test can call Mix directly and inspect the
 * interleaved stereo block it fills, then repeats two checks against the SDL output with the
 * driver chosen by environment variable. The fixture's Render, Silent and Energy turn a mix into a
 * block, a silence check and a per-side loudness, and LoadTone loads a generated module into the
 * system. The tests cover opening, the per-block hook, song handles, restarting and looping, pan
 * separation, closing, locking around changes while open, and how Pump splits a request into
 * blocks.
 */
#include "platform/Audio.h"
#include "platform/AudioMemory.h"
#include "platform/AudioSdl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

namespace vx {
namespace {

// Frames per Render by default; each block holds twice as many samples, left and right
// interleaved.
constexpr int Frames = 4096;

struct AudioFixture : ::testing::Test {
  // Output is declared before Audio, so it is already constructed when Audio is built from it.
  TMemoryAudioOutput Output;
  TAudioSystem Audio{Output};

  std::vector<int16_t> Render(int frames = Frames) {
    // Prefilled with a nonzero value so Silent only passes when Mix wrote every sample, not when
    // it left the block untouched.
    std::vector<int16_t> Block(static_cast<size_t>(frames) * 2, 1234);
    Audio.Mix(Block.data(), frames);
    return Block;
  }
  static bool Silent(const std::vector<int16_t>& Block) {
    for (int16_t S : Block)
      if (S != 0)
        return false;
    return true;
  }
  // Sum of |sample| of one side (0 left, 1 right).
  static long Energy(const std::vector<int16_t>& Block, int Side) {
    long Sum = 0;
    // Starting at Side and stepping by 2 visits one side of every frame: even indices are left,
    // odd ones right.
    for (size_t i = static_cast<size_t>(Side); i < Block.size(); i += 2)
      Sum += std::abs(Block[i]);
    return Sum;
  }
  int LoadTone(int Period = 428, int Channel = 0) {
    const auto Module = MakeToneModule(Period, Channel);
    return Audio.LoadSong(Module.data(), Module.size());
  }
};

TEST_F(AudioFixture, InitAnswersFalseWhenTheDeviceRefuses) {
  Output.RefuseOpen = true;
  EXPECT_FALSE(Audio.Init());
  EXPECT_FALSE(Audio.IsOpen());
}

TEST_F(AudioFixture, InitOpensTheOutputAt22050Hz) {
  ASSERT_TRUE(Audio.Init());
  EXPECT_TRUE(Output.IsOpen());
  EXPECT_EQ(Output.SampleRate, 22050);
}

TEST_F(AudioFixture, NoSongMixesSilenceAndStillRunsTheHook) {
  int Calls = 0, Seen = 0;
  Audio.SetHook([&](int16_t* Samples, int N) {
    ++Calls;
    Seen = N;
    // The hook sees the block after mixing: with no song its first sample is already 0 rather than
    // Render's fill value.
    EXPECT_EQ(Samples[0], 0);
  });
  Audio.SetHookActive(true);
  EXPECT_TRUE(Silent(Render(300)));
  EXPECT_EQ(Calls, 1);
  // N counts frames, not samples: 300 frames here, 600 int16 values.
  EXPECT_EQ(Seen, 300);
}

TEST_F(AudioFixture, InactiveHookIsNotCalled) {
  int Calls = 0;
  Audio.SetHook([&](int16_t*, int) { ++Calls; });
  Render();
  EXPECT_EQ(Calls, 0);
}

TEST_F(AudioFixture, HookProcessesTheBlockInPlace) {
  Audio.SetHook([](int16_t* Samples, int N) {
    // 2 * N covers both sides of every frame.
    for (int i = 0; i < 2 * N; ++i)
      Samples[i] = 7;
  });
  Audio.SetHookActive(true);
  for (int16_t S : Render(64))
    EXPECT_EQ(S, 7);
}

TEST_F(AudioFixture, DataThatIsNoModuleGivesAnUnusableHandleThatPlaysSilence) {
  const std::vector<uint8_t> Junk(3000, 0x5A);
  const int Song = Audio.LoadSong(Junk.data(), Junk.size());
  // Bytes that are no module give NoSong, and playing that handle leaves no current song and
  // silence.
  EXPECT_EQ(Song, TAudioSystem::NoSong);
  Audio.PlaySong(Song);
  EXPECT_EQ(Audio.CurrentSong(), TAudioSystem::NoSong);
  EXPECT_TRUE(Silent(Render()));
}

TEST_F(AudioFixture, EmptyDataGivesAnUnusableHandle) {
  EXPECT_EQ(Audio.LoadSong(nullptr, 0), TAudioSystem::NoSong);
}

TEST_F(AudioFixture, PlayedSongSoundsAndStopAllSilencesIt) {
  const int Song = LoadTone();
  // The first handle loaded into a fresh system is 0.
  ASSERT_EQ(Song, 0);
  Audio.PlaySong(Song);
  EXPECT_FALSE(Silent(Render()));
  Audio.StopAllSongs();
  EXPECT_TRUE(Silent(Render()));
}

TEST_F(AudioFixture, PlaySongStartsFromTheBeginning) {
  const int Song = LoadTone();
  Audio.PlaySong(Song);
  const auto First = Render();
  Render();
  // Playing the same handle again restarts it, so the next block matches the first one exactly.
  Audio.PlaySong(Song);
  EXPECT_EQ(Render(), First);
}

TEST_F(AudioFixture, SongsLoopInsteadOfEnding) {
  const int Song = LoadTone();
  Audio.PlaySong(Song);
  // SongDuration is in seconds, so times 22050 it gives the frames of one pass; at 2 s that is
  // 44100 frames, which the loop covers in 11 blocks of 4096 (45056 frames) before the block that
  // must still sound.
  const int PassFrames = static_cast<int>(Audio.SongDuration(Song) * 22050);
  ASSERT_GT(PassFrames, 0);
  for (int Done = 0; Done < PassFrames; Done += Frames)
    Render();
  EXPECT_FALSE(Silent(Render()));
}

TEST_F(AudioFixture, SeparationZeroIsMono) {
  const int Song = LoadTone(428, 0);
  Audio.SetPanSeparation(Song, 0.0);
  Audio.PlaySong(Song);
  const auto Block = Render();
  for (size_t i = 0; i < Block.size(); i += 2)
    ASSERT_EQ(Block[i], Block[i + 1]) << "frame " << i / 2;
}

TEST_F(AudioFixture, GameSeparationNarrowsTheStereoPicture) {
  const int Full = LoadTone(428, 0);
  // Two handles of the same module, so only their separation differs.
  const int Game = LoadTone(428, 0);
  Audio.SetPanSeparation(Full, 1.0);
  Audio.SetPanSeparation(Game, 0.35);
  Audio.PlaySong(Full);
  const auto Wide = Render();
  Audio.PlaySong(Game);
  const auto Narrow = Render();
  // A left channel: the right side gets a larger share of it at the game's separation.
  const double WideShare = double(Energy(Wide, 1)) / Energy(Wide, 0);
  const double NarrowShare = double(Energy(Narrow, 1)) / Energy(Narrow, 0);
  // The wide mix must lean further left than the narrow one, and the narrow one must still lean
  // left.
  EXPECT_LT(WideShare, NarrowShare);
  EXPECT_LT(NarrowShare, 1.0);
}

TEST_F(AudioFixture, CloseStopsMusicAndHookAndReleasesTheOutput) {
  ASSERT_TRUE(Audio.Init());
  int Calls = 0;
  Audio.SetHook([&](int16_t*, int) { ++Calls; });
  Audio.SetHookActive(true);
  Audio.PlaySong(LoadTone());
  // Close releases the output and forgets the current song; the Render after it shows the hook
  // stays off.
  Audio.Close();
  EXPECT_FALSE(Output.IsOpen());
  EXPECT_EQ(Audio.CurrentSong(), TAudioSystem::NoSong);
  Render();
  EXPECT_EQ(Calls, 0);
}

TEST_F(AudioFixture, ChangesWhileOpenHappenUnderTheOutputsLock) {
  ASSERT_TRUE(Audio.Init());
  const int Song = LoadTone();
  const int Before = Output.LockCount();
  Audio.PlaySong(Song);
  Audio.StopAllSongs();
  // PlaySong and StopAllSongs each take the lock once, and depth 0 shows every lock was released
  // again.
  EXPECT_EQ(Output.LockCount(), Before + 2);
  EXPECT_EQ(Output.LockDepth(), 0);
}

TEST_F(AudioFixture, PumpKeepsEveryProcessedBlock) {
  ASSERT_TRUE(Audio.Init());
  Audio.PlaySong(LoadTone());
  Output.Pump(5000, 2048);
  // 5000 frames in blocks of at most 2048: 2048 + 2048 + 904; Samples keeps all 10000 interleaved
  // values.
  EXPECT_EQ(Output.BlockSizes, (std::vector<int>{2048, 2048, 904}));
  EXPECT_EQ(Output.Samples.size(), 10000u);
}

// SDL's drivers chosen by name: "disk" writes the mix to a file, an unknown name has no device.
struct SdlAudioTest : ::testing::Test {
  void TearDown() override {
    // Both variables are process-wide, so they are cleared for the tests that follow.
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
  }
};

TEST_F(SdlAudioTest, NoDeviceMeansInitFails) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  TSdlAudioOutput Output;
  TAudioSystem Audio(Output);
  EXPECT_FALSE(Audio.Init());
}

TEST_F(SdlAudioTest, DiskDriverRunsTheHookOnTheAudioThread) {
  const std::string File = std::string(VX_BINARY_DIR) + "/tests/audio_disk_test.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", File.c_str(), 1);
  TSdlAudioOutput Output;
  TAudioSystem Audio(Output);
  // Atomic because the hook runs on SDL's audio thread while this thread polls the count.
  std::atomic<int> Blocks{0};
  Audio.SetHook([&](int16_t*, int) { ++Blocks; });
  Audio.SetHookActive(true);
  ASSERT_TRUE(Audio.Init());
  const auto Module = MakeToneModule(428);
  Audio.PlaySong(Audio.LoadSong(Module.data(), Module.size()));
  // Waits at most 200 × 10 ms for two blocks; Close stops the audio thread before the count and
  // the file size are checked.
  for (int i = 0; i < 200 && Blocks.load() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  Audio.Close();
  EXPECT_GE(Blocks.load(), 2);
  EXPECT_GT(std::filesystem::file_size(File), 0u);
  std::filesystem::remove(File);
}

} // namespace
} // namespace vx
