#pragma once
// The pack archive ("music.dat"): named files stored unchanged or zlib-compressed, in one of three
// layouts (plain, directory, single chunk). Every length in an archive is checked against the file
// before anything is allocated or read; a damaged archive ends as not found or as EVPKError.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/FileError.h"
#include "support/MemoryStream.h"

namespace vx {

// A zlib stream that does not inflate, or inflates past TVPK::MaxInflatedSize.
class EVPKError : public std::runtime_error {
public:
  explicit EVPKError(const std::string& Message) : std::runtime_error(Message) {}
};

class TVPK {
public:
  // Raises EInOutError when the file cannot be opened.
  explicit TVPK(const std::string& FileName);
  virtual ~TVPK();
  TVPK(const TVPK&) = delete;
  TVPK& operator=(const TVPK&) = delete;

  // True when found; the destination is created (or replaced) only then. Raises EInOutError when
  // the destination cannot be written and EVPKError on damaged data.
  bool ExtractToFile(const std::string& Name, const std::string& DestFileName);
  // Writes at the stream's position; False at once when Stream is missing.
  bool ExtractToStream(const std::string& Name, TMemoryStream* Stream);
  // Case-insensitive (a-z only) comparison of the first Len characters; an empty entry name never
  // matches.
  static bool NameMatches(const std::string& EntryName, const std::string& Requested, int32_t Len);
  // Every entry name in archive order (the pack tool's listing).
  std::vector<std::string> EntryNames();

  // Called between the entries of a plain archive while ExtractToFile scans, so the window keeps
  // handling its events as the game always let it.
  std::function<void()> ProcessMessages;

  // No entry inflates to more than this many bytes; a bigger one is damaged or hostile.
  static constexpr uint32_t DefaultMaxInflatedSize = 256u << 20;
  uint32_t MaxInflatedSize = DefaultMaxInflatedSize;

private:
  bool Lookup(const std::string& Name, bool FromExtractToFile, std::vector<uint8_t>& Out);
  FILE* Stream = nullptr;
};

// Archive writing for the pack tool and for tests.
enum class TVPKLayout { Plain, Directory, Chunk };

struct TVPKWriteEntry {
  std::string Name;
  std::vector<uint8_t> Data;
};

struct TVPKWriteOptions {
  TVPKLayout Layout = TVPKLayout::Directory;
  uint8_t Method = 1;          // 0 stored, 1 zlib; the plain layout always compresses
  bool WriteMethodByte = true; // signature layouts: without it the reader takes method 0
};

// The archive's bytes. The single-chunk layout holds only the first entry.
std::vector<uint8_t> BuildVPK(const std::vector<TVPKWriteEntry>& Entries, const TVPKWriteOptions& Options);
// Raises EInOutError when the file cannot be written.
void WriteVPK(const std::string& FileName, const std::vector<TVPKWriteEntry>& Entries,
              const TVPKWriteOptions& Options);

} // namespace vx
