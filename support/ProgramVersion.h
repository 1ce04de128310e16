#pragma once
// What each of our programs answers to --version: its name, the version of its version record and
// the build number the game's caption shows.
#include <string>

namespace vx {

// The caption's build number of a version "1.0.0.12": everything from the seventh character on
// ("12"); empty for a shorter version text.
std::string BuildNumberOfVersion(const std::string& FileVersion);

// "vormaxa 1.0.0.12 (build 12)".
std::string VersionLine(const std::string& Program, const std::string& FileVersion);

// VersionLine of the running program's own version record.
std::string OwnVersionLine(const std::string& Program);

}  // namespace vx
