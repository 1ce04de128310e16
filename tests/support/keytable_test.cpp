/*
 * Tests TKeyTable, which keeps settings in parallel Keys and Values vectors under lower-case full
 * keys such as \settings:fullscreen, loads them from a brace-nested text file and saves them back
 * sorted with CRLF line ends. Reading a missing key stores its default and counts as a change, as
 * writes do, and AutoSaveAfter turns that count into a save. A save goes through a .tmp sibling of
 * the final file, keeps its permission bits and symbolic links, writes in place when the folder
 * takes no new file, and reports failure as EInOutError. The last suites check the integer and
 * float text conversions.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TempDir.h"
#include "support/modKeyTable.h"

namespace vx {
namespace {

using test::ReadText;
using test::WriteText;

class KeyTable : public ::testing::Test {
protected:
  // Each test has its own temp folder, so Path names a fresh settings file.
  std::string Path() const { return Dir.File("vormaxa.settings"); }
  test::TTempDir Dir;
};

TEST_F(KeyTable, MissingFileIsCreatedEmptyAndReadsComeBackSorted) {
  TKeyTable Table;
  // A missing file makes LoadFromFile return false yet creates the file empty; the three reads
  // then store their defaults.
  EXPECT_FALSE(Table.LoadFromFile(Path()));
  ASSERT_TRUE(std::filesystem::exists(Path()));
  EXPECT_EQ(std::filesystem::file_size(Path()), 0u);
  EXPECT_EQ(Table.ReadInteger("Settings", "FullScreen", 1), 1);
  EXPECT_EQ(Table.ReadString("settings", "debugmode", "0"), "0");
  EXPECT_EQ(Table.ReadFloat("", "Volume", 0.7f), 0.7f);
  Table.Save();
  // Top-level keys come first because ':' sorts before '\', each level is indented four spaces,
  // each pair is written as key, three spaces, value, and 0.7f is saved at fifteen significant
  // digits.
  EXPECT_EQ(ReadText(Path()), "{\r\n"
                              "    \"volume\"   \"0.699999988079071\"\r\n"
                              "    { \"settings\":\r\n"
                              "        \"debugmode\"   \"0\"\r\n"
                              "        \"fullscreen\"   \"1\"\r\n"
                              "    }\r\n"
                              "}\r\n");
}

TEST_F(KeyTable, EmptyTableSavesTwoLines) {
  TKeyTable Table;
  Table.LoadFromFile(Path());
  Table.Save();
  EXPECT_EQ(ReadText(Path()), "{\r\n}\r\n");
}

// Lines outside a brace block are ignored; the true result only says the file existed.
TEST_F(KeyTable, FileWithoutBraceLoadsNothing) {
  WriteText(Path(), "\"a\" \"1\"\r\njust words\r\n");
  TKeyTable Table;
  EXPECT_TRUE(Table.LoadFromFile(Path()));
  EXPECT_TRUE(Table.Keys.empty());
}

// k and K make the same full key, so the second line is dropped on load and never saved.
TEST_F(KeyTable, RepeatedKeyKeepsFirstValueAndSavesOnce) {
  WriteText(Path(), "{\r\n    { \"s\":\r\n        \"k\" \"first\"\r\n        \"K\" \"second\"\r\n    }\r\n}\r\n");
  TKeyTable Table;
  ASSERT_TRUE(Table.LoadFromFile(Path()));
  EXPECT_EQ(Table.ReadString("s", "k", "x"), "first");
  Table.Save();
  EXPECT_EQ(ReadText(Path()), "{\r\n    { \"s\":\r\n        \"k\"   \"first\"\r\n    }\r\n}\r\n");
}

// Reading a key that exists leaves ChangeCount at 0, unlike reading a missing one.
TEST_F(KeyTable, SectionsAndKeysIgnoreCase) {
  WriteText(Path(), "{\r\n    { \"settings\":\r\n        \"fullscreen\"   \"1\"\r\n    }\r\n}\r\n");
  TKeyTable Table;
  Table.LoadFromFile(Path());
  EXPECT_EQ(Table.ReadInteger("Settings", "FullScreen", 0), 1);
  EXPECT_EQ(Table.ChangeCount, 0);
}

TEST_F(KeyTable, LastLineOfUnclosedFileIsNotRead) {
  // The file ends without a line break after "b", and that final line is not read, so only :a
  // remains.
  WriteText(Path(), "{\r\n    \"a\" \"1\"\r\n    \"b\" \"2\"");
  TKeyTable Table;
  Table.LoadFromFile(Path());
  EXPECT_EQ(Table.Keys, std::vector<std::string>{":a"});
}

TEST_F(KeyTable, ValuesWithBlanksSurviveSaveAndLoad) {
  {
    TKeyTable Table;
    Table.LoadFromFile(Path());
    // A doubled and a trailing blank inside the quotes, and below a ';' that elsewhere separates
    // pairs, must survive the round trip.
    Table.WriteString("hiscore", "1_name", "Jean Luc  Picard ");
    Table.WriteInteger("hiscore", "1_score", -5);
    Table.WriteString("", "Mixed;Case", "a;b");
  } // the destructor saves
  TKeyTable Table;
  ASSERT_TRUE(Table.LoadFromFile(Path()));
  EXPECT_EQ(Table.ReadString("HISCORE", "1_Name", ""), "Jean Luc  Picard ");
  EXPECT_EQ(Table.ReadInteger("hiscore", "1_score", 0), -5);
  EXPECT_EQ(Table.ReadString("", "mixed;case", ""), "a;b");
  EXPECT_EQ(Table.Keys.size(), 3u);
}

// Without LoadFromFile no file name is set, and neither SaveToFile with an explicit path, nor
// Save, nor Destroy creates the file.
TEST_F(KeyTable, NeverLoadedTableWritesNothing) {
  TKeyTable Table;
  Table.WriteString("a", "b", "c");
  Table.SaveToFile(Path());
  Table.Save();
  Table.Destroy();
  EXPECT_FALSE(std::filesystem::exists(Path()));
}

TEST_F(KeyTable, SeveralPairsOnOneLineAndCommentsIgnored) {
  // Text after the opening brace, unquoted words and tabs are skipped; ';' separates pairs on a
  // line, and a quoted key without a value gets an empty one.
  WriteText(Path(), "comment before\n{ top\n  \"a\" \"1\"; \"b\" \"2\" ; \"c\" \"3\"\n  \"lonely\"\n  tabs\tand words\n}\n");
  TKeyTable Table;
  Table.LoadFromFile(Path());
  EXPECT_EQ(Table.Keys, (std::vector<std::string>{":a", ":b", ":c", ":lonely"}));
  EXPECT_EQ(Table.Values, (std::vector<std::string>{"1", "2", "3", ""}));
}

TEST_F(KeyTable, NestedSectionsKeepTheirPath) {
  // Nested section names join with backslashes, and a key after an inner block belongs to the
  // outer section again.
  WriteText(Path(), "{\r\n { \"A\":\r\n  { \"b\":\r\n   \"K\" \"v\"\r\n  }\r\n  \"x\" \"y\"\r\n }\r\n}\r\n");
  TKeyTable Table;
  Table.LoadFromFile(Path());
  EXPECT_EQ(Table.Keys, (std::vector<std::string>{"\\a\\b:k", "\\a:x"}));
}

TEST_F(KeyTable, SectionsDeeperThanSixteenAreReadOverWithTheirKeys) {
  // A hand-edited file of 40000 openings once ran the reader out of stack.
  constexpr int Openings = 40000;
  std::string Text = "{\r\n";
  for (int I = 1; I <= Openings; ++I) {
    Text += "{ \"s\"\r\n";
    if (I == 16) Text += "\"at16\" \"x\"\r\n";
  }
  Text += "\"deep\" \"1\"\r\n";
  for (int I = 0; I < Openings; ++I) Text += "}\r\n";
  Text += "\"after\" \"2\"\r\n}\r\n";
  WriteText(Path(), Text);
  TKeyTable Table;
  ASSERT_TRUE(Table.LoadFromFile(Path()));
  // Only sixteen levels are read: at16 sits at level sixteen and keeps a sixteen-part path, while
  // deep, at level 40000, is dropped.
  std::string Sixteen;
  for (int I = 0; I < 16; ++I) Sixteen += "\\s";
  EXPECT_EQ(Table.Keys, (std::vector<std::string>{Sixteen + ":at16", ":after"}));
  EXPECT_EQ(Table.Values, (std::vector<std::string>{"x", "2"}));
}

TEST_F(KeyTable, SkippedBlockEndsWithTheBlocksItsOpeningLinesClose) {
  // Below the limit an opening line that also holds "}" ends its own block and the one around
  // it when the inner block ends; a skipped block follows the same rule.
  std::string Text = "{\r\n";
  // Seventeen openings put the last s one level past the sixteen that are read; the closings below
  // bring the count back to the top so after is read, while lost is expected to be dropped.
  for (int I = 0; I < 17; ++I) Text += "{ \"s\"\r\n";
  Text += "{ \"t\" }\r\n\"lost\" \"1\"\r\n}\r\n";  // ends t and, with it, the skipped block
  for (int I = 0; I < 16; ++I) Text += "}\r\n";
  Text += "\"after\" \"2\"\r\n}\r\n";
  WriteText(Path(), Text);
  TKeyTable Table;
  ASSERT_TRUE(Table.LoadFromFile(Path()));
  EXPECT_EQ(Table.Keys, (std::vector<std::string>{":after"}));
}

TEST_F(KeyTable, LaterTopLevelBlockIsReadToo) {
  // Text between top-level blocks, the quoted pair included, is skipped, and a second block is
  // read like the first.
  WriteText(Path(), "{\r\n \"a\" \"1\"\r\n}\r\nbetween \"z\" \"9\"\r\n{\r\n \"b\" \"2\"\r\n}\r\n");
  TKeyTable Table;
  Table.LoadFromFile(Path());
  EXPECT_EQ(Table.Keys, (std::vector<std::string>{":a", ":b"}));
}

TEST_F(KeyTable, FailedSaveLeavesOldFileWholeAndReports) {
  WriteText(Path(), "{\r\n \"keep\" \"me\"\r\n}\r\n");
  const std::string Before = ReadText(Path());
  TKeyTable Table;
  Table.LoadFromFile(Path());
  Table.WriteString("", "new", "value");
  // A directory where the .tmp sibling would go makes the save fail before the old file changes;
  // once it is removed the same table saves its pending change.
  std::filesystem::create_directory(Path() + ".tmp"); // the temporary file cannot be made
  EXPECT_THROW(Table.Save(), EInOutError);
  EXPECT_EQ(ReadText(Path()), Before);
  std::filesystem::remove(Path() + ".tmp");
  Table.Save();
  EXPECT_NE(ReadText(Path()).find("\"new\"   \"value\""), std::string::npos);
}

// Returns permission and special bits, or 0 when stat fails.
mode_t ModeOf(const std::string& Path) {
  struct stat S {};
  return ::stat(Path.c_str(), &S) == 0 ? (S.st_mode & 07777) : 0;
}

bool SavedNewValue(const std::string& Path) {
  return ReadText(Path).find("\"new\"   \"value\"") != std::string::npos;
}

class KeyTableMode : public KeyTable, public ::testing::WithParamInterface<mode_t> {};

TEST_P(KeyTableMode, SaveKeepsThePermissionBits) {
  WriteText(Path(), "{\r\n}\r\n");
  // The set includes 0400: a read-only file is still expected to take the new text and keep its
  // bits.
  ASSERT_EQ(::chmod(Path().c_str(), GetParam()), 0);
  TKeyTable Table;
  Table.LoadFromFile(Path());
  Table.WriteString("", "new", "value");
  Table.Save();
  EXPECT_TRUE(SavedNewValue(Path()));
  EXPECT_EQ(ModeOf(Path()), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Modes, KeyTableMode, ::testing::Values(0600, 0640, 0644, 0660, 0400));

// A file the player linked elsewhere stays a link; the file it names gets the text, beside itself.
TEST_F(KeyTable, SaveWritesThroughASymbolicLinkChain) {
  std::filesystem::create_directories(Dir.File("real"));
  std::filesystem::create_directories(Dir.File("links"));
  const std::string Real = Dir.File("real/vormaxa.settings");
  WriteText(Real, "{\r\n \"keep\" \"me\"\r\n}\r\n");
  ASSERT_EQ(::chmod(Real.c_str(), 0600), 0);
  // Symbolic link targets resolve against the link's own folder, so the chain runs from Path to
  // links/middle to real/vormaxa.settings.
  std::filesystem::create_symlink("../real/vormaxa.settings", Dir.File("links/middle"));
  std::filesystem::create_symlink("links/middle", Path());
  TKeyTable Table;
  ASSERT_TRUE(Table.LoadFromFile(Path()));
  Table.WriteString("", "new", "value");
  Table.Save();
  EXPECT_TRUE(std::filesystem::is_symlink(Path()));
  EXPECT_TRUE(std::filesystem::is_symlink(Dir.File("links/middle")));
  EXPECT_TRUE(SavedNewValue(Real));
  EXPECT_NE(ReadText(Real).find("\"keep\"   \"me\""), std::string::npos);
  EXPECT_EQ(ModeOf(Real), 0600u);
  // No .tmp file may remain anywhere in the temp folder after saving through the chain.
  for (const auto& Entry : std::filesystem::recursive_directory_iterator(Dir.Path))
    EXPECT_NE(Entry.path().extension(), ".tmp") << "left behind: " << Entry.path();
}

TEST_F(KeyTable, ALinkThatLoopsIsReportedAndChangesNothing) {
  std::filesystem::create_symlink("loop.b", Dir.File("loop.a"));
  std::filesystem::create_symlink("loop.a", Dir.File("loop.b"));
  TKeyTable Table;
  // FileName is set without loading and is cleared at the end, so the destructor does not try the
  // looping link again.
  Table.FileName = Dir.File("loop.a");
  EXPECT_THROW(Table.Save(), EInOutError);
  EXPECT_TRUE(std::filesystem::is_symlink(Dir.File("loop.a")));
  Table.FileName.clear();
}

// A folder that takes no new file, with the settings file in it that may still be written.
struct TLockedFolderCase {
  const char* Name;
  // Bits for the settings file itself; the folder around it is made 0555.
  mode_t FileMode;
  bool Saves;  // false: the save reports and the old file stays
};

class KeyTableLockedFolder : public KeyTable, public ::testing::WithParamInterface<TLockedFolderCase> {};

// The save runs in a child process as an ordinary user (the superuser may write in any folder),
// with its standard error caught in a file; the exit code says how it went.
TEST_P(KeyTableLockedFolder, FallsBackToWritingTheFileInPlace) {
  const std::string Folder = Dir.File("locked");
  std::filesystem::create_directories(Folder);
  const std::string File = Folder + "/vormaxa.settings";
  const std::string Before = "{\r\n \"keep\" \"me\"\r\n}\r\n";
  WriteText(File, Before);
  const bool Root = ::geteuid() == 0;
  ASSERT_EQ(::chmod(Dir.Path.c_str(), 0755), 0);  // the ordinary user may reach the folder
  // The superuser ignores permission bits, so the child drops to an ordinary user; for that user
  // the file gets 0006 and, in the failing case, loses every write bit: WritableFile becomes 0646
  // and ReadOnlyFile 0444.
  const mode_t Mode = Root ? (GetParam().FileMode | 0006) & ~(GetParam().Saves ? 0 : 0222) : GetParam().FileMode;
  ASSERT_EQ(::chmod(File.c_str(), Mode), 0);
  ASSERT_EQ(::chmod(Folder.c_str(), 0555), 0);
  const std::string ErrorFile = Dir.File("stderr.txt");
  // Flushing before fork stops buffered stderr output from being written by both processes.
  std::fflush(stderr);
  const pid_t Child = ::fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    const int Err = ::open(ErrorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    // Exit code 10 or 11 marks a failed setup in the child, 3 a reported save error and 0 success;
    // _exit skips the test framework's teardown in the child.
    if (Err < 0 || ::dup2(Err, 2) < 0) ::_exit(10);
    constexpr uid_t Nobody = 65534;
    // setgroups and setgid come before setuid because after setuid the process may no longer
    // change its groups.
    if (Root && (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0)) ::_exit(11);
    int Code = 0;
    try {
      TKeyTable Table;
      Table.LoadFromFile(File);
      Table.WriteString("", "new", "value");
      Table.Save();
      // Clearing FileName stops the destructor from saving a second time.
      Table.FileName.clear();
    } catch (const EInOutError& E) {
      std::fprintf(stderr, "%s\n", E.what());
      Code = 3;
    }
    std::fflush(stderr);
    ::_exit(Code);
  }
  int Status = 0;
  ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
  ::chmod(Folder.c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(Status));
  const std::string Said = ReadText(ErrorFile);
  if (GetParam().Saves) {
    EXPECT_EQ(WEXITSTATUS(Status), 0) << Said;
    EXPECT_TRUE(SavedNewValue(File));
    EXPECT_NE(ReadText(File).find("\"keep\"   \"me\""), std::string::npos);
    // A save done in place is expected to say so on stderr.
    EXPECT_NE(Said.find("saved the file in place"), std::string::npos) << Said;
    EXPECT_EQ(ModeOf(File), Mode);
  } else {
    EXPECT_EQ(WEXITSTATUS(Status), 3) << Said;
    EXPECT_EQ(ReadText(File), Before);
    EXPECT_NE(Said.find("Cannot create"), std::string::npos) << Said;
  }
  // Neither outcome may leave a .tmp file beside the settings file.
  EXPECT_FALSE(std::filesystem::exists(File + ".tmp"));
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyTableLockedFolder,
                         ::testing::Values(TLockedFolderCase{"WritableFile", 0644, true},
                                           TLockedFolderCase{"ReadOnlyFile", 0444, false}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(KeyTable, UnreadableFileReports) {
  // A directory at the path cannot be read as a file; LoadFromFile throws but has already stored
  // FileName.
  std::filesystem::create_directory(Path());
  TKeyTable Table;
  EXPECT_THROW(Table.LoadFromFile(Path()), EInOutError);
  EXPECT_EQ(Table.FileName, Path());
  Table.FileName.clear(); // nothing to save into a directory
}

TEST_F(KeyTable, AutoSaveAfterCountsChanges) {
  TKeyTable Table;
  Table.LoadFromFile(Path());
  // Two changes only reach the limit; the third passes it, saves and resets ChangeCount to 0.
  Table.AutoSaveAfter = 2;
  Table.WriteInteger("s", "a", 1);
  Table.WriteInteger("s", "b", 2);
  EXPECT_EQ(Table.ChangeCount, 2);
  EXPECT_EQ(std::filesystem::file_size(Path()), 0u);
  Table.WriteInteger("s", "c", 3);
  EXPECT_EQ(Table.ChangeCount, 0);
  EXPECT_NE(ReadText(Path()).find("\"c\"   \"3\""), std::string::npos);
}

TEST_F(KeyTable, MissingKeyReadCountsAsChangeAndGrowsTable) {
  TKeyTable Table;
  // The table was never loaded, yet the read stores its default, true as 1, under the full key.
  Table.ReadBool("Game", "Sound", true);
  EXPECT_EQ(Table.ChangeCount, 1);
  EXPECT_EQ(Table.Keys, std::vector<std::string>{"\\game:sound"});
  EXPECT_EQ(Table.Values, std::vector<std::string>{"1"});
}

TEST(KeyTableMakeKey, BuildsLowerCaseFullKeys) {
  EXPECT_EQ(TKeyTable::MakeKey("Settings", "FullScreen"), "\\settings:fullscreen");
  EXPECT_EQ(TKeyTable::MakeKey("", "Name"), ":name");
  EXPECT_EQ(TKeyTable::MakeKey("\xC4", "\xE4Z"), "\\\xC4:\xE4z"); // only A-Z are lowered
}

// Ordering is by bytes, so ':' keys (0x3A) precede '\' keys (0x5C), and each value moves with its
// key.
TEST(KeyTableSort, OrdersByteWiseWithValues) {
  TKeyTable Table;
  Table.Keys = {"\\b:x", ":z", "\\a:y", ":a"};
  Table.Values = {"1", "2", "3", "4"};
  Table.Sort();
  EXPECT_EQ(Table.Keys, (std::vector<std::string>{":a", ":z", "\\a:y", "\\b:x"}));
  EXPECT_EQ(Table.Values, (std::vector<std::string>{"4", "2", "3", "1"}));
}

struct TBoolCase {
  const char* Stored;
  bool Expected;
};

class KeyTableBool : public ::testing::TestWithParam<TBoolCase> {};

// The default is the opposite of the expected result, so only the stored text can produce it; 256
// has low byte 0, -1 has low byte 0xFF, and text that does not parse counts as 0.
TEST_P(KeyTableBool, FollowsLowByteOfInteger) {
  TKeyTable Table;
  Table.WriteString("s", "b", GetParam().Stored);
  EXPECT_EQ(Table.ReadBool("s", "b", !GetParam().Expected), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Values, KeyTableBool,
                         ::testing::Values(TBoolCase{"256", false}, TBoolCase{"2", true}, TBoolCase{"0", false},
                                           TBoolCase{"1", true}, TBoolCase{"abc", false}, TBoolCase{"-1", true}));

struct TIntCase {
  const char* Text;
  int32_t Expected;
};

class KeyTableInt : public ::testing::TestWithParam<TIntCase> {};

TEST_P(KeyTableInt, ParsesLikeTheGame) { EXPECT_EQ(KeyTableStrToInt(GetParam().Text), GetParam().Expected); }

// Leading blanks are skipped and parsing stops at the first unusable character; $, 0x and X start
// hex, which wraps to 32 bits so $FFFFFFFF gives -1, and 2147483648 overflows and yields its first
// nine digits.
INSTANTIATE_TEST_SUITE_P(
    Texts, KeyTableInt,
    ::testing::Values(TIntCase{"42", 42}, TIntCase{"  42", 42}, TIntCase{"-12", -12}, TIntCase{"+7", 7},
                      TIntCase{"12ab", 12}, TIntCase{"-12ab", 12}, TIntCase{"abc", 0}, TIntCase{"", 0},
                      TIntCase{"-", 0}, TIntCase{"$1F", 31}, TIntCase{"0x1f", 31}, TIntCase{"X10", 16},
                      TIntCase{"-$10", -16}, TIntCase{"$FFFFFFFF", -1}, TIntCase{"2147483647", INT32_MAX},
                      TIntCase{"-2147483648", INT32_MIN}, TIntCase{"2147483648", 214748364},
                      TIntCase{"12 ", 12}));

struct TFloatTextCase {
  float Value;
  const char* Text;
};

class KeyTableFloatText : public ::testing::TestWithParam<TFloatTextCase> {};

TEST_P(KeyTableFloatText, WritesFifteenDigits) {
  EXPECT_EQ(KeyTableFloatToStr(GetParam().Value), GetParam().Text);
}

// At most fifteen significant digits with trailing zeros dropped; 0.0001f still prints in fixed
// form, while 1e20f and 1e-6f take an E exponent.
INSTANTIATE_TEST_SUITE_P(
    Values, KeyTableFloatText,
    ::testing::Values(TFloatTextCase{0.7f, "0.699999988079071"}, TFloatTextCase{1.0f, "1"},
                      TFloatTextCase{2.0f, "2"}, TFloatTextCase{0.5f, "0.5"}, TFloatTextCase{-3.25f, "-3.25"},
                      TFloatTextCase{0.0f, "0"}, TFloatTextCase{100000.0f, "100000"},
                      TFloatTextCase{0.0001f, "0.0000999999974737875"}, TFloatTextCase{1e20f, "1.00000002004088E20"},
                      TFloatTextCase{1e-6f, "9.99999997475243E-7"}));

struct TFloatParseCase {
  const char* Text;
  float Expected;
};

class KeyTableFloatParse : public ::testing::TestWithParam<TFloatParseCase> {};

// The default 1.0f is never returned: text that does not parse, a comma as decimal mark or nan
// gives 0, and blanks around the number are allowed.
TEST_P(KeyTableFloatParse, ReadsOrGivesZero) {
  TKeyTable Table;
  Table.WriteString("s", "f", GetParam().Text);
  EXPECT_EQ(Table.ReadFloat("s", "f", 1.0f), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, KeyTableFloatParse,
                         ::testing::Values(TFloatParseCase{"1.5", 1.5f}, TFloatParseCase{" 1.5 ", 1.5f},
                                           TFloatParseCase{"-0.25", -0.25f}, TFloatParseCase{"1e3", 1000.0f},
                                           TFloatParseCase{".5", 0.5f}, TFloatParseCase{"abc", 0.0f},
                                           TFloatParseCase{"", 0.0f}, TFloatParseCase{"1,5", 0.0f},
                                           TFloatParseCase{"nan", 0.0f}, TFloatParseCase{"0.699999988079071", 0.7f}));

} // namespace
} // namespace vx
