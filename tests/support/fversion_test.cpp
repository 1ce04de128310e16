/*
 * Tests the reader of version records in ELF files. TElfBuilder assembles a small ELF image in
 * memory, in 32- or 64-bit form and either byte order, and Record packs key/value pairs behind a
 * VXVERSION signature as the contents of one section. The FileVersion fixture writes each image to
 * a fresh file before ReadFileVersionInfo or GetFileVersion parses it. Further cases cut or patch
 * the image to check that damaged headers and records leave the fields empty, and FileTypeTextOf
 * is checked against a table of type and subtype numbers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "TempDir.h"
#include "support/modFVersion.h"

namespace vx {
namespace {

// A minimal ELF file made in code: header, section name table, one named section, section headers.
struct TElfShape {
  bool Is64 = true;
  bool BigEndian = false;
  // 2 is the ELF type of an executable and 1, used further down, that of a relocatable object; the
  // reader turns them into TypeName.
  uint16_t Type = 2;
  // The record is found only in a section of this name; renaming it to .data leaves FileVersion
  // empty.
  std::string SectionName = ".vx_version";
  std::string SectionData;
};

class TElfBuilder {
public:
  explicit TElfBuilder(const TElfShape& AShape) : Shape(AShape) {}

  // Lays out a zeroed header, the name table, the section data and then three section headers (the
  // empty slot 0, the name table, the record section), so the headers always end the file; the
  // header is filled in last because it needs their offset.
  std::string Build() {
    const size_t HeaderSize = Shape.Is64 ? 64 : 52, ShEntSize = Shape.Is64 ? 64 : 40;
    // The explicit length keeps the embedded NULs; offset 1 names .shstrtab and offset 11, just
    // past it, the record section, which is why WriteSection gets 1 and 11.
    const std::string Names = std::string("\0.shstrtab\0", 11) + Shape.SectionName + '\0';
    Out.assign(HeaderSize, '\0');
    const size_t NamesAt = Out.size();
    Out += Names;
    const size_t DataAt = Out.size();
    Out += Shape.SectionData;
    const size_t ShOff = Out.size();
    // Slot 0 stays all zero as the null section that ELF requires.
    Out.append(3 * ShEntSize, '\0');
    WriteHeader(ShOff, static_cast<uint16_t>(ShEntSize));
    // Type 3 marks a string table, and type 1 below marks data stored in the file.
    WriteSection(ShOff + ShEntSize, 1, 3, NamesAt, Names.size());
    WriteSection(ShOff + 2 * ShEntSize, 11, 1, DataAt, Shape.SectionData.size());
    return Out;
  }

private:
  // Writes the low Bytes bytes of Value, reversed for big endian, so Put(16, 2, 2) stores 02 00
  // little endian and 00 02 big endian.
  void Put(size_t At, uint64_t Value, int Bytes) {
    for (int I = 0; I < Bytes; ++I)
      Out[At + static_cast<size_t>(Shape.BigEndian ? Bytes - 1 - I : I)] = static_cast<char>(Value >> (8 * I));
  }
  void WriteHeader(size_t ShOff, uint16_t ShEntSize) {
    // Bytes 4, 5 and 6 give the class (2 for 64-bit), the byte order (2 for big) and the ELF
    // version.
    std::memcpy(Out.data(), "\x7F" "ELF", 4);
    Out[4] = Shape.Is64 ? 2 : 1;
    Out[5] = Shape.BigEndian ? 2 : 1;
    Out[6] = 1;
    Put(16, Shape.Type, 2);
    // Tail is where the program header entry size sits, 54 in 64-bit and 42 in 32-bit headers;
    // section entry size, count and name table index follow at +4, +6 and +8, giving 58, 60 and 62
    // in 64-bit, the offsets the hostile patches hit.
    const size_t W = Shape.Is64 ? 8 : 4, Tail = Shape.Is64 ? 54 : 42;
    Put(Shape.Is64 ? 40 : 32, ShOff, static_cast<int>(W));
    Put(Tail + 4, ShEntSize, 2);
    Put(Tail + 6, 3, 2); // sections
    Put(Tail + 8, 1, 2); // name table index
  }
  void WriteSection(size_t At, uint32_t Name, uint32_t Type, size_t Offset, size_t Size) {
    Put(At, Name, 4);
    Put(At + 4, Type, 4);
    const int W = Shape.Is64 ? 8 : 4;
    // Section offset and size are 8-byte fields at 24 and 32 in 64-bit entries and 4-byte fields
    // at 16 and 20 in 32-bit ones.
    Put(At + (Shape.Is64 ? 24 : 16), Offset, W);
    Put(At + (Shape.Is64 ? 32 : 20), Size, W);
  }
  TElfShape Shape;
  std::string Out;
};

// Builds a record: the VXVERSION signature with its NUL, each key and value NUL-ended, and one
// more NUL that closes the list.
std::string Record(const std::vector<std::pair<std::string, std::string>>& Pairs) {
  std::string R("VXVERSION\0", 10);
  for (const auto& [K, V] : Pairs) R += K + '\0' + V + '\0';
  return R + '\0';
}

// Holds text fields plus the numeric FileType, FileSubtype, FileFlags and FileFlagsMask entries
// that feed FileTypeText and the Is flags.
const std::string FullRecord = Record({{"CompanyName", "Vormaxa"},
                                       {"FileVersion", "1.0.0.12"},
                                       {"ProductName", "Vormaxa"},
                                       {"Comments", "made in code"},
                                       {"FileType", "1"},
                                       {"FileSubtype", "0"},
                                       {"FileFlags", "0x3F"},
                                       {"FileFlagsMask", "0x05"}});

class FileVersion : public ::testing::Test {
protected:
  // Each call writes a new numbered file, so paths returned earlier in the same test keep their
  // contents.
  std::string Write(const std::string& Bytes) {
    const std::string Path = Dir.File("file" + std::to_string(++Count));
    test::WriteText(Path, Bytes);
    return Path;
  }
  test::TTempDir Dir;
  int Count = 0;
};

struct TLayoutCase {
  const char* Name;
  bool Is64, BigEndian;
};

class FileVersionLayouts : public FileVersion, public ::testing::WithParamInterface<TLayoutCase> {};

// All three layouts must give the same fields; InternalName is absent from the record and so stays
// empty.
TEST_P(FileVersionLayouts, ReadsTheRecord) {
  TElfShape Shape;
  Shape.Is64 = GetParam().Is64;
  Shape.BigEndian = GetParam().BigEndian;
  Shape.SectionData = FullRecord;
  const TFileVersionInfo Info = ReadFileVersionInfo(Write(TElfBuilder(Shape).Build()));
  EXPECT_EQ(Info.TypeName, "ELF executable");
  EXPECT_EQ(Info.FileVersion, "1.0.0.12");
  EXPECT_EQ(Info.CompanyName, "Vormaxa");
  EXPECT_EQ(Info.Comments, "made in code");
  EXPECT_EQ(Info.InternalName, "");
  EXPECT_EQ(Info.FileTypeText, "Application");
}

INSTANTIATE_TEST_SUITE_P(Elf, FileVersionLayouts,
                         ::testing::Values(TLayoutCase{"Elf64Little", true, false}, TLayoutCase{"Elf32Big", false, true},
                                           TLayoutCase{"Elf32Little", false, false}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Only flags set in both FileFlags and FileFlagsMask count: 0x3F under mask 0x05 leaves 0x05, so
// just IsDebug and IsPatched come out true.
TEST_F(FileVersion, FlagsNeedFlagAndMask) {
  TElfShape Shape;
  Shape.SectionData = FullRecord;
  const TFileVersionInfo Info = ReadFileVersionInfo(Write(TElfBuilder(Shape).Build()));
  EXPECT_TRUE(Info.IsDebug);
  EXPECT_TRUE(Info.IsPatched);
  EXPECT_FALSE(Info.IsPreRelease);
  EXPECT_FALSE(Info.IsPrivateBuild);
  EXPECT_FALSE(Info.IsInfoInferred);
  EXPECT_FALSE(Info.IsSpecialBuild);
}

TEST_F(FileVersion, GetFileVersionGivesTheVersionText) {
  TElfShape Shape;
  Shape.SectionData = FullRecord;
  EXPECT_EQ(GetFileVersion(Write(TElfBuilder(Shape).Build())), "1.0.0.12");
}

// Without the numeric entries FileTypeText stays empty rather than reading Unknown, and no flag is
// set.
TEST_F(FileVersion, RecordWithoutFixedPartLeavesFlagsAndTypeEmpty) {
  TElfShape Shape;
  Shape.SectionData = Record({{"FileVersion", "1.0.0.3"}});
  const TFileVersionInfo Info = ReadFileVersionInfo(Write(TElfBuilder(Shape).Build()));
  EXPECT_EQ(Info.FileVersion, "1.0.0.3");
  EXPECT_EQ(Info.FileTypeText, "");
  EXPECT_FALSE(Info.IsDebug);
}

// The record bytes sit in a section with another name, so they are not found, while the header
// type alone still gives TypeName.
TEST_F(FileVersion, ElfWithoutRecordHasTypeOnly) {
  TElfShape Shape;
  Shape.SectionName = ".data";
  Shape.SectionData = FullRecord;
  Shape.Type = 1;
  const TFileVersionInfo Info = ReadFileVersionInfo(Write(TElfBuilder(Shape).Build()));
  EXPECT_EQ(Info.TypeName, "ELF relocatable object");
  EXPECT_EQ(Info.FileVersion, "");
  EXPECT_EQ(Info.FileTypeText, "");
}

TEST_F(FileVersion, NotElfOrMissingGivesNothing) {
  // Covers bytes without the ELF signature, an empty file, a path that does not exist and the temp
  // folder itself.
  for (const std::string& Path : {Write("MZ\x90\x00 not an ELF file"), Write(""), Dir.File("missing"), Dir.Path}) {
    const TFileVersionInfo Info = ReadFileVersionInfo(Path);
    EXPECT_EQ(Info.TypeName, "") << Path;
    EXPECT_EQ(Info.FileVersion, "") << Path;
    EXPECT_EQ(GetFileVersion(Path), "") << Path;
  }
}

// Build writes the section headers last, so every shorter prefix lacks at least part of them and
// must yield no version.
TEST_F(FileVersion, EveryTruncationIsHarmless) {
  TElfShape Shape;
  Shape.SectionData = FullRecord;
  const std::string Whole = TElfBuilder(Shape).Build();
  for (size_t Length = 0; Length < Whole.size(); ++Length) {
    const TFileVersionInfo Info = ReadFileVersionInfo(Write(Whole.substr(0, Length)));
    EXPECT_EQ(Info.FileVersion, "") << "cut at " << Length;
  }
}

TEST_F(FileVersion, HostileHeadersAreHarmless) {
  TElfShape Shape;
  Shape.SectionData = FullRecord;
  const std::string Whole = TElfBuilder(Shape).Build();
  // The default shape is 64-bit little endian, so the three 64-byte section headers are the last
  // 192 bytes; +64 is the name table entry, +128 the record entry, and the patch bytes are little
  // endian.
  const size_t ShOff = Whole.size() - 3 * 64;
  struct TPatch {
    size_t At;
    std::string Bytes;
  };
  const TPatch Patches[] = {
      {40, std::string("\xF0\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 8)}, // section headers far past the end
      {60, std::string("\x00\x00", 2)},                         // no sections, none in slot 0 either
      {62, std::string("\x09\x00", 2)},                         // name table index out of range
      {58, std::string("\x04\x00", 2)},                         // section header entries too small
      {ShOff + 128, std::string("\xFF\xFF\xFF\x7F", 4)},        // name offset past the table
      {ShOff + 128 + 32, std::string("\x00\x00\x00\x00\x01\x00\x00\x00", 8)}, // 4 GiB record
      {ShOff + 128 + 24, std::string("\x00\x00\x00\x00\x00\x10\x00\x00", 8)}, // record past the end
      {ShOff + 64 + 32, std::string("\x00\x00\x00\x00\x01\x00\x00\x00", 8)},  // 4 GiB name table
      {ShOff + 128 + 4, std::string("\x08\x00\x00\x00", 4)},                  // no bits in the file
  };
  // Each patch is applied to a fresh copy of the whole image, so exactly one field is damaged per
  // case.
  for (const auto& P : Patches) {
    std::string Bad = Whole;
    Bad.replace(P.At, P.Bytes.size(), P.Bytes);
    EXPECT_EQ(ReadFileVersionInfo(Write(Bad)).FileVersion, "") << "patch at " << P.At;
  }
}

TEST_F(FileVersion, DamagedRecordReadsWhatIsWhole) {
  TElfShape Shape;
  // The literal is split after a NUL so that \0 and the following 1 are not read as one octal
  // escape; 43 of its 46 bytes keep the name ProductName but only the V of its value, with no
  // closing NUL.
  Shape.SectionData = std::string("VXVERSION\0FileVersion\0" "1.0.0.9\0ProductName\0Vorm", 43);
  const TFileVersionInfo Info = ReadFileVersionInfo(Write(TElfBuilder(Shape).Build()));
  EXPECT_EQ(Info.FileVersion, "1.0.0.9");
  EXPECT_EQ(Info.ProductName, "");
  // The signature differs in its last letter; the 30 bytes otherwise hold a valid FileVersion
  // pair, which must still be ignored.
  Shape.SectionData = std::string("VXVERSIOX\0FileVersion\0" "1.0.0.9\0", 30);
  EXPECT_EQ(GetFileVersion(Write(TElfBuilder(Shape).Build())), "");
}

struct TTypeCase {
  unsigned Type, Subtype;
  const char* Text;
};

class FileTypeText : public ::testing::TestWithParam<TTypeCase> {};

// For types 3 and 4 the subtype picks the text, and a subtype beyond the listed ones gives empty
// text; type 5 prints its subtype as eight hex digits, and types 6 and 8 give no text.
TEST_P(FileTypeText, NamesTheKind) {
  EXPECT_EQ(FileTypeTextOf(GetParam().Type, GetParam().Subtype), GetParam().Text);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FileTypeText,
    ::testing::Values(TTypeCase{0, 0, "Unknown"}, TTypeCase{1, 0, "Application"}, TTypeCase{2, 0, "DLL"},
                      TTypeCase{3, 0, "Unknown Driver"}, TTypeCase{3, 8, "InstallableDriver"},
                      TTypeCase{3, 10, "Communications Driver"}, TTypeCase{3, 11, ""},
                      TTypeCase{4, 3, "Truetype Font"}, TTypeCase{4, 4, ""},
                      TTypeCase{5, 0x1A, "Virtual Defice Identifier = 0000001A"},
                      TTypeCase{6, 0, ""}, TTypeCase{7, 0, "Static-link Library"}, TTypeCase{8, 0, ""}));

// OwnExecutablePath leads to the running test program, which holds no record.
TEST(OwnExecutable, UnstampedTestProgramHasTypeButNoVersion) {
  const std::string Self = OwnExecutablePath();
  ASSERT_TRUE(std::filesystem::exists(Self));
  const TFileVersionInfo Info = ReadFileVersionInfo(Self);
  EXPECT_EQ(Info.TypeName, "ELF executable");
  EXPECT_EQ(Info.FileVersion, "");
}

#ifdef VX_VERSION_PROBE
// A program stamped by vx_version_stamp in the build (tests/pack).
TEST(OwnExecutable, StampedProgramCarriesTheBuildNumber) {
  // VX_VERSION_PROBE and VX_BUILD_NUMBER come from the build as string literals; the description
  // checks that quotes and a backslash come through the stamping unchanged.
  const TFileVersionInfo Info = ReadFileVersionInfo(VX_VERSION_PROBE);
  EXPECT_EQ(Info.FileVersion, "1.0.0." VX_BUILD_NUMBER);
  EXPECT_EQ(Info.ProductName, "Vormaxa");
  EXPECT_EQ(Info.FileDescription, "Version probe \"quoted\" \\ text");
  EXPECT_EQ(Info.FileTypeText, "Application");
  EXPECT_EQ(Info.TypeName, "ELF executable");
  EXPECT_FALSE(Info.IsDebug);
}
#endif

} // namespace
} // namespace vx
