// The --version line of every program: the version record's version and the caption's build.
#include <gtest/gtest.h>

#include <string>

#include "support/ProgramVersion.h"

namespace vx {
namespace {

TEST(ProgramVersion, BuildNumberIsTheVersionFromItsSeventhCharacter) {
  const struct {
    const char* Version;
    const char* Build;
  } Cases[] = {{"1.0.0.12", "12"}, {"1.0.0.1", "1"}, {"1.0.0.", ""}, {"1.0", ""}, {"", ""}};
  for (const auto& C : Cases) EXPECT_EQ(BuildNumberOfVersion(C.Version), C.Build) << C.Version;
}

TEST(ProgramVersion, LineNamesProgramVersionAndBuild) {
  EXPECT_EQ(VersionLine("vormaxa", "1.0.0.12"), "vormaxa 1.0.0.12 (build 12)");
  EXPECT_EQ(VersionLine("vormaxa-pack", ""), "vormaxa-pack (no version record)");
}

}  // namespace
}  // namespace vx
