/*
 * Tests the hiscore table: the check code built from CRC16 of two halves of a name and of the
 * score's text, the ten default entries, the file of quoted key and value pairs in a game and a
 * hiscore section, and the sort, insert and naming steps. File tests each get their own temporary
 * folder; a test loads the table, which writes the default file when none exists, edits one value
 * with ReplaceValue, and loads again to see which entries stay genuine. Other tests use a table
 * named unused that is never loaded, so they touch no file.
 */
#include "game/Hiscore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <unistd.h>

#include "support/Random.h"
#include "support/modCRC.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  // istreambuf_iterator reads every byte unchanged, so CR LF pairs survive for byte-for-byte
  // comparisons.
  return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& Path, const std::string& Text) {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out << Text;
}

// The file's text with the value of one key replaced (the key as the file spells it, lower case).
std::string ReplaceValue(std::string Text, const std::string& Key, const std::string& Value) {
  // The written file puts exactly three spaces between key and value; if this head is not found
  // the text comes back unchanged.
  const std::string Head = "\"" + Key + "\"   \"";
  const size_t Start = Text.find(Head);
  if (Start == std::string::npos) return Text;
  const size_t From = Start + Head.size();
  // Replaces everything up to the next double quote: in "3_score"   "200000" the six digits give
  // way to Value.
  return Text.replace(From, Text.find('"', From) - From, Value);
}

// Lines of the form "key"   "value".
int CountPairs(const std::string& Text) {
  int Pairs = 0;
  // Counts the quote, three spaces, quote separator that each key and value line holds once.
  for (size_t At = Text.find("\"   \""); At != std::string::npos; At = Text.find("\"   \"", At + 1)) ++Pairs;
  return Pairs;
}

// A fresh directory per test, so the tests never meet each other's files.
class HiscoreFile : public ::testing::Test {
protected:
  void SetUp() override {
    const auto* Info = ::testing::UnitTest::GetInstance()->current_test_info();
    Dir = fs::temp_directory_path() /
          ("vx-hiscore-" + std::to_string(getpid()) + "-" + Info->test_suite_name() + "-" + Info->name());
    // The process id and test name make the folder unique per test and per run, and removing it
    // first clears whatever an earlier run left.
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    Path = (Dir / "vormaxa.hiscore").string();
  }
  void TearDown() override { fs::remove_all(Dir); }

  // The file the game writes for this table, with one value replaced.
  std::string DefaultFileWith(const std::string& Key, const std::string& Value) {
    {
      // The table lives only inside this scope; loading where no file exists writes the default
      // file that is then read back.
      THiscoreTable Table(Path);
      Table.LoadHiscores();
    }
    return ReplaceValue(ReadAll(Path), Key, Value);
  }

  fs::path Dir;
  std::string Path;
};

// For a name of n characters FirstPart is its first n/2 characters, rounded down, and SecondPart
// starts one character before that point: ANONYMOUS (9) gives ANON and NYMOUS, AB gives A and AB,
// and a name of 0 or 1 characters has an empty FirstPart.
struct CodeCase {
  std::string Name;
  int32_t Score;
  std::string FirstPart;
  std::string SecondPart;
};

class CheckCodeTest : public ::testing::TestWithParam<CodeCase> {};

// The two halves overlap by one character; the score's CRC is added, not mixed in bitwise.
TEST_P(CheckCodeTest, CombinesTheThreeCrcs) {
  const CodeCase& C = GetParam();
  // The second CRC fills the upper 16 bits and the CRC of the score's decimal text is added to the
  // whole, so a lower sum past 65535 carries upward.
  const uint32_t Expected = static_cast<uint32_t>(CRC16(C.FirstPart)) +
                            static_cast<uint32_t>(CRC16(C.SecondPart)) * 65536u +
                            static_cast<uint32_t>(CRC16(std::to_string(C.Score)));
  EXPECT_EQ(CheckCode(C.Name, C.Score), Expected);
}

// Negative scores are hashed as text with the minus sign, since std::to_string(-5) is "-5".
INSTANTIATE_TEST_SUITE_P(Splits, CheckCodeTest,
                         ::testing::Values(CodeCase{"", 0, "", ""}, CodeCase{"X", 250000, "", "X"},
                                           CodeCase{"AB", 100, "A", "AB"}, CodeCase{"ABC", 7, "A", "ABC"},
                                           CodeCase{"ABCDE", -5, "AB", "BCDE"},
                                           CodeCase{"ANONYMOUS", 123456, "ANON", "NYMOUS"}));

