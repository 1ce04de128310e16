// Start-up, settings and shutdown of the game window, and the loop that drives its timers.
#include "game/Startup.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <filesystem>

#include "game/Hiscore.h"
#include "game/Sound.h"
#include "game/Submit.h"
#include "game/World.h"
#include "kit/BufferVx.h"
#include "kit/InputVx.h"
#include "kit/TimerVx.h"
#include "kit/VPK.h"
#include "kit/Vexel.h"
#include "platform/AppTimers.h"
#include "platform/Audio.h"
#include "platform/Display.h"
#include "platform/Http.h"
#include "platform/Udp.h"
#include "support/modDebug.h"
#include "support/modKeyTable.h"

namespace vx {

namespace {

// The one key table section that every setting below is read from and written to.
constexpr const char* Section = "settings";
constexpr int32_t PictureWidth = 800;
constexpr int32_t PictureHeight = 600;
// Park moves the player's orb to (-1000000, -1000000), far outside the 800 by 600 picture.
constexpr float FarAway = -1000000.0f;
// With a Sleep device the closing fade lasts 64 × 8 ms = 512 ms. The volume drops 0.05 a step, so
// from 1.0 it reaches 0 after 20 steps, and the remaining 44 steps fade only the picture.
constexpr int FadeSteps = 64;
constexpr uint32_t FadeStepMs = 8;
// The frame buffers' side without pixel work: the smallest a buffer can be, so all drawing clips.
constexpr int32_t NoPixelsSize = 1;

// Declared here because FormCreate calls it before its definition in the later unnamed namespace.
void RegisterHandlers();

// Does nothing for a null orb. The orb stays in the list and only its position changes.
void Park(Orb* Player) {
  if (Player == nullptr) return;
  Player->X = FarAway;
  Player->Y = FarAway;
}

}  // namespace

// ---- The window's own parts -------------------------------------------------------------------

void TfrmMain::SetupTitle() {
  TCallScope Scope("SetupTitle");
  // FormCreate runs this after FillTitleWorld, so these values replace that method's Difficulty of
  // 1.0 and its black hole end time.
  Difficulty = 0.5f;
  BallTimer.Interval = 1000;
  BlackHoleEndTime = -1000000000.0f;
  GameOver = false;
  Playing = false;
  // The last game's orbs keep moving behind the menus; only the player's is put out of reach.
  Park(OrbHead());
  // The clock keeps running and the spawner stays enabled at 1000 ms, so the title world keeps
  // getting orbs behind the menus.
  GameClock->Running = true;
  BallTimer.Enabled = true;
  Paused = false;
}

void TfrmMain::FPSTimerTimer() {
  // FrameCount holds the frames since the last call and is doubled, so 30 counted frames read as
  // "FPS: 60". The count is then reset for the next interval.
  Caption = "Vormaxa (build " + BuildNumber + ") - FPS: " + std::to_string(2 * FrameCount) +
            " (Orbs: " + std::to_string(OrbCount()) + ")";
  FrameCount = 0;
  // Without a display or its output, the caption is only stored on the form.
  if (Services.Display != nullptr && Services.Display->Output) Services.Display->Output->SetCaption(Caption);
}

// ---- Start-up -------------------------------------------------------------------------------

struct TGameApp::TBeats {
  TTimerBeat Timer, BallTimer, FPSTimer;
};

// Beats exists from construction, so Beat() works even before FormCreate.
TGameApp::TGameApp(TStartupDevices GivenDevices)
    : Devices(std::move(GivenDevices)), Beats(std::make_unique<TBeats>()) {}

// If FormDestroy was already called explicitly, the Destroyed flag makes this call return at once.
TGameApp::~TGameApp() { FormDestroy(); }

void TGameApp::ShowMessage(const std::string& Text) {
  if (Devices.MessageBox) Devices.MessageBox(Text);
}

void TGameApp::Terminate(const std::string& Message) {
  if (Terminated) return;  // the tick checks several times; one message is enough
  // A terminated run makes RunOnce stop at its next pass and makes ExitCode 1. FormClose never
  // runs, so nothing is saved.
  Terminated = true;
  ShowMessage(Message);
}

bool TGameApp::FormCreate() {
  // The call log stays off until LoadSettings reads "debugmode", which defaults to on.
  SetCallLogEnabled(false);
  StartCallLog(Devices.Clock);
  RegisterHandlers();
  TCallScope Scope("FormCreate");
  // A missing music.dat ends start-up before any setting, display or sound exists.
  if (!OpenMusic()) return false;
  LoadSettings();
  CreateDisplay();
  CreateForm();
  FillTitleWorld();
  // The defaults are set first, so whatever LoadHiscores finds replaces them.
  Main->Hiscores->SetDefaultHiscores();
  Main->Hiscores->LoadHiscores();
  Main->SetGraphicLevel(SettingsTable->ReadInteger(Section, "graphiclevel", 1));
  Main->ResetWarpGrid();
  // A failed sound start returns after the display and form exist. FormDestroy releases them
  // later.
  if (!StartSound()) return false;
  Main->MenuScreen = 0;
  Main->Paused = false;
  // This needs both the sound unit from StartSound and the archive from OpenMusic.
  SoundUnit->LoadSongs(*Pack);
  Main->PlayBGSong("THECONF.MOD");
  Main->SetupTitle();
  // Called once here so the caption is right from the first frame and FrameCount starts at 0.
  Main->FPSTimerTimer();
  return true;
}

// The archive holds only the songs: the sound library is part of the program, so nothing is
// unpacked from it to be run.
bool TGameApp::OpenMusic() {
  const std::string Path = Devices.Paths.DataDir + "/" + MusicFileName;
  if (!std::filesystem::exists(Path)) {
    ShowMessage(NoMusicMessage);
    return false;
  }
  // The archive is kept open until FormDestroy, which releases it first.
  Pack = std::make_unique<TVPK>(Path);
  return true;
}

void TGameApp::LoadSettings() {
  SettingsTable = std::make_unique<TKeyTable>();
  SettingsTable->LoadFromFile(Devices.Paths.SettingsDir + "/" + SettingsFileName);
  SetCallLogEnabled(SettingsTable->ReadBool(Section, "debugmode", true));
}

void TGameApp::CreateDisplay() {
  KitStartup(*Devices.Output);
  const bool FullScreenSetting = SettingsTable->ReadBool(Section, "fullscreen", true);
  // A FullScreen given for this run wins; when it is unset, the "fullscreen" setting (default on)
  // decides.
  if (Devices.FullScreen.value_or(FullScreenSetting))
    Display = std::make_unique<TFullVexel>(Devices.Output, PictureWidth, PictureHeight, 32);
  else
    Display = std::make_unique<TVexel>(Devices.Output, PictureWidth, PictureHeight);
  // With NoPixels all three buffers are 1 by 1, so drawing clips while the game logic runs
  // unchanged.
  const int32_t BufferWidth = Devices.NoPixels ? NoPixelsSize : Display->Width;
  const int32_t BufferHeight = Devices.NoPixels ? NoPixelsSize : Display->Height;
  for (auto* Buffer : {&FrameBuffer, &OverlayBuffer, &TrailBuffer})
    *Buffer = std::make_unique<TBufferVx>(*Display, BufferWidth, BufferHeight, false);
  Input = std::make_unique<TInputVx>(Devices.Output);
  // The tap may replace each cursor position the input reads.
  if (Devices.Tap != nullptr) Input->CursorTap = [Tap = Devices.Tap](int32_t& X, int32_t& Y) { Tap->CursorRead(X, Y); };
}

void TGameApp::CreateForm() {
  TMainServices S;
  S.Clock = Devices.Clock;
  S.Seed = Devices.Seed;
  S.Display = Display.get();
  S.FrameBuffer = FrameBuffer.get();
  S.OverlayBuffer = OverlayBuffer.get();
  S.TrailBuffer = TrailBuffer.get();
  S.Input = Input.get();
  S.Sound = &SoundValues;
  // The form exists before StartSound, so a background song requested earlier is ignored.
  S.LoadBGSong = [this](const std::string& Name) {
    if (SoundUnit) SoundUnit->LoadBGSong(Name);
  };
  S.UserDataDir = Devices.Paths.UserDataDir;
  S.ScreenshotDir = Devices.Paths.ScreenshotDir;
  // A replay being verified ends only itself; the game shows the message and stops.
  if (Devices.Fatal) S.Fatal = Devices.Fatal;
  else S.Fatal = [this](const std::string& Message) { Terminate(Message); };
  S.ClientWidth = Display->Width;
  S.ClientHeight = Display->Height;
  S.NoPixels = Devices.NoPixels;
  Main = std::make_unique<TfrmMain>(std::move(S));
  Main->GameClock->Start();
  Input->ShowMouseCursor(false);
  Main->Playing = false;
  Main->ScreenshotRequested = false;
  Main->Settings = SettingsTable.get();
  Main->BuildNumber = Devices.BuildNumber;
  Main->SupportEmail = SettingsTable->ReadString(Section, "support_email", DefaultSupportEmail);
  const std::string Host = SettingsTable->ReadString(Section, "hiscore_server", DefaultHiscoreServer);
  // Without a MakeUdp device, the real client talks to the configured host on port 40000.
  Udp = Devices.MakeUdp ? Devices.MakeUdp(Host) : std::make_unique<TUdpClient>(Host, 40000);
  Main->Udp = Udp.get();
  // A web port of 0 leaves Http null and Main->Http unset, so no replays are uploaded.
  if (const uint16_t WebPort = HiscoreWebPortSetting(*SettingsTable); WebPort != 0) {
    Http = Devices.MakeHttp ? Devices.MakeHttp(Host, WebPort) : std::make_unique<THttpClient>(Host, WebPort);
    Main->Http = Http.get();
  }
  // Until the sound unit exists, the current song is the form's own BGSong.
  Main->CurrentSong = [this] { return SoundUnit ? SoundUnit->CurrentSong() : Main->BGSong; };
  // Pumps only once RunOnce has set ActivePump, and reports the pump's end to the tap just as
  // RunOnce does.
  Main->ProcessMessages = [this] {
    if (ActivePump == nullptr) return;
    ActivePump->Pump(*this, Devices.Output.get());
    if (Devices.Tap != nullptr) Devices.Tap->PumpEnded();
  };
}

// Read as text: the key table's integers read anything that is not a number as 0, which here
// would quietly switch the uploads off.
uint16_t HiscoreWebPortSetting(TKeyTable& Settings) {
  const std::string Text = Settings.ReadString(Section, "hiscore_web_port", std::to_string(HiscoreWebPort));
  // Worked cases: " 8080 " trims to "8080" and gives 8080. Blank text gives the default. "80x",
  // "80 80" and "-1" stop before End and give the default. "70000" exceeds 65535 and gives the
  // default. "0" is returned and switches uploads off.
  const size_t First = Text.find_first_not_of(' ');
  const size_t Last = Text.find_last_not_of(' ');
  if (First == std::string::npos) return HiscoreWebPort;
  uint32_t Port = 0;
  const char* End = Text.data() + Last + 1;
  const auto [At, Error] = std::from_chars(Text.data() + First, End, Port);
  return Error == std::errc() && At == End && Port <= 65535 ? static_cast<uint16_t>(Port) : HiscoreWebPort;
}

void TGameApp::FillTitleWorld() {
  TOrbWorld& World = *Main->World;
  // The title world gets exactly four fresh normal orbs, and the player's orb at the head is
  // parked.
  World.KillAllBalls();
  for (int I = 0; I < 4; ++I) World.AddNormalBall();
  Park(World.OrbHead);
  Main->BallTimer.Interval = 1000;
  Main->FrameCount = 0;
  Main->NextBonusTime = -10000000000.0f;
  Main->BlackHoleEndTime = -10000000000.0f;
  Main->Difficulty = 1.0f;
}

bool TGameApp::StartSound() {
  Audio = std::make_unique<TAudioSystem>(*Devices.Audio);
  // On failure the message is shown and start-up stops before a TSound is made.
  if (!Audio->Init()) {
    ShowMessage(NoSoundMessage);
    return false;
  }
  // Distortion and boom are reset before the callback is hooked, so its first blocks are neither
  // distorted nor carry a boom cue.
  SoundValues.DistortionLevel = 0.0f;
  SoundValues.BoomLevel = 0.0f;
  // XOR with a fixed constant gives the sound's random stream a seed different from Devices.Seed
  // while keeping it reproducible from it.
  SoundUnit = std::make_unique<TSound>(*Audio, SoundValues, Devices.Seed ^ 0x5EEDu);
  // The equalizers must be set up before Activate hooks the callback.
  SoundUnit->SetupEqualizers(SettingsTable->ReadFloat(Section, "master_bass", 2.0f),
                             SettingsTable->ReadFloat(Section, "volume", 1.0f));
  SoundUnit->Activate();
  Main->DisplayCoolStuff = SettingsTable->ReadBool(Section, "displaycoolstuff", false);
  return true;
}

// ---- The loop ---------------------------------------------------------------------------------

namespace {

// The window's handlers as plain functions: their addresses name them in crash reports.
void OnKeyPress(TfrmMain& F, char Key) { F.FormKeyPress(Key); }
void OnMouseDown(TfrmMain& F, TfrmMain::TMouseButton B, int X, int Y) { F.FormMouseDown(B, X, Y); }
void OnMouseUp(TfrmMain& F, TfrmMain::TMouseButton B, int X, int Y) { F.FormMouseUp(B, X, Y); }
void OnMouseMove(TfrmMain& F, int X, int Y) { F.FormMouseMove(X, Y); }
void OnTimer(TfrmMain& F) { F.TimerTimer(); }
void OnBallTimer(TfrmMain& F) { F.BallTimerTimer(); }
void OnFPSTimer(TfrmMain& F) { F.FPSTimerTimer(); }

// Turns a handler's function pointer into the plain address the registry stores.
template <class F>
const void* CodeAddress(F* Function) {
  return reinterpret_cast<const void*>(Function);
}

// Runs first in FormCreate, so every handler is registered before any event can reach it.
void RegisterHandlers() {
  RegisterEventHandler("FormKeyPress", CodeAddress(&OnKeyPress));
  RegisterEventHandler("FormMouseDown", CodeAddress(&OnMouseDown));
  RegisterEventHandler("FormMouseUp", CodeAddress(&OnMouseUp));
  RegisterEventHandler("FormMouseMove", CodeAddress(&OnMouseMove));
  RegisterEventHandler("TimerTimer", CodeAddress(&OnTimer));
  RegisterEventHandler("BallTimerTimer", CodeAddress(&OnBallTimer));
  RegisterEventHandler("FPSTimerTimer", CodeAddress(&OnFPSTimer));
}

}  // namespace

void TGameApp::KeyPress(char Key) {
  if (Devices.Tap != nullptr) Devices.Tap->KeyPress(Key);
  // The tap sees the key before the form handles it, so a recording keeps events in their handled
  // order.
  Main->RunHandler([&] { OnKeyPress(*Main, Key); });
}

// Any button other than left or right is treated as the middle one.
static TfrmMain::TMouseButton FormButton(TAppButton Button) {
  switch (Button) {
  case TAppButton::Left:
    return TfrmMain::TMouseButton::Left;
  case TAppButton::Right:
    return TfrmMain::TMouseButton::Right;
  default:
    return TfrmMain::TMouseButton::Middle;
  }
}

void TGameApp::MouseDown(TAppButton Button, int32_t X, int32_t Y) {
  if (Devices.Tap != nullptr) Devices.Tap->MouseDown(Button, X, Y);
  Main->RunHandler([&] { OnMouseDown(*Main, FormButton(Button), X, Y); });
}

void TGameApp::MouseUp(TAppButton Button, int32_t X, int32_t Y) {
  if (Devices.Tap != nullptr) Devices.Tap->MouseUp(Button, X, Y);
  Main->RunHandler([&] { OnMouseUp(*Main, FormButton(Button), X, Y); });
}

void TGameApp::MouseMove(int32_t X, int32_t Y) {
  if (Devices.Tap != nullptr) Devices.Tap->MouseMove(X, Y);
  Main->RunHandler([&] { OnMouseMove(*Main, X, Y); });
}

void TGameApp::CloseRequested() {
  if (Devices.Tap != nullptr) Devices.Tap->CloseRequested();
  // The window is not closed here. RunOnce sees the form's CloseRequested after the pump and calls
  // CloseWindow.
  Main->Close();
}

TTimerBeat& TGameApp::Beat(int Which) {
  // Any index other than 0 or 1 gives the caption timer.
  return Which == 0 ? Beats->Timer : (Which == 1 ? Beats->BallTimer : Beats->FPSTimer);
}

void TGameApp::FireTimers() {
  // All three timers are checked against one clock read, in the fixed order 0, 1, 2 that the tap
  // records.
  const uint32_t Now = Devices.Clock->NowMs();
  IGameTap* Tap = Devices.Tap;
  if (Beats->Timer.Due(Main->Timer.Enabled, Main->Timer.Interval, Now)) {
    if (Tap != nullptr) Tap->TimerFires(0);
    Main->RunHandler([&] { OnTimer(*Main); });
  }
  if (Beats->BallTimer.Due(Main->BallTimer.Enabled, Main->BallTimer.Interval, Now)) {
    if (Tap != nullptr) Tap->TimerFires(1);
    Main->RunHandler([&] { OnBallTimer(*Main); });
  }
  if (Beats->FPSTimer.Due(Main->FPSTimer.Enabled, Main->FPSTimer.Interval, Now)) {
    if (Tap != nullptr) Tap->TimerFires(2);
    Main->RunHandler([&] { OnFPSTimer(*Main); });
  }
}

bool TGameApp::RunOnce(IAppPump& Pump) {
  if (HasClosed || Terminated) return false;
  ActivePump = &Pump;
  if (Devices.Tap != nullptr) Devices.Tap->PassBegins(*this);
  Pump.Pump(*this, Devices.Output.get());
  if (Devices.Tap != nullptr) Devices.Tap->PumpEnded();
  // Timers are skipped on a pass that ends in a close or a termination.
  if (!Main->CloseRequested && !Terminated) FireTimers();
  if (Terminated) return false;
  if (Main->CloseRequested) {
    CloseWindow();
    return false;
  }
  const uint32_t Now = Devices.Clock->NowMs();
  int32_t Wait = -1;
  // Wait becomes the smallest non-negative time left, so 5, -1 and 120 give 5. If every beat
  // answers negative, -1 is passed on.
  for (const TTimerBeat* Beat : {&Beats->Timer, &Beats->BallTimer, &Beats->FPSTimer}) {
    const int32_t Left = Beat->WaitFor(Now);
    if (Left >= 0) Wait = Wait < 0 ? Left : std::min(Wait, Left);
  }
  Pump.Wait(Wait);
  return true;
}

void TGameApp::Run(IAppPump& Pump) {
  while (RunOnce(Pump)) {
  }
}

// ---- Shutdown ---------------------------------------------------------------------------------

void TGameApp::CloseWindow() {
  // The flag is cleared first, so if the query refuses, a later close request tries again.
  Main->CloseRequested = false;
  if (!FormCloseQuery()) return;
  if (Devices.Tap != nullptr) Devices.Tap->WindowCloses(*this);
  FormClose();
  // HasClosed makes every later RunOnce return false at once.
  HasClosed = true;
}

bool TGameApp::FormCloseQuery() {
  TCallScope Scope("FormCloseQuery");
  return true;
}

// Every file is saved that can be: a hiscore file that cannot be written costs the settings nothing.
void TGameApp::FormClose() {
  TCallScope Scope("FormClose");
  // Each save is caught separately, so a failed hiscore write still lets the settings save and the
  // fade run.
  SaveOnClose("hiscores", [this] { Main->Hiscores->CloseHiscores(); });
  SaveOnClose("settings", [this] { StoreSettings(); });
  FadeOut();
}

void TGameApp::SaveOnClose(const std::string& What, const std::function<void()>& Save) {
  try {
    Save();
  } catch (const std::exception& E) {
    // A failed save sets ExitCode to 1 without stopping the close.
    SaveFailed = true;
    std::fprintf(stderr, "vormaxa: the %s could not be saved: %s\n", What.c_str(), E.what());
    ShowMessage("The " + What + " could not be saved: " + E.what());
  }
}

void TGameApp::StoreSettings() {
  SettingsTable->WriteInteger(Section, "graphiclevel", Main->GraphicLevel);
  // Bass and volume are read from the shared values, so changes made during play are saved.
  SettingsTable->WriteFloat(Section, "master_bass",
                            static_cast<float>(SoundValues.BassLowGain.load(std::memory_order_relaxed)));
  SettingsTable->WriteFloat(Section, "volume", SoundValues.Volume.load(std::memory_order_relaxed));
  SettingsTable->Save();
  // The form's pointer is cleared before the table is freed, so the form holds no dangling table.
  Main->Settings = nullptr;
  SettingsTable.reset();
}

// Picture and music fade together: the callback keeps applying the falling volume.
void TGameApp::FadeOut() {
  for (int I = 0; I < FadeSteps; ++I) {
    // The step is computed in double and narrowed to float. A result below 0 is held at 0.
    const float Volume = ToSingle(static_cast<double>(SoundValues.Volume.load()) - 0.05);
    SoundValues.Volume = Volume < 0.0f ? 0.0f : Volume;
    OverlayBuffer->Clear(0);
    // The loop index 0..63 is the blend level of each fade step.
    OverlayBuffer->DrawBlended(*FrameBuffer, 0, 0, static_cast<uint8_t>(I));
    FrameBuffer->Flip(false);
    if (Devices.Sleep) Devices.Sleep(FadeStepMs);
  }
}

void TGameApp::FormDestroy() {
  if (Destroyed) return;
  Destroyed = true;
  TCallScope Scope("FormDestroy");
  Pack.reset();
  // The callback is unhooked before the audio system is stopped and closed, and the TSound is
  // released before the audio system it must not outlive.
  if (SoundUnit) SoundUnit->Deactivate();
  if (Audio) {
    Audio->StopAllSongs();
    Audio->Close();
  }
  SoundUnit.reset();
  Audio.reset();
  // The form is released before the buffers, input and display it points to.
  Main.reset();
  FrameBuffer.reset();
  OverlayBuffer.reset();
  TrailBuffer.reset();
  Input.reset();
  Display.reset();
  SettingsTable.reset();
}

}  // namespace vx
