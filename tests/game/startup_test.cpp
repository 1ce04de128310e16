// Start-up, settings, the window's timer loop and the close, over in-memory devices.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/Hiscore.h"
#include "game/Sound.h"
#include "game/Startup.h"
#include "game/Submit.h"
#include "game/World.h"
#include "kit/TimerVx.h"
#include "kit/VPK.h"
#include "platform/AppTimers.h"
#include "platform/AudioMemory.h"
#include "platform/Display.h"
#include "platform/Udp.h"
#include "support/Clock.h"
#include "support/modDebug.h"
#include "support/modKeyTable.h"
#include "tests/game/GameFixture.h"
#include "tests/game/ScriptedHttp.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

// Stands in for the hiscore server's UDP link during start-up: every send reports failure and
// every receive comes back empty, so no test depends on a network; the fixture only records which
// host it was made for.
class TNoServer : public IUdpClient {
public:
  bool Send(std::string_view) override { return false; }
  std::string Receive(uint32_t) override { return {}; }
};

// Events a test queues up; the loop takes them at its next pass. Waiting moves the clock.
class TScriptedPump : public IAppPump {
public:
  explicit TScriptedPump(TManualClock& Clock) : Clock(Clock) {}
  // Drains the whole queue in order within one call, handing each queued event the loop's event
  // sink; the display output argument is not used.
  void Pump(IAppEvents& Events, IDisplayOutput*) override {
    while (!Queue.empty()) {
      auto Event = std::move(Queue.front());
      Queue.pop_front();
      Event(Events);
    }
  }
  // Only records the requested duration, without sleeping or touching Clock, so tests move time
  // themselves with Clock.Advance and can inspect what the loop asked to wait.
  void Wait(int32_t Ms) override { Waits.push_back(Ms); }
  std::deque<std::function<void(IAppEvents&)>> Queue;
  std::vector<int32_t> Waits;
  // Refers to the fixture's clock, which outlives every pump because pumps are locals inside a
  // single test.
  TManualClock& Clock;
};

class StartupTest : public ::testing::Test {
protected:
  // Each test gets a fresh work directory, a 32-bit in-memory display, in-memory audio, a manual
  // clock and seed 7; message boxes are collected in Messages instead of shown, and the UDP
  // factory records the host it was asked for. No HTTP factory is set here, so only tests that set
  // Devices.MakeHttp get one.
  void SetUp() override {
    // The call log is reset both before and after each test so one test's logging state does not
    // carry into the next.
    ResetCallLog();
    Dir = testing::TGameRig::MakeWorkDir(7);
    Output = std::make_shared<TMemoryDisplayOutput>(32);
    Devices.Output = Output;
    Devices.Audio = &Audio;
    Devices.Clock = &Clock;
    Devices.Seed = 7;
    Devices.Paths = vx::TGamePaths::AllIn(Dir);
    Devices.BuildNumber = "12";
    Devices.MessageBox = [this](const std::string& Text) { Messages.push_back(Text); };
    Devices.MakeUdp = [this](const std::string& Host) {
      UdpHost = Host;
      return std::make_unique<TNoServer>();
    };
  }
  void TearDown() override {
    // The app is destroyed before the log is reset, so the reset is the last thing to happen to
    // the log in each test.
    App.reset();
    ResetCallLog();
  }

  void WriteMusic() {
    std::vector<TVPKWriteEntry> Entries;
    // Every song the sound code names gets the same generated module; FormCreate fails without
    // music.dat, so any test that needs a running game calls this first.
    for (const char* Name : TSound::SongNames) Entries.push_back({Name, MakeToneModule(428)});
    WriteVPK(Dir + "/music.dat", Entries, TVPKWriteOptions{});
  }
  bool Start() {
    // A new TGameApp is built from Devices on every call, so changes made to Devices beforehand
    // take effect; the result is whatever FormCreate reports.
    App = std::make_unique<TGameApp>(Devices);
    return App->FormCreate();
  }
  void StartOrFail() {
    WriteMusic();
    // A failed ASSERT here only leaves this helper, so callers still run afterwards; the
    // assertion's failure is what marks the test as failed.
    ASSERT_TRUE(Start());
  }
  // Reads the settings file from disk, so checks see what the game actually wrote at close rather
  // than its in-memory table.
  std::unique_ptr<TKeyTable> StoredSettings() const {
    auto Table = std::make_unique<TKeyTable>();
    Table->LoadFromFile(Dir + "/vormaxa.settings");
    return Table;
  }
  // Asks the form to close, then runs one pass of the loop with an empty pump; that pass must
  // report the loop finished, and the fade and the saves happen inside it.
  void CloseThroughTheLoop() {
    App->Form()->Close();
    TScriptedPump Pump(Clock);
    EXPECT_FALSE(App->RunOnce(Pump));
  }

