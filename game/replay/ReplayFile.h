#pragma once
// A recorded game: what the game was like when it started, every value it then read from outside
// (clock readings, cursor reads, typed keys and mouse events, the window timers as they fired), and
// what it came to.
//
// File layout, all numbers little-endian:
//   "VXREPLAY" (8 bytes), format version (u16), zero (u16)
//   then chunks, each: raw size (u32), packed size (u32), CRC-32 of the packed bytes (u32), the
//   packed bytes (one complete zlib stream of the raw bytes).
// The raw bytes of all chunks, read in order, are the records: the header first, then the input
// records, then the trailer. A chunk always ends after a whole record and is written out as soon as
// it is complete, so a game that is killed leaves every chunk before the one it was filling.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vx {

inline constexpr char ReplayMagic[8] = {'V', 'X', 'R', 'E', 'P', 'L', 'A', 'Y'};
inline constexpr uint16_t ReplayFormatVersion = 1;
inline constexpr size_t ReplayPreambleSize = 12;
// Bounds that keep a hostile file from costing much: no chunk unpacks beyond MaxChunkRaw, no file
// holds more than MaxTotalRaw bytes of records.
inline constexpr uint32_t ReplayMaxChunkRaw = 1u << 20;
inline constexpr uint64_t ReplayMaxTotalRaw = 64ull << 20;
// A game holds at most 50 spawned orbs, the player's and a black hole; a header with far more is
// no game's (and would make every replayed tick cost what no game's does).
inline constexpr uint32_t ReplayMaxOrbs = 256;
inline constexpr uint32_t ReplayMaxText = 256;
inline constexpr uint32_t ReplayWarpPoints = 40 * 30;
inline constexpr uint32_t ReplayHiscoreCount = 10;

// A damaged, truncated or foreign file; what() says what is wrong with it.
class EReplayDamaged : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};
// A replay of another format version: never read with this one's rules.
class EReplayVersion : public EReplayDamaged {
public:
  EReplayVersion(uint16_t Found);
  uint16_t Found;
};

struct TReplayOrb {
  float X = 0, Y = 0, VX = 0, VY = 0, Mass = 0, Radius = 0;
  bool Fixed = false;
  float Life = 0;
  int32_t Kind = 0;
};

// One window timer and where the loop's beat stood for it.
struct TReplayTimer {
  bool Enabled = false;
  int32_t Interval = 0;
  bool Armed = false;
  uint32_t ArmedInterval = 0;
  uint32_t NextDue = 0;
};

struct TReplayHiscore {
  std::string Name;
  int32_t Score = 0;
  uint32_t Check = 0;
};

// Everything a game takes over from the time before it: the settings that change what it does, the
// random source, the clocks, the window timers and the whole game state as the first recorded loop
// pass found it (the orbs the new game made, black hole mode still running, the hiscore table that
// decides where its end leads...).
struct TReplayHeader {
  std::string GameVersion;  // "1.0.0.N"
  std::string BuildNumber;
  int64_t StartedAt = 0;  // seconds since 1970, for people; nothing is computed from it
  // Settings.
  int32_t GraphicLevel = 1;
  bool DisplayCoolStuff = false;
  bool CallLog = true;  // "debugmode": the call log reads the clock at every routine
  bool FullScreen = false;
  float Volume = 1.0f;
  double BassGain = 2.0;
  // Clocks and the random source.
  uint32_t Clock = 0;  // the clock when the recording began; readings are coded from here
  uint32_t RandSeed = 0;
  bool GameClockRunning = false;
  uint32_t GameClockStart = 0;
  uint32_t GameClockLast = 0;
  TReplayTimer Timers[3];  // frame timer, orb spawner, caption
  // Game state.
  float Difficulty = 1.0f;
  bool Playing = false, GameOver = false, Paused = false, NameEntry = false;
  bool LeftButton = false, RightButton = false, TrailValid = false;
  int32_t MenuScreen = 0, LastMouseX = 0, LastMouseY = 0, FrameCount = 0, SpawnFlash = 0;
  int32_t UniverseEnergy = 0, ScoreShadow = 0;
  uint32_t GameScore = 0;  // as the game keeps it (scrambled)
  float Energy = 0, PlayerMass = 0, Proximity = 0, NextBonusTime = 0, BonusTime = 0;
  float DeathTime = 0, BlackHoleMode = 0, BlackHoleEndTime = 0;
  std::string EnteredName, BonusText, Song;
  int32_t OrbSerial = 0;
  std::vector<TReplayOrb> Orbs;  // OrbHead first
  int32_t BlackHoleIndex = -1;   // into Orbs; -1: none
  std::vector<float> WarpGrid;   // X, Y of each grid point, ReplayWarpPoints pairs
  std::vector<TReplayHiscore> Hiscores;
};

// How the recording ended and what the game came to.
struct TReplayTrailer {
  enum TEnding : uint8_t { BackToMenus = 0, WindowClosed = 1 };
  TEnding Ending = BackToMenus;
  uint32_t Score = 0;  // plain score
  float Energy = 0;
  uint32_t Ticks = 0;      // frame ticks recorded
  bool Died = false;
  uint32_t DeathTick = 0;  // frame ticks up to and including the one that ended the game
  int32_t Rank = 0;        // place in the hiscore table, 1..10; 0: none
  std::string Name;        // the entry's name and check code, when it made the table
  uint32_t Check = 0;
  uint32_t WorldDigest = 0;  // CRC-32 of the game state at the end
  uint32_t StreamCrc = 0;    // CRC-32 of every record before the trailer
};

