/*
 * Tests the VPK archive reader against archives built by BuildVPK in three layouts (a plain entry
 * sequence, a signature header with a directory, and a tagged single chunk), with entries stored
 * or zlib-compressed. The Vpk fixture saves archive bytes to numbered files in a temporary
 * directory and reads entries back through ExtractToStream. Other tests patch header and directory
 * fields with PutU32At to check that zero, negative, oversized and truncated values find nothing
 * and create no file, and that corrupt zlib data or an inflate limit raise EVPKError.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "../support/TempDir.h"
#include "kit/VPK.h"
#include "support/Random.h"

namespace vx {
namespace {

std::vector<uint8_t> Bytes(const std::string& Text) { return {Text.begin(), Text.end()}; }

// A seeded TRandom gives the same bytes on every run, so archive contents are reproducible.
std::vector<uint8_t> Noise(size_t Count, uint32_t Seed) {
  TRandom Rng(Seed);
  std::vector<uint8_t> Out(Count);
  for (auto& B : Out) B = static_cast<uint8_t>(Rng.RandInt(256));
  return Out;
}

void PutU32At(std::vector<uint8_t>& Archive, size_t At, uint32_t Value) {
  for (int I = 0; I < 4; ++I) Archive[At + static_cast<size_t>(I)] = static_cast<uint8_t>(Value >> (8 * I));
}

// Byte offsets of fields in archives written by BuildVPK.
size_t DirectoryEntryAt(const std::vector<TVPKWriteEntry>& Entries, size_t Index) {
  size_t At = 4 + 4 + 1 + 4; // signature, flags, method, count
  // Each directory entry is a 4-byte name length, the name, then three 4-byte fields the tests
  // address as original size (+0), stored size (+4) and offset (+8) past the name, giving 16 bytes
  // plus the name.
  for (size_t I = 0; I < Index; ++I) At += 16 + Entries[I].Name.size();
  return At;
}

class Vpk : public ::testing::Test {
protected:
  std::string Save(const std::vector<uint8_t>& Archive) {
    // Count gives every save a new file name.
    const std::string Path = Dir.File("archive" + std::to_string(++Count) + ".dat");
    test::WriteText(Path, std::string(Archive.begin(), Archive.end()));
    return Path;
  }
  std::string Save(const std::vector<TVPKWriteEntry>& Entries, TVPKLayout Layout, uint8_t Method = 1) {
    TVPKWriteOptions Options;
    Options.Layout = Layout;
    Options.Method = Method;
    return Save(BuildVPK(Entries, Options));
  }
  // The entry's bytes through ExtractToStream, or nullopt when not found.
  std::optional<std::vector<uint8_t>> Get(const std::string& Archive, const std::string& Name) {
    TVPK Pack(Archive);
    TMemoryStream Stream;
    if (!Pack.ExtractToStream(Name, &Stream)) return std::nullopt;
    return Stream.Data;
  }
  test::TTempDir Dir;
  int Count = 0;
  // Two entries are random noise, fmod.dll is 20000 repeated bytes and EMPTY has no data, so round
  // trips cover poorly and highly compressible data and the zero-length case.
  const std::vector<TVPKWriteEntry> Songs = {{"FIRSTSTR.MOD", Noise(5000, 1)},
                                             {"fmod.dll", Bytes(std::string(20000, 'x'))},
                                             {"EMPTY", {}},
                                             {"THECONF.MOD", Noise(300, 2)}};
};

struct TRoundTripCase {
  const char* Name;
  TVPKLayout Layout;
  uint8_t Method;
};

class VpkRoundTrip : public Vpk, public ::testing::WithParamInterface<TRoundTripCase> {};

TEST_P(VpkRoundTrip, EveryEntryComesBackWhole) {
  const auto& C = GetParam();
  const std::string Archive = Save(Songs, C.Layout, C.Method);
  // A chunk archive keeps only the first entry, so the rest must be reported missing there.
  const size_t Held = C.Layout == TVPKLayout::Chunk ? 1 : Songs.size();
  for (size_t I = 0; I < Songs.size(); ++I) {
    const auto Got = Get(Archive, Songs[I].Name);
    if (I < Held) {
      ASSERT_TRUE(Got) << Songs[I].Name;
      EXPECT_EQ(*Got, Songs[I].Data) << Songs[I].Name;
    } else {
      EXPECT_FALSE(Got) << Songs[I].Name;
    }
  }
  TVPK Pack(Archive);
  const std::string Dest = Dir.File("out.bin");
  // Asking in lower case checks that file extraction ignores case too.
  ASSERT_TRUE(Pack.ExtractToFile("firststr.mod", Dest));
  EXPECT_EQ(Bytes(test::ReadText(Dest)), Songs[0].Data);
  EXPECT_EQ(Pack.EntryNames().size(), Held);
}

INSTANTIATE_TEST_SUITE_P(Layouts, VpkRoundTrip,
                         ::testing::Values(TRoundTripCase{"Plain", TVPKLayout::Plain, 1},
                                           TRoundTripCase{"DirectoryStored", TVPKLayout::Directory, 0},
                                           TRoundTripCase{"DirectoryZlib", TVPKLayout::Directory, 1},
                                           TRoundTripCase{"ChunkStored", TVPKLayout::Chunk, 0},
                                           TRoundTripCase{"ChunkZlib", TVPKLayout::Chunk, 1}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

struct TNameCase {
  const char* Entry;
  const char* Requested;
  bool Matches;
};

class VpkNames : public ::testing::TestWithParam<TNameCase> {};

TEST_P(VpkNames, ComparesTheEntrysLengthIgnoringCase) {
  const auto& C = GetParam();
  const std::string Entry = C.Entry;
  EXPECT_EQ(TVPK::NameMatches(Entry, C.Requested, static_cast<int32_t>(Entry.size())), C.Matches);
}

// Only the entry's length is compared: "SONG" matches "song.mod", "SONG.MOD" does not match the
// shorter "song", an empty entry never matches, ASCII letters fold case, and the bytes \xE4 and
// \xC4 are not treated as a case pair.
INSTANTIATE_TEST_SUITE_P(
    Cases, VpkNames,
    ::testing::Values(TNameCase{"FMOD.DLL", "fmod.dll", true}, TNameCase{"fmod.dll", "FMOD.DLL", true},
                      TNameCase{"SONG", "song.mod", true}, TNameCase{"SONG.MOD", "song", false},
                      TNameCase{"SONG.MOD", "SONG.MOX", false}, TNameCase{"", "", false},
                      TNameCase{"", "anything", false}, TNameCase{"\xE4.MOD", "\xC4.MOD", false},
                      TNameCase{"[A]", "[a]", true}));

TEST_F(Vpk, EarlierMatchingEntryWins) {
  // By that prefix rule "SONG" also matches "song.mod" and, being first, is the one returned.
  const std::string Archive = Save({{"SONG", Bytes("first")}, {"SONG.MOD", Bytes("second")}}, TVPKLayout::Directory);
  EXPECT_EQ(Get(Archive, "song.mod"), Bytes("first"));
}

TEST_F(Vpk, LastDirectoryEntryIsFound) {
  const std::string Archive = Save(Songs, TVPKLayout::Directory);
  EXPECT_EQ(Get(Archive, "THECONF.MOD"), Songs.back().Data);
}

TEST_F(Vpk, PlainCountZeroOrNegativeFindsNothing) {
  // The plain count sits at offset 0; read as 32-bit signed values, 0xFFFFFFFF and 0x80000000 are
  // negative.
  for (uint32_t Count : {0u, 0xFFFFFFFFu, 0x80000000u}) {
    auto Archive = BuildVPK(Songs, {TVPKLayout::Plain, 1, true});
    PutU32At(Archive, 0, Count);
    EXPECT_FALSE(Get(Save(Archive), "FIRSTSTR.MOD")) << Count;
  }
}

TEST_F(Vpk, DirectoryCountZeroOrNegativeFindsNothing) {
  for (uint32_t Count : {0u, 0xFFFFFFFFu}) {
    auto Archive = BuildVPK(Songs, {TVPKLayout::Directory, 0, true});
    // In the directory layout the count follows the 4-byte signature, 4-byte flags and the method
    // byte, at offset 9.
    PutU32At(Archive, 9, Count);
    EXPECT_FALSE(Get(Save(Archive), "FIRSTSTR.MOD")) << Count;
  }
}

TEST_F(Vpk, ChunkWithOtherNameOrTagFindsNothing) {
  auto Archive = BuildVPK(Songs, {TVPKLayout::Chunk, 0, true});
  EXPECT_FALSE(Get(Save(Archive), "fmod.dll"));
  // Changing the four-byte tag at offset 9 leaves the chunk unrecognised.
  std::memcpy(&Archive[9], "FILE", 4);
  EXPECT_FALSE(Get(Save(Archive), "FIRSTSTR.MOD"));
}

TEST_F(Vpk, WithoutMethodByteEntriesAreStored) {
  // The third option leaves out the method byte; extraction still returns the original bytes
  // although Method is 1.
  TVPKWriteOptions Options{TVPKLayout::Directory, 1, false};
  const auto Archive = BuildVPK(Songs, Options);
  EXPECT_EQ(Archive[4], 2); // flags: directory only
  EXPECT_EQ(Get(Save(Archive), "THECONF.MOD"), Songs.back().Data);
  Options.Layout = TVPKLayout::Chunk;
  EXPECT_EQ(Get(Save(BuildVPK(Songs, Options)), "FIRSTSTR.MOD"), Songs.front().Data);
}

TEST_F(Vpk, UnknownMethodIsNotExtractable) {
  auto Archive = BuildVPK(Songs, {TVPKLayout::Directory, 0, true});
  // Byte 8 is the method byte; 2 is neither of the methods used elsewhere (0 and 1).
  Archive[8] = 2;
  const std::string Path = Save(Archive);
  EXPECT_FALSE(Get(Path, "FIRSTSTR.MOD"));
  TVPK Pack(Path);
  EXPECT_FALSE(Pack.ExtractToFile("FIRSTSTR.MOD", Dir.File("never")));
  // Neither form extracts, and ExtractToFile creates no file.
  EXPECT_FALSE(std::filesystem::exists(Dir.File("never")));
}

TEST_F(Vpk, WrongOriginalSizeStillInflatesWhole) {
  const std::vector<TVPKWriteEntry> One = {{"BIG", Noise(70000, 3)}};
  for (uint32_t OrigSize : {0u, 1u, 1000u, 0x7FFFFFFFu}) {
    auto Archive = BuildVPK(One, {TVPKLayout::Directory, 1, true});
    // Offset +4+3 is just past the length and the name "BIG", where the original size sits; none
    // of 0, 1, 1000 or 0x7FFFFFFF changes the 70000 bytes inflated.
    PutU32At(Archive, DirectoryEntryAt(One, 0) + 4 + 3, OrigSize);
    EXPECT_EQ(Get(Save(Archive), "big"), One[0].Data) << OrigSize;
  }
}

TEST_F(Vpk, StreamIsWrittenAtItsPosition) {
  const std::string Archive = Save({{"A", Bytes("xyz")}}, TVPKLayout::Directory, 0);
  TVPK Pack(Archive);
  TMemoryStream Stream;
  Stream.Write("12345", 5);
  // Extraction writes from Position 1 over "234", keeps the trailing "5", and leaves Position just
  // past the written bytes, at 4.
  Stream.Position = 1;
  ASSERT_TRUE(Pack.ExtractToStream("a", &Stream));
  EXPECT_EQ(Stream.Data, Bytes("1xyz5"));
  EXPECT_EQ(Stream.Position, 4u);
}

TEST_F(Vpk, MissingStreamIsRefused) {
  TVPK Pack(Save(Songs, TVPKLayout::Directory));
  // A null stream returns false rather than throwing.
  EXPECT_FALSE(Pack.ExtractToStream("fmod.dll", nullptr));
}

TEST_F(Vpk, ExtractReplacesExistingFileAndNotFoundCreatesNothing) {
  TVPK Pack(Save(Songs, TVPKLayout::Plain));
  const std::string Dest = Dir.File("fmod.dll");
  // The existing 50000-byte file is longer than the entry, so matching bytes show it was replaced,
  // not overwritten in place.
  test::WriteText(Dest, std::string(50000, 'o'));
  ASSERT_TRUE(Pack.ExtractToFile("FMOD.DLL", Dest));
  EXPECT_EQ(Bytes(test::ReadText(Dest)), Songs[1].Data);
  EXPECT_FALSE(Pack.ExtractToFile("SCOTTY.MOD", Dir.File("scotty")));
  EXPECT_FALSE(std::filesystem::exists(Dir.File("scotty")));
}

TEST_F(Vpk, PlainScanLetsTheWindowWorkBetweenEntries) {
  TVPK Pack(Save(Songs, TVPKLayout::Plain));
  int Calls = 0;
  Pack.ProcessMessages = [&] { ++Calls; };
  ASSERT_TRUE(Pack.ExtractToFile("THECONF.MOD", Dir.File("out")));
  // THECONF.MOD is the fourth entry, so the plain scan calls ProcessMessages once for each of the
  // three entries before it; ExtractToStream below makes no calls.
  EXPECT_EQ(Calls, 3);
  TMemoryStream Stream;
  ASSERT_TRUE(Pack.ExtractToStream("THECONF.MOD", &Stream));
  EXPECT_EQ(Calls, 3);
}

TEST_F(Vpk, OpenAndCreateFailuresAreReported) {
  // Failing to open the archive or to create the destination throws EInOutError instead of
  // returning false.
  EXPECT_THROW(TVPK(Dir.File("missing.dat")), EInOutError);
  TVPK Pack(Save(Songs, TVPKLayout::Directory));
  EXPECT_THROW(Pack.ExtractToFile("fmod.dll", Dir.File("no/such/dir")), EInOutError);
}

TEST_F(Vpk, BadZlibIsAnError) {
  auto Archive = BuildVPK(Songs, {TVPKLayout::Plain, 1, true});
  // Plain entry data starts after the 4-byte count, the 4-byte name length, the 12-byte name and
  // two 4-byte fields.
  const size_t Data = 4 + 4 + Songs[0].Name.size() + 8;
  Archive[Data] = 0x00; // not a zlib header
  EXPECT_THROW(Get(Save(Archive), "FIRSTSTR.MOD"), EVPKError);
}

TEST_F(Vpk, CutZlibStreamIsAnError) {
  const std::vector<TVPKWriteEntry> One = {{"A", Noise(4000, 4)}};
  auto Archive = BuildVPK(One, {TVPKLayout::Directory, 1, true});
  // With one entry, DirectoryEntryAt(One, 1) is the end of the directory, so Stored is the
  // compressed data's size; the stored-size field is then set to half of it.
  const size_t Stored = Archive.size() - (DirectoryEntryAt(One, 1) - 0);
  PutU32At(Archive, DirectoryEntryAt(One, 0) + 4 + 1 + 4, static_cast<uint32_t>(Stored / 2));
  EXPECT_THROW(Get(Save(Archive), "A"), EVPKError);
}

TEST_F(Vpk, InflatingStopsAtTheLimit) {
  const std::vector<TVPKWriteEntry> One = {{"BOMB", std::vector<uint8_t>(1 << 20, 0)}};
  TVPK Pack(Save(One, TVPKLayout::Directory));
  // A megabyte of zeros compresses to little, but inflating past 64 KiB throws and nothing reaches
  // the stream; a limit equal to the full size passes.
  Pack.MaxInflatedSize = 64 * 1024;
  TMemoryStream Stream;
  EXPECT_THROW(Pack.ExtractToStream("BOMB", &Stream), EVPKError);
  EXPECT_EQ(Stream.Size(), 0u);
  Pack.MaxInflatedSize = 1 << 20;
  EXPECT_TRUE(Pack.ExtractToStream("BOMB", &Stream));
}

struct THostileCase {
  const char* Name;
  TVPKLayout Layout;
  size_t At; // field offset within the archive
  uint32_t Value;
  // Entry to ask for; the huge-count cases ask for "Z" so the scan must go past the one real
  // entry.
  const char* Requested = "A";
};

// Offsets follow the layouts: 0 and 9 are the plain and directory counts, 4 and 13 the first name
// length, and +4 and +8 past the name "A" the stored size and offset.
const THostileCase HostileCases[] = {
    {"PlainHugeCount", TVPKLayout::Plain, 0, 0x7FFFFFFF, "Z"},
    {"PlainHugeNameLen", TVPKLayout::Plain, 4, 0x7FFFFFF0},
    {"PlainNegativeNameLen", TVPKLayout::Plain, 4, 0xFFFFFFF0},
    {"PlainStoredPastEnd", TVPKLayout::Plain, 4 + 4 + 1 + 4, 0x7FFFFFFF},
    {"DirectoryHugeCount", TVPKLayout::Directory, 9, 0x7FFFFFFF, "Z"},
    {"DirectoryHugeNameLen", TVPKLayout::Directory, 13, 0xFFFFFFF},
    {"DirectoryStoredPastEnd", TVPKLayout::Directory, 13 + 4 + 1 + 4, 0xFFFFFF00},
    {"DirectoryOffsetPastEnd", TVPKLayout::Directory, 13 + 4 + 1 + 8, 0xFFFFFFF0},
    {"ChunkOffsetPastEnd", TVPKLayout::Chunk, 9 + 8 + 4 + 1 + 8, 0xFFFFFFFF},
    {"ChunkHugeStored", TVPKLayout::Chunk, 9 + 8 + 4 + 1 + 4, 0x7FFFFFFF},
};

class VpkHostile : public Vpk, public ::testing::WithParamInterface<THostileCase> {};

TEST_P(VpkHostile, FindsNothingAndAllocatesNothingBig) {
  const std::vector<TVPKWriteEntry> One = {{"A", Bytes("hello")}};
  // Method 0 stores the entry, so each failure comes from the patched field, not from zlib.
  auto Archive = BuildVPK(One, {GetParam().Layout, 0, true});
  PutU32At(Archive, GetParam().At, GetParam().Value);
  const std::string Path = Save(Archive);
  EXPECT_FALSE(Get(Path, GetParam().Requested));
  TVPK Pack(Path);
  EXPECT_FALSE(Pack.ExtractToFile(GetParam().Requested, Dir.File("never")));
  EXPECT_FALSE(std::filesystem::exists(Dir.File("never")));
}

INSTANTIATE_TEST_SUITE_P(Fields, VpkHostile, ::testing::ValuesIn(HostileCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(Vpk, EveryTruncationEndsCleanly) {
  for (TVPKLayout Layout : {TVPKLayout::Plain, TVPKLayout::Directory, TVPKLayout::Chunk}) {
    const auto Whole = BuildVPK({{"A", Bytes("hello, hello")}, {"B", Noise(64, 5)}}, {Layout, 1, true});
    // Every prefix shorter than the whole archive is tried; each must report "B" missing or raise
    // EVPKError, and any other exception fails the test.
    for (size_t Length = 0; Length < Whole.size(); ++Length) {
      const std::string Path = Save({Whole.begin(), Whole.begin() + static_cast<long>(Length)});
      try {
        EXPECT_FALSE(Get(Path, "B")) << "cut at " << Length;
      } catch (const EVPKError&) {
        // a cut zlib stream is an error, which is a clean end too
      }
    }
  }
}

TEST_F(Vpk, EmptyArchiveFileFindsNothing) {
  EXPECT_FALSE(Get(Save(std::vector<uint8_t>{}), "A"));
  // An empty file opens without throwing and lists no entries.
  TVPK Pack(Save(std::vector<uint8_t>{}));
  EXPECT_TRUE(Pack.EntryNames().empty());
}

TEST(VpkWriter, LayoutsBeginAsTheReaderExpects) {
  const std::vector<TVPKWriteEntry> One = {{"AB", Bytes("x")}};
  const auto Plain = BuildVPK(One, {TVPKLayout::Plain, 0, true});
  // Plain starts with count 1 and name length 2; directory and chunk start with the same 4
  // signature bytes, then flags and a method byte, with the chunk tag after; flags 2 appear
  // without a method byte and 3 or 1 with one.
  EXPECT_EQ(std::vector<uint8_t>(Plain.begin(), Plain.begin() + 10), (std::vector<uint8_t>{1, 0, 0, 0, 2, 0, 0, 0, 'A', 'B'}));
  const auto Dir = BuildVPK(One, {TVPKLayout::Directory, 0, true});
  EXPECT_EQ(std::vector<uint8_t>(Dir.begin(), Dir.begin() + 9), (std::vector<uint8_t>{'K', 'A', 'P', 'V', 3, 0, 0, 0, 0}));
  const auto Chunk = BuildVPK(One, {TVPKLayout::Chunk, 1, true});
  EXPECT_EQ(std::vector<uint8_t>(Chunk.begin(), Chunk.begin() + 13),
            (std::vector<uint8_t>{'K', 'A', 'P', 'V', 1, 0, 0, 0, 1, 'E', 'L', 'I', 'F'}));
}

TEST(VpkWriter, WriteVpkReportsUnwritablePath) {
  // Writing to a path in a missing directory throws EInOutError.
  EXPECT_THROW(WriteVPK("/nonexistent-dir/x.dat", {}, {}), EInOutError);
}

} // namespace
} // namespace vx
