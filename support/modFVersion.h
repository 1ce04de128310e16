#pragma once
// The version record of an executable. Our executables carry it in an ELF section of their own,
// written by the build (cmake/Version.cmake: vx_version_stamp).
#include <string>

namespace vx {

struct TFileVersionInfo {
  std::string TypeName;
  std::string CompanyName, FileDescription, FileVersion, InternalName, LegalCopyRight,
      LegalTradeMarks, OriginalFileName, ProductName, ProductVersion, Comments, SpecialBuild,
      PrivateBuild;
  std::string FileTypeText;
  bool IsDebug = false, IsPreRelease = false, IsSpecialBuild = false, IsPrivateBuild = false,
       IsPatched = false, IsInfoInferred = false;
};

// The name of the section that holds the record.
inline constexpr const char* VersionSectionName = ".vx_version";

// Never fails: a file that cannot be read, is not ELF or has no record gives empty fields.
TFileVersionInfo ReadFileVersionInfo(const std::string& FileName);
std::string GetFileVersion(const std::string& FileName);
// The kind of file from the fixed part's type and subtype ("Application", "Sound Driver", ...).
std::string FileTypeTextOf(unsigned FileType, unsigned FileSubtype);
// The path of the running executable, for GetFileVersion of the game itself.
std::string OwnExecutablePath();

} // namespace vx