TEST(CheckCodeTest, TheScoreCarriesIntoTheUpperHalf) {
  // Some score's CRC plus the first half's CRC passes 65535: the sum must carry, not be OR-ed.
  for (int32_t Score = 0; Score < 100000; ++Score) {
    // For the name MM the halves are M and MM, so the lower sum is CRC16 of M plus the score's
    // CRC; once it reaches 65536 the upper half must be CRC16 of MM plus one, masked in case that
    // also passes 65535.
    const uint32_t Low = static_cast<uint32_t>(CRC16("M")) + CRC16(std::to_string(Score));
    if (Low < 65536u) continue;
    EXPECT_EQ(CheckCode("MM", Score) >> 16, static_cast<uint32_t>(CRC16("MM") + 1u) & 0xFFFFu);
    return;
  }
  // Reached only when no score below 100000 carries; gtest then reports a skip rather than a pass.
  GTEST_SKIP() << "no carrying score found";
}

TEST(CheckCodeText, IsAlwaysEightUpperCaseDigits) {
  // Always zero padded to eight characters, with upper-case hex letters.
  EXPECT_EQ(CheckCodeText(0x1F), "0000001F");
  EXPECT_EQ(CheckCodeText(0), "00000000");
  EXPECT_EQ(CheckCodeText(0xDEADBEEF), "DEADBEEF");
}

TEST(HiscoreTable, DefaultsScoreDownFrom250000AndAreGenuine) {
  THiscoreTable Table("unused");
  std::set<std::string> Names;
  for (int32_t N = 1; N <= 10; ++N) {
    // Entry 1 holds 250000 and each next entry 25000 less, down to 25000 at entry 10; the set of
    // names shows all ten differ.
    EXPECT_EQ(Table.Entry(N).Score, (11 - N) * 25000);
    EXPECT_TRUE(Table.HiscoreIsGenuine(N));
    EXPECT_FALSE(Table.Entry(N).Name.empty());
    Names.insert(Table.Entry(N).Name);
  }
  EXPECT_EQ(Names.size(), 10u);
}

TEST(HiscoreTable, EntryNumbersOutsideOneToTenAreRefused) {
  THiscoreTable Table("unused");
  EXPECT_THROW(Table.Entry(0), std::out_of_range);
  EXPECT_THROW(Table.Entry(11), std::out_of_range);
}

TEST_F(HiscoreFile, FirstStartWritesThirtyOneKeysInTwoSections) {
  THiscoreTable Table(Path);
  Table.LoadHiscores();
  const std::string Text = ReadAll(Path);
  // 31 pairs: the game section's name key plus name, score and checkcode for each of the ten
  // entries.
  EXPECT_EQ(CountPairs(Text), 31);
  EXPECT_NE(Text.find("{ \"game\":"), std::string::npos);
  EXPECT_NE(Text.find("{ \"hiscore\":"), std::string::npos);
  EXPECT_NE(Text.find("\"name\"   \"Vormaxa\""), std::string::npos);
  EXPECT_NE(Text.find("\"1_score\"   \"250000\""), std::string::npos);
  EXPECT_NE(Text.find("\"1_checkcode\"   \"" + CheckCodeText(Table.Entry(1).Check) + "\""), std::string::npos);
  for (int32_t N = 1; N <= 10; ++N) EXPECT_TRUE(Table.HiscoreIsGenuine(N));
}

TEST_F(HiscoreFile, StoreAndLoadRoundTripByteForByte) {
  {
    THiscoreTable Table(Path);
    Table.LoadHiscores();
    // 130000 lands at place 6, since entries 1 to 5 hold 250000 to 150000 and entry 6 held 125000.
    Table.InsertHiscore(130000);
    Table.NameHiscore("ZED O'HARA", 130000);
    Table.AcceptHiscores();
  }
  const std::string First = ReadAll(Path);
  THiscoreTable Again(Path);
  Again.LoadHiscores();
  EXPECT_EQ(Again.Entry(6).Name, "ZED O'HARA");
  EXPECT_TRUE(Again.HiscoreIsGenuine(6));
  Again.StoreHiscores();
  // Storing a table just loaded from the file must give the same bytes, the apostrophe in the name
  // included.
  EXPECT_EQ(ReadAll(Path), First);
}

