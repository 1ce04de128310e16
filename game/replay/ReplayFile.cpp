/*
 * Writes and reads the replay format. TOut appends little-endian fixed-width values, varints and
 * length-capped texts to a raw buffer, and TIn reads them back, throwing EReplayDamaged whenever a
 * read would pass the buffer's end or a value is out of range. TReplayWriter prefixes each record
 * with a one-byte kind, merges repeated clock readings into runs, and packs the raw buffer into
 * zlib chunks framed by their sizes and a CRC, which go to the sink. While it works it keeps a
 * running CRC of every raw byte, and the trailer carries it. TReplayReader checks the preamble,
 * unpacks one chunk at a time, decodes records and compares the trailer's CRC with its own running
 * one.
 */
#include "game/replay/ReplayFile.h"

#include <zlib.h>

#include <cstring>
#include <fstream>

namespace vx {

namespace {

// The file-size cap is the raw-record cap plus another 64 MiB of room for chunk frames and for
// chunks whose packed form is larger than their raw bytes.
constexpr uint64_t MaxFileBytes = ReplayMaxTotalRaw + (64ull << 20);

// Chains the zlib CRC: pass an earlier result as Crc to continue over more bytes, or 0 to start
// fresh.
uint32_t Crc32(uint32_t Crc, const uint8_t* Data, size_t Size) {
  return static_cast<uint32_t>(crc32(Crc, Data, static_cast<uInt>(Size)));
}

// ---- Writing values ----

class TOut {
public:
  explicit TOut(std::vector<uint8_t>& Bytes) : B(Bytes) {}
  void U8(uint8_t V) { B.push_back(V); }
  void Bool(bool V) { U8(V ? 1 : 0); }
  void U32(uint32_t V) {
    // Lowest byte first: 0x11223344 is written as 44 33 22 11.
    for (int I = 0; I < 4; ++I) B.push_back(static_cast<uint8_t>(V >> (8 * I)));
  }
  void I32(int32_t V) { U32(static_cast<uint32_t>(V)); }
  // Low word first, so the eight bytes are little-endian as a whole.
  void U64(uint64_t V) {
    U32(static_cast<uint32_t>(V));
    U32(static_cast<uint32_t>(V >> 32));
  }
  // Copies the bit pattern, so NaN payloads and -0 come back exactly as written.
  void F32(float V) {
    uint32_t Bits;
    std::memcpy(&Bits, &V, 4);
    U32(Bits);
  }
  void F64(double V) {
    uint64_t Bits;
    std::memcpy(&Bits, &V, 8);
    U64(Bits);
  }
  // Seven bits per byte, lowest first, with the high bit set on every byte but the last. For
  // example, 300 (0x12C) is written as 0xAC and then 0x02. A 32-bit value takes at most five
  // bytes.
  void UVar(uint32_t V) {
    while (V >= 0x80) {
      B.push_back(static_cast<uint8_t>(V | 0x80));
      V >>= 7;
    }
    B.push_back(static_cast<uint8_t>(V));
  }
  // Zigzag code: V >> 31 is all ones for a negative V, so 0, -1, 1, -2 become 0, 1, 2, 3, and -3
  // becomes 0xFFFFFFFA ^ 0xFFFFFFFF = 5. Small magnitudes of either sign stay one byte long.
  void SVar(int32_t V) { UVar((static_cast<uint32_t>(V) << 1) ^ static_cast<uint32_t>(V >> 31)); }
  // Longer texts are cut to ReplayMaxText bytes, so the reader's limit always holds for what is
  // written here. The cut counts bytes, not characters.
  void Text(const std::string& S) {
    const size_t N = S.size() < ReplayMaxText ? S.size() : ReplayMaxText;
    UVar(static_cast<uint32_t>(N));
    B.insert(B.end(), S.begin(), S.begin() + static_cast<std::ptrdiff_t>(N));
  }

private:
  std::vector<uint8_t>& B;
};

// ---- Reading values; every read is bounded by what the raw buffer holds ----

class TIn {
public:
  // Pos is shared by reference, so the owner's position (the reader's RawPos) advances as values
  // are read.
  TIn(const std::vector<uint8_t>& Bytes, size_t& Pos) : B(Bytes), P(Pos) {}
  [[noreturn]] static void Fail(const std::string& What) { throw EReplayDamaged(What); }
  // Written as a subtraction rather than P + N so a huge N cannot wrap around. P never passes
  // B.size(), because every read checks first.
  void Need(size_t N) const {
    if (B.size() - P < N) Fail("a record runs past the end of its chunk");
  }
  uint8_t U8() {
    Need(1);
    return B[P++];
  }
  bool Bool() {
    const uint8_t V = U8();
    if (V > 1) Fail("a yes/no value is neither");
    return V == 1;
  }
  uint32_t U32() {
    Need(4);
    uint32_t V = 0;
    for (int I = 0; I < 4; ++I) V |= static_cast<uint32_t>(B[P++]) << (8 * I);
    return V;
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  uint64_t U64() {
    const uint64_t Low = U32();
    return Low | (static_cast<uint64_t>(U32()) << 32);
  }
  float F32() {
    const uint32_t Bits = U32();
    float V;
    std::memcpy(&V, &Bits, 4);
    return V;
  }
  double F64() {
    const uint64_t Bits = U64();
    double V;
    std::memcpy(&V, &Bits, 8);
    return V;
  }
  // The fifth byte (Shift 28) may carry only the low four bits. Any higher bit, including a
  // continuation bit, means more than 32 bits and fails, so the loop never reads a sixth byte.
  uint32_t UVar() {
    uint32_t V = 0;
    for (int Shift = 0; Shift < 35; Shift += 7) {
      const uint8_t Byte = U8();
      if (Shift == 28 && (Byte & 0xF0) != 0) Fail("a number is longer than 32 bits");
      V |= static_cast<uint32_t>(Byte & 0x7F) << Shift;
      if ((Byte & 0x80) == 0) return V;
    }
    Fail("a number is longer than 32 bits");
  }
  // Undoes the zigzag code: 5 gives 5 >> 1 = 2, and 0u - 1 is all ones, so 2 ^ 0xFFFFFFFF = -3.
  int32_t SVar() {
    const uint32_t V = UVar();
    return static_cast<int32_t>((V >> 1) ^ (0u - (V & 1)));
  }
  // The length is checked against ReplayMaxText before Need, so a forged length fails before any
  // string is allocated.
  std::string Text() {
    const uint32_t N = UVar();
    if (N > ReplayMaxText) Fail("a text is longer than any the game writes");
    Need(N);
    std::string S(reinterpret_cast<const char*>(B.data() + P), N);
    P += N;
    return S;
  }

private:
  const std::vector<uint8_t>& B;
  size_t& P;
};

// The order of these writes is the format: ReadHeader must read the same fields in the same order.
// The reader tells formats apart only by ReplayFormatVersion.
void WriteHeader(TOut& O, const TReplayHeader& H) {
  O.Text(H.GameVersion);
  O.Text(H.BuildNumber);
  O.U64(static_cast<uint64_t>(H.StartedAt));
  O.I32(H.GraphicLevel);
  O.Bool(H.DisplayCoolStuff);
  O.Bool(H.CallLog);
  O.Bool(H.FullScreen);
  O.F32(H.Volume);
  O.F64(H.BassGain);
  O.U32(H.Clock);
  O.U32(H.RandSeed);
  O.Bool(H.GameClockRunning);
  O.U32(H.GameClockStart);
  O.U32(H.GameClockLast);
  // Timers is a fixed array of three, so no count is written.
  for (const TReplayTimer& T : H.Timers) {
    O.Bool(T.Enabled);
    O.I32(T.Interval);
    O.Bool(T.Armed);
    O.U32(T.ArmedInterval);
    O.U32(T.NextDue);
  }
  O.F32(H.Difficulty);
  for (bool B : {H.Playing, H.GameOver, H.Paused, H.NameEntry, H.LeftButton, H.RightButton, H.TrailValid})
    O.Bool(B);
  for (int32_t V : {H.MenuScreen, H.LastMouseX, H.LastMouseY, H.FrameCount, H.SpawnFlash, H.UniverseEnergy,
                    H.ScoreShadow})
    O.I32(V);
  O.U32(H.GameScore);
  for (float V : {H.Energy, H.PlayerMass, H.Proximity, H.NextBonusTime, H.BonusTime, H.DeathTime,
                  H.BlackHoleMode, H.BlackHoleEndTime})
    O.F32(V);
  O.Text(H.EnteredName);
  O.Text(H.BonusText);
  O.Text(H.Song);
  O.I32(H.OrbSerial);
  // Variable-length parts are preceded by their counts as varints. The reader bounds each count
  // before it allocates.
  O.UVar(static_cast<uint32_t>(H.Orbs.size()));
  for (const TReplayOrb& B : H.Orbs) {
    for (float V : {B.X, B.Y, B.VX, B.VY, B.Mass, B.Radius}) O.F32(V);
    O.Bool(B.Fixed);
    O.F32(B.Life);
    O.I32(B.Kind);
  }
  O.I32(H.BlackHoleIndex);
  O.UVar(static_cast<uint32_t>(H.WarpGrid.size()));
  for (float V : H.WarpGrid) O.F32(V);
  O.UVar(static_cast<uint32_t>(H.Hiscores.size()));
  for (const TReplayHiscore& E : H.Hiscores) {
    O.Text(E.Name);
    O.I32(E.Score);
    O.U32(E.Check);
  }
}

// Reads the fields in WriteHeader's order and rejects values that are out of range.
TReplayHeader ReadHeader(TIn& I) {
  TReplayHeader H;
  H.GameVersion = I.Text();
  H.BuildNumber = I.Text();
  H.StartedAt = static_cast<int64_t>(I.U64());
  H.GraphicLevel = I.I32();
  if (H.GraphicLevel < 1 || H.GraphicLevel > 3) TIn::Fail("the graphic level is not 1, 2 or 3");
  H.DisplayCoolStuff = I.Bool();
  H.CallLog = I.Bool();
  H.FullScreen = I.Bool();
  H.Volume = I.F32();
  H.BassGain = I.F64();
  H.Clock = I.U32();
  H.RandSeed = I.U32();
  H.GameClockRunning = I.Bool();
  H.GameClockStart = I.U32();
  H.GameClockLast = I.U32();
  for (TReplayTimer& T : H.Timers) {
    T.Enabled = I.Bool();
    T.Interval = I.I32();
    T.Armed = I.Bool();
    T.ArmedInterval = I.U32();
    T.NextDue = I.U32();
  }
  H.Difficulty = I.F32();
  for (bool* B : {&H.Playing, &H.GameOver, &H.Paused, &H.NameEntry, &H.LeftButton, &H.RightButton,
                  &H.TrailValid})
    *B = I.Bool();
  for (int32_t* V : {&H.MenuScreen, &H.LastMouseX, &H.LastMouseY, &H.FrameCount, &H.SpawnFlash,
                     &H.UniverseEnergy, &H.ScoreShadow})
    *V = I.I32();
  H.GameScore = I.U32();
  for (float* V : {&H.Energy, &H.PlayerMass, &H.Proximity, &H.NextBonusTime, &H.BonusTime, &H.DeathTime,
                   &H.BlackHoleMode, &H.BlackHoleEndTime})
    *V = I.F32();
  H.EnteredName = I.Text();
  H.BonusText = I.Text();
  H.Song = I.Text();
  H.OrbSerial = I.I32();
  const uint32_t OrbCount = I.UVar();
  if (OrbCount > ReplayMaxOrbs) TIn::Fail("the header holds more orbs than any game makes");
  // Each orb takes 33 bytes (six floats of 4, one bool of 1, a float of 4 and an int of 4).
  // Checking them all now makes a count larger than what is left fail before the vector grows.
  I.Need(static_cast<size_t>(OrbCount) * 33);
  H.Orbs.resize(OrbCount);
  for (TReplayOrb& B : H.Orbs) {
    for (float* V : {&B.X, &B.Y, &B.VX, &B.VY, &B.Mass, &B.Radius}) *V = I.F32();
    B.Fixed = I.Bool();
    B.Life = I.F32();
    B.Kind = I.I32();
  }
  H.BlackHoleIndex = I.I32();
  // -1 means no black hole; any other value must index an orb read above.
  if (H.BlackHoleIndex < -1 || H.BlackHoleIndex >= static_cast<int32_t>(OrbCount))
    TIn::Fail("the black hole is none of the orbs");
  const uint32_t GridValues = I.UVar();
  // The grid is either absent or holds ReplayWarpPoints X, Y pairs, which is 2400 floats.
  if (GridValues != 0 && GridValues != 2 * ReplayWarpPoints) TIn::Fail("the warp grid has the wrong size");
  I.Need(static_cast<size_t>(GridValues) * 4);
  H.WarpGrid.resize(GridValues);
  for (float& V : H.WarpGrid) V = I.F32();
  const uint32_t Entries = I.UVar();
  // The table is written whole, so any other count means damage.
  if (Entries != ReplayHiscoreCount) TIn::Fail("the hiscore table does not hold ten entries");
  H.Hiscores.resize(Entries);
  for (TReplayHiscore& E : H.Hiscores) {
    E.Name = I.Text();
    E.Score = I.I32();
    E.Check = I.U32();
  }
  return H;
}

// The field order must match ReadTrailer's.
void WriteTrailer(TOut& O, const TReplayTrailer& T) {
  O.U8(T.Ending);
  O.U32(T.Score);
  O.F32(T.Energy);
  O.U32(T.Ticks);
  O.Bool(T.Died);
  O.U32(T.DeathTick);
  O.I32(T.Rank);
  O.Text(T.Name);
  O.U32(T.Check);
  O.U32(T.WorldDigest);
  O.U32(T.StreamCrc);
}

// Ending must be 0 or 1, and Rank must be 0 (not on the table) up to ReplayHiscoreCount.
TReplayTrailer ReadTrailer(TIn& I) {
  TReplayTrailer T;
  const uint8_t Ending = I.U8();
  if (Ending > TReplayTrailer::WindowClosed) TIn::Fail("the trailer names an unknown ending");
  T.Ending = static_cast<TReplayTrailer::TEnding>(Ending);
  T.Score = I.U32();
  T.Energy = I.F32();
  T.Ticks = I.U32();
  T.Died = I.Bool();
  T.DeathTick = I.U32();
  T.Rank = I.I32();
  if (T.Rank < 0 || T.Rank > static_cast<int32_t>(ReplayHiscoreCount)) TIn::Fail("the trailer's rank is off the table");
  T.Name = I.Text();
  T.Check = I.U32();
  T.WorldDigest = I.U32();
  T.StreamCrc = I.U32();
  return T;
}

// Chunk-frame fields use the same little-endian order as TOut::U32.
void Put32(std::vector<uint8_t>& B, uint32_t V) {
  for (int I = 0; I < 4; ++I) B.push_back(static_cast<uint8_t>(V >> (8 * I)));
}

// The caller must make sure four bytes are available at P.
uint32_t Get32(const uint8_t* P) {
  return static_cast<uint32_t>(P[0]) | static_cast<uint32_t>(P[1]) << 8 | static_cast<uint32_t>(P[2]) << 16 |
         static_cast<uint32_t>(P[3]) << 24;
}

}  // namespace

EReplayVersion::EReplayVersion(uint16_t FoundVersion)
    : EReplayDamaged("the replay is of format version " + std::to_string(FoundVersion) +
                     "; this game reads version " + std::to_string(ReplayFormatVersion) + " only"),
      Found(FoundVersion) {}

// ---- Writer ----

TReplayWriter::TReplayWriter(TReplaySink GivenSink, const TReplayHeader& Header) : Sink(std::move(GivenSink)) {
  // Eight magic bytes, the version as little-endian u16, then two zero bytes, 12 bytes in all
  // (ReplayPreambleSize). They go straight to the sink, outside Raw, so no CRC covers them.
  std::vector<uint8_t> Preamble(ReplayMagic, ReplayMagic + 8);
  Preamble.push_back(static_cast<uint8_t>(ReplayFormatVersion & 0xFF));
  Preamble.push_back(static_cast<uint8_t>(ReplayFormatVersion >> 8));
  Preamble.push_back(0);
  Preamble.push_back(0);
  Sink(Preamble.data(), Preamble.size());
  Written += Preamble.size();
  // The header becomes its own chunk. LastClock starts at the header's clock, so the first clock
  // record is coded as a distance from it.
  Tag(TReplayRecordKind::Header);
  TOut O(Raw);
  WriteHeader(O, Header);
  LastClock = Header.Clock;
  EmitChunk();
}

TReplayWriter::~TReplayWriter() = default;

// Any other record first flushes the pending clock run, which keeps clock readings in order with
// the records around them. A chunk is emitted before the new record is appended, so chunks always
// end on whole records.
void TReplayWriter::Tag(TReplayRecordKind Kind) {
  if (Done) throw std::logic_error("nothing may follow a replay's trailer");
  if (Kind != TReplayRecordKind::Clock) FlushClock();
  // A long stretch without a tick still ends a chunk well inside what a reader accepts.
  if (Raw.size() > ReplayMaxChunkRaw / 2) EmitChunk();
  Raw.push_back(static_cast<uint8_t>(Kind));
}

// A clock run: the first reading as its distance from the last one, then how many more readings
// gave the same value. The game reads the clock hundreds of times a tick, mostly unchanged.
void TReplayWriter::FlushClock() {
  // For example, if LastClock is 1000 and three readings of 1005 are pending, this writes SVar(5)
  // and then UVar(2).
  if (RunCount == 0) return;
  Raw.push_back(static_cast<uint8_t>(TReplayRecordKind::Clock));
  TOut O(Raw);
  // The difference is taken modulo 2^32, so a clock that wraps past zero still gives a small
  // delta. The reader adds it back the same way.
  O.SVar(static_cast<int32_t>(RunValue - LastClock));
  O.UVar(RunCount - 1);
  LastClock = RunValue;
  RunCount = 0;
}

void TReplayWriter::Clock(uint32_t Value) {
  if (Done) return;
  // A value change ends the run, and so does a full counter, so RunCount never overflows.
  if (RunCount > 0 && (Value != RunValue || RunCount == UINT32_MAX)) FlushClock();
  if (RunCount == 0) RunValue = Value;
  ++RunCount;
}

void TReplayWriter::Cursor(int32_t X, int32_t Y) {
  Tag(TReplayRecordKind::Cursor);
  TOut O(Raw);
  O.SVar(X);
  O.SVar(Y);
}

void TReplayWriter::Key(char K) {
  Tag(TReplayRecordKind::Key);
  Raw.push_back(static_cast<uint8_t>(K));
}

void TReplayWriter::MouseDown(uint8_t Button, int32_t X, int32_t Y) {
  Tag(TReplayRecordKind::MouseDown);
  TOut O(Raw);
  O.U8(Button);
  O.SVar(X);
  O.SVar(Y);
}

void TReplayWriter::MouseUp(uint8_t Button, int32_t X, int32_t Y) {
  Tag(TReplayRecordKind::MouseUp);
  TOut O(Raw);
  O.U8(Button);
  O.SVar(X);
  O.SVar(Y);
}

void TReplayWriter::MouseMove(int32_t X, int32_t Y) {
  Tag(TReplayRecordKind::MouseMove);
  TOut O(Raw);
  O.SVar(X);
  O.SVar(Y);
}

void TReplayWriter::CloseRequest() { Tag(TReplayRecordKind::CloseRequest); }
void TReplayWriter::PumpEnd() { Tag(TReplayRecordKind::PumpEnd); }

void TReplayWriter::Timer(uint8_t Which) {
  Tag(TReplayRecordKind::Timer);
  Raw.push_back(Which);
}

bool TReplayWriter::Record(const TReplayRecord& R) {
  switch (R.Kind) {
  case TReplayRecordKind::Clock:
    // Repeat + 1 readings are fed through Clock, which merges them again. The 64-bit counter lets
    // the loop end even when Repeat is UINT32_MAX. Header and Trailer fall to the default and
    // answer false.
    for (uint64_t I = 0; I <= R.Repeat; ++I) Clock(R.Value);
    return true;
  case TReplayRecordKind::Cursor: Cursor(R.X, R.Y); return true;
  case TReplayRecordKind::Key: Key(R.Key); return true;
  case TReplayRecordKind::MouseDown: MouseDown(R.Button, R.X, R.Y); return true;
  case TReplayRecordKind::MouseUp: MouseUp(R.Button, R.X, R.Y); return true;
  case TReplayRecordKind::MouseMove: MouseMove(R.X, R.Y); return true;
  case TReplayRecordKind::CloseRequest: CloseRequest(); return true;
  case TReplayRecordKind::PumpEnd: PumpEnd(); return true;
  case TReplayRecordKind::Timer: Timer(R.Which); return true;
  default: return false;
  }
}

void TReplayWriter::Flush() {
  if (Done) return;
  FlushClock();
  EmitChunk();
}

// Crc already covers every emitted chunk, and it is chained over the still-pending Raw before the
// trailer's tag goes in. Done is set before EmitChunk so the trailer's bytes are kept out of Crc.
void TReplayWriter::Finish(TReplayTrailer Trailer) {
  if (Done) return;
  FlushClock();
  // The trailer's own bytes are not part of the checksum it carries.
  Trailer.StreamCrc = Crc32(Crc, Raw.data(), Raw.size());
  Raw.push_back(static_cast<uint8_t>(TReplayRecordKind::Trailer));
  TOut O(Raw);
  WriteTrailer(O, Trailer);
  Done = true;
  EmitChunk();
}

// Folds the raw bytes into the running Crc unless this is the trailer's chunk. It compresses at
// level 6 behind 12 reserved bytes, then fills in the frame: raw size, packed size, and the CRC of
// the packed bytes.
void TReplayWriter::EmitChunk() {
  if (Raw.empty()) return;
  if (!Done) Crc = Crc32(Crc, Raw.data(), Raw.size());
  uLongf Packed = compressBound(static_cast<uLong>(Raw.size()));
  std::vector<uint8_t> Out(12 + Packed);
  if (compress2(Out.data() + 12, &Packed, Raw.data(), static_cast<uLong>(Raw.size()), 6) != Z_OK)
    throw std::runtime_error("the replay chunk could not be packed");
  Out.resize(12 + Packed);
  std::vector<uint8_t> Frame;
  Put32(Frame, static_cast<uint32_t>(Raw.size()));
  Put32(Frame, static_cast<uint32_t>(Packed));
  Put32(Frame, Crc32(0, Out.data() + 12, Packed));
  std::memcpy(Out.data(), Frame.data(), 12);
  Sink(Out.data(), Out.size());
  Written += Out.size();
  Raw.clear();
}

// ---- Reader ----

TReplayReader::TReplayReader(std::vector<uint8_t> Bytes) : File(std::move(Bytes)) {
  // A file shorter than the preamble, or without the magic, is rejected. The two bytes after the
  // version are not checked.
  if (File.size() < ReplayPreambleSize || std::memcmp(File.data(), ReplayMagic, 8) != 0)
    throw EReplayDamaged("not a Vormaxa replay (no replay signature at its start)");
  const uint16_t Version = static_cast<uint16_t>(File[8] | (File[9] << 8));
  if (Version != ReplayFormatVersion) throw EReplayVersion(Version);
  FilePos = ReplayPreambleSize;
  // If the header's chunk is missing, that is damage, not a recording that was cut short.
  if (!LoadChunk()) throw EReplayDamaged("the replay ends before its header");
  CutShort = false;
  TIn I(Raw, RawPos);
  if (static_cast<TReplayRecordKind>(I.U8()) != TReplayRecordKind::Header)
    throw EReplayDamaged("the replay does not begin with its header");
  Head = ReadHeader(I);
  LastClock = Head.Clock;
}

// The next chunk, checked and unpacked; false when the file ends where a chunk would begin.
bool TReplayReader::LoadChunk() {
  // An empty or oversized raw size, or a packed size beyond what zlib can produce for it, throws.
  // A frame or packed part that stops at the file's end sets CutShort instead. The CRC is checked
  // before anything is unpacked.
  if (FilePos == File.size()) return false;
  // A game killed while a chunk was being written leaves part of it: the recording ends before it.
  if (File.size() - FilePos < 12) {
    CutShort = true;
    return false;
  }
  const uint32_t RawSize = Get32(File.data() + FilePos);
  const uint32_t PackedSize = Get32(File.data() + FilePos + 4);
  const uint32_t Crc = Get32(File.data() + FilePos + 8);
  if (RawSize == 0 || RawSize > ReplayMaxChunkRaw) throw EReplayDamaged("a chunk claims an impossible size");
  if (PackedSize > compressBound(RawSize)) throw EReplayDamaged("a chunk's packed size does not fit its size");
  if (File.size() - FilePos - 12 < PackedSize) {
    CutShort = true;
    return false;
  }
  const uint8_t* Packed = File.data() + FilePos + 12;
  if (Crc32(0, Packed, PackedSize) != Crc) throw EReplayDamaged("a chunk's checksum does not match its bytes");
  // TotalRaw counts across all chunks read, so many small chunks still cannot exceed
  // ReplayMaxTotalRaw.
  TotalRaw += RawSize;
  if (TotalRaw > ReplayMaxTotalRaw) throw EReplayDamaged("the replay holds more than any game records");
  Raw.resize(RawSize);
  uLongf Size = RawSize;
  if (uncompress(Raw.data(), &Size, Packed, PackedSize) != Z_OK || Size != RawSize)
    throw EReplayDamaged("a chunk does not unpack to its size");
  FilePos += 12 + PackedSize;
  RawPos = 0;
  return true;
}

// A fully consumed chunk is folded into Crc before the next one replaces it, mirroring EmitChunk.
// The header's chunk is folded in too, as the writer did.
bool TReplayReader::MoreRaw() {
  while (RawPos == Raw.size()) {
    Crc = Crc32(Crc, Raw.data(), Raw.size());
    if (!LoadChunk()) return false;
  }
  return true;
}

// No record spans two chunks, because the writer ends chunks on whole records. So a record that
// runs past its chunk's end throws instead of reading on.
bool TReplayReader::Next(TReplayRecord& R) {
  R = TReplayRecord{};
  if (Tail) return false;
  if (!MoreRaw()) return false;
  const size_t RecordStart = RawPos;
  TIn I(Raw, RawPos);
  const uint8_t Kind = I.U8();
  R.Kind = static_cast<TReplayRecordKind>(Kind);
  switch (R.Kind) {
  case TReplayRecordKind::Clock:
    // Adds the signed delta modulo 2^32, undoing the writer's wraparound.
    LastClock += static_cast<uint32_t>(I.SVar());
    R.Value = LastClock;
    R.Repeat = I.UVar();
    break;
  case TReplayRecordKind::Cursor:
  case TReplayRecordKind::MouseMove:
    R.X = I.SVar();
    R.Y = I.SVar();
    break;
  case TReplayRecordKind::Key:
    R.Key = static_cast<char>(I.U8());
    break;
  case TReplayRecordKind::MouseDown:
  case TReplayRecordKind::MouseUp:
    R.Button = I.U8();
    // Button numbers above 3 and timer numbers above 2 are rejected.
    if (R.Button > 3) TIn::Fail("a mouse event names an unknown button");
    R.X = I.SVar();
    R.Y = I.SVar();
    break;
  case TReplayRecordKind::CloseRequest:
  case TReplayRecordKind::PumpEnd:
    break;
  case TReplayRecordKind::Timer:
    R.Which = I.U8();
    if (R.Which > 2) TIn::Fail("a timer record names an unknown timer");
    break;
  case TReplayRecordKind::Trailer: {
    // The stream CRC covers this chunk only up to the trailer's tag, matching what Finish
    // computed.
    const uint32_t Stream = Crc32(Crc, Raw.data(), RecordStart);
    Tail = ReadTrailer(I);
    // The trailer must be the last record of its chunk, and its chunk the last of the file.
    if (RawPos != Raw.size() || FilePos != File.size()) TIn::Fail("something follows the trailer");
    if (Tail->StreamCrc != Stream) TIn::Fail("the recorded input does not match the checksum in the trailer");
    break;
  }
  default:
    TIn::Fail("an unknown record (" + std::to_string(Kind) + ")");
  }
  return true;
}

// Decodes every record. ClockReads adds 1 + Repeat per clock record, and Ticks counts only
// frame-timer records (Which 0).
TReplaySummary ParseReplay(const std::vector<uint8_t>& Bytes) {
  TReplayReader Reader(Bytes);
  TReplaySummary S;
  S.Header = Reader.Header();
  TReplayRecord R;
  while (Reader.Next(R)) {
    ++S.Records;
    if (R.Kind == TReplayRecordKind::Clock) S.ClockReads += 1ull + R.Repeat;
    if (R.Kind == TReplayRecordKind::Timer && R.Which == 0) ++S.Ticks;
  }
  S.Trailer = Reader.Trailer();
  S.CutShort = Reader.CutShort;
  return S;
}

// Only EReplayDamaged is caught; any other exception still propagates.
int ParseReplayBytes(const uint8_t* Data, size_t Size) {
  try {
    (void)ParseReplay(std::vector<uint8_t>(Data, Data + Size));
  } catch (const EReplayDamaged&) {
  }
  return 0;
}

// ---- Files ----

TReplayFileSink::TReplayFileSink(const std::string& Path) : File(std::fopen(Path.c_str(), "wb")) {
  // If the file cannot be opened, the constructor throws, so every sink holds an open file.
  if (File == nullptr) throw std::runtime_error("cannot create the replay file " + Path);
}

TReplayFileSink::~TReplayFileSink() {
  if (File != nullptr) std::fclose(File);
}

// After the first failed write or flush, every later chunk is dropped. The file then ends where
// the failure struck, and a reader finds no trailer there.
void TReplayFileSink::operator()(const uint8_t* Data, size_t Size) {
  if (Broken) return;
  if (std::fwrite(Data, 1, Size, File) != Size || std::fflush(File) != 0) Broken = true;
}

// Opening at the end makes tellg give the size, which is checked against MaxFileBytes before the
// buffer is allocated.
std::vector<uint8_t> ReadReplayFile(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary | std::ios::ate);
  if (!In) throw EReplayDamaged("cannot read " + Path);
  const std::streamoff Size = In.tellg();
  if (Size < 0 || static_cast<uint64_t>(Size) > MaxFileBytes) throw EReplayDamaged(Path + " is larger than any replay");
  std::vector<uint8_t> Bytes(static_cast<size_t>(Size));
  In.seekg(0);
  if (!In.read(reinterpret_cast<char*>(Bytes.data()), Size)) throw EReplayDamaged("cannot read " + Path);
  return Bytes;
}

}  // namespace vx
