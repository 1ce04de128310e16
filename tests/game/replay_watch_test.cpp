// Watching a replay over in-memory devices: the recording's pace, pausing, fast forward, leaving.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <sstream>

#include "game/Hiscore.h"
#include "game/ReplayWatch.h"
#include "platform/AudioMemory.h"
#include "platform/Display.h"
#include "support/modDebug.h"
#include "tests/game/ReplayRig.h"

namespace vx {
namespace {

// The viewer: a clock that sleeping moves, and keys pressed at given moments of it.
class TViewer final : public IAppPump {
public:
  void Pump(IAppEvents& Events, IDisplayOutput*) override {
    while (!Keys.empty() && Keys.front().first <= Now) {
      Events.KeyPress(Keys.front().second);
      Keys.pop_front();
    }
  }
  void Wait(int32_t) override {}
  std::deque<std::pair<uint32_t, char>> Keys;  // (real ms, key)
  uint32_t Now = 0;
  bool FastForward = false;
};

struct TWatched {
  int Result = -1;
  uint32_t RealMs = 0;
  int Frames = 0;
  std::string Error;
};

TWatched Watch(const std::vector<uint8_t>& File, TViewer& Viewer) {
  auto Output = std::make_shared<TMemoryDisplayOutput>(32);
  TMemoryAudioOutput Audio;
  TWatchDevices Devices;
  Devices.Output = Output;
  Devices.Audio = &Audio;
  Devices.Desktop = &Viewer;
  Devices.FastForwardHeld = [&Viewer] { return Viewer.FastForward; };
  Devices.RealMs = [&Viewer] { return Viewer.Now; };
  Devices.Sleep = [&Viewer](uint32_t Ms) { Viewer.Now += Ms; };
  Devices.MusicFile = "";
  Devices.FinalScoreMs = 1000;
  TWatched W;
  W.Result = WatchReplay(File, Devices, W.Error);
  W.RealMs = Viewer.Now;
  W.Frames = Output->FramesShown;
  ResetCallLog();
  return W;
}

class ReplayWatchTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    testing::TReplayRig::TSetup S;
    S.Seed = 5;
    S.NoPixels = true;
    testing::TReplayRig Rig((std::filesystem::temp_directory_path() / "vormaxa-tests" / "replay_watch").string(), S);
    Rig.StartGame(260);
    Rig.Steer(400, true);
    Rig.EndGame("");
    ResetCallLog();
    ASSERT_EQ(Rig.Replays.size(), 1u);
    File = Rig.Replays[0];
    // The recording's own span of time: from its first clock reading to its last.
    TReplayReader Reader(File);
    TReplayRecord R;
    bool First = true;
    uint32_t Start = 0, End = 0;
    while (Reader.Next(R))
      if (R.Kind == TReplayRecordKind::Clock) {
        if (First) Start = R.Value;
        First = false;
        End = R.Value;
      }
    GameMs = End - Start;
  }
  static std::vector<uint8_t> File;
  static uint32_t GameMs;
};
std::vector<uint8_t> ReplayWatchTest::File;
uint32_t ReplayWatchTest::GameMs = 0;

TEST_F(ReplayWatchTest, PlaysAtTheRecordingsPaceThenShowsTheScore) {
  TViewer Viewer;
  const TWatched W = Watch(File, Viewer);
  EXPECT_EQ(W.Result, 0) << W.Error;
  // The game's own time, within a tick, plus the final score's second.
  EXPECT_NEAR(static_cast<double>(W.RealMs), GameMs + 1000.0, 30.0);
  EXPECT_GT(W.Frames, static_cast<int>(GameMs / 25) - 10);
}

TEST_F(ReplayWatchTest, SpacePausesAndTheRightArrowRunsFourTimesAsFast) {
  TViewer Paused;
  Paused.Keys = {{1000, ' '}, {4000, ' '}};
  const TWatched P = Watch(File, Paused);
  EXPECT_EQ(P.Result, 0);
  EXPECT_NEAR(static_cast<double>(P.RealMs), GameMs + 1000.0 + 3000.0, 30.0);

  TViewer Fast;
  Fast.FastForward = true;
  const TWatched F = Watch(File, Fast);
  EXPECT_EQ(F.Result, 0);
  EXPECT_NEAR(static_cast<double>(F.RealMs), GameMs / 4.0 + 1000.0, 30.0);
}

