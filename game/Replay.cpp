// Recording a game through the loop's tap: the state it starts from, and the trailer it ends with.
#include "game/Replay.h"

#include <zlib.h>

#include <chrono>
#include <cstring>

#include "game/Hiscore.h"
#include "game/World.h"
#include "kit/TimerVx.h"
#include "platform/AppTimers.h"
#include "support/modDebug.h"
#include "support/modKeyTable.h"

namespace vx {

namespace {

// 0 is the frame timer, 1 the orb spawner, and any other value the FPS timer: the same numbering
// as App.Beat and TimerFires.
TWindowTimer& WindowTimer(TfrmMain& F, int Which) {
  return Which == 0 ? F.Timer : (Which == 1 ? F.BallTimer : F.FPSTimer);
}

// The first entry a finished game's score names, as the name entry finds it.
int32_t EntryOfScore(const THiscoreTable& Table, uint32_t Score) {
  for (int32_t N = 1; N <= THiscoreTable::EntryCount; ++N) {
    const THiscore& E = Table.Entry(N);
    // A negative stored score never matches; the function returns 0 when no entry holds the score.
    if (E.Score >= 0 && static_cast<uint32_t>(E.Score) == Score) return N;
  }
  return 0;
}

// Feeds the raw bytes of each value into a running zlib CRC-32 that starts at 0, so the order of
// the Add calls is part of the digest.
class TDigest {
public:
  template <class T>
  void Add(const T& Value) {
    unsigned char Bytes[sizeof(T)];
    std::memcpy(Bytes, &Value, sizeof(T));
    Crc = static_cast<uint32_t>(crc32(Crc, Bytes, sizeof(T)));
  }
  uint32_t Crc = 0;
};

}  // namespace

// Snapshots what a replay needs to resume the game exactly: settings, clock state, seed, the three
// timers with their beat schedules, the game fields, the orbs in list order, the grid and the
// hiscore table. ClockNow is stored as the recording's starting clock reading.
TReplayHeader CaptureGame(TGameApp& App, uint32_t ClockNow) {
  TfrmMain& F = *App.Form();
  TReplayHeader H;
  H.BuildNumber = F.BuildNumber;
  H.GraphicLevel = F.GraphicLevel;
  H.DisplayCoolStuff = F.DisplayCoolStuff;
  H.CallLog = CallLogEnabled();
  // Without a settings table this is false; with one, a missing key reads as true.
  H.FullScreen = App.Settings() != nullptr && App.Settings()->ReadBool("settings", "fullscreen", true);
  H.Volume = App.Shared().Volume.load(std::memory_order_relaxed);
  H.BassGain = App.Shared().BassLowGain.load(std::memory_order_relaxed);
  H.Clock = ClockNow;
  H.RandSeed = F.Rand.Seed;
  H.GameClockRunning = F.GameClock->Running;
  H.GameClockStart = F.GameClock->StartTime;
  H.GameClockLast = F.GameClock->LastTime;
  for (int W = 0; W < 3; ++W) {
    const TWindowTimer& T = WindowTimer(F, W);
    const TTimerBeat::TState B = App.Beat(W).State();
    H.Timers[W] = {T.Enabled, T.Interval, B.Armed, B.ArmedInterval, B.NextDue};
  }
  H.Difficulty = F.Difficulty;
  H.Playing = F.Playing;
  H.GameOver = F.GameOver;
  H.Paused = F.Paused;
  H.NameEntry = F.NameEntry;
  H.LeftButton = F.LeftButton;
  H.RightButton = F.RightButton;
  H.TrailValid = F.TrailValid;
  H.MenuScreen = F.MenuScreen;
  H.LastMouseX = F.LastMouseX;
  H.LastMouseY = F.LastMouseY;
  H.FrameCount = F.FrameCount;
  H.SpawnFlash = F.SpawnFlash;
  H.UniverseEnergy = F.UniverseEnergy;
  H.ScoreShadow = F.ScoreShadow;
  H.GameScore = F.GameScore;
  H.Energy = F.Energy;
  H.PlayerMass = F.PlayerMass;
  H.Proximity = F.Proximity;
  H.NextBonusTime = F.NextBonusTime;
  H.BonusTime = F.BonusTime;
  H.DeathTime = F.DeathTime;
  H.BlackHoleMode = F.BlackHoleMode;
  H.BlackHoleEndTime = F.BlackHoleEndTime;
  H.EnteredName = F.EnteredName;
  H.BonusText = F.BonusText;
  // The song actually playing when CurrentSong is set, otherwise the last song asked for.
  H.Song = F.CurrentSong ? F.CurrentSong() : F.BGSong;
  H.OrbSerial = F.World->OrbSerial;
  int32_t Index = 0;
  // Index is the orb's position from the head (0 is the player), so BlackHoleIndex locates the
  // hole among the recorded orbs; at most ReplayMaxOrbs orbs are kept.
  for (const Orb* O = F.OrbHead(); O != nullptr && H.Orbs.size() < ReplayMaxOrbs; O = O->Next, ++Index) {
    H.Orbs.push_back({O->X, O->Y, O->VX, O->VY, O->Mass, O->Radius, O->Fixed, O->Life, O->Kind});
    if (O == F.BlackHole()) H.BlackHoleIndex = Index;
  }
  // Flattened as X, Y pairs in WarpGrid's index order.
  for (const GridPoint& P : F.WarpGrid) {
    H.WarpGrid.push_back(P.X);
    H.WarpGrid.push_back(P.Y);
  }
  for (int32_t N = 1; N <= THiscoreTable::EntryCount; ++N) {
    const THiscore& E = F.Hiscores->Entry(N);
    H.Hiscores.push_back({E.Name, E.Score, E.Check});
  }
  return H;
}

void RestoreGame(TGameApp& App, const TReplayHeader& H) {
  TfrmMain& F = *App.Form();
  // Goes through SetGraphicLevel, so an out-of-range value is clamped to 1..3.
  F.SetGraphicLevel(H.GraphicLevel);
  F.DisplayCoolStuff = H.DisplayCoolStuff;
  SetCallLogEnabled(H.CallLog);
  App.Shared().Volume.store(H.Volume, std::memory_order_relaxed);
  F.Rand.Seed = H.RandSeed;
  F.GameClock->Running = H.GameClockRunning;
  F.GameClock->StartTime = H.GameClockStart;
  F.GameClock->LastTime = H.GameClockLast;
  for (int W = 0; W < 3; ++W) {
    const TReplayTimer& T = H.Timers[W];
    WindowTimer(F, W) = TWindowTimer{T.Enabled, T.Interval};
    App.Beat(W).SetState({T.Armed, T.ArmedInterval, T.NextDue});
  }
  F.Difficulty = H.Difficulty;
  // Playing, GameOver and LeftButton are TPublished, so these assignments also reach the sound
  // callback's atomics.
  F.Playing = H.Playing;
  F.GameOver = H.GameOver;
  F.Paused = H.Paused;
  F.NameEntry = H.NameEntry;
  F.LeftButton = H.LeftButton;
  F.RightButton = H.RightButton;
  // The accumulated picture of a black hole's trail is not recorded: it starts afresh.
  F.TrailValid = false;
  F.MenuScreen = H.MenuScreen;
  F.LastMouseX = H.LastMouseX;
  F.LastMouseY = H.LastMouseY;
  F.FrameCount = H.FrameCount;
  F.SpawnFlash = H.SpawnFlash;
  F.UniverseEnergy = H.UniverseEnergy;
  F.ScoreShadow = H.ScoreShadow;
  F.GameScore = H.GameScore;
  F.Energy = H.Energy;
  F.PlayerMass = H.PlayerMass;
  F.Proximity = H.Proximity;
  F.NextBonusTime = H.NextBonusTime;
  F.BonusTime = H.BonusTime;
  F.DeathTime = H.DeathTime;
  F.BlackHoleMode = H.BlackHoleMode;
  F.BlackHoleEndTime = H.BlackHoleEndTime;
  F.EnteredName = H.EnteredName;
  F.BonusText = H.BonusText;
  // Neither is in the header; both start cleared.
  F.CrashText.clear();
  F.ScreenshotRequested = false;
  TOrbWorld& World = *F.World;
  // The list is rebuilt with one AddBall per recorded orb, in recorded order, so the hole's
  // recorded index finds the matching orb.
  World.KillAllBalls();
  Orb* Hole = nullptr;
  for (size_t I = 0; I < H.Orbs.size(); ++I) {
    const TReplayOrb& R = H.Orbs[I];
    Orb* O = World.AddBall();
    O->X = R.X;
    O->Y = R.Y;
    O->VX = R.VX;
    O->VY = R.VY;
    O->Mass = R.Mass;
    O->Radius = R.Radius;
    O->Fixed = R.Fixed;
    O->Life = R.Life;
    O->Kind = R.Kind;
    if (static_cast<int32_t>(I) == H.BlackHoleIndex) Hole = O;
  }
  // Set after the AddBall calls, so the recorded serial is what remains.
  World.OrbSerial = H.OrbSerial;
  // Null when no orb carried the recorded hole index.
  F.SetBlackHole(Hole);
  // The grid is taken only when the size matches exactly; otherwise the current grid stays.
  if (H.WarpGrid.size() == 2 * F.WarpGrid.size())
    for (size_t I = 0; I < F.WarpGrid.size(); ++I) F.WarpGrid[I] = {H.WarpGrid[2 * I], H.WarpGrid[2 * I + 1]};
  // Restores up to EntryCount entries, or fewer if the header holds fewer; later entries keep
  // their values.
  for (int32_t N = 1; N <= THiscoreTable::EntryCount && N <= static_cast<int32_t>(H.Hiscores.size()); ++N) {
    const TReplayHiscore& E = H.Hiscores[static_cast<size_t>(N - 1)];
    F.Hiscores->Entry(N) = THiscore{E.Name, E.Score, E.Check};
  }
  // An empty song leaves the music as it is.
  if (!H.Song.empty()) F.PlayBGSong(H.Song);
}

uint32_t GameDigest(TfrmMain& F) {
  TDigest D;
  D.Add(F.ScoreNow());
  D.Add(F.ScoreShadow);
  D.Add(F.Energy);
  D.Add(F.PlayerMass);
  D.Add(F.Rand.Seed);
  D.Add(F.BlackHoleMode);
  D.Add(F.NextBonusTime);
  D.Add(F.MenuScreen);
  // Cast to bool so the value itself is hashed, not the TPublished wrapper with its pointer.
  D.Add(static_cast<bool>(F.Playing));
  D.Add(static_cast<bool>(F.GameOver));
  D.Add(F.OrbCount());
  for (const Orb* O = F.OrbHead(); O != nullptr; O = O->Next) {
    // The X, Y, VX, VY, Mass, Radius and Life fields are hashed as raw float bits, so any change
    // in them changes the digest.
    for (float V : {O->X, O->Y, O->VX, O->VY, O->Mass, O->Radius, O->Life}) D.Add(V);
    D.Add(O->Kind);
  }
  return D.Crc;
}

// ---- Observer ----

void TGameObserver::Pass(TfrmMain& F) {
  // Only the first pass that sees GameOver counts; later passes keep that death's tick and score.
  // A rank is looked up only while name entry is open.
  if (Died || !F.GameOver) return;
  Died = true;
  DeathTick = Ticks;
  Score = F.ScoreNow();
  Rank = F.NameEntry ? EntryOfScore(*F.Hiscores, Score) : 0;
}

TReplayTrailer TGameObserver::Trailer(TfrmMain& F, TReplayTrailer::TEnding Ending) const {
  TReplayTrailer T;
  T.Ending = Ending;
  // After a death, the score at death is reported, not the later one.
  T.Score = Died ? Score : F.ScoreNow();
  T.Energy = F.Energy;
  T.Ticks = Ticks;
  T.Died = Died;
  T.DeathTick = DeathTick;
  T.Rank = Rank;
  // With a rank, the trailer also carries that entry's name and check value.
  if (Rank > 0) {
    const THiscore& E = F.Hiscores->Entry(Rank);
    T.Name = E.Name;
    T.Check = E.Check;
  }
  T.WorldDigest = GameDigest(F);
  return T;
}

// ---- Recorder ----

TReplayRecorder::TReplayRecorder(IMsClock& RealClock, TOptions GivenOptions)
    : Real(RealClock), Options(std::move(GivenOptions)) {}

TReplayRecorder::~TReplayRecorder() {
  // A window released without its close: what was played stays readable.
  if (Writer) Writer->Flush();
}

// While a detour clock is set, readings come from it and nothing is recorded; otherwise each real
// reading is written, so playback can hand back the same times.
uint32_t TReplayRecorder::NowMs() {
  if (DetourClock != nullptr) return DetourClock->NowMs();
  const uint32_t Now = Real.NowMs();
  if (Writer) Writer->Clock(Now);
  return Now;
}

void TReplayRecorder::PassBegins(TGameApp& App) {
  if (DetourTap != nullptr) return DetourTap->PassBegins(App);
  TfrmMain* F = App.Form();
  if (F == nullptr) return;
  // Observes first, then ends the recording once Playing has dropped, or flushes a chunk after
  // TicksPerChunk frame ticks.
  if (Writer) {
    Observer.Pass(*F);
    if (!F->Playing) {
      Finish(*F, TReplayTrailer::BackToMenus);
    } else if (TicksInChunk >= Options.TicksPerChunk) {
      Writer->Flush();
      TicksInChunk = 0;
    }
  }
  // Recording begins only when Playing turns true, so a game already running is never joined
  // midway.
  if (!Writer && F->Playing && !WasPlaying) Start(App);
  WasPlaying = F->Playing;
}

void TReplayRecorder::Start(TGameApp& App) {
  // The header is captured before Open; an empty sink means this game goes unrecorded, with no
  // retry until the next start.
  TReplayHeader H = CaptureGame(App, Real.NowMs());
  H.GameVersion = Options.GameVersion;
  // Seconds since the epoch, unless a WallClock is given.
  H.StartedAt = Options.WallClock ? Options.WallClock()
                                  : std::chrono::duration_cast<std::chrono::seconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count();
  TReplaySink Sink = Options.Open ? Options.Open(H) : TReplaySink{};
  if (!Sink) return;
  Writer = std::make_unique<TReplayWriter>(std::move(Sink), H);
  // The observer starts over, so ticks and the death are counted from this game's start.
  Observer = TGameObserver{};
  TicksInChunk = 0;
}

// Expects an open Writer, as both callers check. The trailer is built first, and the writer is
// gone before Finished runs.
void TReplayRecorder::Finish(TfrmMain& F, TReplayTrailer::TEnding Ending) {
  const TReplayTrailer T = Observer.Trailer(F, Ending);
  Writer->Finish(T);
  Writer.reset();
  if (Options.Finished) Options.Finished(T);
}

void TReplayRecorder::KeyPress(char Key) {
  // Each tap goes to the detour when one is set; otherwise it records only while a writer is open.
  if (DetourTap != nullptr) return DetourTap->KeyPress(Key);
  if (Writer) Writer->Key(Key);
}
void TReplayRecorder::MouseDown(TAppButton Button, int32_t X, int32_t Y) {
  if (DetourTap != nullptr) return DetourTap->MouseDown(Button, X, Y);
  if (Writer) Writer->MouseDown(static_cast<uint8_t>(Button), X, Y);
}
void TReplayRecorder::MouseUp(TAppButton Button, int32_t X, int32_t Y) {
  if (DetourTap != nullptr) return DetourTap->MouseUp(Button, X, Y);
  if (Writer) Writer->MouseUp(static_cast<uint8_t>(Button), X, Y);
}
void TReplayRecorder::MouseMove(int32_t X, int32_t Y) {
  if (DetourTap != nullptr) return DetourTap->MouseMove(X, Y);
  if (Writer) Writer->MouseMove(X, Y);
}
void TReplayRecorder::CloseRequested() {
  if (DetourTap != nullptr) return DetourTap->CloseRequested();
  if (Writer) Writer->CloseRequest();
}
void TReplayRecorder::PumpEnded() {
  if (DetourTap != nullptr) return DetourTap->PumpEnded();
  if (Writer) Writer->PumpEnd();
}
void TReplayRecorder::TimerFires(int Which) {
  if (DetourTap != nullptr) return DetourTap->TimerFires(Which);
  if (!Writer) return;
  Writer->Timer(static_cast<uint8_t>(Which));
  // Only frame-timer firings count as ticks for the observer and the chunk size.
  if (Which == 0) {
    Observer.Tick();
    ++TicksInChunk;
  }
}
void TReplayRecorder::CursorRead(int32_t& X, int32_t& Y) {
  if (DetourTap != nullptr) return DetourTap->CursorRead(X, Y);
  if (Writer) Writer->Cursor(X, Y);
}
void TReplayRecorder::WindowCloses(TGameApp& App) {
  if (DetourTap != nullptr) return DetourTap->WindowCloses(App);
  if (!Writer || App.Form() == nullptr) return;
  // A last observation catches a death in the final pass before the WindowClosed trailer is
  // written.
  Observer.Pass(*App.Form());
  Finish(*App.Form(), TReplayTrailer::WindowClosed);
}

}  // namespace vx