  std::string Dir;
  // The manual clock starts at 5000 ms rather than at zero.
  TManualClock Clock{5000};
  TMemoryAudioOutput Audio;
  std::shared_ptr<TMemoryDisplayOutput> Output;
  TStartupDevices Devices;
  std::vector<std::string> Messages;
  std::string UdpHost;
  std::unique_ptr<TGameApp> App;
};

TEST_F(StartupTest, WithoutMusicTheRunEndsWithItsMessage) {
  // With no music.dat, FormCreate fails before any frame is shown and no form is left behind; the
  // only trace is the one message box.
  EXPECT_FALSE(Start());
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0], "Cant load - music.dat is missing!");
  EXPECT_EQ(Output->FramesShown, 0);
  EXPECT_EQ(App->Form(), nullptr);
}

TEST_F(StartupTest, WithoutASoundDeviceTheRunEndsWithItsMessage) {
  WriteMusic();
  // With music present but the audio device refusing to open, start-up fails at the sound step
  // with its own message.
  Audio.RefuseOpen = true;
  EXPECT_FALSE(Start());
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0], "Soundsystem can't init, ktnx bye");
  EXPECT_EQ(Output->FramesShown, 0);
}

TEST_F(StartupTest, FirstRunTakesTheDefaults) {
  // With no settings file, the run takes the defaults: fullscreen, call log on, graphic level 1,
  // bass gain 2.0, full volume and no extras, with UDP aimed at the default server.
  StartOrFail();
  TfrmMain& Form = *App->Form();
  EXPECT_TRUE(Output->IsFullScreen);
  EXPECT_TRUE(CallLogEnabled());
  EXPECT_EQ(Form.GraphicLevel, 1);
  EXPECT_DOUBLE_EQ(App->Shared().BassLowGain.load(), 2.0);
  EXPECT_FLOAT_EQ(App->Shared().Volume.load(), 1.0f);
  EXPECT_FALSE(Form.DisplayCoolStuff);
  EXPECT_EQ(UdpHost, DefaultHiscoreServer);
  EXPECT_EQ(Form.SupportEmail, DefaultSupportEmail);
}

// The web side's port: which client the game makes for the replays, on which host and port.
struct TWebPortCase {
  // Serves as both the generated test's name and its printed form.
  const char* Name;
  std::optional<std::string> Written;  // the settings file's value; nullopt: no such key
  uint16_t Port;                       // 0: no client made
};

class StartupWebPort : public StartupTest, public ::testing::WithParamInterface<TWebPortCase> {};

TEST_P(StartupWebPort, ChoosesTheReplayClient) {
  // The settings file is written only when a value is given, and then the server is changed too,
  // so the expected host tells a written file apart from the defaults.
  if (GetParam().Written) {
    TKeyTable Settings;
    Settings.LoadFromFile(Dir + "/vormaxa.settings");
    Settings.WriteString("settings", "hiscore_server", "scores.example");
    Settings.WriteString("settings", "hiscore_web_port", *GetParam().Written);
    Settings.Save();
  }
  std::vector<std::pair<std::string, uint16_t>> Made;
  // Records each host and port the game asks for and hands back a client that answers 200; Made
  // lives for the whole test, so capturing it by reference holds.
  Devices.MakeHttp = [&Made](const std::string& Host, uint16_t Port) -> std::unique_ptr<IHttpClient> {
    Made.emplace_back(Host, Port);
    return std::make_unique<testing::TScriptedHttpClient>(std::vector<int>{200});
  };
  StartOrFail();
  const std::string Host = GetParam().Written ? "scores.example" : DefaultHiscoreServer;
  // A port of 0 means no client is made at all and the form keeps a null Http.
  if (GetParam().Port == 0) {
    EXPECT_TRUE(Made.empty());
    EXPECT_EQ(App->Form()->Http, nullptr);
  } else {
    EXPECT_EQ(Made, (std::vector<std::pair<std::string, uint16_t>>{{Host, GetParam().Port}}));
    EXPECT_NE(App->Form()->Http, nullptr);
  }
  // The value read back from the settings must equal the port the client was made with; for
  // example, " 8081 " gives 8081, and "80x" falls back to HiscoreWebPort.
  EXPECT_EQ(HiscoreWebPortSetting(*App->Form()->Settings), GetParam().Port);
}

