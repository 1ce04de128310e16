#pragma once
// The game window: all state of a running game and the frame timer's tick. Everything the window
// needs from the outside (clock, seed, display, buffers, input, sound values, music) is handed in
// when it is made, so a test or the replay tool builds a whole game without a window.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "game/SoundShared.h"
#include "game/WarpGrid.h"
#include "support/Random.h"

namespace vx {

class TBufferVx;
class TTimerVx;
class TInputVx;
class TVexel;
class TOrbWorld;
class THiscoreTable;
struct THiscore;
struct IMsClock;
struct Orb;

// A window timer as the app loop sees it: it fires every Interval ms while Enabled.
struct TWindowTimer {
  bool Enabled = false;
  int Interval = 0;
};

// Game quantities are singles; every expression is worked out wider and stored back.
inline float ToSingle(double value) { return static_cast<float>(value); }

// Round as the game always did: halves to even. Values beyond the 32-bit range saturate.
int32_t GameRound(double value);

// A game-clock time far in the past: whatever happened then counts as long over.
inline constexpr float LongAgo = -1e10f;

inline constexpr int WarpGridColumns = 40;
inline constexpr int WarpGridRows = 30;

// A game flag the sound callback reads too: every assignment is mirrored into its atomic at once.
template <class T>
class TPublished {
public:
  TPublished(std::atomic<T>& mirror, T value) : Mirror(&mirror), Value(value) { Publish(); }
  TPublished& operator=(T value) {
    Value = value;
    Publish();
    return *this;
  }
  operator T() const { return Value; }

private:
  void Publish() { Mirror->store(Value, std::memory_order_relaxed); }
  std::atomic<T>* Mirror;
  T Value;
};

// What the window is made with. Nothing here is owned by the window: whoever builds it (the start-up
// code, a test fixture, the replay tool) keeps these alive for the window's life.
struct TMainServices {
  IMsClock* Clock = nullptr;              // milliseconds for GameClock
  uint32_t Seed = 0;                      // the game's random source starts here
  TVexel* Display = nullptr;              // pixel format for ScaleColor
  TBufferVx* FrameBuffer = nullptr;
  TBufferVx* OverlayBuffer = nullptr;
  TBufferVx* TrailBuffer = nullptr;
  TInputVx* Input = nullptr;
  TSoundShared* Sound = nullptr;
  std::function<void(const std::string&)> LoadBGSong;  // may be empty: no music
  std::string UserDataDir = ".";    // the hiscore file and crash reports
  std::string ScreenshotDir = ".";  // screenshots; made on the first one when missing
  // Shows a fatal message and ends the run ("Memory violation"). Empty: the message goes to
  // standard error and the process exits with code 1.
  std::function<void(const std::string&)> Fatal;
  int ClientWidth = 800;
  int ClientHeight = 600;
  // Nothing is seen (a replay being verified): work that only makes pixels may be left out.
  bool NoPixels = false;
};

class TfrmMain {
public:
  explicit TfrmMain(TMainServices services);
  ~TfrmMain();
  TfrmMain(const TfrmMain&) = delete;
  TfrmMain& operator=(const TfrmMain&) = delete;

  // The frame timer's handler: one tick.
  void TimerTimer();
  // The orb spawner's handler.
  void BallTimerTimer();
  void NewGame();
  void Death();
  void CheckMemory();
  static uint32_t ScrambleScore(uint32_t value);
  uint32_t ScoreNow() const { return ScrambleScore(GameScore); }  // the plain score

  // Scales the three channels of a 0xRRGGBB colour, clamped, in the display's pixel format.
  uint32_t ScaleColor(uint32_t color, float factor) const;
  void SetGraphicLevel(int level);  // out-of-range settings are clamped to 1..3
  void ResetWarpGrid();             // every grid point to its rest position
  float GameTime() const;           // seconds of GameClock
  Orb* OrbHead() const;
  Orb* OrbTail() const;
  int OrbCount() const;
  Orb* BlackHole() const;
  void SetBlackHole(Orb* orb);
  void PublishBlackHole();  // BlackHole's presence and Life for the sound callback

  TMainServices Services;
  TRandom Rand;
  std::unique_ptr<TTimerVx> GameClock;
  std::unique_ptr<TOrbWorld> World;
  std::unique_ptr<THiscoreTable> Hiscores;
  TBufferVx* FrameBuffer;
  TBufferVx* OverlayBuffer;
  TBufferVx* TrailBuffer;
  TInputVx* Input;
  TSoundShared& Sound;

  // Window timers, read by the app loop.
  TWindowTimer Timer{true, 25};
  TWindowTimer BallTimer{true, 5000};
  TWindowTimer FPSTimer{true, 500};

  // Game state.
  TPublished<bool> Playing;
  TPublished<bool> GameOver;
  bool Paused = false;
  int MenuScreen = 0;
  bool NameEntry = false;
  std::string EnteredName;
  std::string CrashText;
  bool ScreenshotRequested = false;
  TPublished<bool> LeftButton;
  bool RightButton = false;
  int LastMouseX = 0;
  int LastMouseY = 0;
  int FrameCount = 0;
  float Difficulty = 1.0f;
  int GraphicLevel = 1;
  bool DisplayCoolStuff = false;

