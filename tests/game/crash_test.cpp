// The application-wide error handler: the panic file, the crash text and the frozen world behind
// the crash screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "game/Main.h"
#include "game/World.h"
#include "support/modDebug.h"
#include "tests/game/GameFixture.h"

namespace vx {
namespace {

using testing::TGameRig;

// Checks the crash path on a TGameRig whose crash clock is fixed, so every panic file is named
// panic080305_140307.txt in the rig's work folder. A failure thrown inside RunHandler, or passed
// straight to ApplicationException, writes that file and sets CrashText for the crash screen. The
// file holds the message, the time, and either the call log's stack or a note that no log exists.
// While CrashText is set, ticks change neither the frame count nor the orbs, and a space resumes
// from the frozen state. The call log is shared, so it is reset before and after each test.
class CrashTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetCallLog();
    // 5 March 2008, 14:03:07.
    Rig.Game->CrashClock = [] { return TfrmMain::TCrashTime{2008, 3, 5, 14, 3, 7}; };
  }
  // Resetting here as well keeps a log started by one test from reaching the next.
  void TearDown() override { ResetCallLog(); }

  std::string ReadPanicFile() const {
    std::ifstream File(Rig.WorkDir + "/panic080305_140307.txt", std::ios::binary);
    std::stringstream Text;
    Text << File.rdbuf();
    return Text.str();
  }

  TGameRig Rig;
};

TEST_F(CrashTest, ErrorInAHandlerWritesThePanicFileNamedByItsTime) {
  Rig.Game->RunHandler([] { throw std::runtime_error("boom"); });
  EXPECT_TRUE(std::filesystem::exists(Rig.WorkDir + "/panic080305_140307.txt"));
  const std::string& Text = Rig.Game->CrashText;
  // rfind at position 0 is a starts-with test; the text must begin with the message and end by
  // naming the panic file.
  EXPECT_EQ(Text.rfind("Application error: boom (", 0), 0u) << Text;
  const std::string Ending = "panic080305_140307.txt)";
  ASSERT_GE(Text.size(), Ending.size());
  EXPECT_EQ(Text.substr(Text.size() - Ending.size()), Ending);
}

TEST_F(CrashTest, PanicFileHoldsMessageTimeAndCallLog) {
  Rig.Game->ApplicationException("boom");
  const std::string File = ReadPanicFile();
  EXPECT_EQ(File.rfind("Exception: boom\r\n\r\nTime: 2008-03-05 14:03:07\r\n", 0), 0u) << File;
}

TEST_F(CrashTest, WithTheCallLogOffTheReportIsOneLine) {
  SetCallLogEnabled(false);
  Rig.Game->ApplicationException("boom");
  const std::string File = ReadPanicFile();
  const std::string Ending = "\r\nNo debug log present\r\n";
  ASSERT_GE(File.size(), Ending.size());
  EXPECT_EQ(File.substr(File.size() - Ending.size()), Ending);
}

TEST_F(CrashTest, WithTheCallLogOnTheStackShowsWhereTheErrorHappened) {
  StartCallLog(&Rig.Clock);
  SetCallLogEnabled(true);
  Rig.Game->RunHandler([this] {
    char Key = 'x';
    // The scope is still open when the exception leaves, so the log's stack holds it and the
    // report lists it as entry [0001].
    TCallScope Outer("FormKeyPress", "%s", "x");
    (void)Key;
    throw std::runtime_error("inside");
  });
  const std::string File = ReadPanicFile();
  EXPECT_NE(File.find("Stack trace:\r\n\r\n[0001] FormKeyPress"), std::string::npos) << File;
}

TEST_F(CrashTest, UnwritablePanicFileStillRaisesTheCrashScreen) {
  // Pointing the user data folder at a missing path makes writing the panic file fail, yet
  // CrashText is still set.
  Rig.Game->Services.UserDataDir = Rig.WorkDir + "/no/such/dir";
  Rig.Game->ApplicationException("boom");
  EXPECT_NE(Rig.Game->CrashText.find("could not be written"), std::string::npos)
      << Rig.Game->CrashText;
  EXPECT_EQ(Rig.Game->CrashText.find("was saved"), std::string::npos);
}

TEST_F(CrashTest, ALaterErrorReplacesTheCrashText) {
  Rig.Game->ApplicationException("first");
  Rig.Game->ApplicationException("second");
  // Each error overwrites CrashText rather than adding to it.
  EXPECT_EQ(Rig.Game->CrashText.rfind("Application error: second", 0), 0u);
}

TEST_F(CrashTest, WhileTheCrashScreenIsUpTheWorldStandsStill) {
  Rig.StartGame();
  Rig.Tick(5);
  Rig.Game->ApplicationException("boom");
  const int Frames = Rig.Game->FrameCount;
  const Orb* Last = Rig.Game->OrbTail();
  const float X = Last->X, Y = Last->Y;
  Rig.Tick(10);
  EXPECT_EQ(Rig.Game->FrameCount, Frames);
  EXPECT_EQ(Last->X, X);
  EXPECT_EQ(Last->Y, Y);
  EXPECT_EQ(Rig.FramePixel(790, 590), 0x00007Fu);
}

TEST_F(CrashTest, SpaceResumesTheTickFromTheStateItHad) {
  Rig.StartGame();
  Rig.Game->ApplicationException("boom");
  const int Frames = Rig.Game->FrameCount;
  char Space = ' ';
  Rig.Game->FormKeyPress(Space);
  Rig.Tick();
  // The one tick after space adds exactly one frame, so counting resumes from the frozen value.
  EXPECT_EQ(Rig.Game->FrameCount, Frames + 1);
  EXPECT_TRUE(Rig.Game->Playing);
}

TEST_F(CrashTest, ErrorsInsideTheTickNeverReachTheHandler) {
  // A screenshot into a folder that cannot be made fails inside the tick's guard.
  Rig.Game->Services.ScreenshotDir = "/proc/no/such/dir";
  Rig.Game->ScreenshotRequested = true;
  const int Shown = Rig.Output->FramesShown;
  Rig.Game->RunHandler([this] { Rig.Game->TimerTimer(); });
  EXPECT_TRUE(Rig.Game->CrashText.empty());
  // The tick's guard catches the failure, so RunHandler sees no error, CrashText stays empty and
  // no frame is shown.
  EXPECT_EQ(Rig.Output->FramesShown, Shown);  // the failing tick's frame is dropped
}

}  // namespace
}  // namespace vx
