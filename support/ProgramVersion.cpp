/*
 * Builds the --version line from a program name and a version text. The build number is the text
 * from index 6 on, and an empty version gives a fixed note instead. OwnVersionLine reads the
 * record of the running executable.
 */
#include "support/ProgramVersion.h"

#include "support/modFVersion.h"

namespace vx {

std::string BuildNumberOfVersion(const std::string& FileVersion) {
  return FileVersion.size() > 6 ? FileVersion.substr(6) : std::string();
}

std::string VersionLine(const std::string& Program, const std::string& FileVersion) {
  if (FileVersion.empty()) return Program + " (no version record)";
  return Program + " " + FileVersion + " (build " + BuildNumberOfVersion(FileVersion) + ")";
}

std::string OwnVersionLine(const std::string& Program) {
  return VersionLine(Program, GetFileVersion(OwnExecutablePath()));
}

}  // namespace vx