enum class TReplayRecordKind : uint8_t {
  Header = 1,
  Clock = 2,        // clock readings: Value, and Repeat more readings of the same value
  Cursor = 3,       // the cursor read: X, Y
  Key = 4,          // typed character: Key
  MouseDown = 5,    // Button, X, Y
  MouseUp = 6,      // Button, X, Y
  MouseMove = 7,    // X, Y
  CloseRequest = 8,
  PumpEnd = 9,      // the event pump handed over everything it had
  Timer = 10,       // a window timer fired: Which (0 frame, 1 spawner, 2 caption)
  Trailer = 11,
};

struct TReplayRecord {
  TReplayRecordKind Kind = TReplayRecordKind::PumpEnd;
  uint32_t Value = 0;
  uint32_t Repeat = 0;
  int32_t X = 0, Y = 0;
  uint8_t Button = 0;
  char Key = 0;
  uint8_t Which = 0;
};

// Where finished bytes go; the file sink flushes every chunk to disk.
using TReplaySink = std::function<void(const uint8_t* Data, size_t Size)>;

class TReplayWriter {
public:
  // Writes the preamble and the header (as its own chunk) at once.
  TReplayWriter(TReplaySink Sink, const TReplayHeader& Header);
  ~TReplayWriter();
  TReplayWriter(const TReplayWriter&) = delete;
  TReplayWriter& operator=(const TReplayWriter&) = delete;

  void Clock(uint32_t Value);
  void Cursor(int32_t X, int32_t Y);
  void Key(char Key);
  void MouseDown(uint8_t Button, int32_t X, int32_t Y);
  void MouseUp(uint8_t Button, int32_t X, int32_t Y);
  void MouseMove(int32_t X, int32_t Y);
  void CloseRequest();
  void PumpEnd();
  void Timer(uint8_t Which);
  // Writes back one record as a reader gave it (a clock record with its repeats); false for a
  // kind that is no outside read.
  bool Record(const TReplayRecord& R);
  // Ends a stretch of play: what is pending goes out as a chunk (called after frame ticks).
  void Flush();
  // The trailer (its StreamCrc is filled in here), and the last chunk. Nothing may follow.
  void Finish(TReplayTrailer Trailer);
  bool Finished() const { return Done; }
  uint64_t BytesWritten() const { return Written; }

private:
  void Tag(TReplayRecordKind Kind);
  void FlushClock();
  void EmitChunk();
  TReplaySink Sink;
  std::vector<uint8_t> Raw;
  uint32_t LastClock = 0;
  uint32_t RunValue = 0;
  uint32_t RunCount = 0;
  uint32_t Crc = 0;
  uint64_t Written = 0;
  bool Done = false;
};

// Reads the records back in order, one chunk in memory at a time.
class TReplayReader {
public:
  // Reads the preamble and the header; throws EReplayDamaged (EReplayVersion for another format).
  explicit TReplayReader(std::vector<uint8_t> Bytes);
  const TReplayHeader& Header() const { return Head; }
  // The next record; false at the end of the file (after the trailer, or where a killed game's
  // file stops). Throws EReplayDamaged on anything malformed.
  bool Next(TReplayRecord& Record);
  // Set once the trailer was read.
  const std::optional<TReplayTrailer>& Trailer() const { return Tail; }
  // Bytes of the file the chunks read so far came from (for reports).
  size_t Position() const { return FilePos; }
  // The file ended inside a chunk (its game was killed while writing it); the records end before.
  bool CutShort = false;

private:
  bool LoadChunk();
  bool MoreRaw();
  std::vector<uint8_t> File;
  size_t FilePos = 0;
  std::vector<uint8_t> Raw;
  size_t RawPos = 0;
  uint64_t TotalRaw = 0;
  TReplayHeader Head;
  std::optional<TReplayTrailer> Tail;
  uint32_t LastClock = 0;
  uint32_t Crc = 0;
};

// The whole file at once, checked: header, trailer (if the game finished) and counts.
struct TReplaySummary {
  TReplayHeader Header;
  std::optional<TReplayTrailer> Trailer;
  uint64_t Records = 0;
  uint64_t ClockReads = 0;
  uint32_t Ticks = 0;  // frame-timer records
  bool CutShort = false;
};
TReplaySummary ParseReplay(const std::vector<uint8_t>& Bytes);  // throws EReplayDamaged

// For fuzzing: parses Data as a replay file and answers 0 however damaged it is.
int ParseReplayBytes(const uint8_t* Data, size_t Size);

// Writes chunks to a file, flushing each one to disk, so what was played so far survives a kill.
class TReplayFileSink {
public:
  explicit TReplayFileSink(const std::string& Path);  // throws std::runtime_error
  ~TReplayFileSink();
  TReplayFileSink(const TReplayFileSink&) = delete;
  TReplayFileSink& operator=(const TReplayFileSink&) = delete;
  void operator()(const uint8_t* Data, size_t Size);
  bool Failed() const { return Broken; }

private:
  std::FILE* File = nullptr;
  bool Broken = false;
};

// The file's bytes; throws EReplayDamaged when it cannot be read or is beyond any replay's size.
std::vector<uint8_t> ReadReplayFile(const std::string& Path);

}  // namespace vx