TEST_F(HiscoreFile, AnEditedScoreIsResortedAndNotGenuine) {
  // Entry 3 raised to 999999 sorts to the top on load and, with a check code made for 200000, is
  // not genuine; entry 2 is then the old 250000.
  WriteAll(Path, DefaultFileWith("3_score", "999999"));
  THiscoreTable Table(Path);
  Table.LoadHiscores();
  EXPECT_EQ(Table.Entry(1).Score, 999999);
  EXPECT_FALSE(Table.HiscoreIsGenuine(1));
  for (int32_t N = 2; N <= 10; ++N) EXPECT_TRUE(Table.HiscoreIsGenuine(N)) << N;
  EXPECT_EQ(Table.Entry(2).Score, 250000);
}

struct GarbageCase {
  const char* Name;
  const char* Key;
  const char* Value;
  int32_t Score3;
  bool Genuine3;
};

class HiscoreGarbage : public HiscoreFile, public ::testing::WithParamInterface<GarbageCase> {};

// Entry 3 of the default table is 200000; nothing else may change whatever its values hold.
TEST_P(HiscoreGarbage, NeverCrashesAndKeepsTheOtherEntries) {
  // Only entry 3's key is changed per row. Score3 is the score that entry should end with and
  // Genuine3 whether it stays genuine: 12ab reads as 12, a non-number as 0, a check code that is
  // not eight hex digits leaves the entry genuine, while a wrong one does not.
  const GarbageCase& C = GetParam();
  WriteAll(Path, DefaultFileWith(C.Key, C.Value));
  THiscoreTable Table(Path);
  ASSERT_NO_THROW(Table.LoadHiscores());
  THiscoreTable Defaults("unused");
  int32_t Found3 = 0;
  for (int32_t N = 1; N <= 10; ++N) {
    const THiscore& E = Table.Entry(N);
    // The first entry holding Score3 is taken as the changed one, wherever the re-sort put it; a
    // score read as 12 drops to place 10.
    if (E.Score == C.Score3 && Found3 == 0) {
      Found3 = N;
      EXPECT_EQ(Table.HiscoreIsGenuine(N), C.Genuine3);
      continue;
    }
    EXPECT_TRUE(Table.HiscoreIsGenuine(N)) << "entry " << N;
  }
  EXPECT_NE(Found3, 0);
  int32_t Others = 0;
  // Counts how many of the nine untouched defaults reappear with the same name and score anywhere
  // in the table; a lost or doubled entry changes the count.
  for (int32_t N = 1; N <= 10; ++N)
    for (int32_t D = 1; D <= 10; ++D)
      if (D != 3 && Table.Entry(N).Name == Defaults.Entry(D).Name && Table.Entry(N).Score == Defaults.Entry(D).Score)
        ++Others;
  EXPECT_EQ(Others, 9);
}