// Lets gtest print a case by its name in failure output.
void PrintTo(const TWebPortCase& C, std::ostream* Out) { *Out << C.Name; }

INSTANTIATE_TEST_SUITE_P(
    Settings, StartupWebPort,
    ::testing::Values(TWebPortCase{"FirstRun", std::nullopt, HiscoreWebPort},
                      TWebPortCase{"Chosen", "8080", 8080}, TWebPortCase{"Highest", "65535", 65535},
                      TWebPortCase{"Off", "0", 0},
                      // What is no port means the default.
                      TWebPortCase{"Negative", "-1", HiscoreWebPort},
                      TWebPortCase{"TooHigh", "65536", HiscoreWebPort},
                      TWebPortCase{"NotANumber", "web", HiscoreWebPort},
                      TWebPortCase{"TrailingText", "80x", HiscoreWebPort},
                      TWebPortCase{"Empty", "", HiscoreWebPort},
                      TWebPortCase{"Spaced", " 8081 ", 8081}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(StartupTest, StartsOnTheMainMenuOverTheTitleWorld) {
  StartOrFail();
  TfrmMain& Form = *App->Form();
  // Start-up leaves the game on main menu screen 0, not playing, with four title orbs, the head
  // orb at x = -1000000 and difficulty 0.5.
  EXPECT_EQ(Form.MenuScreen, 0);
  EXPECT_FALSE(Form.Playing);
  EXPECT_EQ(Form.OrbCount(), 4);
  EXPECT_FLOAT_EQ(Form.OrbHead()->X, -1000000.0f);
  EXPECT_FLOAT_EQ(Form.Difficulty, 0.5f);
  // The ball timer starts enabled with a 1000 ms interval.
  EXPECT_EQ(Form.BallTimer.Interval, 1000);
  EXPECT_TRUE(Form.BallTimer.Enabled);
  EXPECT_EQ(App->Sound()->CurrentSong(), "THECONF.MOD");
  EXPECT_LT(Output->CursorCount, 0);  // the menus draw their own pointer
}

TEST_F(StartupTest, CaptionIsRightFromTheStart) {
  StartOrFail();
  // The caption is already set at start-up with the build number from Devices, a rate of 0 and the
  // orb count.
  EXPECT_EQ(Output->Caption, "Vormaxa (build 12) - FPS: 0 (Orbs: 4)");
}

TEST_F(StartupTest, CaptionCountsTwiceTheTicksSinceTheLastCall) {
  StartOrFail();
  // The caption shows twice the frame count: 19 frames gives "FPS: 38", and the count is reset to
  // 0 by the same call.
  App->Form()->FrameCount = 19;
  App->Form()->FPSTimerTimer();
  EXPECT_EQ(Output->Caption, "Vormaxa (build 12) - FPS: 38 (Orbs: 4)");
  EXPECT_EQ(App->Form()->FrameCount, 0);
}

TEST_F(StartupTest, WindowedWhenTheSettingSaysSo) {
  {
    TKeyTable Settings;
    Settings.LoadFromFile(Dir + "/vormaxa.settings");
    // The setting is written before start-up, so the first open of the display already follows it.
    Settings.WriteBool("settings", "fullscreen", false);
    Settings.Save();
  }
  StartOrFail();
  EXPECT_TRUE(Output->IsOpen);
  EXPECT_FALSE(Output->IsFullScreen);
  // The windowed frame buffer is 800 pixels wide.
  EXPECT_EQ(App->Form()->FrameBuffer->Width, 800);
}

// --window and --fullscreen choose for this run only: the setting is saved as it stood.
TEST_F(StartupTest, TheCommandLinesChoiceOfDisplayLeavesTheSettingAlone) {
  // Runs twice in the same directory: first with the setting on and the run forced windowed, then
  // with the setting off and the run forced fullscreen. The app is reset at the end of each round
  // so the next StartOrFail builds a fresh one.
  for (const bool Setting : {true, false}) {
    {
      TKeyTable Settings;
      Settings.LoadFromFile(Dir + "/vormaxa.settings");
      Settings.WriteBool("settings", "fullscreen", Setting);
      Settings.Save();
    }
    Devices.FullScreen = !Setting;
    StartOrFail();
    EXPECT_EQ(Output->IsFullScreen, !Setting);
    CloseThroughTheLoop();
    // The default passed to ReadBool is the opposite of the expected value, so a key absent from
    // the file also fails the check.
    EXPECT_EQ(StoredSettings()->ReadBool("settings", "fullscreen", !Setting), Setting);
    App.reset();
  }
}

TEST_F(StartupTest, AfterTheFirstRunTheSettingsFileHoldsEveryKey) {
  StartOrFail();
  CloseThroughTheLoop();
  const auto Stored = StoredSettings();
  // Each key is looked up in its combined "settings" form through MakeKey; streaming the key's
  // name labels any failure.
  for (const char* Key : {"debugmode", "fullscreen", "graphiclevel", "master_bass", "volume",
                          "displaycoolstuff", "hiscore_server", "hiscore_web_port", "support_email"})
    EXPECT_NE(std::find(Stored->Keys.begin(), Stored->Keys.end(), TKeyTable::MakeKey("settings", Key)),
              Stored->Keys.end())
        << Key;
}

TEST_F(StartupTest, VolumeIsSavedAsItStoodBeforeTheFade) {
  StartOrFail();
  // The in-memory volume ends at 0.0 after the close fades it out, yet the file holds 0.3, the
  // value set before the fade.
  App->Shared().Volume = 0.3f;
  CloseThroughTheLoop();
  EXPECT_EQ(App->Shared().Volume.load(), 0.0f);
  EXPECT_FLOAT_EQ(StoredSettings()->ReadFloat("settings", "volume", 1.0f), 0.3f);
}

TEST_F(StartupTest, CloseStoresHiscoresAndFadesOverSixtyFourFrames) {
  StartOrFail();
  // A rename made in memory must survive into the file read back by a fresh table after the close.
  App->Form()->Hiscores->Entry(1).Name = "CHANGED";
  const int Shown = Output->FramesShown;
  CloseThroughTheLoop();
  // The close presents exactly 64 frames beyond those shown before it.
  EXPECT_EQ(Output->FramesShown - Shown, 64);
  THiscoreTable Stored(Dir + "/vormaxa.hiscore");
  Stored.LoadHiscores();
  EXPECT_EQ(Stored.Entry(1).Name, "CHANGED");
}

TEST_F(StartupTest, OptionsAreSavedAtClose) {
  StartOrFail();
  App->Form()->GraphicLevel = 3;
  App->Shared().BassLowGain = 2.4;
  CloseThroughTheLoop();
  const auto Stored = StoredSettings();
  EXPECT_EQ(Stored->ReadInteger("settings", "graphiclevel", 0), 3);
  EXPECT_FLOAT_EQ(Stored->ReadFloat("settings", "master_bass", 0.0f), 2.4f);
}

TEST_F(StartupTest, EscapeOnTheMainMenuClosesThroughTheLoop) {
  StartOrFail();
  TScriptedPump Pump(Clock);
  // Key 27 (Escape) on the main menu ends the loop within the same pass, and the settings file
  // exists afterwards.
  Pump.Queue.push_back([](IAppEvents& E) { E.KeyPress(27); });
  EXPECT_FALSE(App->RunOnce(Pump));
  EXPECT_TRUE(App->Closed());
  EXPECT_TRUE(fs::exists(Dir + "/vormaxa.settings"));
}

TEST_F(StartupTest, EscapeOnTheCrashScreenClosesAndSaves) {
  StartOrFail();
  App->Form()->Hiscores->Entry(1).Name = "CRASHED";
  App->Form()->GraphicLevel = 2;
  // A handler that throws is caught by RunHandler and leaves crash text, which puts the form on
  // the crash screen before Escape is sent.
  App->Form()->RunHandler([] { throw std::runtime_error("boom"); });
  ASSERT_FALSE(App->Form()->CrashText.empty());
  TScriptedPump Pump(Clock);
  Pump.Queue.push_back([](IAppEvents& E) { E.KeyPress(27); });
  EXPECT_FALSE(App->RunOnce(Pump));
  EXPECT_TRUE(App->Closed());
  THiscoreTable Stored(Dir + "/vormaxa.hiscore");
  Stored.LoadHiscores();
  EXPECT_EQ(Stored.Entry(1).Name, "CRASHED");
  EXPECT_EQ(StoredSettings()->ReadInteger("settings", "graphiclevel", 0), 2);
}

// Which files cannot be written when the window closes: each is replaced by a folder of its name.
struct TUnsavedCase {
  const char* Name;
  bool Hiscores;
  bool Settings;
};

class StartupUnsaved : public StartupTest, public ::testing::WithParamInterface<TUnsavedCase> {
protected:
  // Replacing the file with a directory of the same name makes every later attempt to write that
  // path fail.
  void BlockFile(const std::string& Name) {
    fs::remove(Dir + "/" + Name);
    fs::create_directory(Dir + "/" + Name);
  }
  void BlockChosenFiles() {
    if (GetParam().Hiscores) BlockFile("vormaxa.hiscore");
    if (GetParam().Settings) BlockFile("vormaxa.settings");
  }
  // Every file that could be written holds what this run changed; each one that could not is
  // named in its own message; the run ends with a code that says whether all went well.
  void ExpectEverySaveThatCouldBeMade() {
    EXPECT_TRUE(App->Closed());
    // Any blocked file turns the exit code to 1; with both writable it is 0.
    const bool Failed = GetParam().Hiscores || GetParam().Settings;
    EXPECT_EQ(App->ExitCode(), Failed ? 1 : 0);
    // Counts the messages that begin with "The <what> could not be saved"; a find result of 0
    // means the phrase is a prefix.
    auto Named = [&](const std::string& What) {
      return std::count_if(Messages.begin(), Messages.end(), [&](const std::string& M) {
        return M.find("The " + What + " could not be saved") == 0;
      });
    };
    EXPECT_EQ(Named("hiscores"), GetParam().Hiscores ? 1 : 0);
    EXPECT_EQ(Named("settings"), GetParam().Settings ? 1 : 0);
    // Only files that could be written are read back; a blocked path is now a directory.
    if (!GetParam().Hiscores) {
      THiscoreTable Stored(Dir + "/vormaxa.hiscore");
      Stored.LoadHiscores();
      EXPECT_EQ(Stored.Entry(1).Name, "KEPT");
    }
    if (!GetParam().Settings) {
      EXPECT_EQ(StoredSettings()->ReadInteger("settings", "graphiclevel", 0), 3);
    }
  }
};

TEST_P(StartupUnsaved, ClosingSavesEveryFileItCanAndReportsTheRest) {
  StartOrFail();
  App->Form()->Hiscores->Entry(1).Name = "KEPT";
  App->Form()->GraphicLevel = 3;
  BlockChosenFiles();
  ::testing::internal::CaptureStderr();
  CloseThroughTheLoop();
  const std::string Said = ::testing::internal::GetCapturedStderr();
  ExpectEverySaveThatCouldBeMade();
  EXPECT_EQ(Said.find("hiscores could not be saved") != std::string::npos, GetParam().Hiscores) << Said;
  EXPECT_EQ(Said.find("settings could not be saved") != std::string::npos, GetParam().Settings) << Said;
  // The fade still runs even when saving fails.
  EXPECT_NE(Output->FramesShown, 0);  // the fade still ran
}

// A name accepted into a hiscore file that cannot be written raises the crash screen; the key
// that closes it closes the window the same way.
TEST_P(StartupUnsaved, AKeyOnTheCrashScreenOfAFailedSaveClosesTheSameWay) {
  StartOrFail();
  TfrmMain& Form = *App->Form();
  Form.GraphicLevel = 3;
  // A death while playing with a scrambled score of 300000 is expected to open name entry, which
  // the assertion below confirms.
  Form.Playing = true;
  Form.GameScore = TfrmMain::ScrambleScore(300000);
  Form.Death();
  ASSERT_TRUE(Form.NameEntry);
  // Files are blocked only after name entry opens, so only saves made after this point are
  // affected.
  BlockChosenFiles();
  TScriptedPump Pump(Clock);
  // All four letters are queued ahead of the pass and run in a single RunOnce.
  for (char Key : std::string("KEPT")) Pump.Queue.push_back([Key](IAppEvents& E) { E.KeyPress(Key); });
  ASSERT_TRUE(App->RunOnce(Pump));
  // 25 ms is one frame period, so the next pass runs a timer tick.
  Clock.Advance(25);
  ASSERT_TRUE(App->RunOnce(Pump));  // the tick gives the typed name to the new entry
  // Key 13 (Enter) accepts the name; the hiscore save it triggers fails only when that file is
  // blocked, which is what raises the crash screen.
  Pump.Queue.push_back([](IAppEvents& E) { E.KeyPress(13); });
  ASSERT_TRUE(App->RunOnce(Pump));
  ASSERT_EQ(Form.CrashText.empty(), !GetParam().Hiscores);
  // On the crash screen Escape closes the window; otherwise the form is closed directly, and both
  // paths must end with the same saves and reports.
  if (GetParam().Hiscores) Pump.Queue.push_back([](IAppEvents& E) { E.KeyPress(27); });
  else Form.Close();
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(App->RunOnce(Pump));
  ::testing::internal::GetCapturedStderr();
  ExpectEverySaveThatCouldBeMade();
}

INSTANTIATE_TEST_SUITE_P(Files, StartupUnsaved,
                         ::testing::Values(TUnsavedCase{"AllWritable", false, false},
                                           TUnsavedCase{"HiscoresBlocked", true, false},
                                           TUnsavedCase{"SettingsBlocked", false, true},
                                           TUnsavedCase{"BothBlocked", true, true}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// The energy check's message comes in the start-up errors' message box, and ends the run.
TEST_F(StartupTest, AMemoryViolationIsShownAndEndsTheRunWithAnErrorCode) {
  StartOrFail();
  TScriptedPump Pump(Clock);
  // The first pass arms the timers and leaves the exit code at 0.
  ASSERT_TRUE(App->RunOnce(Pump));
  EXPECT_EQ(App->ExitCode(), 0);
  // The energy value is set, and one frame period later the tick's check ends the loop with one
  // message and exit code 1.
  App->Form()->Energy = 5000.0f;
  Clock.Advance(25);
  EXPECT_FALSE(App->RunOnce(Pump));
  EXPECT_EQ(Messages, std::vector<std::string>{"Memory violation"});
  EXPECT_EQ(App->ExitCode(), 1);
  // Further passes stay finished and raise no second message.
  EXPECT_FALSE(App->RunOnce(Pump));
  EXPECT_EQ(Messages.size(), 1u);
}

TEST_F(StartupTest, SpaceOnTheCrashScreenKeepsTheWindowOpen) {
  StartOrFail();
  App->Form()->RunHandler([] { throw std::runtime_error("boom"); });
  TScriptedPump Pump(Clock);
  // A space on the crash screen clears the crash text and the window stays open.
  Pump.Queue.push_back([](IAppEvents& E) { E.KeyPress(' '); });
  EXPECT_TRUE(App->RunOnce(Pump));
  EXPECT_FALSE(App->Closed());
  EXPECT_TRUE(App->Form()->CrashText.empty());
}

TEST_F(StartupTest, ClosingTheWindowGoesThroughTheSameClose) {
  StartOrFail();
  TScriptedPump Pump(Clock);
  // A close request from the window system ends the loop the same way Escape does.
  Pump.Queue.push_back([](IAppEvents& E) { E.CloseRequested(); });
  EXPECT_FALSE(App->RunOnce(Pump));
  EXPECT_TRUE(App->Closed());
}

TEST_F(StartupTest, ALateTickIsFollowedByOneTickNotABurst) {
  StartOrFail();
  TScriptedPump Pump(Clock);
  ASSERT_TRUE(App->RunOnce(Pump));  // arms the timers
  const int Before = App->Form()->FrameCount;
  // 200 ms is eight 25 ms periods, yet only one tick runs; the next pass, with no time passed,
  // runs none, and a further 25 ms brings exactly one more, so missed expiries are dropped rather
  // than caught up.
  Clock.Advance(200);  // eight frame periods late
  ASSERT_TRUE(App->RunOnce(Pump));
  EXPECT_EQ(App->Form()->FrameCount, Before + 1);
  ASSERT_TRUE(App->RunOnce(Pump));
  EXPECT_EQ(App->Form()->FrameCount, Before + 1);
  Clock.Advance(25);
  ASSERT_TRUE(App->RunOnce(Pump));
  EXPECT_EQ(App->Form()->FrameCount, Before + 2);
}

TEST_F(StartupTest, TheLoopWaitsForTheNextExpiry) {
  StartOrFail();
  TScriptedPump Pump(Clock);
  // The timers are armed at 5000; 10 ms later the next frame tick is 15 ms away, and that is the
  // wait the loop asks the pump for.
  ASSERT_TRUE(App->RunOnce(Pump));
  Clock.Advance(10);
  ASSERT_TRUE(App->RunOnce(Pump));
  EXPECT_EQ(Pump.Waits.back(), 15);
}

TEST_F(StartupTest, MouseEventsReachTheWindowInPicturePixels) {
  StartOrFail();
  TScriptedPump Pump(Clock);
  // Both events carry (120, 80), and the form's last mouse position ends up equal to it.
  Pump.Queue.push_back([](IAppEvents& E) { E.MouseMove(120, 80); });
  Pump.Queue.push_back([](IAppEvents& E) { E.MouseDown(TAppButton::Left, 120, 80); });
  ASSERT_TRUE(App->RunOnce(Pump));
  EXPECT_EQ(App->Form()->LastMouseX, 120);
  EXPECT_EQ(App->Form()->LastMouseY, 80);
}

// Times and Fires are parallel lists: the call at Times[i] must return Fires[i].
struct TBeatCase {
  uint32_t Interval;
  std::vector<uint32_t> Times;
  std::vector<bool> Fires;
};

TEST(TimerBeat, FiresOnItsBeatAndSkipsMissedExpiries) {
  // Interval 25 armed at 0 fires at 25 and 50, not at 24 or 49. Armed at 0 and first checked at
  // 130, it fires once, skipping the expiries it missed; 131 does not fire, and 150 does, so the
  // beat stays on the 0, 25, 50... grid rather than restarting at 130.
  const std::vector<TBeatCase> Cases = {
      {25, {0, 24, 25, 49, 50}, {false, false, true, false, true}},
      {25, {0, 130, 131, 150}, {false, true, false, true}},
      {500, {0, 499, 500, 1000}, {false, false, true, true}},
  };
  for (const TBeatCase& C : Cases) {
    TTimerBeat Beat;
    for (size_t I = 0; I < C.Times.size(); ++I)
      EXPECT_EQ(Beat.Due(true, C.Interval, C.Times[I]), C.Fires[I]) << C.Interval << " at " << C.Times[I];
  }
}

TEST(TimerBeat, SwitchingOnOrChangingTheIntervalStartsTheCountAfresh) {
  TTimerBeat Beat;
  // The first call with the timer on arms it without firing.
  EXPECT_FALSE(Beat.Due(true, 1000, 0));
  // A call with the timer off disarms it, so the next call with it on arms it afresh at that time.
  EXPECT_FALSE(Beat.Due(false, 1000, 900));
  EXPECT_FALSE(Beat.Due(true, 1000, 1000));  // re-armed at 1000
  EXPECT_FALSE(Beat.Due(true, 1000, 1999));
  EXPECT_FALSE(Beat.Due(true, 5000, 2000));  // new interval: due at 7000
  EXPECT_TRUE(Beat.Due(true, 5000, 7000));
}

TEST(TimerBeat, OffTimersNeverWait) {
  TTimerBeat Beat;
  // After the timer has only been seen off, WaitFor returns -1: there is no expiry to wait for.
  Beat.Due(false, 25, 0);
  EXPECT_EQ(Beat.WaitFor(0), -1);
}

}  // namespace
}  // namespace vx