TEST_F(ReplayWatchTest, EscLeavesAtOnce) {
  TViewer Viewer;
  Viewer.Keys = {{500, 27}};
  const TWatched W = Watch(File, Viewer);
  EXPECT_EQ(W.Result, 0);
  EXPECT_LT(W.RealMs, 700u);
}

TEST_F(ReplayWatchTest, ADamagedFileIsRefusedWithItsReason) {
  std::vector<uint8_t> Bad = File;
  Bad.resize(Bad.size() / 2);
  TViewer Viewer;
  const TWatched W = Watch(Bad, Viewer);
  EXPECT_EQ(W.Result, 2);
  EXPECT_NE(W.Error, "");
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

std::string FileText(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  std::stringstream Text;
  Text << In.rdbuf();
  return Text.str();
}

// A click on a kept entry's name on the hiscore screen: the game is watched in the same window,
// then the window is back on the hiscore screen as it was, the hiscore file untouched, and the
// next game is recorded as before.
TEST(ReplayWatchInPlaceTest, AClickOnANameWatchesItsGameAndComesBack) {
  testing::TReplayRig::TSetup S;
  S.Seed = 9;
  S.LowHiscores = true;
  testing::TReplayRig Rig((std::filesystem::temp_directory_path() / "vormaxa-tests" / "replay_in_place").string(), S);
  Rig.StartGame(260);
  Rig.Steer(200);
  Rig.EndGame("WATCHME");
  ASSERT_EQ(Rig.Replays.size(), 1u);
  TfrmMain& F = Rig.Form();
  const THiscore Entry = F.Hiscores->Entry(1);
  ASSERT_EQ(Entry.Name, "WATCHME");
  F.Hiscores->StoreHiscores();
  const std::string HiscoreFile = FileText(F.Hiscores->FileName());
  F.ReplayOfEntry = [](const THiscore& E) { return E.Name == "WATCHME" ? std::string("kept.vxreplay") : std::string(); };

  Rig.Click(400, 380);  // Hiscores
  ASSERT_EQ(F.MenuScreen, 3);
  Rig.Click(200, 200);  // a name without a replay
  EXPECT_EQ(F.ReplayRequested, "");
  Rig.Click(200, 105);  // entry 1
  EXPECT_EQ(F.ReplayRequested, "kept.vxreplay");

  TViewer Viewer;
  TWatchDevices Devices;
  Devices.Desktop = &Viewer;
  Devices.RealMs = [&Viewer] { return Viewer.Now; };
  Devices.Sleep = [&Viewer](uint32_t Ms) { Viewer.Now += Ms; };
  Devices.FinalScoreMs = 500;
  const uint32_t SeedBefore = F.Rand.Seed;
  const int OrbsBefore = F.OrbCount();
  std::string Error;
  EXPECT_EQ(WatchReplayInPlace(*Rig.App, Rig.Recorder, Rig.Replays[0], Devices, nullptr, Error), 0) << Error;
  EXPECT_GT(Viewer.Now, 200u * 25u);  // the game was played at its pace

  EXPECT_EQ(F.MenuScreen, 3);
  EXPECT_FALSE(F.Playing);
  EXPECT_EQ(F.ReplayRequested, "");
  EXPECT_EQ(F.Rand.Seed, SeedBefore);
  EXPECT_EQ(F.OrbCount(), OrbsBefore);
  EXPECT_EQ(F.Hiscores->Entry(1).Name, "WATCHME");
  EXPECT_EQ(F.Hiscores->Entry(1).Check, Entry.Check);
  EXPECT_EQ(FileText(F.Hiscores->FileName()), HiscoreFile);
  EXPECT_EQ(Rig.Replays.size(), 1u) << "the watched game was recorded as a new one";

  // The window carries on: back to the menu, another game, recorded and verified.
  Rig.Click(240, 440);
  ASSERT_EQ(F.MenuScreen, 0);
  Rig.StartGame(260);
  Rig.Steer(100);
  Rig.EndGame("NEXT");
  ASSERT_EQ(Rig.Replays.size(), 2u);
  const TReplayVerdict V = VerifyReplay(Rig.Replays[1]);
  EXPECT_EQ(V.Status, TReplayVerdict::Match) << V.Reason;
  ResetCallLog();
}

}  // namespace
}  // namespace vx
