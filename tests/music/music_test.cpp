/*
 * Checks the game's five music modules. The archive at VX_MUSIC_DAT must hold exactly the five
 * names in order, and each entry must equal, byte for byte, what the composer writes today.
 * Composer and writer rules come next. Each song then gets three checks: the ProTracker tag at
 * offset 1080, a render with libopenmpt for length and loudness, and a load by the external xmp
 * player, whose reported duration is parsed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <libopenmpt/libopenmpt.hpp>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "Composer.h"
#include "ModWriter.h"
#include "kit/VPK.h"
#include "support/MemoryStream.h"

namespace vx {
namespace {

const char* const SongNames[] = {"FIRSTSTR.MOD", "PLASTICS.MOD", "SCOTTY.MOD", "TECHNOLO.MOD", "THECONF.MOD"};
constexpr int Rate = 22050;

std::vector<uint8_t> FromArchive(const std::string& Name) {
  TVPK Pack(VX_MUSIC_DAT);
  TMemoryStream Stream;
  if (!Pack.ExtractToStream(Name, &Stream))
    return {};
  return Stream.Data;
}

TEST(MusicArchive, HoldsExactlyTheFiveSongs) {
  TVPK Pack(VX_MUSIC_DAT);
  EXPECT_EQ(Pack.EntryNames(), std::vector<std::string>(std::begin(SongNames), std::end(SongNames)));
}

TEST(MusicArchive, SongsAreTheComposersCurrentOutput) {
  const auto Plans = compose::GameSongs();
  ASSERT_EQ(Plans.size(), 5u);
  for (size_t i = 0; i < Plans.size(); ++i) {
    EXPECT_EQ(Plans[i].FileName, SongNames[i]);
    // Byte equality ties the archive to the composer, so any change to the composer means
    // rebuilding the archive.
    EXPECT_EQ(FromArchive(SongNames[i]), compose::WriteModule(compose::ComposeSong(Plans[i])))
        << SongNames[i];
  }
}

TEST(MusicComposer, EverySongHasItsOwnTempoAndKey) {
  const auto Plans = compose::GameSongs();
  for (size_t a = 0; a < Plans.size(); ++a)
    for (size_t b = a + 1; b < Plans.size(); ++b) {
      EXPECT_NE(Plans[a].Tempo, Plans[b].Tempo) << Plans[a].FileName << " " << Plans[b].FileName;
      EXPECT_NE(Plans[a].Tonic, Plans[b].Tonic) << Plans[a].FileName << " " << Plans[b].FileName;
    }
}

TEST(MusicComposer, WriterRefusesWhatTheFormatCannotHold) {
  compose::TModule M;
  M.Patterns.resize(1);
  M.Orders = {0};
  EXPECT_NO_THROW(compose::WriteModule(M));
  // Order 1 names a pattern that does not exist; only pattern 0 was added.
  M.Orders = {1};
  EXPECT_THROW(compose::WriteModule(M), std::invalid_argument);
  M.Orders = {0};
  // A three-byte sample is refused where four bytes pass.
  M.Samples[0].Data.resize(3);
  EXPECT_THROW(compose::WriteModule(M), std::invalid_argument);
  M.Samples[0].Data.resize(4);
  M.Samples[0].Loop = true;
  M.Samples[0].LoopStart = 2;
  // The loop would end at 2 + 4 = 6, past the 4-byte sample.
  M.Samples[0].LoopLength = 4;
  EXPECT_THROW(compose::WriteModule(M), std::invalid_argument);
  EXPECT_THROW(compose::NotePeriod(36), std::invalid_argument);
  EXPECT_EQ(compose::NotePeriod(12), 428);
}

struct SongTest : ::testing::TestWithParam<const char*> {};

TEST_P(SongTest, IsAFourChannelProTrackerModule) {
  const auto Bytes = FromArchive(GetParam());
  ASSERT_GT(Bytes.size(), 1084u);
  // ProTracker modules carry the four-byte format tag at offset 1080.
  EXPECT_EQ(std::string(Bytes.begin() + 1080, Bytes.begin() + 1084), "M.K.");
}

TEST_P(SongTest, PlaysAtLeastAMinuteOfSoundBeforeItLoops) {
  const auto Bytes = FromArchive(GetParam());
  openmpt::module Song(Bytes.data(), Bytes.size());
  EXPECT_EQ(Song.get_num_channels(), 4);
  const double Seconds = Song.get_duration_seconds();
  EXPECT_GE(Seconds, 60.0);
  // Repeat count 0 plays the song once, so rendering ends instead of looping.
  Song.set_repeat_count(0);
  Song.set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT, 35);
  // Each read asks for five seconds of stereo: 2 × 22050 × 5 samples.
  std::vector<int16_t> Block(2 * Rate * 5);
  int Rendered = 0, QuietStretches = 0;
  for (;;) {
    const size_t Got = Song.read_interleaved_stereo(Rate, Block.size() / 2, Block.data());
    if (Got == 0)
      break;
    double Sum = 0;
    for (size_t i = 0; i < 2 * Got; ++i)
      Sum += double(Block[i]) * Block[i];
    // Every five seconds carry music, not a near-silent gap.
    if (std::sqrt(Sum / (2 * Got)) < 500)
      ++QuietStretches;
    Rendered += static_cast<int>(Got);
  }
  EXPECT_GE(Rendered, 60 * Rate);
  // Rendered counts frames, so it must agree with the reported duration to within one second.
  EXPECT_NEAR(Rendered, Seconds * Rate, Rate);
  EXPECT_EQ(QuietStretches, 0);
}

TEST_P(SongTest, XmpAcceptsIt) {
  const std::string File = std::string(VX_BINARY_DIR) + "/tests/music_test_" + GetParam();
  const auto Bytes = FromArchive(GetParam());
  std::ofstream(File, std::ios::binary)
      .write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
  // stderr is merged into the report so load errors show up in failure messages.
  const std::string Command = std::string(VX_XMP) + " --load-only \"" + File + "\" 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> Pipe(popen(Command.c_str(), "r"), pclose);
  ASSERT_TRUE(Pipe) << Command;
  std::string Report;
  char Line[512];
  while (std::fgets(Line, sizeof Line, Pipe.get()))
    Report += Line;
  // The file is removed before the assertions so a failure leaves nothing behind.
  std::filesystem::remove(File);
  EXPECT_NE(Report.find("Protracker M.K."), std::string::npos) << Report;
  std::smatch Match;
  ASSERT_TRUE(std::regex_search(Report, Match, std::regex("Duration\\s*:\\s*(\\d+)min(\\d+)s"))) << Report;
  EXPECT_GE(std::stoi(Match[1]) * 60 + std::stoi(Match[2]), 60);
}

// Test names drop the extension because gtest parameter names may not contain a dot.
INSTANTIATE_TEST_SUITE_P(Songs, SongTest, ::testing::ValuesIn(SongNames), [](const auto& Info) {
  std::string Name = Info.param;
  return Name.substr(0, Name.find('.'));
});

} // namespace
} // namespace vx
