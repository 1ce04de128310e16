// One short game of the real program under a virtual X display, then a look at what it left
// behind: the hiscore with the typed name, the screenshot, the settings, the exit code, and the
// game's replay, which verifies to the score in the table.
#include <gtest/gtest.h>

#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "game/Hiscore.h"
#include "game/ReplayLibrary.h"
#include "support/modKeyTable.h"

namespace {

namespace fs = std::filesystem;

const fs::path Scratch = VX_SCRATCH_DIR;

std::string ReadText(const fs::path& Path) {
  std::ifstream File(Path, std::ios::binary);
  std::stringstream Text;
  Text << File.rdbuf();
  return Text.str();
}

void WriteText(const fs::path& Path, const std::string& Text) {
  std::ofstream(Path, std::ios::binary) << Text;
}

// Width and height of a JPEG file that decodes completely; 0 x 0 when it does not.
std::pair<int, int> DecodeJpeg(const fs::path& Path) {
  FILE* File = std::fopen(Path.c_str(), "rb");
  if (File == nullptr) return {0, 0};
  jpeg_decompress_struct Info{};
  jpeg_error_mgr Errors{};
  Info.err = jpeg_std_error(&Errors);
  Errors.error_exit = [](j_common_ptr) { throw std::runtime_error("broken JPEG"); };
  std::pair<int, int> Size{0, 0};
  try {
    jpeg_create_decompress(&Info);
    jpeg_stdio_src(&Info, File);
    jpeg_read_header(&Info, TRUE);
    jpeg_start_decompress(&Info);
    std::vector<JSAMPLE> Row(static_cast<size_t>(Info.output_width) * Info.output_components);
    while (Info.output_scanline < Info.output_height) {
      JSAMPROW Rows[1] = {Row.data()};
      jpeg_read_scanlines(&Info, Rows, 1);
    }
    jpeg_finish_decompress(&Info);
    Size = {static_cast<int>(Info.output_width), static_cast<int>(Info.output_height)};
  } catch (const std::exception&) {
    Size = {0, 0};
  }
  jpeg_destroy_decompress(&Info);
  std::fclose(File);
  return Size;
}

class PlayedGame : public ::testing::Test {
protected:
  // A fresh copy of the game, its music, its settings and a table of zero scores.
  static void PrepareScratch() {
    fs::remove_all(Scratch);
    fs::create_directories(Scratch);
    // The settings file lies beside the executable, so the game runs as a copy in the scratch dir.
    fs::copy_file(VX_GAME_EXE, Scratch / "vormaxa");
    fs::permissions(Scratch / "vormaxa", fs::perms::owner_all, fs::perm_options::add);
    fs::copy_file(VX_MUSIC_DAT, Scratch / "music.dat");
    // A window: full screen would need a desktop of the picture's size.
    WriteText(Scratch / "vormaxa.settings",
              "{\r\n    { \"settings\":\r\n        \"fullscreen\"   \"0\"\r\n    }\r\n}\r\n");
    // A table of zero scores, so the short game below is sure to make it.
    std::string Hiscores = "{\r\n    { \"hiscore\":\r\n";
    for (int N = 1; N <= 10; ++N)
      Hiscores += "        \"" + std::to_string(N) + "_score\"   \"0\"\r\n";
    WriteText(Scratch / "vormaxa.hiscore", Hiscores + "    }\r\n}\r\n");
  }

  static void SetUpTestSuite() {
    const std::string Command = std::string("timeout -k 5 150 ") + VX_XVFB_RUN +
                                " -a -s '-screen 0 800x600x24' " + VX_DRIVE_SCRIPT + " '" +
                                Scratch.string() + "' > '" + (Scratch / "drive.log").string() +
                                "' 2>&1";
    // A virtual display that never shows the window is the machine's hiccup, not the game's:
    // one more go, from fresh files, before judging.
    for (int Attempt = 0; Attempt < 2; ++Attempt) {
      PrepareScratch();
      DriveResult = std::system(Command.c_str());
      if (ReadText(Scratch / "exitcode") != "no-window\n") break;
      std::fprintf(stderr, "no game window on try %d:\n%s%s\n", Attempt + 1, ReadText(Scratch / "drive.log").c_str(),
                   ReadText(Scratch / "vormaxa.log").c_str());
    }
  }

