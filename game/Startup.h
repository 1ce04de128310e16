#pragma once
// The life of the game window: start-up with its settings, the loop that drives the window's
// timers and events, and the close (hiscores, settings, fade) and release at the end.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "game/GamePaths.h"
#include "game/Main.h"
#include "game/SoundShared.h"
#include "platform/App.h"

namespace vx {

class IDisplayOutput;
class IUdpClient;
class IHttpClient;
class TAudioOutput;
class TAudioSystem;
class TBufferVx;
class TInputVx;
class TKeyTable;
class TSound;
class TVPK;
class TVexel;
struct IMsClock;
class TGameApp;
class TTimerBeat;

inline constexpr const char* SettingsFileName = "vormaxa.settings";
inline constexpr const char* MusicFileName = "music.dat";
inline constexpr const char* NoMusicMessage = "Cant load - music.dat is missing!";
inline constexpr const char* NoSoundMessage = "Soundsystem can't init, ktnx bye";
// Our own settings beside the game's six.
inline constexpr const char* DefaultHiscoreServer = "localhost";
inline constexpr const char* DefaultSupportEmail = "bugs@vormaxa.invalid";

// "hiscore_web_port": the hiscore server's web side, where the replays go after a submission;
// 0 sends none. A value that is no port (negative, above 65535, not a number) means the
// default.
uint16_t HiscoreWebPortSetting(class TKeyTable& Settings);

// What a recording (or a replay) sees of the loop: the start of each pass, every event handed to
// the window, the end of each pump, each window timer as it fires, every cursor read, and the
// window's close. The clock reads go through the clock the loop was given.
class IGameTap {
public:
  virtual ~IGameTap() = default;
  virtual void PassBegins(TGameApp& App) = 0;
  virtual void KeyPress(char Key) = 0;
  virtual void MouseDown(TAppButton Button, int32_t X, int32_t Y) = 0;
  virtual void MouseUp(TAppButton Button, int32_t X, int32_t Y) = 0;
  virtual void MouseMove(int32_t X, int32_t Y) = 0;
  virtual void CloseRequested() = 0;
  virtual void PumpEnded() = 0;
  // Which: 0 the frame timer, 1 the orb spawner, 2 the caption.
  virtual void TimerFires(int Which) = 0;
  // May replace the position read (a replay hands back the recorded one).
  virtual void CursorRead(int32_t& X, int32_t& Y) = 0;
  virtual void WindowCloses(TGameApp& App) = 0;
};

// What the platform hands the game at start. Nothing here is owned by the game but the display
// output, which the kit's objects share.
struct TStartupDevices {
  std::shared_ptr<IDisplayOutput> Output;
  TAudioOutput* Audio = nullptr;
  IMsClock* Clock = nullptr;
  uint32_t Seed = 0;
  TGamePaths Paths;  // music.dat, the settings, the player's files
  std::optional<bool> FullScreen;  // this run only, whatever the setting says
  std::function<void(const std::string&)> MessageBox;
  // The hiscore server's client for a host name; empty: the real UDP client.
  std::function<std::unique_ptr<IUdpClient>(const std::string& Host)> MakeUdp;
  // The client that sends the replays to that host's web side on Port (never called for the
  // setting's 0); empty: the real HTTP client; a null result: no uploads.
  std::function<std::unique_ptr<IHttpClient>(const std::string& Host, uint16_t Port)> MakeHttp;
  // The pause between two steps of the closing fade; empty: none.
  std::function<void(uint32_t Ms)> Sleep;
  std::string BuildNumber;
  // Shows a fatal message and ends the run ("Memory violation"); empty: the game's own way (a
  // message on stderr and exit). A replay being verified stops there instead.
  std::function<void(const std::string&)> Fatal;
  // Sees every outside read of the loop (recording or replaying); may be null.
  IGameTap* Tap = nullptr;
  // Frame buffers of one pixel: every rule, random draw and clock read as usual, no pixel work.
  bool NoPixels = false;
};

class TGameApp : private IAppEvents {
public:
  explicit TGameApp(TStartupDevices Devices);
  ~TGameApp() override;
  TGameApp(const TGameApp&) = delete;
  TGameApp& operator=(const TGameApp&) = delete;

  // False when the run must end before the first frame (its message has been shown).
  bool FormCreate();
  bool FormCloseQuery();
  void FormClose();
  void FormDestroy();

  // Runs the window until it is closed: events, then every due timer, then a wait.
  void Run(IAppPump& Pump);
  // One pass of Run at the clock's present time; false once the window has closed.
  bool RunOnce(IAppPump& Pump);

  // 0 after a clean run; 1 when a file could not be saved on closing, or the run was ended by a
  // fatal message ("Memory violation").
  int ExitCode() const { return SaveFailed || Terminated ? 1 : 0; }
  // Shows Message and ends the run at the loop's next pass, without the closing saves.
  void Terminate(const std::string& Message);

  TfrmMain* Form() { return Main.get(); }
  TKeyTable* Settings() { return SettingsTable.get(); }
  TSoundShared& Shared() { return SoundValues; }
  TSound* Sound() { return SoundUnit.get(); }
  bool Closed() const { return HasClosed; }
  const TStartupDevices& StartDevices() const { return Devices; }
  // The loop's beat of each window timer (0 frame, 1 spawner, 2 caption).
  TTimerBeat& Beat(int Which);

private:
  void KeyPress(char Key) override;
  void MouseDown(TAppButton Button, int32_t X, int32_t Y) override;
  void MouseUp(TAppButton Button, int32_t X, int32_t Y) override;
  void MouseMove(int32_t X, int32_t Y) override;
  void CloseRequested() override;

  bool OpenMusic();
  void LoadSettings();
  void CreateDisplay();
  void CreateForm();
  void FillTitleWorld();
  bool StartSound();
  void StoreSettings();
  void SaveOnClose(const std::string& What, const std::function<void()>& Save);
  void FadeOut();
  void CloseWindow();
  void FireTimers();
  void ShowMessage(const std::string& Text);

  TStartupDevices Devices;
  TSoundShared SoundValues;
  std::unique_ptr<TVPK> Pack;
  std::unique_ptr<TKeyTable> SettingsTable;
  std::unique_ptr<TVexel> Display;
  std::unique_ptr<TBufferVx> FrameBuffer, OverlayBuffer, TrailBuffer;
  std::unique_ptr<TInputVx> Input;
  std::unique_ptr<TAudioSystem> Audio;
  std::unique_ptr<TSound> SoundUnit;
  std::unique_ptr<IUdpClient> Udp;
  std::unique_ptr<IHttpClient> Http;
  std::unique_ptr<TfrmMain> Main;
  IAppPump* ActivePump = nullptr;
  bool HasClosed = false;
  bool Terminated = false;
  bool SaveFailed = false;
  bool Destroyed = false;
  struct TBeats;
  std::unique_ptr<TBeats> Beats;
};

}  // namespace vx
