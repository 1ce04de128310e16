// The replay file: written and read back record for record, cut off, damaged and foreign files.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/replay/ReplayFile.h"

namespace vx {
namespace {

TReplayHeader SampleHeader() {
  TReplayHeader H;
  H.GameVersion = "1.0.0.7";
  H.BuildNumber = "7";
  H.StartedAt = 1700000000;
  H.GraphicLevel = 2;
  H.DisplayCoolStuff = true;
  H.CallLog = false;
  H.Clock = 0xFFFFFF00u;  // readings wrap past 2^32 in the sample
  H.RandSeed = 0xDEADBEEF;
  H.GameClockRunning = true;
  H.GameClockStart = 0xFFFFFE00u;
  H.Timers[1] = {true, 5000, true, 5000, 123};
  H.Difficulty = 3.0f;
  H.Playing = true;
  H.MenuScreen = 1;
  H.Energy = 25.0f;
  H.BlackHoleMode = 120.0f;
  H.BonusText = "Black hole mode";
  H.Orbs = {{1, 2, 3, 4, 5, 6, false, 1e10f, 0}, {7, 8, 0, 0, 10, 12, true, 230, 2}};
  H.BlackHoleIndex = 1;
  H.WarpGrid.assign(2 * ReplayWarpPoints, 1.5f);
  for (uint32_t I = 0; I < ReplayHiscoreCount; ++I) H.Hiscores.push_back({"NAME" + std::to_string(I), int32_t(1000 - I), I});
  return H;
}

struct TRecorded {
  std::vector<uint8_t> Bytes;
  std::vector<size_t> ChunkEnds;  // file offsets where a write ended: the preamble, then each chunk
};

// A short game: clock readings that repeat and wrap, every kind of event, ticks flushed in chunks.
TRecorded WriteSample(bool WithTrailer = true) {
  // ChunkEnds gets one entry per sink call, so its first entry is the end of the preamble and its
  // second the end of the header chunk; the cut tests rely on this numbering.
  TRecorded Out;
  TReplayWriter W(
      [&](const uint8_t* D, size_t N) {
        Out.Bytes.insert(Out.Bytes.end(), D, D + N);
        Out.ChunkEnds.push_back(Out.Bytes.size());
      },
      SampleHeader());
  // Starting 256 below 2^32 makes the clock wrap during play: tick 10 reads 0xFFFFFFFA and tick 11
  // reads 0xFFFFFFFA + 25, which is 0x13.
  uint32_t Now = 0xFFFFFF00u;
  for (int Tick = 0; Tick < 30; ++Tick) {
    // Reads 0..150 return Now and reads 151..199 return Now + 1, so each tick gives two clock runs
    // of 151 and 49 readings.
    for (int Read = 0; Read < 200; ++Read) W.Clock(Now + (Read > 150 ? 1 : 0));
    W.MouseMove(Tick * 3, -Tick);
    W.Cursor(400, 300);
    if (Tick == 5) W.MouseDown(0, 10, 20);
    if (Tick == 6) W.MouseUp(1, 10, 20);
    if (Tick == 7) W.Key('A');
    W.PumpEnd();
    W.Timer(0);
    // Flushing after ticks 9, 19 and 29 makes chunks end after every tenth tick, which the cut
    // test checks with Ticks % 10.
    if (Tick % 10 == 9) W.Flush();
    Now += 25;
  }
  W.CloseRequest();
  // Finish closes the file with a trailer record; the other branch only flushes, which leaves no
  // trailer.
  if (WithTrailer) {
    TReplayTrailer T;
    T.Ending = TReplayTrailer::WindowClosed;
    T.Score = 4242;
    T.Energy = 0.0f;
    T.Ticks = 30;
    T.Died = true;
    T.DeathTick = 29;
    T.Rank = 3;
    T.Name = "ALICE";
    T.Check = 0x12345678;
    T.WorldDigest = 99;
    W.Finish(T);
  } else {
    W.Flush();
  }
  return Out;
}

// Rec is reused for each call, and each record is copied into All until Next reports that nothing
// is left.
std::vector<TReplayRecord> ReadAll(TReplayReader& R) {
  std::vector<TReplayRecord> All;
  TReplayRecord Rec;
  while (R.Next(Rec)) All.push_back(Rec);
  return All;
}

TEST(ReplayFileTest, RecordsComeBackInOrderWithHeaderAndTrailer) {
  const TRecorded File = WriteSample();
  TReplayReader R(File.Bytes);
  const TReplayHeader& H = R.Header();
  const TReplayHeader Want = SampleHeader();
  EXPECT_EQ(H.GameVersion, Want.GameVersion);
  EXPECT_EQ(H.GraphicLevel, 2);
  EXPECT_TRUE(H.DisplayCoolStuff);
  EXPECT_FALSE(H.CallLog);
  EXPECT_EQ(H.RandSeed, Want.RandSeed);
  EXPECT_EQ(H.Timers[1].NextDue, 123u);
  EXPECT_EQ(H.BonusText, "Black hole mode");
  ASSERT_EQ(H.Orbs.size(), 2u);
  EXPECT_EQ(H.Orbs[1].Life, 230.0f);
  EXPECT_TRUE(H.Orbs[1].Fixed);
  EXPECT_EQ(H.BlackHoleIndex, 1);
  EXPECT_EQ(H.WarpGrid.size(), 2 * ReplayWarpPoints);
  EXPECT_EQ(H.Hiscores[9].Name, "NAME9");

  // At walks All record by record. Each tick yields two clock runs, MouseMove, Cursor, at most one
  // button or key record, then PumpEnd and Timer.
  const std::vector<TReplayRecord> All = ReadAll(R);
  uint32_t Now = 0xFFFFFF00u;
  size_t At = 0;
  for (int Tick = 0; Tick < 30; ++Tick, Now += 25) {
    // 151 readings of Now, then 49 of Now + 1, as two runs.
    ASSERT_EQ(All[At].Kind, TReplayRecordKind::Clock);
    EXPECT_EQ(All[At].Value, Now);
    // Repeat counts the copies after the first reading, so the run of 151 readings gives 150 and
    // the run of 49 gives 48.
    EXPECT_EQ(All[At].Repeat, 150u);
    ASSERT_EQ(All[At + 1].Kind, TReplayRecordKind::Clock);
    EXPECT_EQ(All[At + 1].Value, Now + 1);
    EXPECT_EQ(All[At + 1].Repeat, 48u);
    At += 2;
    EXPECT_EQ(All[At].Kind, TReplayRecordKind::MouseMove);
    EXPECT_EQ(All[At].X, Tick * 3);
    EXPECT_EQ(All[At].Y, -Tick);
    ++At;
    EXPECT_EQ(All[At].Kind, TReplayRecordKind::Cursor);
    ++At;
    if (Tick == 5) {
      EXPECT_EQ(All[At].Kind, TReplayRecordKind::MouseDown);
      EXPECT_EQ(All[At].X, 10);
      ++At;
    }
    if (Tick == 6) {
      EXPECT_EQ(All[At].Kind, TReplayRecordKind::MouseUp);
      EXPECT_EQ(All[At].Button, 1);
      ++At;
    }
    if (Tick == 7) {
      EXPECT_EQ(All[At].Kind, TReplayRecordKind::Key);
      EXPECT_EQ(All[At].Key, 'A');
      ++At;
    }
    EXPECT_EQ(All[At++].Kind, TReplayRecordKind::PumpEnd);
    EXPECT_EQ(All[At].Kind, TReplayRecordKind::Timer);
    EXPECT_EQ(All[At++].Which, 0);
  }
  EXPECT_EQ(All[At++].Kind, TReplayRecordKind::CloseRequest);
  EXPECT_EQ(All[At++].Kind, TReplayRecordKind::Trailer);
  // All must end right after CloseRequest and Trailer, with no record left over.
  EXPECT_EQ(At, All.size());
  ASSERT_TRUE(R.Trailer().has_value());
  EXPECT_EQ(R.Trailer()->Score, 4242u);
  EXPECT_EQ(R.Trailer()->Name, "ALICE");
  EXPECT_EQ(R.Trailer()->Rank, 3);
  EXPECT_EQ(R.Trailer()->Ending, TReplayTrailer::WindowClosed);

  const TReplaySummary S = ParseReplay(File.Bytes);
  EXPECT_EQ(S.Ticks, 30u);
  // ClockReads expands every run back to single readings: 30 ticks x 200 reads = 6000.
  EXPECT_EQ(S.ClockReads, 30u * 200u);
}

// A game killed mid-way leaves whole chunks: read up to the last one, no trailer, no error. Cut
// anywhere else, the file is reported damaged; never misread, never a crash.
TEST(ReplayFileTest, AFileCutAnywhereReadsToItsLastWholeChunkOrSaysItIsCut) {
  const TRecorded File = WriteSample();
  const size_t Full = File.Bytes.size();
  // Every prefix length from 0 to one byte short of the whole file is tried.
  for (size_t Cut = 0; Cut < Full; ++Cut) {
    std::vector<uint8_t> Part(File.Bytes.begin(), File.Bytes.begin() + static_cast<std::ptrdiff_t>(Cut));
    const bool AtChunkEnd = std::find(File.ChunkEnds.begin(), File.ChunkEnds.end(), Cut) != File.ChunkEnds.end();
    try {
      const TReplaySummary S = ParseReplay(Part);
      EXPECT_TRUE(AtChunkEnd) << "cut at " << Cut;
      EXPECT_FALSE(S.Trailer.has_value());
      EXPECT_EQ(S.Ticks % 10, 0u) << "a chunk ends after every tenth tick";
    } catch (const EReplayDamaged& E) {
      // Only a prefix that ends on a chunk boundary at or after the header chunk must parse. A cut
      // at the preamble's end still has no header, so throwing there is allowed.
      EXPECT_FALSE(AtChunkEnd && Cut >= File.ChunkEnds[1]) << "cut at " << Cut << ": " << E.what();
      EXPECT_NE(std::string(E.what()), "");
    }
  }
}

TEST(ReplayFileTest, AnotherFormatVersionIsRefusedByName) {
  std::vector<uint8_t> Bytes = WriteSample().Bytes;
  // Offset 8 is where the format version sits, as this test and the flipped-byte test below both
  // rely on.
  Bytes[8] = 2;
  try {
    (void)ParseReplay(Bytes);
    FAIL() << "a version 2 file was read";
  } catch (const EReplayVersion& E) {
    EXPECT_EQ(E.Found, 2);
    EXPECT_NE(std::string(E.what()).find("format version 2"), std::string::npos) << E.what();
  }
}

TEST(ReplayFileTest, EveryFlippedByteIsCaught) {
  const std::vector<uint8_t> Bytes = WriteSample().Bytes;
  for (size_t At = 0; At < Bytes.size(); ++At) {
    std::vector<uint8_t> Bad = Bytes;
    // Each pass starts from a fresh copy, so exactly one bit differs from the good file.
    Bad[At] ^= 0x20;
    if (At == 10 || At == 11) continue;  // the two zero bytes after the version are not read
    EXPECT_THROW((void)ParseReplay(Bad), EReplayDamaged) << "byte " << At;
  }
}

// Chunks rebuilt with valid checksums around an edited record: the trailer's checksum of the
// input still tells.
TEST(ReplayFileTest, AnEditedRecordWithFreshChunkChecksumsFailsTheTrailerChecksum) {
  const TRecorded File = WriteSample();
  // Unpack the second chunk, change a byte of a record, pack it again with a correct frame.
  const size_t Start = File.ChunkEnds[1];
  // A frame is 12 bytes: the raw size, then the packed size, then a crc32 of the packed bytes,
  // each little-endian, followed by the packed data at offset 12.
  const uint32_t RawSize = File.Bytes[Start] | File.Bytes[Start + 1] << 8 | File.Bytes[Start + 2] << 16;
  const uint32_t PackedSize = File.Bytes[Start + 4] | File.Bytes[Start + 5] << 8 | File.Bytes[Start + 6] << 16;
  std::vector<uint8_t> Raw(RawSize);
  uLongf Size = RawSize;
  ASSERT_EQ(uncompress(Raw.data(), &Size, File.Bytes.data() + Start + 12, PackedSize), Z_OK);
  Raw[Raw.size() - 1] ^= 1;  // the last tick's timer number becomes the spawner's
  uLongf Packed = compressBound(RawSize);
  std::vector<uint8_t> Out(Packed);
  // The recompressed data gets a fresh frame with a correct crc32. Every frame check then passes,
  // and only the trailer's checksum of the input can notice the edit.
  ASSERT_EQ(compress2(Out.data(), &Packed, Raw.data(), RawSize, 6), Z_OK);
  Out.resize(Packed);
  std::vector<uint8_t> Bytes(File.Bytes.begin(), File.Bytes.begin() + static_cast<std::ptrdiff_t>(Start));
  for (uint32_t V : {RawSize, static_cast<uint32_t>(Packed), static_cast<uint32_t>(crc32(0, Out.data(), Packed))})
    for (int I = 0; I < 4; ++I) Bytes.push_back(static_cast<uint8_t>(V >> (8 * I)));
  Bytes.insert(Bytes.end(), Out.begin(), Out.end());
  // Everything after the original chunk, including the trailer chunk, is copied unchanged.
  Bytes.insert(Bytes.end(), File.Bytes.begin() + static_cast<std::ptrdiff_t>(Start + 12 + PackedSize), File.Bytes.end());
  try {
    (void)ParseReplay(Bytes);
    FAIL() << "an edited replay was read as sound";
  } catch (const EReplayDamaged& E) {
    EXPECT_NE(std::string(E.what()).find("checksum in the trailer"), std::string::npos) << E.what();
  }
}

// Frames that claim huge sizes are refused before anything is unpacked.
TEST(ReplayFileTest, HostileFramesAreRefusedCheaply) {
  const std::vector<uint8_t> Good = WriteSample().Bytes;
  struct TCase {
    const char* What;
    uint32_t Raw, Packed;
  };
  for (const TCase& C : {TCase{"zero size", 0, 10}, TCase{"beyond a chunk", ReplayMaxChunkRaw + 1, 100},
                         TCase{"packed beyond bound", 100, 100000}, TCase{"past the file", 1000, 900}}) {
    // Each case is the real preamble, then a forged frame header with its sizes and a zero crc,
    // then 200 zero bytes. For example, "past the file" claims 900 packed bytes when only 200
    // follow.
    std::vector<uint8_t> Bytes(Good.begin(), Good.begin() + ReplayPreambleSize);
    for (uint32_t V : {C.Raw, C.Packed, 0u})
      for (int I = 0; I < 4; ++I) Bytes.push_back(static_cast<uint8_t>(V >> (8 * I)));
    Bytes.resize(Bytes.size() + 200, 0);
    EXPECT_THROW((void)ParseReplay(Bytes), EReplayDamaged) << C.What;
  }
  // An empty vector and 64 'V' bytes have no valid preamble at all.
  EXPECT_THROW((void)ParseReplay({}), EReplayDamaged);
  EXPECT_THROW((void)ParseReplay(std::vector<uint8_t>(64, 'V')), EReplayDamaged);
  // The pointer-based entry point returns 0 for a 5-byte prefix rather than throwing.
  EXPECT_EQ(ParseReplayBytes(Good.data(), 5), 0);
}

// Hundreds of readings a tick that barely move code into a few bytes.
TEST(ReplayFileTest, ClockRunsTakeAFewBytesATick) {
  const TRecorded Short = WriteSample();
  std::vector<uint8_t> Long;
  {
    // The writer lives in its own scope, so it is destroyed before Long is measured.
    TReplayWriter W([&](const uint8_t* D, size_t N) { Long.insert(Long.end(), D, D + N); }, SampleHeader());
    uint32_t Now = 0;
    for (int Tick = 0; Tick < 2400; ++Tick, Now += 25) {
      // Read / 100 yields 100 readings of Now, 100 of Now + 1 and 25 of Now + 2, which makes three
      // runs per tick.
      for (int Read = 0; Read < 225; ++Read) W.Clock(Now + static_cast<uint32_t>(Read / 100));
      W.PumpEnd();
      W.Timer(0);
      // Flushing every 40 ticks puts the 2400 ticks into 60 chunks.
      if (Tick % 40 == 39) W.Flush();
    }
    W.Finish({});
  }
  // One minute of ticks past the header chunk.
  EXPECT_LT(Long.size() - Short.ChunkEnds[1], 8000u);
  // 2400 ticks x 225 reads gives 540000 readings, all of which must come back from the runs.
  EXPECT_EQ(ParseReplay(Long).ClockReads, 2400u * 225u);
}

}  // namespace
}  // namespace vx
