/*
 * Reads and writes the pack archive. Walk wraps the file in a TArchiveReader and reads the first
 * 32-bit value: anything but the signature is the entry count of the plain layout; after the
 * signature a flags word picks the directory or single-chunk layout and may add a method byte.
 * Each walker hands entry heads to a visitor that can stop the walk, and Lookup then seeks to the
 * chosen entry's data, reads its stored bytes and inflates method 1 under MaxInflatedSize. The
 * writing half emits the same layouts, computing data offsets before writing, and both sides share
 * one head (name length, name, original size, stored size) and little-endian 32-bit values.
 */
#include "kit/VPK.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <zlib.h>

namespace vx {

namespace {

constexpr uint32_t Signature = 0x5650414B; // "KAPV" read as one little-endian value
constexpr uint32_t ChunkTag = 0x46494C45;  // "ELIF"

// Reads the archive at checked positions: nothing is read or allocated past the end of the file.
class TArchiveReader {
public:
  // The size is measured once by seeking to the end; when the seek or ftell fails, or the file is
  // empty, Size stays 0 and every later read fails.
  explicit TArchiveReader(FILE* AFile) : File(AFile) {
    if (std::fseek(File, 0, SEEK_END) == 0) {
      const long End = std::ftell(File);
      Size = End > 0 ? static_cast<uint64_t>(End) : 0;
    }
    Seek(0);
  }
  uint64_t Position() const { return Pos; }
  // Seek and Bytes never move Pos past Size, so this subtraction cannot wrap.
  uint64_t Remaining() const { return Size - Pos; }
  bool Seek(uint64_t To) {
    // To is checked against Size before the cast to long.
    if (To > Size || std::fseek(File, static_cast<long>(To), SEEK_SET) != 0) return false;
    Pos = To;
    return true;
  }
  bool Skip(uint64_t Count) { return Count <= Remaining() && Seek(Pos + Count); }
  bool Bytes(void* Buffer, uint64_t Count) {
    // Pos moves only after the full count was read.
    if (Count > Remaining() || std::fread(Buffer, 1, Count, File) != Count) return false;
    Pos += Count;
    return true;
  }
  bool U32(uint32_t& Value) {
    uint8_t B[4];
    if (!Bytes(B, 4)) return false;
    // Bytes 01 02 03 04 give 0x04030201; the top byte is widened first so shifting it by 24 stays
    // unsigned.
    Value = B[0] | (B[1] << 8) | (B[2] << 16) | (static_cast<uint32_t>(B[3]) << 24);
    return true;
  }
  bool I32(int32_t& Value) {
    uint32_t U;
    if (!U32(U)) return false;
    Value = static_cast<int32_t>(U);
    return true;
  }
  bool Text(std::string& Out, int32_t Length) {
    // A negative or past-the-end length is refused before resize, so a damaged length allocates
    // nothing.
    if (Length < 0 || static_cast<uint64_t>(Length) > Remaining()) return false;
    Out.resize(static_cast<size_t>(Length));
    return Bytes(Out.data(), Out.size());
  }
  // True when Count bytes at At lie inside the file.
  bool Holds(uint64_t At, uint64_t Count) const { return At <= Size && Count <= Size - At; }

private:
  FILE* File;
  uint64_t Size = 0;
  uint64_t Pos = 0;
};

// E.g. 300 gives 512, and 0 gives the minimum 256; the sum is 64-bit so values near 4 GiB do not
// wrap.
uint32_t RoundUp256(uint32_t Value) {
  const uint64_t Rounded = (static_cast<uint64_t>(Value) + 255) / 256 * 256;
  return static_cast<uint32_t>(std::max<uint64_t>(256, Rounded));
}

[[noreturn]] void RaiseZlib(int Code) { throw EVPKError(std::string("zlib: ") + zError(Code)); }

// A block that grows without clearing its new bytes: an archive may name a large OrigSize, and
// only the bytes zlib writes are ever touched.
class TGrowBuffer {
public:
  ~TGrowBuffer() { std::free(Data); }
  bool Resize(size_t NewSize) {
    // At least one byte is asked for, so a null result always means failure, even for size 0.
    void* P = std::realloc(Data, std::max<size_t>(NewSize, 1));
    if (!P) return false;
    Data = static_cast<uint8_t*>(P);
    Size = NewSize;
    return true;
  }
  uint8_t* Data = nullptr;
  size_t Size = 0;
};

class TInflater {
public:
  TInflater() {
    // A failed init is reported as the memory error.
    if (inflateInit(&Z) != Z_OK) RaiseZlib(Z_MEM_ERROR);
  }
  ~TInflater() { inflateEnd(&Z); }
  z_stream Z{};
};

// Inflates one zlib stream. The buffer starts at OrigSize and grows by the rounded stored size,
// so a wrong OrigSize still gives the whole entry.
std::vector<uint8_t> Inflate(const std::vector<uint8_t>& In, uint32_t OrigSize, uint32_t Limit) {
  const uint32_t Step = RoundUp256(static_cast<uint32_t>(In.size()));
  // Deflate packs at most about 1032 to 1, so a bigger OrigSize is a lie not worth allocating.
  const uint64_t MostPossible = static_cast<uint64_t>(In.size()) * 1032 + 256;
  TGrowBuffer Out;
  // The first size is the smallest of OrigSize (or Step when it is 0), Limit and MostPossible;
  // e.g. OrigSize 0 and 300 stored bytes start at 512.
  if (!Out.Resize(std::min<uint64_t>({OrigSize ? OrigSize : Step, Limit, MostPossible}))) RaiseZlib(Z_MEM_ERROR);
  TInflater Inflater;
  z_stream& Z = Inflater.Z;
  Z.next_in = const_cast<Bytef*>(In.data());
  Z.avail_in = static_cast<uInt>(In.size());
  for (int Code = Z_OK; Code != Z_STREAM_END;) {
    // Output full: grow by Step up to Limit, or throw once the buffer already is at Limit.
    if (Z.total_out == Out.Size) {
      if (Out.Size >= Limit) throw EVPKError("zlib: entry inflates past the archive's limit");
      if (!Out.Resize(std::min<size_t>(Out.Size + Step, Limit))) RaiseZlib(Z_MEM_ERROR);
    }
    // Recomputed on each pass because realloc may have moved the block.
    Z.next_out = Out.Data + Z.total_out;
    Z.avail_out = static_cast<uInt>(Out.Size - Z.total_out);
    Code = inflate(&Z, Z_NO_FLUSH);
    // With input left, Z_BUF_ERROR only means the output was full, and the next pass grows it.
    if (Code == Z_BUF_ERROR && Z.avail_in == 0) RaiseZlib(Z_DATA_ERROR); // the stream ends early
    if (Code != Z_OK && Code != Z_STREAM_END && Code != Z_BUF_ERROR) RaiseZlib(Code);
  }
  // Only the bytes zlib produced are copied out.
  return std::vector<uint8_t>(Out.Data, Out.Data + Z.total_out);
}

// One entry head as a walker found it; DataPos is the absolute file position of the stored bytes,
// Method 0 stored and 1 zlib.
struct TEntry {
  std::string Name;
  int32_t NameLen = 0;
  uint32_t OrigSize = 0;
  uint32_t StoredSize = 0;
  uint64_t DataPos = 0;
  uint8_t Method = 0;
};

// Return true to stop the walk at this entry.
using TVisit = std::function<bool(const TEntry&)>;

// The sizes are read signed and reinterpreted, so -1 becomes 4294967295, which a later Holds check
// refuses.
bool ReadHead(TArchiveReader& R, TEntry& E) {
  int32_t OrigSize = 0, StoredSize = 0;
  if (!R.I32(E.NameLen) || !R.Text(E.Name, E.NameLen) || !R.I32(OrigSize) || !R.I32(StoredSize)) return false;
  E.OrigSize = static_cast<uint32_t>(OrigSize);
  E.StoredSize = static_cast<uint32_t>(StoredSize);
  return true;
}

// Plain layout: each entry's data follows its head, every entry counts as zlib, and the data range
// is checked before Visit sees the entry.
std::optional<TEntry> WalkPlain(TArchiveReader& R, int32_t Count, const TVisit& Visit,
                                const std::function<void()>& BetweenEntries) {
  for (int32_t I = 0; I < Count; ++I) {
    TEntry E;
    E.Method = 1;
    if (!ReadHead(R, E)) return std::nullopt;
    E.DataPos = R.Position();
    if (!R.Holds(E.DataPos, E.StoredSize)) return std::nullopt;
    if (Visit(E)) return E;
    // Cannot fail: Holds already proved this range lies in the file.
    R.Skip(E.StoredSize);
    // Runs only after an entry that did not match.
    if (BetweenEntries) BetweenEntries();
  }
  return std::nullopt;
}

// Heads carry absolute data offsets; they are not checked here, Lookup checks the chosen one.
std::optional<TEntry> WalkDirectory(TArchiveReader& R, uint8_t Method, const TVisit& Visit) {
  int32_t Count = 0;
  if (!R.I32(Count)) return std::nullopt;
  for (int32_t I = 0; I < Count; ++I) {
    TEntry E;
    E.Method = Method;
    uint32_t Offset = 0;
    if (!ReadHead(R, E) || !R.U32(Offset)) return std::nullopt;
    E.DataPos = Offset;
    if (Visit(E)) return E;
  }
  return std::nullopt;
}

std::optional<TEntry> WalkChunk(TArchiveReader& R, uint8_t Method, const TVisit& Visit) {
  uint32_t Tag = 0, ChunkSize = 0, Offset = 0;
  TEntry E;
  E.Method = Method;
  if (!R.U32(Tag) || Tag != ChunkTag || !R.U32(ChunkSize)) return std::nullopt;
  if (!ReadHead(R, E) || !R.U32(Offset)) return std::nullopt;
  // The 8 skips the data header (tag and size) that BuildChunk writes before the data; 64-bit so
  // an offset near 4 GiB does not wrap.
  E.DataPos = uint64_t{Offset} + 8;
  if (Visit(E)) return E;
  return std::nullopt;
}

std::optional<TEntry> Walk(FILE* Stream, const TVisit& Visit, const std::function<void()>& BetweenEntries) {
  TArchiveReader R(Stream);
  uint32_t First = 0;
  if (!R.U32(First)) return std::nullopt;
  // A plain archive's entry count takes the signature's place.
  if (First != Signature) return WalkPlain(R, static_cast<int32_t>(First), Visit, BetweenEntries);
  uint32_t Flags = 0;
  uint8_t Method = 0;
  // The method byte follows only when flag bit 0 is set, otherwise Method stays 0 (stored); bit 1
  // picks the directory layout.
  if (!R.U32(Flags) || ((Flags & 1) && !R.Bytes(&Method, 1))) return std::nullopt;
  return (Flags & 2) ? WalkDirectory(R, Method, Visit) : WalkChunk(R, Method, Visit);
}

} // namespace

TVPK::TVPK(const std::string& FileName) : Stream(std::fopen(FileName.c_str(), "rb")) {
  if (!Stream) RaiseInOutError("Cannot open file", FileName, errno);
}

TVPK::~TVPK() {
  if (Stream) std::fclose(Stream);
}

// Len is the entry's own NameLen and only that many characters of each string are compared, so
// requesting "SONG.MODX" matches an entry "song.mod" of length 8.
bool TVPK::NameMatches(const std::string& EntryName, const std::string& Requested, int32_t Len) {
  if (Len <= 0 || static_cast<size_t>(Len) > Requested.size() || static_cast<size_t>(Len) > EntryName.size())
    return false;
  auto Upper = [](char C) { return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 'a' + 'A') : C; };
  for (size_t I = 0; I < static_cast<size_t>(Len); ++I)
    if (Upper(EntryName[I]) != Upper(Requested[I])) return false;
  return true;
}

