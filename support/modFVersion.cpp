/*
 * Reads a version record out of an ELF file. TCheckedFile gives reads bounded by the file's size.
 * ReadElfHeader decodes the header for either word size and byte order. FindRecord walks the
 * section headers to the section named VersionSectionName. ParseRecord splits that section into
 * key/value pairs, and FillStrings and FillFixedPart copy them into a TFileVersionInfo. A failure
 * at any stage ends the read, and ReadFileVersionInfo returns whatever was filled so far.
 */
#include "support/modFVersion.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <unistd.h>
#include <vector>

namespace vx {

namespace {

constexpr char RecordMagic[] = "VXVERSION";
// Caps the bytes read for the record section; the section name table may be up to 16 times this.
constexpr uint64_t MaxRecordSize = 64 * 1024;
// Bounds the walk over section headers, so a header claiming a huge count is refused before any
// reading.
constexpr uint64_t MaxSections = 65536;

// Reads from a file at offsets checked against its size; every failure is an empty answer.
class TCheckedFile {
public:
  // If the open or the seek fails, Size stays 0, so every later Read is refused; ftell's -1 on
  // error is also mapped to 0.
  explicit TCheckedFile(const std::string& Path) : File(std::fopen(Path.c_str(), "rb")) {
    if (File && std::fseek(File, 0, SEEK_END) == 0) {
      const long End = std::ftell(File);
      Size = End > 0 ? static_cast<uint64_t>(End) : 0;
    }
  }
  ~TCheckedFile() {
    if (File) std::fclose(File);
  }
  TCheckedFile(const TCheckedFile&) = delete;
  TCheckedFile& operator=(const TCheckedFile&) = delete;