  static int DriveResult;
};

int PlayedGame::DriveResult = -1;

TEST_F(PlayedGame, ProgramExitsCleanly) {
  EXPECT_EQ(DriveResult, 0) << ReadText(Scratch / "drive.log");
  EXPECT_EQ(ReadText(Scratch / "exitcode"), "0\n") << ReadText(Scratch / "vormaxa.log");
}

TEST_F(PlayedGame, TypedNameIsInTheHiscoresWithAGenuineCheckCode) {
  vx::THiscoreTable Table((Scratch / "vormaxa.hiscore").string());
  Table.LoadHiscores();
  int Found = 0;
  for (int N = 1; N <= vx::THiscoreTable::EntryCount; ++N)
    if (Table.Entry(N).Name == "TESTER") Found = N;
  ASSERT_NE(Found, 0) << ReadText(Scratch / "vormaxa.hiscore");
  EXPECT_TRUE(Table.HiscoreIsGenuine(Found));
}

// The game was recorded; its replay, played again by vormaxa-replay, comes to the table's score.
TEST_F(PlayedGame, TheGamesReplayVerifiesToTheScoreInTheTable) {
  vx::THiscoreTable Table((Scratch / "vormaxa.hiscore").string());
  Table.LoadHiscores();
  int Found = 0;
  for (int N = 1; N <= vx::THiscoreTable::EntryCount; ++N)
    if (Table.Entry(N).Name == "TESTER") Found = N;
  ASSERT_NE(Found, 0);
  const vx::THiscore& Entry = Table.Entry(Found);
  vx::TReplayLibrary Library([&Table] { return &Table; });
  const std::string Replay = Library.ReplayOf(Entry.Score, Entry.Check, Entry.Name);
  ASSERT_NE(Replay, "") << ReadText(Scratch / "vormaxa.replays");
  const std::string Command = std::string(VX_REPLAY_EXE) + " --verify '" + Replay + "' 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> Pipe(popen(Command.c_str(), "r"), pclose);
  ASSERT_NE(Pipe, nullptr);
  char Line[512] = {};
  ASSERT_NE(std::fgets(Line, sizeof Line, Pipe.get()), nullptr);
  const std::string Text = Line;
  EXPECT_NE(Text.find(" score=" + std::to_string(Entry.Score) + " "), std::string::npos) << Text;
  EXPECT_NE(Text.find(" match"), std::string::npos) << Text;
  EXPECT_EQ(Text.find("mismatch"), std::string::npos) << Text;
  EXPECT_EQ(WEXITSTATUS(pclose(Pipe.release())), 0);
}

TEST_F(PlayedGame, ScreenshotDecodes) {
  const auto Size = DecodeJpeg(Scratch / "picture0.jpg");
  EXPECT_EQ(Size.first, 800);
  EXPECT_EQ(Size.second, 600);
}

TEST_F(PlayedGame, SettingsHoldTheirKeys) {
  vx::TKeyTable Settings;
  ASSERT_TRUE(Settings.LoadFromFile((Scratch / "vormaxa.settings").string()));
  for (const char* Key :
       {"debugmode", "fullscreen", "graphiclevel", "master_bass", "volume", "displaycoolstuff"}) {
    const std::string Full = vx::TKeyTable::MakeKey("settings", Key);
    EXPECT_NE(std::find(Settings.Keys.begin(), Settings.Keys.end(), Full), Settings.Keys.end()) << Key;
  }
  Settings.FileName.clear();  // look only: no save when the table goes
}

}  // namespace
