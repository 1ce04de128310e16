// The replays folder beside the hiscore file: which files stay, the index of the table's entries,
// and the crash report naming the game in progress.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "game/Hiscore.h"
#include "game/ReplayLibrary.h"
#include "tests/game/GameFixture.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

class ReplayLibraryTest : public ::testing::Test {
protected:
  void SetUp() override {
    Dir = testing::TGameRig::MakeWorkDir(1);
    Table = std::make_unique<THiscoreTable>(Dir + "/scores/vormaxa.hiscore");
    fs::create_directories(Dir + "/scores");
    Table->SetDefaultHiscores();
  }

  // Records one game's worth of file through the library; Rank > 0 names a table entry.
  std::string Play(TReplayLibrary& Library, int64_t StartedAt, int32_t Rank) {
    TReplayHeader H;
    H.StartedAt = StartedAt;
    H.Hiscores.resize(ReplayHiscoreCount);
    TReplaySink Sink = Library.Open(H);
    EXPECT_TRUE(static_cast<bool>(Sink));
    const std::string Path = Library.InProgress();
    {
      TReplayWriter W(Sink, H);
      W.Timer(0);
      TReplayTrailer T;
      T.Rank = Rank;
      if (Rank > 0) {
        const THiscore& E = Table->Entry(Rank);
        T.Score = static_cast<uint32_t>(E.Score);
        T.Name = E.Name;
        T.Check = E.Check;
      }
      W.Finish(T);
      Library.Finished(T);
    }
    return Path;
  }

  size_t FilesInFolder(const TReplayLibrary& Library) const {
    size_t N = 0;
    for (const auto& E : fs::directory_iterator(Library.Folder())) N += E.is_regular_file();
    return N;
  }

  std::string Dir;
  std::unique_ptr<THiscoreTable> Table;
};

TEST_F(ReplayLibraryTest, TheFolderFollowsTheHiscoreFile) {
  TReplayLibrary Library([this] { return Table.get(); });
  EXPECT_EQ(fs::path(Library.Folder()), fs::path(Dir + "/scores/replays"));
  EXPECT_EQ(fs::path(Library.IndexPath()), fs::path(Dir + "/scores/vormaxa.replays"));
  const std::string Path = Play(Library, 1700000000, 0);
  EXPECT_TRUE(fs::exists(Path));
  EXPECT_EQ(fs::path(Path).filename().string(), "game-20231114-221320.vxreplay");
  EXPECT_EQ(Library.InProgress(), "");
  // A second game in the same second gets a name of its own.
  EXPECT_NE(Play(Library, 1700000000, 0), Path);
}

TEST_F(ReplayLibraryTest, TableGamesStayAndOnlyTheLastTwentyOthers) {
  TReplayLibrary Library([this] { return Table.get(); });
  const std::string Best = Play(Library, 1000, 1);
  std::vector<std::string> Others;
  for (int I = 0; I < 25; ++I) Others.push_back(Play(Library, 2000 + I, 0));
  EXPECT_TRUE(fs::exists(Best));
  for (int I = 0; I < 5; ++I) EXPECT_FALSE(fs::exists(Others[I])) << I;
  for (int I = 5; I < 25; ++I) EXPECT_TRUE(fs::exists(Others[I])) << I;
  EXPECT_EQ(FilesInFolder(Library), 21u);
  const THiscore& E = Table->Entry(1);
  EXPECT_EQ(Library.ReplayOf(E.Score, E.Check, E.Name), Best);
  EXPECT_EQ(Library.ReplayOf(E.Score, E.Check + 1, E.Name), "");

  // The entry leaves the table: its replay is an ordinary old one now, and goes at the next game.
  Table->Entry(1).Name = "SOMEONE ELSE";
  Play(Library, 3000, 0);
  EXPECT_FALSE(fs::exists(Best));
  EXPECT_EQ(Library.ReplayOf(E.Score, E.Check, "SOMEONE ELSE"), "");
  EXPECT_TRUE(Library.LoadIndex().empty());
}

// The index is the player's file: lines that do not parse, or point out of the folder, are passed by.
TEST_F(ReplayLibraryTest, AHandEditedIndexLeadsNowhereElse) {
  TReplayLibrary Library([this] { return Table.get(); });
  fs::create_directories(Library.Folder());
  std::ofstream(Library.IndexPath()) << "250000 nothex game-1.vxreplay A\n"
                                     << "250000 00000001 ../../etc/passwd A\n"
                                     << "just words\n"
                                     << "250000 0000ABCD game-20000101-000000.vxreplay ANNA MARIA\n";
  const std::vector<TReplayIndexEntry> Entries = Library.LoadIndex();
  ASSERT_EQ(Entries.size(), 1u);
  EXPECT_EQ(Entries[0].Check, 0xABCDu);
  EXPECT_EQ(Entries[0].Name, "ANNA MARIA");
}

TEST(ReplayCrashReportTest, ThePanicFileNamesTheReplayOfTheGameInProgress) {
  testing::TGameRig Rig(3);
  Rig.Game->CrashClock = [] { return TfrmMain::TCrashTime{2008, 3, 5, 14, 3, 7}; };
  Rig.Game->ReplayInProgress = [] { return std::string("replays/game-20080305-140000.vxreplay"); };
  Rig.Game->ApplicationException("boom");
  std::ifstream In(Rig.WorkDir + "/panic080305_140307.txt", std::ios::binary);
  std::stringstream Text;
  Text << In.rdbuf();
  EXPECT_NE(Text.str().find("Replay of the game in progress: replays/game-20080305-140000.vxreplay\r\n"),
            std::string::npos)
      << Text.str();
}

}  // namespace
}  // namespace vx