bool TVPK::Lookup(const std::string& Name, bool FromExtractToFile, std::vector<uint8_t>& Out) {
  const auto Found = Walk(
      Stream, [&](const TEntry& E) { return NameMatches(E.Name, Name, E.NameLen); },
      FromExtractToFile ? ProcessMessages : std::function<void()>());
  // A method the game never wrote, or data outside the file: nothing to extract.
  if (!Found || Found->Method > 1) return false;
  // A fresh reader over the same stream re-measures the file; the range is rechecked because
  // directory and chunk offsets were never checked.
  TArchiveReader R(Stream);
  if (!R.Holds(Found->DataPos, Found->StoredSize) || !R.Seek(Found->DataPos)) return false;
  std::vector<uint8_t> Stored(Found->StoredSize);
  if (!R.Bytes(Stored.data(), Stored.size())) return false;
  // May throw EVPKError from Inflate when the data is damaged or too large.
  Out = Found->Method == 0 ? std::move(Stored) : Inflate(Stored, Found->OrigSize, MaxInflatedSize);
  return true;
}

bool TVPK::ExtractToFile(const std::string& Name, const std::string& DestFileName) {
  std::vector<uint8_t> Data;
  if (!Lookup(Name, true, Data)) return false;
  // Opened only after the entry was found and decoded, so a miss leaves any existing destination
  // untouched.
  FILE* Dest = std::fopen(DestFileName.c_str(), "wb");
  if (!Dest) RaiseInOutError("Cannot create file", DestFileName, errno);
  const bool Written = std::fwrite(Data.data(), 1, Data.size(), Dest) == Data.size();
  // Saved before fclose can change errno; the fwrite error is reported when the write fell short,
  // fclose's otherwise.
  const int WriteError = errno;
  if (std::fclose(Dest) != 0 || !Written) RaiseInOutError("Cannot write file", DestFileName, Written ? errno : WriteError);
  return true;
}

