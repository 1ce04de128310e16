// Where the game keeps its files, resolved over a made-up machine: the program's path, the
// environment, which files exist, and the user's user-dirs.dirs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "game/GamePaths.h"
#include "tests/support/TempDir.h"

namespace vx {
namespace {

// Resolves the game's folders over fake machines: Resolve copies a TMachine into a
// TPathEnvironment whose file checks and reads are answered from the machine's sets and maps, and
// each table row compares the resolved folders, the portable flag and the number of warnings. A
// music.dat beside the program makes the game portable, with the program's folder for data and
// settings and '.' for the rest. Otherwise data comes from share/vormaxa next to the bin folder,
// and settings, user data and screenshots from the XDG variables, HOME and user-dirs.dirs. Two
// more tests make real folders and check their mode and their error text.
struct TMachine {
  std::string Executable = "/opt/vx/bin/vormaxa";
  std::optional<std::string> Home = "/home/ann";
  std::optional<std::string> ConfigHome, DataHome;
  std::set<std::string> Files;                   // files that exist
  std::map<std::string, std::string> Texts;      // readable files' text
};

struct TExpected {
  bool Portable;
  std::string Data, Settings, UserData, Screenshots;
  size_t Warnings = 0;
};

struct TCase {
  const char* Name;
  TMachine Machine;
  TExpected Expected;
};

TGamePaths Resolve(const TMachine& M) {
  TPathEnvironment Env;
  Env.Executable = M.Executable;
  Env.Home = M.Home;
  Env.XdgConfigHome = M.ConfigHome;
  Env.XdgDataHome = M.DataHome;
  // Both lambdas capture M by reference, so they stay valid only while the TMachine passed in
  // lives, which covers the ResolveGamePaths call.
  Env.FileExists = [&M](const std::string& Path) { return M.Files.count(Path) > 0; };
  Env.ReadTextFile = [&M](const std::string& Path) -> std::optional<std::string> {
    auto Found = M.Texts.find(Path);
    if (Found == M.Texts.end()) return std::nullopt;
    return Found->second;
  };
  return ResolveGamePaths(Env);
}

// Starts from the default machine (program in /opt/vx/bin, HOME /home/ann, no XDG values, no files
// or texts) and applies one change, so each row lists only what differs.
TMachine With(void (*Change)(TMachine&)) {
  TMachine M;
  Change(M);
  return M;
}

// The user-dirs.dirs read when XDG_CONFIG_HOME is unset: HOME followed by .config.
const std::string Dirs = "/home/ann/.config/user-dirs.dirs";

class GamePathsTable : public ::testing::TestWithParam<TCase> {};

TEST_P(GamePathsTable, Resolves) {
  const TCase& C = GetParam();
  const TGamePaths P = Resolve(C.Machine);
  EXPECT_EQ(P.Portable, C.Expected.Portable);
  EXPECT_EQ(P.DataDir, C.Expected.Data);
  EXPECT_EQ(P.SettingsDir, C.Expected.Settings);
  EXPECT_EQ(P.UserDataDir, C.Expected.UserData);
  EXPECT_EQ(P.ScreenshotDir, C.Expected.Screenshots);
  EXPECT_EQ(P.Warnings.size(), C.Expected.Warnings);
}

// The folders of an installed game on the default machine: data beside bin, settings and user data
// under HOME's XDG defaults, screenshots in a Vormaxa folder under Pictures.
const TExpected Installed{false, "/opt/vx/share/vormaxa", "/home/ann/.config/vormaxa",
                          "/home/ann/.local/share/vormaxa", "/home/ann/Pictures/Vormaxa"};

INSTANTIATE_TEST_SUITE_P(
    Game, GamePathsTable,
    ::testing::Values(
        TCase{"Portable", With([](TMachine& M) { M.Files = {"/opt/vx/bin/music.dat"}; }),
              {true, "/opt/vx/bin", "/opt/vx/bin", ".", "."}},
        TCase{"PortableIgnoresXdg",
              With([](TMachine& M) {
                // With music.dat beside the program the game is portable, and the XDG values set
                // next are not used.
                M.Files = {"/opt/vx/bin/music.dat"};
                M.ConfigHome = "/x/config";
                M.DataHome = "/x/data";
              }),
              {true, "/opt/vx/bin", "/opt/vx/bin", ".", "."}},
        TCase{"UnknownProgramPath", With([](TMachine& M) { M.Executable = ""; }),
              {true, ".", ".", ".", ".", 1}},
        TCase{"InstalledDefaults", TMachine{}, Installed},
        TCase{"InstalledMusicOnlyInShare",
              With([](TMachine& M) { M.Files = {"/opt/vx/share/vormaxa/music.dat"}; }), Installed},
        TCase{"XdgSet",
              With([](TMachine& M) {
                // A trailing slash is not doubled: /x/config/ gives /x/config/vormaxa.
                M.ConfigHome = "/x/config/";
                M.DataHome = "/x/data";
              }),
              {false, "/opt/vx/share/vormaxa", "/x/config/vormaxa", "/x/data/vormaxa",
               "/home/ann/Pictures/Vormaxa"}},
        TCase{"XdgEmptyMeansUnset",
              With([](TMachine& M) {
                // Empty XDG values count as unset and fall back to the HOME defaults.
                M.ConfigHome = "";
                M.DataHome = "";
              }),
              Installed},
        TCase{"XdgRelativeIgnored",
              With([](TMachine& M) {
                // Relative XDG values, with or without a leading ./, are ignored the same way.
                M.ConfigHome = "config";
                M.DataHome = "./data";
              }),
              Installed},
        TCase{"HomeMissing", With([](TMachine& M) { M.Home.reset(); }),
              {false, "/opt/vx/share/vormaxa", ".", ".", ".", 2}},
        TCase{"HomeRelative", With([](TMachine& M) { M.Home = "ann"; }),
              {false, "/opt/vx/share/vormaxa", ".", ".", ".", 2}},
        TCase{"HomeMissingXdgSet",
              With([](TMachine& M) {
                // Without HOME, absolute XDG values still give settings and user data, and only
                // screenshots fall back to '.'; unlike the HomeMissing row's two warnings, this
                // row expects none.
                M.Home.reset();
                M.ConfigHome = "/x/config";
                M.DataHome = "/x/data";
              }),
              {false, "/opt/vx/share/vormaxa", "/x/config/vormaxa", "/x/data/vormaxa", "."}},
        TCase{"PicturesEntryBelowHome",
              With([](TMachine& M) {
                // Only the XDG_PICTURES_DIR line is used, and $HOME is replaced by the home
                // folder: $HOME/Bilder gives /home/ann/Bilder/Vormaxa.
                M.Texts[Dirs] = "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
              }),
              {false, "/opt/vx/share/vormaxa", "/home/ann/.config/vormaxa",
               "/home/ann/.local/share/vormaxa", "/home/ann/Bilder/Vormaxa"}},
        TCase{"PicturesEntryAbsolute",
              With([](TMachine& M) { M.Texts[Dirs] = "XDG_PICTURES_DIR=\"/srv/pics/\"\n"; }),
              {false, "/opt/vx/share/vormaxa", "/home/ann/.config/vormaxa",
               "/home/ann/.local/share/vormaxa", "/srv/pics/Vormaxa"}},
        TCase{"PicturesEntryInXdgConfigHome",
              With([](TMachine& M) {
                // With XDG_CONFIG_HOME set, user-dirs.dirs is read from there and the copy under
                // HOME/.config is not consulted.
                M.ConfigHome = "/x/config";
                M.Texts["/x/config/user-dirs.dirs"] = "XDG_PICTURES_DIR=\"$HOME/Fotos\"\n";
                M.Texts[Dirs] = "XDG_PICTURES_DIR=\"$HOME/Wrong\"\n";
              }),
              {false, "/opt/vx/share/vormaxa", "/x/config/vormaxa",
               "/home/ann/.local/share/vormaxa", "/home/ann/Fotos/Vormaxa"}},
        TCase{"PicturesEntrySwitchedOffOrBad",
              With([](TMachine& M) {
                // Each entry here is refused: $HOME alone, a relative path, $HOME run into more
                // letters, and a commented line; the screenshots then fall back to HOME/Pictures.
                M.Texts[Dirs] = "XDG_PICTURES_DIR=\"$HOME\"\nXDG_PICTURES_DIR=\"Pictures\"\n"
                                "XDG_PICTURES_DIR=\"$HOMEX/p\"\n#XDG_PICTURES_DIR=\"/commented\"\n";
              }),
              Installed}),
    [](const ::testing::TestParamInfo<TCase>& Info) { return std::string(Info.param.Name); });

TEST(GamePaths, PrivateFoldersAreMadeWithTheirParents) {
  test::TTempDir Temp;
  const std::string Deep = Temp.Path + "/a/b/vormaxa";
  std::string Error;
  // The missing parents a and b are created on the way to the last folder.
  ASSERT_TRUE(MakePrivateDir(Deep, Error)) << Error;
  struct stat Info {};
  ASSERT_EQ(::stat(Deep.c_str(), &Info), 0);
  // Only the permission bits are compared: read, write and enter for the owner alone (0700).
  EXPECT_EQ(Info.st_mode & 0777, 0700u);
  ASSERT_TRUE(MakePrivateDir(Deep, Error)) << Error;  // already there: fine
}

TEST(GamePaths, AFolderThatCannotBeMadeNamesThePathAndTheReason) {
  test::TTempDir Temp;
  const std::string File = Temp.Path + "/plain";
  test::WriteText(File, "x");
  std::string Error;
  // A path below a plain file fails with the system's reason, and the error names the full path
  // that was tried.
  EXPECT_FALSE(MakePrivateDir(File + "/vormaxa", Error));
  EXPECT_NE(Error.find(File + "/vormaxa"), std::string::npos) << Error;
  EXPECT_NE(Error.find("Not a directory"), std::string::npos) << Error;
  // A plain file standing where the folder should be gives the fixed text path followed by ': not
  // a folder'.
  EXPECT_FALSE(MakePrivateDir(File, Error));
  EXPECT_EQ(Error, File + ": not a folder");
}

}  // namespace
}  // namespace vx