  // The player and the score.
  float Energy = 0.0f;
  float PlayerMass = 0.0f;
  uint32_t GameScore = 0;  // scrambled, never the plain score
  int32_t ScoreShadow = 0;
  int32_t UniverseEnergy = 0;
  float Proximity = 0.0f;
  float NextBonusTime = LongAgo;
  float BonusTime = LongAgo;
  std::string BonusText;
  float DeathTime = 0.0f;
  float BlackHoleMode = 0.0f;
  float BlackHoleEndTime = LongAgo;

  // Playfield.
  int SpawnFlash = 0;
  bool TrailValid = false;
  std::array<GridPoint, WarpGridColumns * WarpGridRows> WarpGrid{};
  TGridPull GridOrbs;  // the orbs as the grid sees them, refilled every tick

  // Menus, HUD, input, start-up and crash handling
  void DrawUI();
  void DrawBonusCaption();
  void DrawPauseOverlay();
  void DrawTitle();
  bool DrawMenuScreens();  // true: screen 5 presented the frame and ended the tick
  void DrawCrashScreen();
  void SetupTitle();

  enum class TMouseButton { Left, Right, Middle };
  // The window's handlers. Keys arrive as typed single-byte characters (Enter 13, Esc 27,
  // Backspace 8, Space 32); mouse positions are pixels of the picture.
  void FormKeyPress(char& Key);
  void FormMouseDown(TMouseButton Button, int X, int Y);
  void FormMouseUp(TMouseButton Button, int X, int Y);
  void FormMouseMove(int X, int Y);
  // The caption: build, frame rate and orb count.
  void FPSTimerTimer();
  std::string Caption;
  std::string BuildNumber;

  // Exit, Esc and the crash screen close the window through here; the app loop then runs the
  // close (FormCloseQuery, FormClose) once the handler that asked has returned.
  void Close() { CloseRequested = true; }
  bool CloseRequested = false;

  // The application-wide handler: what escapes a window handler ends up here.
  struct TCrashTime {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
  };
  void RunHandler(const std::function<void()>& Handler);
  void ApplicationException(const std::string& Message);
  std::function<TCrashTime()> CrashClock;  // empty: the machine's local time
  // The file recording the game in progress, named in the crash report; empty: none.
  std::function<std::string()> ReplayInProgress;
  // The replay kept for a hiscore entry (empty: none); a click on that entry's name on the
  // hiscore screen asks for it to be watched, through ReplayRequested.
  std::function<std::string(const THiscore&)> ReplayOfEntry;
  std::string ReplayRequested;
  std::string SupportEmail;

  // What the menus reach beyond the window (all optional in tests).
  class TKeyTable* Settings = nullptr;  // the settings table, for the full-screen switch
  class IUdpClient* Udp = nullptr;      // hiscore submission
  class IHttpClient* Http = nullptr;    // the replays after it; none: not sent
  std::function<void()> ProcessMessages;
  std::function<std::string()> CurrentSong;  // empty: the last song asked for here
  void PlayBGSong(const std::string& Name);
  std::string BGSong;

private:
  uint32_t Pulse(uint32_t Color, double Phase = 0.0) const;
  float MusicLevel() const;
  void TextShadow(int X, int Y, const std::string& Text, uint32_t Color);
  void TextOutline(TBufferVx& Target, int X, int Y, const std::string& Text, uint32_t Color,
                   int Step, bool Sparse);
  void Header(int X, int Y, const std::string& Text);
  void DrawCursor();
  void DrawShakenOverlay();
  bool ItemHit(int Y, int Left = 100, int Right = 700) const;
  void Click();
  void DrawMainMenu();
  void DrawNewGameScreen();
  void DrawOptionsScreen();
  void DrawExtraOptionsScreen();
  void DrawHiscoreScreen();
  void WatchEntryUnderCursor();
  bool DrawNewHiscoreScreen();
  void DrawGameOverScreen();
  void DrawHiscoreLines(int Left, int Marked, bool TamperMusic);
  void SubmitHiscores();
  void AcceptName();
  void BackToMenus(const std::string& Song);
  void NameEntryKey(char Key);
  void EscapeKey();
  void TogglePause();
  std::string PanicTimeStamp(TCrashTime& When) const;

public:
  // End of menus, HUD, input, start-up and crash handling

private:
  // The tick's steps, in the order TimerTimer runs them.
  void RunGuardedSteps();
  void LowerPeaks();
  void ComputeUniverseEnergy();
  void BlackHoleMass();
  void MoveWarpGrid();
  void BlackHoleStep();
  void DrawBlackHole(const Orb& hole);
  void DrawSpawnFlash();
  void PlayerStep();
  void FeedFromOrb(Orb* orb);
  void DrawTethers(const Orb& player, const Orb& orb, float relative);
  void SoundCues();
  void DrawShockWave();
  void DrawWarpGridLines();
  void BlurFrame();
  void DrawOrbsAndSwallow();
  void DrawOrb(const Orb& orb);
  bool SwallowNearHole(Orb* orb);
  void KillOrb(Orb* orb);
  void DrawPlayerOrb();
  void GreyLowEnergy();
  void DrawBlackHoleTrail();
  void SpawnBlackHole();
  void HandOutBonus();
  void DrawSoundPanel();
  void TakeScreenshot();
  void AddScore(int64_t gain);
  template <class ColorOf>
  void DrawGlowStack(int x, int y, int radius, ColorOf colorOf);
  float Reach() const;
};

}  // namespace vx