bool TVPK::ExtractToStream(const std::string& Name, TMemoryStream* Target) {
  if (!Target) return false;
  std::vector<uint8_t> Data;
  if (!Lookup(Name, false, Data)) return false;
  Target->Write(Data.data(), Data.size());
  return true;
}

std::vector<std::string> TVPK::EntryNames() {
  std::vector<std::string> Names;
  Walk(
      Stream,
      [&](const TEntry& E) {
        Names.push_back(E.Name);
        // Never stops the walk, so every entry is visited; a damaged head ends the walk and the
        // names read so far are returned.
        return false;
      },
      nullptr);
  return Names;
}


namespace {

void PutU32(std::vector<uint8_t>& Out, uint64_t Value) {
  // Lengths and offsets must fit the archive's 32-bit fields.
  if (Value > 0xFFFFFFFFu) throw std::length_error("pack archive: value does not fit 32 bits");
  for (int I = 0; I < 4; ++I) Out.push_back(static_cast<uint8_t>(Value >> (8 * I)));
}

void PutBytes(std::vector<uint8_t>& Out, const void* Data, size_t Count) {
  const auto* P = static_cast<const uint8_t*>(Data);
  Out.insert(Out.end(), P, P + Count);
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& In) {
  // compressBound is the worst case, so one compress2 call always has room; the vector is then cut
  // to the real size.
  uLongf Size = compressBound(static_cast<uLong>(In.size()));
  std::vector<uint8_t> Out(Size);
  const int Code = compress2(Out.data(), &Size, In.data(), static_cast<uLong>(In.size()), Z_BEST_COMPRESSION);
  if (Code != Z_OK) RaiseZlib(Code);
  Out.resize(Size);
  return Out;
}

// NameLen, Name, OrigSize, StoredSize: the head every layout shares.
void PutHead(std::vector<uint8_t>& Out, const TVPKWriteEntry& E, size_t StoredSize) {
  PutU32(Out, E.Name.size());
  PutBytes(Out, E.Name.data(), E.Name.size());
  PutU32(Out, E.Data.size());
  PutU32(Out, StoredSize);
}

std::vector<uint8_t> Stored(const TVPKWriteEntry& E, uint8_t Method) {
  return Method == 1 ? Deflate(E.Data) : E.Data;
}

// Always deflates, whatever Options.Method says, because the plain reader takes every entry as
// zlib.
void BuildPlain(std::vector<uint8_t>& Out, const std::vector<TVPKWriteEntry>& Entries) {
  PutU32(Out, Entries.size());
  for (const auto& E : Entries) {
    const auto Data = Deflate(E.Data);
    PutHead(Out, E, Data.size());
    PutBytes(Out, Data.data(), Data.size());
  }
}

void BuildDirectory(std::vector<uint8_t>& Out, const std::vector<TVPKWriteEntry>& Entries, uint8_t Method) {
  std::vector<std::vector<uint8_t>> Data;
  // Data starts after the count and all heads, each 16 bytes plus its name; e.g. after 9 bytes of
  // preamble, names "a" and "bc" put the first data at 9 + 4 + 17 + 18 = 48.
  size_t Offset = Out.size() + 4;
  for (const auto& E : Entries) {
    Data.push_back(Stored(E, Method));
    Offset += 16 + E.Name.size();
  }
  PutU32(Out, Entries.size());
  for (size_t I = 0; I < Entries.size(); ++I) {
    PutHead(Out, Entries[I], Data[I].size());
    PutU32(Out, Offset);
    Offset += Data[I].size();
  }
  for (const auto& D : Data) PutBytes(Out, D.data(), D.size());
}

// One chunk: "ELIF", its size, the head, then the data behind an 8-byte "ATAD" header.
void BuildChunk(std::vector<uint8_t>& Out, const TVPKWriteEntry& E, uint8_t Method) {
  const auto Data = Stored(E, Method);
  PutU32(Out, ChunkTag);
  // The chunk size counts the head (16 bytes plus name with its offset), the 8-byte data header
  // and the data.
  PutU32(Out, 16 + E.Name.size() + 8 + Data.size());
  PutHead(Out, E, Data.size());
  // The stored offset points at the data header just after this value; the reader adds 8 to reach
  // the data.
  PutU32(Out, Out.size() + 4);
  PutBytes(Out, "ATAD", 4);
  PutU32(Out, Data.size());
  PutBytes(Out, Data.data(), Data.size());
}

} // namespace