  bool Read(uint64_t Offset, void* Buffer, uint64_t Count) {
    // Testing Offset > Size first keeps Size - Offset from wrapping. For example, Size 100, Offset
    // 90 and Count 20 is refused because 20 > 10.
    if (!File || Offset > Size || Count > Size - Offset) return false;
    if (std::fseek(File, static_cast<long>(Offset), SEEK_SET) != 0) return false;
    return std::fread(Buffer, 1, Count, File) == Count;
  }

private:
  FILE* File;
  uint64_t Size = 0;
};

struct TElf {
  bool Is64 = false;
  bool BigEndian = false;
  uint16_t Type = 0;
  uint64_t PhOff = 0, ShOff = 0;
  uint16_t PhEntSize = 0, PhNum = 0, ShEntSize = 0;
  uint64_t ShNum = 0, ShStrNdx = 0;
};

// Builds an unsigned value from Bytes bytes, least significant first. Big-endian input is read
// from its last byte, so bytes 01 02 give 0x0201 little-endian and 0x0102 big-endian.
uint64_t Field(const uint8_t* P, int Bytes, bool BigEndian) {
  uint64_t V = 0;
  for (int I = 0; I < Bytes; ++I) V |= static_cast<uint64_t>(P[BigEndian ? Bytes - 1 - I : I]) << (8 * I);
  return V;
}

struct TSection {
  uint32_t Name = 0, Type = 0, Link = 0;
  uint64_t Offset = 0, Size = 0;
};

std::optional<TSection> ReadSection(TCheckedFile& F, const TElf& E, uint64_t Index) {
  const int W = E.Is64 ? 8 : 4;
  const uint64_t Need = E.Is64 ? 64 : 40;
  std::array<uint8_t, 64> B{};
  // Need is the standard section header entry size (64 or 40 bytes). An entry size smaller than
  // that is refused rather than read short.
  if (E.ShEntSize < Need || !F.Read(E.ShOff + Index * E.ShEntSize, B.data(), Need)) return std::nullopt;
  TSection S;
  S.Name = static_cast<uint32_t>(Field(&B[0], 4, E.BigEndian));
  S.Type = static_cast<uint32_t>(Field(&B[4], 4, E.BigEndian));
  S.Offset = Field(&B[E.Is64 ? 24 : 16], W, E.BigEndian);
  S.Size = Field(&B[E.Is64 ? 32 : 20], W, E.BigEndian);
  S.Link = static_cast<uint32_t>(Field(&B[E.Is64 ? 40 : 24], 4, E.BigEndian));
  return S;
}

std::optional<TElf> ReadElfHeader(TCheckedFile& F) {
  std::array<uint8_t, 64> H{};
  // The first read takes only 52 bytes, the size of a 32-bit header, because the class byte H[4]
  // is not yet known. A 64-bit file is read again in full below.
  if (!F.Read(0, H.data(), 52) || std::memcmp(H.data(), "\x7F" "ELF", 4) != 0) return std::nullopt;
  if ((H[4] != 1 && H[4] != 2) || (H[5] != 1 && H[5] != 2)) return std::nullopt;
  TElf E;
  E.Is64 = H[4] == 2;
  E.BigEndian = H[5] == 2;
  if (E.Is64 && !F.Read(0, H.data(), 64)) return std::nullopt;
  const bool B = E.BigEndian;
  E.Type = static_cast<uint16_t>(Field(&H[16], 2, B));
  // At is where the program-header offset sits and Tail where the program-header entry size sits.
  // Both positions differ between 64-bit and 32-bit headers.
  const int At = E.Is64 ? 32 : 28, W = E.Is64 ? 8 : 4, Tail = E.Is64 ? 54 : 42;
  E.PhOff = Field(&H[At], W, B);
  E.ShOff = Field(&H[At + W], W, B);
  E.PhEntSize = static_cast<uint16_t>(Field(&H[Tail], 2, B));
  E.PhNum = static_cast<uint16_t>(Field(&H[Tail + 2], 2, B));
  E.ShEntSize = static_cast<uint16_t>(Field(&H[Tail + 4], 2, B));
  E.ShNum = Field(&H[Tail + 6], 2, B);
  E.ShStrNdx = Field(&H[Tail + 8], 2, B);
  // If section 0 cannot be read, the header's 0 or 0xFFFF values stay as they are. A count of 0
  // then makes FindRecord give up.
  if (E.ShOff != 0 && (E.ShNum == 0 || E.ShStrNdx == 0xFFFF)) {
    // Many sections: the real counts live in section 0.
    if (auto Zero = ReadSection(F, E, 0)) {
      if (E.ShNum == 0) E.ShNum = Zero->Size;
      if (E.ShStrNdx == 0xFFFF) E.ShStrNdx = Zero->Link;
    }
  }
  return E;
}

// Reads only the first 4 bytes of each program header, the type word, which sits at the same place
// in both word sizes. Any failed read answers false.
bool HasInterpreter(TCheckedFile& F, const TElf& E) {
  constexpr uint32_t PtInterp = 3;
  for (uint16_t I = 0; I < E.PhNum; ++I) {
    uint8_t B[4];
    if (E.PhEntSize < 4 || !F.Read(E.PhOff + uint64_t{I} * E.PhEntSize, B, 4)) return false;
    if (Field(B, 4, E.BigEndian) == PtInterp) return true;
  }
  return false;
}

std::string ElfTypeName(TCheckedFile& F, const TElf& E) {
  switch (E.Type) {
  case 1: return "ELF relocatable object";
  case 2: return "ELF executable";
  // A shared object that names an interpreter is a position-independent executable, so it is
  // reported as an executable.
  case 3: return HasInterpreter(F, E) ? "ELF executable" : "ELF shared library";
  case 4: return "ELF core dump";
  default: return "ELF file";
  }
}

std::optional<std::vector<char>> ReadSectionData(TCheckedFile& F, const TSection& S) {
  constexpr uint32_t ShtNoBits = 8;
  // A no-bits section holds no bytes in the file, so there is nothing to read.
  if (S.Type == ShtNoBits || S.Size > MaxRecordSize) return std::nullopt;
  std::vector<char> Data(S.Size);
  if (!F.Read(S.Offset, Data.data(), S.Size)) return std::nullopt;
  return Data;
}

std::optional<std::vector<char>> FindRecord(TCheckedFile& F, const TElf& E) {
  if (E.ShOff == 0 || E.ShNum > MaxSections || E.ShStrNdx >= E.ShNum) return std::nullopt;
  const auto Names = ReadSection(F, E, E.ShStrNdx);
  if (!Names || Names->Size > 16 * MaxRecordSize) return std::nullopt;
  std::vector<char> NameTable(Names->Size);
  if (!F.Read(Names->Offset, NameTable.data(), Names->Size)) return std::nullopt;
  const std::string Wanted = VersionSectionName;
  // Starts at 1 because section 0 is the null entry. A header that cannot be read ends the search
  // instead of being skipped.
  for (uint64_t I = 1; I < E.ShNum; ++I) {
    const auto S = ReadSection(F, E, I);
    if (!S) return std::nullopt;
    if (S->Name >= NameTable.size()) continue;
    const char* Name = NameTable.data() + S->Name;
    const size_t Room = NameTable.size() - S->Name;
    // strnlen is bounded by Room, so a name that is not terminated inside the table is never read
    // past its end. The first section whose name matches is returned, even if its data then fails
    // to read.
    if (strnlen(Name, Room) == Wanted.size() && Wanted.compare(0, Room, Name, Wanted.size()) == 0)
      return ReadSectionData(F, *S);
  }
  return std::nullopt;
}

// "VXVERSION\0" then Key\0Value\0 pairs up to an empty key or the end.
std::map<std::string, std::string> ParseRecord(const std::vector<char>& Data) {
  std::map<std::string, std::string> Pairs;
  // sizeof counts the terminating NUL, so the 10-byte magic must end in a zero byte.
  const size_t MagicSize = sizeof RecordMagic;
  if (Data.size() < MagicSize || std::memcmp(Data.data(), RecordMagic, MagicSize) != 0) return Pairs;
  size_t Pos = MagicSize;
  auto Next = [&](std::string& Out) {
    // Finds the next NUL from Pos. A final string with no NUL makes Next fail, so it is dropped,
    // as is a key that has no value.
    const size_t End = std::find(Data.begin() + static_cast<long>(Pos), Data.end(), '\0') - Data.begin();
    if (End >= Data.size()) return false;
    Out.assign(Data.data() + Pos, End - Pos);
    Pos = End + 1;
    return true;
  };
  // A key that appears more than once keeps its first value, since emplace does not overwrite.
  std::string Key, Value;
  while (Next(Key) && !Key.empty() && Next(Value)) Pairs.emplace(Key, Value);
  return Pairs;
}

unsigned Number(const std::map<std::string, std::string>& Pairs, const char* Key) {
  const auto It = Pairs.find(Key);
  // Base 0 accepts decimal, 0x hexadecimal and leading-zero octal. A missing key or text that does
  // not parse gives 0.
  return It == Pairs.end() ? 0u : static_cast<unsigned>(std::strtoul(It->second.c_str(), nullptr, 0));
}

void FillFixedPart(TFileVersionInfo& Info, const std::map<std::string, std::string>& Pairs) {
  // Without FileType no part of the fixed part is set, even when flags are present.
  if (!Pairs.count("FileType")) return;
  Info.FileTypeText = FileTypeTextOf(Number(Pairs, "FileType"), Number(Pairs, "FileSubtype"));
  // Only flags also set in the mask count. For example, FileFlags 0x3 with mask 0x1 sets only
  // IsDebug.
  const unsigned Flags = Number(Pairs, "FileFlags") & Number(Pairs, "FileFlagsMask");
  Info.IsDebug = Flags & 0x01;
  Info.IsPreRelease = Flags & 0x02;
  Info.IsPatched = Flags & 0x04;
  Info.IsPrivateBuild = Flags & 0x08;
  Info.IsInfoInferred = Flags & 0x10;
  Info.IsSpecialBuild = Flags & 0x20;
}

void FillStrings(TFileVersionInfo& Info, const std::map<std::string, std::string>& Pairs) {
  // Maps record keys to members through member pointers. Keys match case-sensitively, and a key
  // missing from the record leaves its member unchanged.
  const std::pair<const char*, std::string TFileVersionInfo::*> Fields[] = {
      {"CompanyName", &TFileVersionInfo::CompanyName},     {"FileDescription", &TFileVersionInfo::FileDescription},
      {"FileVersion", &TFileVersionInfo::FileVersion},     {"InternalName", &TFileVersionInfo::InternalName},
      {"LegalCopyRight", &TFileVersionInfo::LegalCopyRight}, {"LegalTradeMarks", &TFileVersionInfo::LegalTradeMarks},
      {"OriginalFileName", &TFileVersionInfo::OriginalFileName}, {"ProductName", &TFileVersionInfo::ProductName},
      {"ProductVersion", &TFileVersionInfo::ProductVersion}, {"Comments", &TFileVersionInfo::Comments},
      {"SpecialBuild", &TFileVersionInfo::SpecialBuild},   {"PrivateBuild", &TFileVersionInfo::PrivateBuild}};
  for (const auto& [Key, Member] : Fields) {
    const auto It = Pairs.find(Key);
    if (It != Pairs.end()) Info.*Member = It->second;
  }
}

} // namespace

std::string FileTypeTextOf(unsigned FileType, unsigned FileSubtype) {
  static const char* const Drivers[] = {"Unknown Driver",  "Printer Driver", "Keyboard Driver",
                                        "Language Driver", "Display Driver", "Mouse Driver",
                                        "Network Driver",  "System Driver",  "InstallableDriver",
                                        "Sound Driver",    "Communications Driver"};
  static const char* const Fonts[] = {"Unknown Font", "Raster Font", "Vector Font", "Truetype Font"};
  switch (FileType) {
  case 0: return "Unknown";
  case 1: return "Application";
  case 2: return "DLL";
  // A subtype beyond the table gives an empty string.
  case 3: return FileSubtype < std::size(Drivers) ? Drivers[FileSubtype] : "";
  case 4: return FileSubtype < std::size(Fonts) ? Fonts[FileSubtype] : "";
  case 5: {
    char Hex[16];
    // The subtype is printed as eight uppercase hex digits, so 0x1A becomes "0000001A".
    std::snprintf(Hex, sizeof Hex, "%08X", FileSubtype);
    return std::string("Virtual Defice Identifier = ") + Hex;
  }
  case 7: return "Static-link Library";
  default: return "";
  }
}

TFileVersionInfo ReadFileVersionInfo(const std::string& FileName) {
  TFileVersionInfo Info;
  TCheckedFile File(FileName);
  const auto Elf = ReadElfHeader(File);
  if (!Elf) return Info;
  // The type name is set before the record is looked for, so an ELF file without a record still
  // gets one. It is cut to at most 80 characters.
  Info.TypeName = ElfTypeName(File, *Elf).substr(0, 80);
  const auto Record = FindRecord(File, *Elf);
  if (!Record) return Info;
  const auto Pairs = ParseRecord(*Record);
  FillStrings(Info, Pairs);
  FillFixedPart(Info, Pairs);
  return Info;
}

std::string GetFileVersion(const std::string& FileName) { return ReadFileVersionInfo(FileName).FileVersion; }

std::string OwnExecutablePath() {
  std::vector<char> Buffer(4096);
  // readlink writes no terminating NUL, so the returned length bounds the string. A failure (-1)
  // or an empty result gives an empty path.
  const ssize_t Length = ::readlink("/proc/self/exe", Buffer.data(), Buffer.size() - 1);
  return Length > 0 ? std::string(Buffer.data(), static_cast<size_t>(Length)) : std::string();
}

} // namespace vx