// Names with braces load without disturbing the sections around them, and the entry counts as not
// genuine.
INSTANTIATE_TEST_SUITE_P(
    Values, HiscoreGarbage,
    ::testing::Values(GarbageCase{"ScoreWithLetters", "3_score", "12ab", 12, false},
                      GarbageCase{"ScoreNotANumber", "3_score", "lots", 0, false},
                      GarbageCase{"CheckNotHex", "3_checkcode", "XYZ", 200000, true},
                      GarbageCase{"CheckTooLong", "3_checkcode", "1234567890", 200000, true},
                      GarbageCase{"CheckEmpty", "3_checkcode", "", 200000, true},
                      GarbageCase{"CheckWrong", "3_checkcode", "00000001", 200000, false},
                      GarbageCase{"NameWithOpeningBrace", "3_name", "A{B", 200000, false},
                      GarbageCase{"NameWithClosingBrace", "3_name", "A}B", 200000, false},
                      GarbageCase{"NameWithBothBraces", "3_name", "}{", 200000, false},
                      // A lone CR does not end a line of the file, so braces after it are still quoted.
                      GarbageCase{"NameWithReturnThenOpeningBrace", "3_name", "A\r{B", 200000, false},
                      GarbageCase{"NameWithReturnThenClosingBrace", "3_name", "A\r}B", 200000, false}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(HiscoreFile, CheckNotHexOnAnEditedScoreStaysNotGenuine) {
  std::string Text = DefaultFileWith("3_score", "444444");
  // Both score and check code are edited; the unreadable check code must not make the raised score
  // pass as genuine.
  Text = ReplaceValue(Text, "3_checkcode", "nope");
  WriteAll(Path, Text);
  THiscoreTable Table(Path);
  Table.LoadHiscores();
  EXPECT_EQ(Table.Entry(1).Score, 444444);
  EXPECT_FALSE(Table.HiscoreIsGenuine(1));
}

TEST_F(HiscoreFile, MissingKeysAreCompletedWithDefaults) {
  // A file holding only entry 1's score: every other key is filled from the defaults and written
  // back, and entry 1's filled-in check code belongs to 250000, so 300000 is not genuine.
  WriteAll(Path, "{\r\n    { \"hiscore\":\r\n        \"1_score\"   \"300000\"\r\n    }\r\n}\r\n");
  THiscoreTable Table(Path);
  Table.LoadHiscores();
  EXPECT_EQ(Table.Entry(1).Score, 300000);
  EXPECT_FALSE(Table.HiscoreIsGenuine(1));
  EXPECT_EQ(Table.Entry(2).Score, 225000);
  const std::string Text = ReadAll(Path);
  EXPECT_NE(Text.find("\"10_checkcode\""), std::string::npos);
  EXPECT_NE(Text.find("\"name\"   \"Vormaxa\""), std::string::npos);
}

TEST_F(HiscoreFile, TypedBracesNeverReachTheFile) {
  THiscoreTable Table(Path);
  Table.LoadHiscores();
  ASSERT_EQ(Table.InsertHiscore(260000), 1);
  // Braces typed into a name become round brackets before the check code is made, so the entry
  // stays genuine and no brace reaches the file.
  EXPECT_EQ(Table.NameHiscore("{X}", 260000), 1);
  EXPECT_EQ(Table.Entry(1).Name, "(X)");
  EXPECT_TRUE(Table.HiscoreIsGenuine(1));
  Table.AcceptHiscores();
  const std::string Text = ReadAll(Path);
  EXPECT_EQ(Text.find("{X"), std::string::npos);
  THiscoreTable Again(Path);
  Again.LoadHiscores();
  // On reload the defaults have moved down one place, so entry 10 is the old entry 9 at 50000.
  EXPECT_EQ(Again.Entry(10).Score, 50000);
}

TEST(HiscoreSort, SortsDescending) {
  THiscoreTable Table("unused");
  const int32_t Scores[10] = {5, 90, -3, 1000, 42, 42, 0, 7, 1 << 30, -100000};
  // The scores are set directly through Entry, bypassing InsertHiscore, so the table starts
  // unsorted.
  for (int32_t N = 1; N <= 10; ++N) Table.Entry(N).Score = Scores[N - 1];
  Table.SortHiscores();
  const int32_t Sorted[10] = {1 << 30, 1000, 90, 42, 42, 7, 5, 0, -3, -100000};
  for (int32_t N = 1; N <= 10; ++N) EXPECT_EQ(Table.Entry(N).Score, Sorted[N - 1]) << N;
}

// The pivot follows its entry through the swaps; without that a pass compares against the wrong
// score and leaves tables like these out of order.
TEST(HiscoreSort, AnyShuffleEndsDescending) {
  // A fixed seed repeats the same 2000 tables on every run; scores are multiples of 1000, so ties
  // are common.
  TRandom Shuffle(77);
  for (int Round = 0; Round < 2000; ++Round) {
    THiscoreTable Table("unused");
    for (int32_t N = 1; N <= 10; ++N) Table.Entry(N).Score = Shuffle.RandInt(12) * 1000;
    Table.SortHiscores();
    for (int32_t N = 2; N <= 10; ++N) ASSERT_GE(Table.Entry(N - 1).Score, Table.Entry(N).Score) << "round " << Round;
  }
}

// Equal scores end in the order the game's quicksort leaves them, traced by hand.
TEST(HiscoreSort, EqualScoresFollowTheGamesQuicksort) {
  THiscoreTable Table("unused");
  for (int32_t N = 1; N <= 10; ++N) {
    Table.Entry(N).Name = "N" + std::to_string(N);
    Table.Entry(N).Score = 100;
  }
  Table.SortHiscores();
  // With every score equal the order comes from the quicksort's swaps alone; a stable sort would
  // leave N1 to N10.
  const char* Order[10] = {"N7", "N6", "N8", "N10", "N9", "N2", "N1", "N3", "N5", "N4"};
  for (int32_t N = 1; N <= 10; ++N) EXPECT_EQ(Table.Entry(N).Name, Order[N - 1]) << N;
}

TEST(HiscoreInsert, EqualScoreGoesAboveAndDropsTheLast) {
  THiscoreTable Table("unused");
  const THiscore Old4 = Table.Entry(4);
  const THiscore Old9 = Table.Entry(9);
  // 175000 equals entry 4's score and goes above it, at 4, with an empty name; old entry 4 moves
  // to 5 and old entry 10 drops off, leaving old 9 last.
  EXPECT_EQ(Table.InsertHiscore(175000), 4);
  EXPECT_EQ(Table.Entry(4).Name, "");
  EXPECT_EQ(Table.Entry(4).Score, 175000);
  EXPECT_TRUE(Table.HiscoreIsGenuine(4));
  EXPECT_EQ(Table.Entry(5).Name, Old4.Name);
  EXPECT_EQ(Table.Entry(10).Name, Old9.Name);
}

struct InsertCase {
  uint32_t Score;
  int32_t Place;
};

class HiscoreInsertPlace : public ::testing::TestWithParam<InsertCase> {};

TEST_P(HiscoreInsertPlace, FindsTheFirstEntryNotAbove) {
  THiscoreTable Table("unused");
  // The place is the first entry whose score is not above the new one, or 0 when all ten are above
  // it: 25000 ties entry 10 and gets 10, 24999 gets 0.
  EXPECT_EQ(Table.InsertHiscore(GetParam().Score), GetParam().Place);
}

INSTANTIATE_TEST_SUITE_P(Scores, HiscoreInsertPlace,
                         ::testing::Values(InsertCase{24999, 0}, InsertCase{0, 0}, InsertCase{25000, 10},
                                           InsertCase{250000, 1}, InsertCase{999999, 1},
                                           InsertCase{3000000000u, 1}));

TEST(HiscoreInsert, BelowTheTableChangesNothing) {
  THiscoreTable Table("unused");
  // A score below entry 10 returns 0 and leaves every entry as it was.
  Table.InsertHiscore(100);
  for (int32_t N = 1; N <= 10; ++N) EXPECT_EQ(Table.Entry(N).Score, (11 - N) * 25000);
}

TEST(HiscoreName, NamesTheFirstEntryWithTheScore) {
  THiscoreTable Table("unused");
  Table.InsertHiscore(60000);
  // 60000 falls between 75000 at 8 and 50000 at 9, so it takes place 9; naming looks for exactly
  // that score, so 60001 finds nothing and returns 0.
  EXPECT_EQ(Table.NameHiscore("ACE", 60000), 9);
  EXPECT_EQ(Table.Entry(9).Name, "ACE");
  EXPECT_TRUE(Table.HiscoreIsGenuine(9));
  EXPECT_EQ(Table.NameHiscore("ACE", 60001), 0);
}

TEST(HiscoreName, AWrappedScoreMatchesNothing) {
  THiscoreTable Table("unused");
  // 3000000000 is beyond the int32 range; it is still placed first, yet naming with the same value
  // matches no entry.
  ASSERT_EQ(Table.InsertHiscore(3000000000u), 1);
  EXPECT_EQ(Table.NameHiscore("BIG", 3000000000u), 0);
}

TEST_F(HiscoreFile, AcceptingAnEmptyNameStoresAnonymous) {
  THiscoreTable Table(Path);
  Table.LoadHiscores();
  Table.InsertHiscore(30000);
  // 30000 only beats the 25000 at place 10, and with no name given accepting stores ANONYMOUS
  // there and in the file.
  Table.AcceptHiscores();
  EXPECT_EQ(Table.Entry(10).Name, "ANONYMOUS");
  EXPECT_TRUE(Table.HiscoreIsGenuine(10));
  EXPECT_NE(ReadAll(Path).find("\"10_name\"   \"ANONYMOUS\""), std::string::npos);
}

TEST_F(HiscoreFile, NothingIsWrittenBeforeLoading) {
  THiscoreTable Table(Path);
  // A table never loaded writes nothing on store, so no file appears.
  Table.StoreHiscores();
  EXPECT_FALSE(fs::exists(Path));
}

TEST_F(HiscoreFile, ClosingStoresTheTable) {
  THiscoreTable Table(Path);
  Table.LoadHiscores();
  Table.InsertHiscore(500000);
  // Closing stores the table as well.
  Table.CloseHiscores();
  EXPECT_NE(ReadAll(Path).find("\"1_score\"   \"500000\""), std::string::npos);
}

} // namespace
} // namespace vx