std::vector<uint8_t> BuildVPK(const std::vector<TVPKWriteEntry>& Entries, const TVPKWriteOptions& Options) {
  std::vector<uint8_t> Out;
  if (Options.Layout == TVPKLayout::Plain) {
    BuildPlain(Out, Entries);
    return Out;
  }
  // Without the method byte the reader takes every entry as stored.
  const uint8_t Method = Options.WriteMethodByte ? Options.Method : 0;
  const bool Directory = Options.Layout == TVPKLayout::Directory;
  PutU32(Out, Signature);
  // Flag bit 0 announces the method byte, bit 1 the directory layout, matching Walk.
  PutU32(Out, (Options.WriteMethodByte ? 1u : 0u) | (Directory ? 2u : 0u));
  if (Options.WriteMethodByte) Out.push_back(Method);
  if (Directory)
    BuildDirectory(Out, Entries, Method);
  else if (!Entries.empty())
    BuildChunk(Out, Entries.front(), Method);
  return Out;
}

void WriteVPK(const std::string& FileName, const std::vector<TVPKWriteEntry>& Entries,
              const TVPKWriteOptions& Options) {
  const auto Bytes = BuildVPK(Entries, Options);
  FILE* File = std::fopen(FileName.c_str(), "wb");
  if (!File) RaiseInOutError("Cannot create file", FileName, errno);
  // Same error reporting as ExtractToFile: errno kept from fwrite, fclose's used when the write
  // was complete.
  const bool Written = std::fwrite(Bytes.data(), 1, Bytes.size(), File) == Bytes.size();
  const int WriteError = errno;
  if (std::fclose(File) != 0 || !Written) RaiseInOutError("Cannot write file", FileName, Written ? errno : WriteError);
}

} // namespace vx
