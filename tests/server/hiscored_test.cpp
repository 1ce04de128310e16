// The hiscore server's parts in-process: request reader, store, rate limit, the answer to each
// datagram, and a running server fed by the game's client and by a fuzzer over loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "ServerTestKit.h"
#include "server/hiscored/Options.h"
#include "server/hiscored/Protocol.h"
#include "server/hiscored/RateLimit.h"
#include "server/hiscored/Server.h"
#include "server/hiscored/Store.h"
#include "support/Random.h"

#include <sqlite3.h>

namespace vx::hiscored {
namespace {

using namespace std::string_literals;
using vx::testing::ScratchDir;
using vx::testing::SubmitTable;
using vx::testing::TenEntries;

std::unique_ptr<THiscoreStore> OpenStore(const std::filesystem::path& Path,
                                         THiscoreStore::TMode Mode = THiscoreStore::TMode::ReadWrite) {
  std::string Error;
  auto Store = THiscoreStore::Open(Path.string(), Mode, Error);
  EXPECT_TRUE(Store) << Error;
  return Store;
}

// ---- reading requests ----

struct TGoodRequest {
  // The bytes of one datagram exactly as the game would send it, with no terminator added.
  std::string Datagram;
  // The entry ParseRequest must read out of Datagram; only name, score and check code are
  // compared.
  THiscore Entry;
};

class ReadsWellFormedEntries : public ::testing::TestWithParam<TGoodRequest> {};

// Kind is asserted first, because the entry fields mean nothing unless the datagram was read as a
// hiscore request.
TEST_P(ReadsWellFormedEntries, FieldsComeBackExactly) {
  const TRequest R = ParseRequest(GetParam().Datagram);
  ASSERT_EQ(R.Kind, TRequestKind::Hiscore);
  EXPECT_EQ(R.Entry.Name, GetParam().Entry.Name);
  EXPECT_EQ(R.Entry.Score, GetParam().Entry.Score);
  EXPECT_EQ(R.Entry.Check, GetParam().Entry.Check);
}

// Cases: an ordinary entry; an empty name with a zero score; the lowest int32 score with a
// lowercase hex check; a name that itself holds quote-space-quote, so everything before the last
// two quoted fields is the name (A" "B" "1) and 2 is the score; braces kept as they stand; an
// embedded NUL, built with the s suffix so the literal isn't cut there; and a 255-byte name.
INSTANTIATE_TEST_SUITE_P(
    Requests, ReadsWellFormedEntries,
    ::testing::Values(
        TGoodRequest{R"(OMGHISCORE "ACE" "250000" "DEADBEEF")", {"ACE", 250000, 0xDEADBEEF}},
        TGoodRequest{R"(OMGHISCORE "" "0" "00000000")", {"", 0, 0}},
        TGoodRequest{R"(OMGHISCORE "NEG" "-2147483648" "0000001f")", {"NEG", INT32_MIN, 0x1F}},
        TGoodRequest{R"(OMGHISCORE "A" "B" "1" "2" "00000001")", {R"(A" "B" "1)", 2, 1}},
        TGoodRequest{R"(OMGHISCORE "{X}" "5" "ABCDEF01")", {"{X}", 5, 0xABCDEF01}},
        TGoodRequest{"OMGHISCORE \"A\0B\" \"5\" \"00000005\""s, {"A\0B"s, 5, 5}},
        TGoodRequest{"OMGHISCORE \"" + std::string(255, 'N') + "\" \"1\" \"00000001\"",
                     {std::string(255, 'N'), 1, 1}}));

// The probe is matched byte for byte, so a trailing space or lowercase letters make it malformed
// rather than a ping.
TEST(ParseRequest, TheProbeIsExactlyOmgping) {
  EXPECT_EQ(ParseRequest("OMGPING").Kind, TRequestKind::Ping);
  EXPECT_EQ(ParseRequest("OMGPING ").Kind, TRequestKind::Malformed);
  EXPECT_EQ(ParseRequest("omgping").Kind, TRequestKind::Malformed);
}

// HiscoreRequest builds the datagram the game sends, and ParseRequest must invert it for every
// entry of the kit's sample table.
TEST(ParseRequest, AGameRequestReadsBackAsTheSameEntry) {
  for (const THiscore& E : TenEntries()) {
    const TRequest R = ParseRequest(HiscoreRequest(E));
    ASSERT_EQ(R.Kind, TRequestKind::Hiscore);
    EXPECT_EQ(R.Entry.Name, E.Name);
    EXPECT_EQ(R.Entry.Score, E.Score);
    EXPECT_EQ(R.Entry.Check, E.Check);
  }
}

// Each parameter is a whole datagram that must come back as Malformed.
class RefusesMalformed : public ::testing::TestWithParam<std::string> {};

TEST_P(RefusesMalformed, AsNotARequest) {
  EXPECT_EQ(ParseRequest(GetParam()).Kind, TRequestKind::Malformed);
}

// Refused: empty input and truncated headers; only two fields; check codes of seven or nine digits
// or with a non-hex letter; a trailing space; scores with a plus sign, empty, a bare minus, a
// trailing letter, or one past either int32 bound; a signed or 0x-prefixed check; doubled
// separators and a missing quote; a lowercase keyword; a ping padded with 600 spaces; and a
// request whose name alone is MaxRequestBytes long, so the datagram exceeds that bound.
INSTANTIATE_TEST_SUITE_P(
    Requests, RefusesMalformed,
    ::testing::Values("", "OMGHISCORE", "OMGHISCORE \"", R"(OMGHISCORE "A" "1")",
                      R"(OMGHISCORE "A" "1" "0000000")", R"(OMGHISCORE "A" "1" "000000001")",
                      R"(OMGHISCORE "A" "1" "0000000G")", R"(OMGHISCORE "A" "1" "00000001" )",
                      R"(OMGHISCORE "A" "+1" "00000001")", R"(OMGHISCORE "A" "" "00000001")",
                      R"(OMGHISCORE "A" "-" "00000001")", R"(OMGHISCORE "A" "1x" "00000001")",
                      R"(OMGHISCORE "A" "2147483648" "00000001")",
                      R"(OMGHISCORE "A" "-2147483649" "00000001")",
                      R"(OMGHISCORE "A" "1" "-0000001")", R"(OMGHISCORE "A" "1" "0x000001")",
                      R"(OMGHISCORE "A" "1"  "00000001")", R"(OMGHISCORE A" "1" "00000001")",
                      R"(OMGHISCORE  "A" "1" "00000001")", R"(omghiscore "A" "1" "00000001")",
                      "OMGPING" + std::string(600, ' '),
                      "OMGHISCORE \"" + std::string(MaxRequestBytes, 'N') + "\" \"1\" \"00000001\""));

// A hand-edited hiscore file can hold a name of any length; the game sends it as it stands and
// stops the whole submission when an entry goes unanswered. Such names are taken, cut short.
class CutsLongNames : public ::testing::TestWithParam<size_t> {};

// The name is GetParam() bytes ending in 'Z', so a cut shows as the loss of that byte. Each length
// is tried with a correct check code and with its lowest bit flipped. CheckMatches must follow the
// code computed over the whole name sent, not the cut name kept, while the stored Check keeps the
// client's value. NameCut is set only past MaxNameBytes.
TEST_P(CutsLongNames, ToMaxNameBytesJudgingTheCheckCodeOnTheWholeName) {
  const THiscore Sent{std::string(GetParam() - 1, 'N') + "Z", 4321, 0};
  for (const bool Genuine : {true, false}) {
    THiscore E = Sent;
    E.Check = CheckCode(E.Name, E.Score) ^ (Genuine ? 0u : 1u);
    const TRequest R = ParseRequest(HiscoreRequest(E));
    ASSERT_EQ(R.Kind, TRequestKind::Hiscore);
    EXPECT_EQ(R.NameCut, GetParam() > MaxNameBytes);
    EXPECT_EQ(R.Entry.Name, E.Name.substr(0, MaxNameBytes));
    EXPECT_EQ(R.Entry.Score, 4321);
    EXPECT_EQ(R.Entry.Check, E.Check);
    EXPECT_EQ(R.CheckMatches, Genuine);
  }
}

// MaxNameBytes itself is the longest name kept whole, and one byte more is the shortest name that
// gets cut.
INSTANTIATE_TEST_SUITE_P(Requests, CutsLongNames,
                         ::testing::Values(MaxNameBytes, MaxNameBytes + 1, 1000, 65000));

// ---- the store ----

TEST(HiscoreStore, AddsOnceAndCountsTheRepeatAsDuplicate) {
  // Add's second argument is the genuine flag and its third the received time, as the listing
  // tests below read them back.
  auto Store = OpenStore(ScratchDir() / "h.sqlite");
  const THiscore E{"ACE", 100, 7};
  EXPECT_EQ(Store->Add(E, false, 1), TAddResult::Added);
  // The same name, score and check again is a duplicate; a later received time doesn't make it a
  // new row.
  EXPECT_EQ(Store->Add(E, false, 2), TAddResult::Duplicate);
  // Changing only the check code, or only the score, makes a new row, so three rows result.
  EXPECT_EQ(Store->Add({"ACE", 100, 8}, false, 3), TAddResult::Added);
  EXPECT_EQ(Store->Add({"ACE", 101, 7}, false, 3), TAddResult::Added);
  EXPECT_EQ(Store->Count(), 3);
}

// Four rows, the forged one holding the highest score, and two genuine rows tied at 10.
TEST(HiscoreStore, TopIsBestFirstGenuineOnlyUnlessAskedAndLimited) {
  auto Store = OpenStore(ScratchDir() / "h.sqlite");
  Store->Add({"LOW", 10, 1}, true, 100);
  Store->Add({"FORGED", 999, 2}, false, 101);
  Store->Add({"HIGH", 500, 3}, true, 102);
  Store->Add({"TIE", 10, 4}, true, 103);
  // Top's second argument decides whether forged rows are included; here they are left out.
  const auto Genuine = Store->Top(10, false);
  ASSERT_EQ(Genuine.size(), 3u);
  EXPECT_EQ(Genuine[0].Name, "HIGH");
  EXPECT_EQ(Genuine[1].Name, "LOW");  // equal scores: first come first
  EXPECT_EQ(Genuine[2].Name, "TIE");
  // Received is the time passed to Add, so LOW keeps 100.
  EXPECT_EQ(Genuine[1].Received, 100);
  // With forged rows included, the forged 999 leads, and the limit of 2 ends the list after HIGH.
  const auto All = Store->Top(2, true);
  ASSERT_EQ(All.size(), 2u);
  EXPECT_EQ(All[0].Name, "FORGED");
  EXPECT_FALSE(All[0].Genuine);
  EXPECT_EQ(All[0].Check, 2u);
}

// Names are stored as bytes: an SQL-looking string and bytes that aren't valid UTF-8 come back
// exactly, and the database still passes its integrity check.
TEST(HiscoreStore, NamesThatLookLikeSqlAreStoredAsPlainBytes) {
  const auto Dir = ScratchDir();
  auto Store = OpenStore(Dir / "h.sqlite");
  const std::string Nasty = "X'); DROP TABLE hiscores;--";
  EXPECT_EQ(Store->Add({Nasty, 1, 1}, true, 1), TAddResult::Added);
  EXPECT_EQ(Store->Add({"\xFF\x80\"}", 2, 1}, true, 1), TAddResult::Added);
  const auto Rows = Store->Top(10, true);
  ASSERT_EQ(Rows.size(), 2u);
  // Score 2 sorts above score 1, hence this order.
  EXPECT_EQ(Rows[0].Name, "\xFF\x80\"}");
  EXPECT_EQ(Rows[1].Name, Nasty);
  EXPECT_TRUE(Store->IntegrityOk());
}

TEST(HiscoreStore, RowsSurviveReopening) {
  const auto Path = ScratchDir() / "h.sqlite";
  // The writing store is a temporary, destroyed at the end of this statement, before the read-only
  // open below.
  OpenStore(Path)->Add({"KEEP", 5, 5}, true, 9);
  auto Again = OpenStore(Path, THiscoreStore::TMode::ReadOnly);
  ASSERT_EQ(Again->Top(10, true).size(), 1u);
}

// TopQueryPlan returns SQLite's plan for Top's query. With forged rows it must walk
// hiscores_score, with genuine rows only hiscores_best, and neither may build a temporary B-tree,
// which SQLite does when it has to sort the result itself.
TEST(HiscoreStore, TopWalksAnIndexInsteadOfScanningAndSorting) {
  auto Store = OpenStore(ScratchDir() / "h.sqlite");
  // 200 rows with scores i*7%101 (0 to 100) and every third row forged, so both plans face a mix.
  for (int32_t i = 0; i < 200; ++i) Store->Add({"P" + std::to_string(i), i * 7 % 101, 1}, i % 3 != 0, i);
  for (const bool All : {false, true}) {
    const std::string Plan = Store->TopQueryPlan(All);
    EXPECT_NE(Plan.find(All ? "USING INDEX hiscores_score" : "USING INDEX hiscores_best"),
              std::string::npos) << Plan;
    EXPECT_EQ(Plan.find("TEMP B-TREE"), std::string::npos) << Plan;
  }
}

// BestPerName keeps each name's highest score among the rows the listing admits, then orders names
// the way Top orders rows; the limit counts names.
TEST(HiscoreStore, BestPerNameKeepsEachNamesBestInLeaderboardOrder) {
  auto Store = OpenStore(ScratchDir() / "h.sqlite");
  Store->Add({"ACE", 100, 1}, true, 1);
  Store->Add({"ACE", 300, 2}, true, 2);
  Store->Add({"ACE", 900, 3}, false, 3);  // forged: shown only with the forged ones
  Store->Add({"BOB", 200, 4}, true, 4);
  Store->Add({"CID", 300, 5}, true, 5);   // same score as ACE's best, came later
  // AddVerified takes the entry, genuine flag, received time and replay bytes; BOB's verified 150
  // stays below his unverified 200.
  Store->AddVerified({"BOB", 150, 6}, true, 6, {1, 2, 3});
  auto Names = [](const std::vector<TStoredHiscore>& Rows) {
    std::vector<std::pair<std::string, int32_t>> Out;
    for (const auto& R : Rows) Out.emplace_back(R.Name, R.Score);
    return Out;
  };
  using TList = std::vector<std::pair<std::string, int32_t>>;
  // Genuine listing: ACE's forged 900 is ignored, so his best is 300. ACE and CID tie at 300, and
  // ACE came first (received 2 against 5).
  EXPECT_EQ(Names(Store->BestPerName(10, TListing::Genuine)),
            (TList{{"ACE", 300}, {"CID", 300}, {"BOB", 200}}));
  EXPECT_EQ(Names(Store->BestPerName(2, TListing::Genuine)), (TList{{"ACE", 300}, {"CID", 300}}));
  // With forged rows included, ACE's best becomes the forged 900.
  EXPECT_EQ(Names(Store->BestPerName(10, TListing::All)),
            (TList{{"ACE", 900}, {"CID", 300}, {"BOB", 200}}));
  // The verified listing sees only verified rows, so BOB's best there is 150 although his best
  // overall is 200.
  const auto Verified = Store->BestPerName(10, TListing::Verified);
  EXPECT_EQ(Names(Verified), (TList{{"BOB", 150}}));
  ASSERT_EQ(Verified.size(), 1u);
  EXPECT_TRUE(Verified[0].Verified);
  // Replay returns the stored bytes for a verified row's id, and something that tests false for an
  // id without a replay.
  EXPECT_EQ(Store->Replay(Verified[0].Id), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_FALSE(Store->Replay(Verified[0].Id + 1000));
}

// AddVerified on an entry already stored marks that row rather than inserting, returns its id and
// keeps the first received time; the same upload again returns the same id and stores no second
// replay.
TEST(HiscoreStore, VerifyingAStoredEntryMarksThatRowAndAddsNone) {
  auto Store = OpenStore(ScratchDir() / "h.sqlite");
  const THiscore E{"ACE", 100, 1};
  ASSERT_EQ(Store->Add(E, true, 1), TAddResult::Added);
  const int64_t Id = Store->AddVerified(E, true, 50, {9});
  ASSERT_NE(Id, 0);
  EXPECT_EQ(Store->Count(), 1);
  const auto Rows = Store->Top(10, true);
  ASSERT_EQ(Rows.size(), 1u);
  EXPECT_EQ(Rows[0].Id, Id);
  EXPECT_TRUE(Rows[0].Verified);
  EXPECT_EQ(Rows[0].Received, 1);  // first seen by datagram
  EXPECT_EQ(Store->AddVerified(E, true, 60, {9}), Id);  // the same upload again
  EXPECT_EQ(Store->ReplayCount(), 1);
}

// A table from the first release (no verified column, fewer indexes) is brought up to date.
TEST(HiscoreStore, OpensAndUpgradesADatabaseOfTheFirstRelease) {
  // Builds the first release's schema by hand through the SQLite C API, with one row whose name
  // blob the test later expects back as OLD.
  const auto Path = ScratchDir() / "old.sqlite";
  sqlite3* Db = nullptr;
  ASSERT_EQ(sqlite3_open(Path.string().c_str(), &Db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(Db,
                         "CREATE TABLE hiscores (id INTEGER PRIMARY KEY, name BLOB NOT NULL,"
                         " score INTEGER NOT NULL, checkcode INTEGER NOT NULL, genuine INTEGER NOT NULL,"
                         " received INTEGER NOT NULL, UNIQUE (name, score, checkcode));"
                         "INSERT INTO hiscores (name, score, checkcode, genuine, received)"
                         " VALUES (X'4F4C44', 77, 1, 1, 5);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(Db);
  std::string Error;
  // A read-only open can't upgrade the schema, so it fails with an error mentioning an older
  // server.
  EXPECT_FALSE(THiscoreStore::Open(Path.string(), THiscoreStore::TMode::ReadOnly, Error));
  EXPECT_NE(Error.find("older server"), std::string::npos) << Error;
  // The read-write open upgrades the table: the old row is listed with forged rows left out and
  // reads as unverified.
  auto Store = OpenStore(Path);
  const auto Rows = Store->Top(10, false);
  ASSERT_EQ(Rows.size(), 1u);
  EXPECT_EQ(Rows[0].Name, "OLD");
  EXPECT_FALSE(Rows[0].Verified);
  // Once upgraded, the file opens read-only as well.
  EXPECT_TRUE(OpenStore(Path, THiscoreStore::TMode::ReadOnly));
}

TEST(HiscoreStore, PruningDropsOldNonPlacingRowsAndKeepsTheBest) {
  auto Store = OpenStore(ScratchDir() / "h.sqlite");
  // Going by the checks below, the cap is 100 rows and the protected top is 10.
  const TRetention Keep{100, 10};
  // Real players first: the ten best, and a modest player whose only entry places nowhere.
  for (int32_t i = 0; i < 10; ++i) Store->Add({"TOP" + std::to_string(i), 1000000 + i, 1}, true, i);
  Store->Add({"MODEST", 5, 1}, true, 10);
  Store->Add({"MODEST", 3, 1}, true, 11);  // not MODEST's best: may go
  // Rows so far: 10 + 2 + 1; the flood below brings the total to 1013.
  const int64_t VerifiedId = Store->AddVerified({"PROVEN", 1, 1}, true, 12, {7});
  // Then a flood under a few names with scores in between.
  for (int32_t i = 0; i < 1000; ++i) Store->Add({"FLOOD" + std::to_string(i % 5), 1000 + i, 1}, true, 100 + i);
  // Prune returns how many rows it deleted.
  const int64_t Removed = Store->Prune(Keep);
  EXPECT_EQ(Store->Count(), 100);
  // 1013 rows went in and 100 remain.
  EXPECT_EQ(Removed, 1013 - 100);
  const auto Top = Store->Top(10, false);
  ASSERT_EQ(Top.size(), 10u);
  // The protected ten all survive; the lowest of them is TOP0 at 1000000.
  EXPECT_EQ(Top.back().Name, "TOP0");
  const auto Best = Store->BestPerName(100, TListing::Genuine);
  auto Has = [&](const std::string& Name, int32_t Score) {
    return std::any_of(Best.begin(), Best.end(),
                       [&](const TStoredHiscore& R) { return R.Name == Name && R.Score == Score; });
  };
  // Kept although they place nowhere: MODEST's best, and PROVEN's verified row together with its
  // replay.
  EXPECT_TRUE(Has("MODEST", 5));
  EXPECT_TRUE(Has("PROVEN", 1));
  EXPECT_TRUE(Store->Replay(VerifiedId));
  // Each flood name's best is its last entry: FLOOD f is last sent at i = 995 + f, score 1000 +
  // 995 + f, e.g. FLOOD4 at 1999.
  for (int32_t f = 0; f < 5; ++f) EXPECT_TRUE(Has("FLOOD" + std::to_string(f), 1000 + 995 + f));
  // A table already at the cap loses nothing to a second prune.
  EXPECT_EQ(Store->Prune(Keep), 0);
}

// Every row here is its name's best, so pruning has to cut best rows: 511 rows in, one of them
// forged above all others.
TEST(HiscoreStore, ATableFullOfDistinctNamesDropsTheLowestOutsideTheTop) {
  auto Store = OpenStore(ScratchDir() / "h.sqlite");
  for (int32_t i = 0; i < 10; ++i) Store->Add({"TOP" + std::to_string(i), 1000000 + i, 1}, true, i);
  Store->Add({"FORGED", 2000000, 1}, false, 10);
  for (int32_t i = 0; i < 500; ++i) Store->Add({"N" + std::to_string(i), 1000 + i, 1}, true, 100 + i);
  ASSERT_GE(Store->Prune({100, 10}), 0);
  EXPECT_EQ(Store->Count(), 100);
  const auto Rows = Store->Top(1000, true);
  // 100 kept = the top ten + the 90 highest N rows; N scores run 1000..1499, so the lowest kept is
  // 1499 - 89 = 1410.
  EXPECT_EQ(Rows[0].Name, "TOP9");  // the forged row went first
  EXPECT_EQ(Rows.back().Score, 1000 + 500 - 90);  // then the lowest scores
}

// Opening a file that isn't a database fails with an error naming the file, and the file's bytes
// are unchanged afterwards.
TEST(HiscoreStore, RefusesAFileThatIsNotItsDatabaseAndLeavesItAlone) {
  const auto Path = ScratchDir() / "notes.txt";
  const std::string Content = "these are my notes, not a database\n";
  std::ofstream(Path, std::ios::binary) << Content;
  std::string Error;
  EXPECT_FALSE(THiscoreStore::Open(Path.string(), THiscoreStore::TMode::ReadWrite, Error));
  EXPECT_NE(Error.find("notes.txt"), std::string::npos);
  std::ifstream In(Path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(In), {}), Content);
}

// Opening a missing file read-only must fail and say why.
TEST(HiscoreStore, ReadOnlyOpenOfAMissingFileFails) {
  std::string Error;
  EXPECT_FALSE(THiscoreStore::Open((ScratchDir() / "none.sqlite").string(),
                                   THiscoreStore::TMode::ReadOnly, Error));
  EXPECT_FALSE(Error.empty());
}

// ---- the rate limit ----

TEST(RateLimiter, BurstThenRefillAtTheRate) {
  // Arguments are rate per second, burst and the most hosts kept; a host's bucket starts with the
  // burst, refills at the rate, and Allow spends one token at the given millisecond time.
  TRateLimiter Limiter(10.0, 3.0, 16);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Limiter.Allow("a", 0));
  EXPECT_FALSE(Limiter.Allow("a", 0));
  EXPECT_FALSE(Limiter.Allow("a", 99));   // 0.99 tokens
  EXPECT_TRUE(Limiter.Allow("a", 100));   // one more after 100 ms at 10/s
  EXPECT_TRUE(Limiter.Allow("b", 100));   // hosts have buckets of their own
}

// A rate of zero switches limiting off: every request passes and no host is recorded.
TEST(RateLimiter, ZeroRateLetsEverythingThrough) {
  TRateLimiter Limiter(0.0, 1.0, 1);
  for (int i = 0; i < 1000; ++i) EXPECT_TRUE(Limiter.Allow("a", 0));
  EXPECT_EQ(Limiter.Hosts(), 0u);
}

// With room for four hosts, each of 100 new hosts still spends two tokens of a full burst, so new
// hosts are admitted by evicting others and the table never grows past four.
TEST(RateLimiter, HostTableStaysBoundedAndNewHostsGetIn) {
  TRateLimiter Limiter(1.0, 2.0, 4);
  for (int i = 0; i < 100; ++i) {
    EXPECT_TRUE(Limiter.Allow("host" + std::to_string(i), static_cast<uint64_t>(i)));
    EXPECT_TRUE(Limiter.Allow("host" + std::to_string(i), static_cast<uint64_t>(i)));
    EXPECT_LE(Limiter.Hosts(), 4u);
  }
}

// Room for two hosts: idle was last heard at 0 ms, the flooder at 5 ms, so the newcomer at 10 ms
// evicts idle. The flooder sent six within 5 ms; times are milliseconds, so by 10 ms its bucket
// has regained about 0.01 token.
TEST(RateLimiter, ForgetsTheHostHeardFromLongestAgo) {
  TRateLimiter Limiter(1.0, 2.0, 2);
  Limiter.Allow("idle", 0);
  for (uint64_t t = 0; t <= 5; ++t) Limiter.Allow("flooder", t);
  EXPECT_TRUE(Limiter.Allow("newcomer", 10));
  EXPECT_EQ(Limiter.Hosts(), 2u);
  // Still the flooder's empty bucket: a forgotten host would start with a full one.
  EXPECT_FALSE(Limiter.Allow("flooder", 10));
}

// ---- the answer to one datagram ----

class ServerHandle : public ::testing::Test {
protected:
  // The store the server writes to; the tests read it back directly.
  std::unique_ptr<THiscoreStore> Store = OpenStore(ScratchDir() / "h.sqlite");
  // A rate of zero turns the per-host limit off for these tests.
  TRateLimiter Limiter{0.0, 1.0, 16};
  // The third argument is the clock the server stamps rows with, fixed at 1234 so Received can be
  // checked.
  THiscoreServer Server{*Store, Limiter, [] { return int64_t{1234}; }};
};

TEST_F(ServerHandle, AnswersTheProbeAndStoresEntries) {
  // Handle takes the datagram, the sender's host and the time in milliseconds, and returns the
  // reply; an empty string means nothing is sent.
  EXPECT_EQ(Server.Handle("OMGPING", "h", 0), PingReply);
  const THiscore E = TenEntries()[0];
  EXPECT_EQ(Server.Handle(HiscoreRequest(E), "h", 0), HiscoreReply);
  const auto Rows = Store->Top(10, false);
  ASSERT_EQ(Rows.size(), 1u);
  EXPECT_EQ(Rows[0].Name, E.Name);
  EXPECT_TRUE(Rows[0].Genuine);
  EXPECT_EQ(Rows[0].Received, 1234);
}

// Raising the score by one breaks the check code; the entry is still stored and answered, but as
// forged, so only the listing with forged rows shows it.
TEST_F(ServerHandle, ATamperedEntryIsStoredAsForged) {
  THiscore E = TenEntries()[0];
  E.Score += 1;
  EXPECT_EQ(Server.Handle(HiscoreRequest(E), "h", 0), HiscoreReply);
  EXPECT_TRUE(Store->Top(10, false).empty());
  ASSERT_EQ(Store->Top(10, true).size(), 1u);
  EXPECT_FALSE(Store->Top(10, true)[0].Genuine);
}

// Malformed datagrams get an empty reply, are counted in Stats().Malformed and store nothing.
TEST_F(ServerHandle, StaysSilentOnAnythingElse) {
  EXPECT_EQ(Server.Handle("HELLO", "h", 0), "");
  EXPECT_EQ(Server.Handle("", "h", 0), "");
  EXPECT_EQ(Server.Stats().Malformed, 2u);
  EXPECT_EQ(Store->Count(), 0);
}

// An overlong name with a valid code is answered, stored cut to MaxNameBytes as genuine and
// counted in NamesCut; sent again it matches the cut row, so the table stays at one row.
TEST_F(ServerHandle, AnOverLongNameIsAnsweredAndStoredCut) {
  THiscore E{std::string(1000, 'L'), 77, 0};
  E.Check = CheckCode(E.Name, E.Score);
  EXPECT_EQ(Server.Handle(HiscoreRequest(E), "h", 0), HiscoreReply);
  const auto Rows = Store->Top(10, false);
  ASSERT_EQ(Rows.size(), 1u);
  EXPECT_EQ(Rows[0].Name, std::string(MaxNameBytes, 'L'));
  EXPECT_TRUE(Rows[0].Genuine);
  EXPECT_EQ(Server.Stats().NamesCut, 1u);
  EXPECT_EQ(Server.Handle(HiscoreRequest(E), "h", 0), HiscoreReply);  // again: a duplicate
  EXPECT_EQ(Store->Count(), 1);
}

// Addresses cost a UDP sender nothing, so the per-host limit alone let a flood fill the disk.
TEST(ServerHandleBudget, ManyHostsTogetherAddNoMoreThanTheBudgetOfNewRows) {
  // Per host: 20 a second, a burst of 60, room for 4096 hosts, so all 250 hosts keep buckets of
  // their own. The budget allows 10 new rows a second with a burst of 50 across all hosts.
  auto Store = OpenStore(ScratchDir() / "h.sqlite");
  TRateLimiter Limiter(20.0, 60.0, 4096);
  TServerLimits Limits;
  Limits.NewRowsPerSecond = 10.0;
  Limits.NewRowsBurst = 50.0;
  THiscoreServer Server(*Store, Limiter, {}, Limits);
  const auto Player = TenEntries("PLAYER");
  // The player's ten rows take ten of the budget's burst of 50 before the flood starts.
  for (const auto& E : Player) ASSERT_EQ(Server.Handle(HiscoreRequest(E), "player", 0), HiscoreReply);
  uint64_t NowMs = 0;
  // Hosts send 10 ms apart, each sending 100 entries in the same millisecond; 60 pass its burst,
  // as its rate adds nothing within one instant. Every name is new, so each would add a row.
  for (int32_t Host = 0; Host < 250; ++Host, NowMs += 10)
    for (int32_t i = 0; i < 100; ++i)
      Server.Handle(HiscoreRequest({"F" + std::to_string(Host * 100 + i), i, 0}), "host" + std::to_string(Host), NowMs);
  // 2.5 s of flooding: the burst and 10 a second, however many addresses.
  EXPECT_LE(Store->Count(), 50 + 25 + 1);
  // The last host sends at 2490 ms, giving 24.9 rows of refill on top of the burst of 50, which
  // also covered the player's ten.
  EXPECT_GE(Store->Count(), 50 + 24);
  // Every host got its own burst of 60 past the per-host limit; the budget turned most away.
  EXPECT_EQ(Server.Stats().Added + Server.Stats().OverBudget, 10u + 250u * 60u);
  // The player's table sent again costs nothing and is answered in full.
  for (const auto& E : Player) EXPECT_EQ(Server.Handle(HiscoreRequest(E), "player", NowMs), HiscoreReply);
  // A new entry waits for the budget to refill.
  const THiscore Late = TenEntries("LATE")[0];
  // A new entry over budget gets no reply; 100 ms later the budget has refilled by one row at 10 a
  // second.
  EXPECT_EQ(Server.Handle(HiscoreRequest(Late), "player", NowMs), "");
  EXPECT_EQ(Server.Handle(HiscoreRequest(Late), "player", NowMs + 100), HiscoreReply);
}

// The budget and the per-host limit are both off and the table is capped at 1000 rows with a
// protected top of 10, so the cap must be held by pruning as entries arrive.
TEST(ServerHandleBudget, TheTableStaysWithinItsBoundAndKeepsTheTop) {
  auto Store = OpenStore(ScratchDir() / "h.sqlite");
  TRateLimiter Limiter(0.0, 1.0, 1);
  TServerLimits Limits;
  Limits.NewRowsPerSecond = 0.0;
  Limits.Keep = {1000, 10};
  THiscoreServer Server(*Store, Limiter, {}, Limits);
  const auto Player = TenEntries("PLAYER");
  for (const auto& E : Player) ASSERT_EQ(Server.Handle(HiscoreRequest(E), "player", 0), HiscoreReply);
  for (int32_t i = 0; i < 5000; ++i) {
    // Valid check codes make the flood rows genuine, so they compete with the player's rows; their
    // scores run 0..999.
    THiscore E{"F" + std::to_string(i), i % 1000, 0};
    E.Check = CheckCode(E.Name, E.Score);
    ASSERT_EQ(Server.Handle(HiscoreRequest(E), "flood", 0), HiscoreReply);
    ASSERT_LE(Store->Count(), 1000);
  }
  // 5010 rows arrived and at most 1000 stayed, so more than 4000 were pruned.
  EXPECT_GT(Server.Stats().Pruned, 4000u);
  const auto Top = Store->Top(10, false);
  ASSERT_EQ(Top.size(), 10u);
  // The player's table remains the top ten, in its own order.
  for (size_t i = 0; i < Top.size(); ++i) EXPECT_EQ(Top[i].Name, Player[i].Name);
}

// A burst of 10 per host: of 1000 pings in one instant only 10 are answered and 990 are counted as
// Limited, while another host is still answered.
TEST(ServerHandleLimited, AFloodingHostIsCutOffWhileOthersAreAnswered) {
  auto Store = OpenStore(ScratchDir() / "h.sqlite");
  TRateLimiter Limiter(5.0, 10.0, 16);
  THiscoreServer Server(*Store, Limiter);
  int Answered = 0;
  for (int i = 0; i < 1000; ++i) Answered += !Server.Handle("OMGPING", "flood", 0).empty();
  EXPECT_EQ(Answered, 10);
  EXPECT_EQ(Server.Handle("OMGPING", "player", 0), PingReply);
  EXPECT_EQ(Server.Stats().Limited, 990u);
}

TEST(ServerHandleStore, AnEntryThatCannotBeStoredGetsNoReply) {
  const auto Path = ScratchDir() / "h.sqlite";
  // The read-write open creates the database that the read-only open below needs.
  OpenStore(Path);
  auto ReadOnly = OpenStore(Path, THiscoreStore::TMode::ReadOnly);
  TRateLimiter Limiter(0.0, 1.0, 1);
  THiscoreServer Server(*ReadOnly, Limiter);
  // With a read-only store the add fails; the server then sends no reply and counts a store
  // failure.
  EXPECT_EQ(Server.Handle(HiscoreRequest(TenEntries()[0]), "h", 0), "");
  EXPECT_EQ(Server.Stats().StoreFailures, 1u);
}

// ---- a running server on loopback ----

class TRunningServer {
public:
  // Members are built in declaration order, on which this initializer list relies: the store, the
  // limiter, the server over both, the socket bound to an ephemeral loopback port, then Stopping,
  // and the thread last, so Serve starts only once everything it uses exists.
  explicit TRunningServer(const std::filesystem::path& Db, double Rate = 0.0)
      : Store(OpenStore(Db)), Limiter(Rate, 60.0, 4096), Server(*Store, Limiter),
        Socket(*TUdpSocket::Bind("127.0.0.1", 0)), Thread([this] { Server.Serve(Socket, Stopping, 20); }) {}
  // Stopping in the destructor joins the thread before the members it uses are destroyed.
  ~TRunningServer() { Stop(); }

  uint16_t Port() const { return Socket.LocalPort(); }
  // Serve is given Stopping and has to notice it for the join to return; a second call finds the
  // thread already joined.
  void Stop() {
    Stopping = true;
    if (Thread.joinable()) Thread.join();
  }

  std::unique_ptr<THiscoreStore> Store;
  TRateLimiter Limiter;
  THiscoreServer Server;
  TUdpSocket Socket;
  std::atomic<bool> Stopping{false};
  std::thread Thread;
};

// SubmitTable plays the game's client against the port; stopping first means the store is read
// with the server thread gone.
TEST(RunningServer, AClientSessionStoresTenRows) {
  TRunningServer S(ScratchDir() / "h.sqlite", 20.0);
  EXPECT_EQ(SubmitTable(S.Port(), TenEntries()).Result, TSubmitResult::Done);
  S.Stop();
  EXPECT_EQ(S.Store->Count(), 10);
  EXPECT_EQ(S.Store->Top(10, false).size(), 10u);
}

TEST(RunningServer, ResubmittingTheTableStoresNothingNew) {
  TRunningServer S(ScratchDir() / "h.sqlite", 20.0);
  EXPECT_EQ(SubmitTable(S.Port(), TenEntries()).Result, TSubmitResult::Done);
  // The second submission is answered in full although all ten entries are duplicates.
  EXPECT_EQ(SubmitTable(S.Port(), TenEntries()).Result, TSubmitResult::Done);
  S.Stop();
  EXPECT_EQ(S.Store->Count(), 10);
  EXPECT_EQ(S.Server.Stats().Duplicates, 10u);
}

TEST(RunningServer, ATamperedEntryArrivesAsForged) {
  // No rate is given, so the per-host limit is off.
  TRunningServer S(ScratchDir() / "h.sqlite");
  auto Entries = TenEntries();
  Entries[2].Score = 999999;  // edited by hand, check code left alone
  EXPECT_EQ(SubmitTable(S.Port(), Entries).Result, TSubmitResult::Done);
  S.Stop();
  // Nine genuine rows remain; the edited one shows only among forged rows, where its 999999 leads.
  EXPECT_EQ(S.Store->Top(20, false).size(), 9u);
  const auto All = S.Store->Top(1, true);
  ASSERT_EQ(All.size(), 1u);
  EXPECT_EQ(All[0].Score, 999999);
  EXPECT_FALSE(All[0].Genuine);
}

// Datagrams of every shape: random bytes, game requests cut short or with bytes changed, quotes
// and braces thrown in, the odd huge one.
class TFuzzer {
public:
  // A fixed seed makes the sequence of datagrams the same on every run.
  explicit TFuzzer(uint32_t Seed) : Rand(Seed) {}

  // Cases: short random bytes; longer random bytes, one in fifty drawn up to 65000 bytes; a
  // request with a few bytes overwritten; a request cut to under 60 bytes; and the spliced header
  // as the default.
  std::string Next() {
    switch (Rand.RandInt(5)) {
      case 0: return RandomBytes(Rand.RandInt(64));
      case 1: return RandomBytes(Rand.RandInt(Rand.RandInt(50) == 0 ? 65000 : 1500));
      case 2: return Mutated(Request());
      case 3: return Request().substr(0, static_cast<size_t>(Rand.RandInt(60)));
      default: return Spliced();
    }
  }

private:
  // Size may be zero, which gives an empty datagram.
  std::string RandomBytes(int32_t Size) {
    std::string S(static_cast<size_t>(Size), '\0');
    for (char& C : S) C = static_cast<char>(Rand.RandInt(256));
    return S;
  }
  // The name is random bytes, quotes and NULs included, and the check code is random, so almost
  // none of these entries is genuine.
  std::string Request() {
    THiscore E{RandomBytes(Rand.RandInt(20)), Rand.RandInt(1000000) - 1000, 0};
    E.Check = static_cast<uint32_t>(Rand.RandInt(0x7FFFFFFF));
    return HiscoreRequest(E);
  }
  // Overwrites one to four positions, possibly the same one twice, with bytes the parser treats
  // specially. sizeof - 1 drops only the literal's terminator, so the NUL written inside the
  // literal can still be chosen.
  std::string Mutated(std::string S) {
    static const char Specials[] = "\"{} \\\0\xFF";
    for (int32_t n = Rand.RandInt(4) + 1; n > 0 && !S.empty(); --n)
      S[static_cast<size_t>(Rand.RandInt(static_cast<int32_t>(S.size())))] =
          Specials[Rand.RandInt(sizeof Specials - 1)];
    return S;
  }
  // The real keyword followed by up to seven pieces (a lone quote, a quote-space-quote separator
  // or a pair of braces), then random tail bytes.
  std::string Spliced() {
    std::string S = "OMGHISCORE ";
    for (int32_t n = Rand.RandInt(8); n > 0; --n)
      S += Rand.RandInt(2) ? "\"" : (Rand.RandInt(2) ? "\" \"" : "{}");
    return S + RandomBytes(Rand.RandInt(12));
  }

  TRandom Rand;
};

TEST(RunningServer, SurvivesAFuzzRunAndKeepsItsRows) {
  // No rate is given, so the flood isn't throttled per host and every datagram reaches the parser.
  TRunningServer S(ScratchDir() / "h.sqlite");
  const auto Entries = TenEntries("KEEPER");
  // Ten genuine entries go in first; the flood must leave every one of them in the store.
  ASSERT_EQ(SubmitTable(S.Port(), Entries).Result, TSubmitResult::Done);

  // A separate socket sends the flood, so the loop can read the server's replies to its own pings.
  auto Sender = *TUdpSocket::Bind("127.0.0.1", 0);
  const TUdpPeer To = *ResolveUdpPeer("127.0.0.1", S.Port());
  TFuzzer Fuzz(20261216);
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int Sent = 0;
  // Stops at 20000 datagrams or after 30 seconds, and the count check below fails if time ran out
  // first.
  for (; Sent < 20000 && std::chrono::steady_clock::now() < Deadline; ++Sent) {
    Sender.SendTo(Fuzz.Next(), To);
    // Every so often wait until the server has worked through the batch (datagrams arrive in
    // order), so they reach it instead of overflowing its socket's buffer.
    if (Sent % 32 == 31 && Sender.SendTo("OMGPING", To))
      while (auto Reply = Sender.ReceiveFrom(500))
        if (Reply->Data == PingReply) break;
  }
  EXPECT_EQ(Sent, 20000);

  // A new client must still get a ping answered within 5 s after the flood.
  TUdpClient Probe("127.0.0.1", S.Port());
  ASSERT_TRUE(Probe.Send("OMGPING"));
  EXPECT_EQ(Probe.Receive(5000), PingReply);
  S.Stop();
  // Allows up to a thousand of the 20000 not to be counted as received.
  EXPECT_GT(S.Server.Stats().Received, 19000u);
  EXPECT_TRUE(S.Store->IntegrityOk());
  // A huge limit with forged rows included takes every row, so the search below sees the whole
  // table.
  const auto Rows = S.Store->Top(1000000, true);
  for (const THiscore& E : Entries) {
    const bool Kept = std::any_of(Rows.begin(), Rows.end(), [&](const TStoredHiscore& R) {
      return R.Name == E.Name && R.Score == E.Score && R.Check == E.Check && R.Genuine;
    });
    EXPECT_TRUE(Kept) << E.Name;
  }
}

// ---- the command line ----

TEST(ServerOptions, DefaultsServeOnLoopbackPort40000) {
  std::string Error;
  // The arguments start after the program name; none at all selects serving.
  const auto O = ParseOptions({}, Error);
  ASSERT_TRUE(O);
  EXPECT_EQ(O->Command, TOptions::TCommand::Serve);
  EXPECT_EQ(O->Bind, "127.0.0.1");
  EXPECT_EQ(O->Port, 40000);
}

TEST(ServerOptions, TopTakesCountAllAndDatabase) {
  std::string Error;
  // Options may follow the count.
  const auto O = ParseOptions({"top", "25", "--all", "--db", "x.sqlite"}, Error);
  ASSERT_TRUE(O) << Error;
  EXPECT_EQ(O->Command, TOptions::TCommand::Top);
  EXPECT_EQ(O->TopCount, 25);
  EXPECT_TRUE(O->All);
  EXPECT_EQ(O->Database, "x.sqlite");
}

TEST(ServerOptions, RefusesWhatItDoesNotKnow) {
  // Refused: a port above 65535, an option without its value, a port with trailing letters, an
  // unknown option, a zero count, a second count, the word serve itself, and a negative rate.
  for (const std::vector<std::string>& Bad :
       {std::vector<std::string>{"--port", "65536"}, {"--port"}, {"--port", "12x"}, {"--frobnicate"},
        {"top", "0"}, {"top", "5", "6"}, {"serve"}, {"--rate", "-1"}}) {
    std::string Error;
    EXPECT_FALSE(ParseOptions(Bad, Error)) << Bad[0];
    EXPECT_FALSE(Error.empty());
  }
}

// NaN compares false with both bounds, so "--rate nan" once switched the limit off.
TEST(ServerOptions, RefusesNonFiniteAndOutOfRangeNumbersNamingTheOption) {
  // Every numeric option refuses NaN in any spelling, infinities, a value too large for a double,
  // a negative, an over-large 1e99, an empty string, padded forms and hex, and the error names the
  // option and its range.
  for (const char* Option : {"--rate", "--burst", "--new-rows", "--new-rows-burst", "--max-rows",
                             "--keep-top", "--port"})
    for (const char* Value : {"nan", "NaN", "-nan", "inf", "-inf", "infinity", "1e400", "-1",
                              "1e99", "", " 5", "5 ", "0x10"}) {
      std::string Error;
      EXPECT_FALSE(ParseOptions({Option, Value}, Error)) << Option << " " << Value;
      EXPECT_NE(Error.find(Option), std::string::npos) << Error;
      EXPECT_NE(Error.find("a number from"), std::string::npos) << Error;
    }
  std::string Error;
  // Within bounds, a zero rate and fractional burst and new-row values are taken as given.
  const auto O = ParseOptions({"--rate", "0", "--burst", "2.5", "--new-rows", "0.5", "--max-rows",
                               "5000", "--keep-top", "50"},
                              Error);
  ASSERT_TRUE(O) << Error;
  EXPECT_EQ(O->Rate, 0.0);
  EXPECT_EQ(O->Burst, 2.5);
  EXPECT_EQ(O->NewRowsPerSecond, 0.5);
  EXPECT_EQ(O->MaxRows, 5000);
  EXPECT_EQ(O->KeepTop, 50);
}

} // namespace
} // namespace vx::hiscored
