// The version reader over any bytes, most of them shaped like ELF files by the seeds: headers of
// both widths and byte orders, section tables pointing anywhere, names and records cut short.
// Properties: the reader never fails (it answers with empty fields), the type name stays within
// its 80 characters, and the file type text is one of the reader's own.
#include <cstdint>
#include <string>

#include "support/modFVersion.h"
#include "tests/fuzz/FuzzKit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string Path = vx::fuzz::ScratchPath("program");
  vx::fuzz::WriteBytes(Path, Data, Size);
  const vx::TFileVersionInfo Info = vx::ReadFileVersionInfo(Path);
  VX_FUZZ_CHECK(Info.TypeName.size() <= 80, Info.TypeName);
  VX_FUZZ_CHECK(Info.TypeName.empty() || Info.TypeName.rfind("ELF", 0) == 0, Info.TypeName);
  if (!Info.FileTypeText.empty()) {
    bool Known = Info.FileTypeText.rfind("Virtual Defice Identifier = ", 0) == 0;
    for (unsigned Type = 0; Type <= 7 && !Known; ++Type)
      for (unsigned Subtype = 0; Subtype <= 10 && !Known; ++Subtype)
        Known = vx::FileTypeTextOf(Type, Subtype) == Info.FileTypeText;
    VX_FUZZ_CHECK(Known, Info.FileTypeText);
  }
  VX_FUZZ_CHECK(vx::GetFileVersion(Path) == Info.FileVersion, Info.FileVersion);
  return 0;
}
