// The pack archive reader over any bytes: every layout (plain, directory, single chunk) and both
// methods are reached from the first bytes. Each listed entry is extracted to a memory stream and
// to a file: the two must agree byte for byte (or fail alike), and a damaged entry must end as not
// found or as EVPKError, never as a crash, a hang or an allocation beyond the archive's limit.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "kit/VPK.h"
#include "support/MemoryStream.h"
#include "tests/fuzz/FuzzKit.h"

namespace {

// The game asks for five songs; an archive may list thousands of names that all point at the
// same bytes, so each input extracts at most this many distinct names.
constexpr size_t MaxExtracted = 8;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string Path = vx::fuzz::ScratchPath("music.dat");
  const std::string Dest = vx::fuzz::ScratchPath("entry.out");
  vx::fuzz::WriteBytes(Path, Data, Size);

  vx::TVPK Pack(Path);
  const std::vector<std::string> Names = Pack.EntryNames();
  std::set<std::string> Done;
  for (const std::string& Name : Names) {
    if (Done.size() == MaxExtracted) break;
    if (!Done.insert(Name).second) continue;
    vx::TMemoryStream Stream;
    bool InStream = false, InFile = false;
    std::string StreamError, FileError;
    try {
      InStream = Pack.ExtractToStream(Name, &Stream);
    } catch (const vx::EVPKError& E) {
      StreamError = E.what();
    }
    std::remove(Dest.c_str());
    try {
      InFile = Pack.ExtractToFile(Name, Dest);
    } catch (const vx::EVPKError& E) {
      FileError = E.what();
    }
    VX_FUZZ_CHECK(InStream == InFile && StreamError == FileError, Name);
    if (!InStream) continue;
    const std::string Written = vx::fuzz::ReadBytes(Dest);
    VX_FUZZ_CHECK(Written.size() == Stream.Size(), Name);
    VX_FUZZ_CHECK(Written.empty() || std::memcmp(Written.data(), Stream.Memory(), Written.size()) == 0, Name);
    VX_FUZZ_CHECK(Stream.Size() <= Pack.MaxInflatedSize, Name);
  }
  // A missing stream is refused before anything is read.
  VX_FUZZ_CHECK(!Pack.ExtractToStream(Names.empty() ? "X" : Names.front(), nullptr), "no stream");
  return 0;
}
