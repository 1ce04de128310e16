// The web side in-process: how names become text, the page and the JSON built from stored rows,
// and a running web server asked by cpp-httplib's client, including requests that break its
// bounds.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "FakeVerifier.h"
#include "ServerTestKit.h"
#include "server/hiscored/Web.h"

namespace vx::hiscored {
namespace {

using vx::testing::ScratchDir;
using vx::testing::TFakeVerifier;

// A name's stored bytes and the text NameText must make of them.
struct TNameCase {
  std::string Bytes;
  std::string Text;
};

class NameTextCases : public ::testing::TestWithParam<TNameCase> {};

TEST_P(NameTextCases, ShowsLettersAndEscapesEverythingElse) {
  EXPECT_EQ(NameText(GetParam().Bytes), GetParam().Text);
}

// Plain letters and spaces stay; an escape byte and a NUL become \x with two uppercase hex digits;
// a backslash is doubled so the text \x41 can't pass for an escaped byte; upper-half bytes mostly
// become UTF-8 characters, some are escaped; markup passes unchanged, HTML escaping being a
// separate step. The naming lambda numbers the cases, as their bytes can't form test names.
INSTANTIATE_TEST_SUITE_P(
    Names, NameTextCases,
    ::testing::Values(TNameCase{"ACE", "ACE"}, TNameCase{"A B", "A B"},
                      TNameCase{"\x1b[2J", "\\x1B[2J"}, TNameCase{std::string("A\0B", 3), "A\\x00B"},
                      TNameCase{"\\x41", "\\\\x41"},  // a backslash never starts a false escape
                      TNameCase{"\xC4\xD6\xDC", "\xC3\x84\xC3\x96\xC3\x9C"},  // ÄÖÜ
                      TNameCase{"\x80\x9F", "\xE2\x82\xAC\xC5\xB8"},          // € Ÿ
                      TNameCase{"\x81\x8D\xA0\xAD\x7F", "\\x81\\x8D\\xA0\\xAD\\x7F"},
                      TNameCase{"<b>", "<b>"}),
    [](const ::testing::TestParamInfo<TNameCase>& Info) { return "Case" + std::to_string(Info.index); });

// Covers <, >, ", & and the single quote, the last written as a numeric reference.
TEST(HtmlEscape, ReplacesTheFiveSpecialCharacters) {
  EXPECT_EQ(HtmlEscape(R"(<script>alert("x&y")</script>')"),
            "&lt;script&gt;alert(&quot;x&amp;y&quot;)&lt;/script&gt;&#39;");
}

// IPv6 addresses need brackets, which are stripped from Host. A missing host or port, a port above
// 65535 or with a sign or letters, and empty brackets are refused.
TEST(SplitHostPort, ReadsAddressAndPort) {
  struct TCase {
    std::string Text;
    bool Ok;
    std::string Host;
    uint16_t Port;
  };
  for (const TCase& C : {TCase{"127.0.0.1:8040", true, "127.0.0.1", 8040},
                         TCase{"[::]:8040", true, "::", 8040}, TCase{"[::1]:0", true, "::1", 0},
                         TCase{"0.0.0.0:65535", true, "0.0.0.0", 65535}, TCase{"::1:80", false, "", 0},
                         TCase{"127.0.0.1", false, "", 0}, TCase{"127.0.0.1:", false, "", 0},
                         TCase{":8040", false, "", 0}, TCase{"127.0.0.1:65536", false, "", 0},
                         TCase{"127.0.0.1:80x", false, "", 0}, TCase{"127.0.0.1:-1", false, "", 0},
                         TCase{"[]:80", false, "", 0}}) {
    std::string Host;
    // Port starts at 1, so a successful parse of port 0 proves it was written.
    uint16_t Port = 1;
    EXPECT_EQ(SplitHostPort(C.Text, Host, Port), C.Ok) << C.Text;
    if (C.Ok) {
      EXPECT_EQ(Host, C.Host);
      EXPECT_EQ(Port, C.Port);
    }
  }
}

// A has markup and quotes in its name and is genuine and verified with id 7; B's name is a byte
// outside ASCII then a control byte, with a negative score, Received 0 and neither flag set.
std::vector<TStoredHiscore> HostileRows() {
  TStoredHiscore A;
  A.Id = 7;
  A.Name = "<script>alert(1)</script>\"'&";
  A.Score = 500;
  A.Check = 0xDEADBEEF;
  A.Genuine = true;
  A.Verified = true;
  A.Received = 1797440000;
  TStoredHiscore B;
  B.Id = 9;
  B.Name = "\xFF\x01";
  B.Score = -3;
  B.Received = 0;
  return {A, B};
}

// Checks: no raw <script, A's name HTML-escaped, B's bytes as NameText gives them, a replay link
// only for the verified row, the style element carrying the nonce passed in, Received 0 as the
// Unix epoch, and no outside links or images.
TEST(LeaderboardPage, EscapesNamesAndMarksEachRow) {
  TPageOptions Options;
  Options.StyleNonce = "abc";
  const std::string Page = LeaderboardPage(HostileRows(), Options);
  EXPECT_EQ(Page.find("<script"), std::string::npos);
  EXPECT_NE(Page.find("&lt;script&gt;alert(1)&lt;/script&gt;&quot;&#39;&amp;"), std::string::npos);
  EXPECT_NE(Page.find("\xC3\xBF\\x01"), std::string::npos);  // ÿ and a control byte
  EXPECT_NE(Page.find("href=\"/replays/7\""), std::string::npos);
  EXPECT_EQ(Page.find("/replays/9"), std::string::npos);
  EXPECT_NE(Page.find("<style nonce=\"abc\">"), std::string::npos);
  EXPECT_NE(Page.find("1970-01-01 00:00:00"), std::string::npos);
  EXPECT_EQ(Page.find("http"), std::string::npos);  // nothing from elsewhere
  EXPECT_EQ(Page.find("<img"), std::string::npos);
}

// JSON carries names as NameText gives them, markup unescaped since JSON quotes the string; rank
// counts from 1, the check is eight uppercase hex digits, Genuine appears as code_checks, Received
// as a UTC ISO 8601 time, and only the verified row has a replay link.
TEST(LeaderboardJson, NamesRoundTripAsTextAndFieldsAreTyped) {
  const auto Json = nlohmann::json::parse(LeaderboardJson(HostileRows()));
  ASSERT_EQ(Json["entries"].size(), 2u);
  const auto& A = Json["entries"][0];
  EXPECT_EQ(A["rank"], 1);
  EXPECT_EQ(A["id"], 7);
  EXPECT_EQ(A["name"], "<script>alert(1)</script>\"'&");
  EXPECT_EQ(A["score"], 500);
  EXPECT_EQ(A["check"], "DEADBEEF");
  EXPECT_EQ(A["code_checks"], true);
  EXPECT_EQ(A["verified"], true);
  EXPECT_EQ(A["first_seen"], "2026-12-16T16:53:20Z");
  EXPECT_EQ(A["replay"], "/replays/7");
  const auto& B = Json["entries"][1];
  EXPECT_EQ(B["name"], "\xC3\xBF\\x01");
  EXPECT_EQ(B["score"], -3);
  EXPECT_FALSE(B.contains("replay"));
}

// ---- a running web server ----

class RunningWeb : public ::testing::Test {
protected:
  // ACE twice, a name with markup, a forged high score, and a verified CID with a four-byte
  // replay. The web server opens the database by path; this Store is a local and closes when SetUp
  // returns. RequestSeconds 2 and MaxUploadBytes 1000 keep the bounds tests short, and port 0 asks
  // for an ephemeral port.
  void SetUp() override {
    Db = ScratchDir() / "h.sqlite";
    std::string Error;
    auto Store = THiscoreStore::Open(Db.string(), THiscoreStore::TMode::ReadWrite, Error);
    ASSERT_TRUE(Store) << Error;
    Store->Add({"ACE", 300, 1}, true, 100);
    Store->Add({"ACE", 200, 2}, true, 101);
    Store->Add({"<i>BOB</i>", 250, 3}, true, 102);
    Store->Add({"FORGER", 999, 4}, false, 103);
    VerifiedId = Store->AddVerified({"CID", 100, 5}, true, 104, {'R', 'P', 0, 1});
    Limits.RequestSeconds = 2;
    Limits.MaxUploadBytes = 1000;
    Web = TWebServer::Start(Db.string(), "127.0.0.1", 0, Limits, Error);
    ASSERT_TRUE(Web) << Error;
  }

  httplib::Client Client() {
    httplib::Client C("127.0.0.1", Web->Port());
    // A 10 s read timeout makes a stuck server fail the test instead of hanging it.
    C.set_read_timeout(10, 0);
    return C;
  }

  std::filesystem::path Db;
  int64_t VerifiedId = 0;
  TWebLimits Limits;
  std::unique_ptr<TWebServer> Web;
};

// The genuine best per name is ACE 300, BOB 250, CID 100, in that order; ACE's 200 and the forger
// stay off unless all=1. The policy must open with default-src 'none', allow styles only by nonce
// and contain nothing unsafe.
TEST_F(RunningWeb, ThePageListsTheBestOfEachNameUnderAStrictPolicy) {
  auto C = Client();
  const auto R = C.Get("/");
  ASSERT_TRUE(R);
  EXPECT_EQ(R->status, 200);
  EXPECT_EQ(R->get_header_value("Content-Type"), "text/html; charset=utf-8");
  const std::string Policy = R->get_header_value("Content-Security-Policy");
  EXPECT_EQ(Policy.find("default-src 'none'"), 0u) << Policy;
  EXPECT_NE(Policy.find("style-src 'nonce-"), std::string::npos);
  EXPECT_EQ(Policy.find("unsafe"), std::string::npos);
  EXPECT_EQ(R->get_header_value("X-Content-Type-Options"), "nosniff");
  const size_t Ace = R->body.find(">ACE<"), Bob = R->body.find("&lt;i&gt;BOB&lt;/i&gt;"),
               Cid = R->body.find(">CID<");
  ASSERT_NE(Ace, std::string::npos);
  ASSERT_NE(Bob, std::string::npos);
  ASSERT_NE(Cid, std::string::npos);
  EXPECT_LT(Ace, Bob);
  EXPECT_LT(Bob, Cid);
  EXPECT_EQ(R->body.find(">200<"), std::string::npos);  // ACE's lesser entry
  EXPECT_EQ(R->body.find("FORGER"), std::string::npos);
  EXPECT_NE(C.Get("/?all=1")->body.find("FORGER"), std::string::npos);
  // Two pages, two nonces.
  EXPECT_NE(C.Get("/")->get_header_value("Content-Security-Policy"), Policy);
}

TEST_F(RunningWeb, TheJsonAnswerFollowsItsParameters) {
  auto C = Client();
  // Returns an empty list when the request failed, so the comparison fails instead of reading a
  // missing response.
  auto Names = [&](const std::string& Path) {
    const auto R = C.Get(Path.c_str());
    EXPECT_TRUE(R);
    std::vector<std::string> Out;
    if (!R) return Out;
    EXPECT_EQ(R->status, 200) << Path << ": " << R->body;
    EXPECT_EQ(R->get_header_value("Content-Type"), "application/json");
    const auto Json = nlohmann::json::parse(R->body);
    for (const auto& E : Json["entries"]) Out.push_back(E["name"]);
    return Out;
  };
  using TNames = std::vector<std::string>;
  // The default listing, an n limit, verified rows only, and forged rows included with n=1.
  EXPECT_EQ(Names("/api/top"), (TNames{"ACE", "<i>BOB</i>", "CID"}));
  EXPECT_EQ(Names("/api/top?n=2"), (TNames{"ACE", "<i>BOB</i>"}));
  EXPECT_EQ(Names("/api/top?verified=1"), (TNames{"CID"}));
  EXPECT_EQ(Names("/api/top?all=1&n=1"), (TNames{"FORGER"}));
  // n must lie from 1 to 1000: zero, 1001, a negative, a non-number and a huge value get 400, on
  // the HTML page too.
  for (const char* Bad : {"/api/top?n=0", "/api/top?n=1001", "/api/top?n=-1", "/api/top?n=x",
                          "/api/top?n=99999999", "/?n=0"}) {
    const auto R = C.Get(Bad);
    ASSERT_TRUE(R) << Bad;
    EXPECT_EQ(R->status, 400) << Bad;
  }
}

// Only the verified row's id serves a replay, as an attachment holding the stored bytes, NUL
// included. Ids without a replay, a non-number, an empty or overflowing id and unknown paths get
// 404, still under the strict policy.
TEST_F(RunningWeb, AVerifiedEntrysReplayDownloadsAndNothingElseDoes) {
  auto C = Client();
  const auto R = C.Get(("/replays/" + std::to_string(VerifiedId)).c_str());
  ASSERT_TRUE(R);
  EXPECT_EQ(R->status, 200);
  EXPECT_EQ(R->body, std::string("RP\0\1", 4));
  EXPECT_EQ(R->get_header_value("Content-Type"), "application/octet-stream");
  EXPECT_NE(R->get_header_value("Content-Disposition").find("attachment"), std::string::npos);
  for (const std::string Path : {"/replays/1", "/replays/999", "/replays/x", "/replays/",
                                 "/replays/99999999999999999999", "/nothing"}) {
    const auto Miss = C.Get(Path.c_str());
    ASSERT_TRUE(Miss) << Path;
    EXPECT_EQ(Miss->status, 404) << Path;
    EXPECT_EQ(Miss->get_header_value("Content-Security-Policy").find("default-src 'none'"), 0u);
  }
}

// 100 extra headers get 431. A body one byte over MaxUploadBytes gets 413 although this server has
// no verifier, where a small upload gets 404, so the size bound applies before routing. An
// overlong URL may be refused or the connection dropped.
TEST_F(RunningWeb, RequestsBeyondItsBoundsAreRefused) {
  auto C = Client();
  httplib::Headers Many;
  for (int i = 0; i < 100; ++i) Many.emplace("X-Filler-" + std::to_string(i), "1");
  const auto Headers = C.Get("/", Many);
  ASSERT_TRUE(Headers);
  EXPECT_EQ(Headers->status, 431);
  const auto Big = C.Post("/replays", std::string(Limits.MaxUploadBytes + 1, 'x'), "application/octet-stream");
  ASSERT_TRUE(Big);
  EXPECT_EQ(Big->status, 413);
  const auto Long = C.Get(("/?n=" + std::string(20000, '1')).c_str());
  EXPECT_TRUE(!Long || Long->status >= 400);
  EXPECT_EQ(C.Get("/")->status, 200);  // and it still answers
}

// Returns a socket connected to the loopback port, or -1; the caller closes it.
int ConnectTo(uint16_t Port) {
  const int S = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_port = htons(Port);
  inet_pton(AF_INET, "127.0.0.1", &A.sin_addr);
  if (connect(S, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0) {
    close(S);
    return -1;
  }
  return S;
}

// A client that sends its request a byte now and then is cut off when the request's time is up,
// not kept as long as it keeps trickling.
TEST_F(RunningWeb, ATricklingClientIsCutOffAtTheRequestsDeadline) {
  // The header block never ends and goes one byte per send with up to 200 ms between bytes; 4000
  // filler bytes would take far longer than the deadline, so only the server can end the exchange.
  const int S = ConnectTo(Web->Port());
  ASSERT_GE(S, 0);
  const auto Start = std::chrono::steady_clock::now();
  const std::string Request = "GET / HTTP/1.1\r\nHost: x\r\n" + std::string(4000, 'X');
  bool Closed = false;
  for (size_t i = 0; i < Request.size() && !Closed; ++i) {
    // MSG_NOSIGNAL makes a send on a closed connection fail with an error instead of raising
    // SIGPIPE.
    if (send(S, &Request[i], 1, MSG_NOSIGNAL) != 1) Closed = true;
    // Readable: the server answered or hung up, either way the exchange is over.
    pollfd P{S, POLLIN, 0};
    if (poll(&P, 1, 200) > 0) Closed = true;
  }
  const auto Took = std::chrono::steady_clock::now() - Start;
  close(S);
  EXPECT_TRUE(Closed);
  // Allows three seconds beyond RequestSeconds for scheduling.
  EXPECT_LT(Took, std::chrono::seconds(Limits.RequestSeconds + 3));
  auto C = Client();
  // After cutting one client off, the server still answers others.
  EXPECT_EQ(C.Get("/api/top")->status, 200);
}

TEST_F(RunningWeb, StopsPromptlyWithIdleConnectionsOpen) {
  std::vector<int> Idle;
  // Four connections that never send; Stop must not wait for each one's request deadline to pass.
  for (int i = 0; i < 4; ++i) Idle.push_back(ConnectTo(Web->Port()));
  // Gives the server time to accept the idle connections.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto Start = std::chrono::steady_clock::now();
  Web->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(Limits.RequestSeconds));
  for (const int S : Idle) close(S);
}

// ---- replay uploads, with a verifier of the test's own ----

TEST(UploadAnswer, EachVerdictHasItsStatus) {
  struct TCase {
    TReplayCheck::TStatus Status;
    std::string Name;
    int64_t Id;
    int Http;
    std::string Word;
  };
  // A match with a name and an id is 200; a match with an empty name is 422 no entry; a match with
  // a name but id 0 is 500 not stored; damaged is 400; mismatch, unsupported and unverifiable are
  // 422. The JSON status word names each case.
  for (const TCase& C : {TCase{TReplayCheck::Match, "ACE", 5, 200, "verified"},
                         TCase{TReplayCheck::Match, "", 0, 422, "no entry"},
                         TCase{TReplayCheck::Match, "ACE", 0, 500, "not stored"},
                         TCase{TReplayCheck::Mismatch, "", 0, 422, "mismatch"},
                         TCase{TReplayCheck::Damaged, "", 0, 400, "damaged"},
                         TCase{TReplayCheck::Unsupported, "", 0, 422, "unsupported"},
                         TCase{TReplayCheck::Unverifiable, "", 0, 422, "unverifiable"}}) {
    TReplayCheck Verdict;
    Verdict.Status = C.Status;
    Verdict.Reason = "why";
    Verdict.Entry = {C.Name, 77, 0xABCD};
    const TUploadAnswer A = UploadAnswer(Verdict, C.Id);
    EXPECT_EQ(A.Status, C.Http) << C.Word;
    const auto Json = nlohmann::json::parse(A.Json);
    EXPECT_EQ(Json["status"], C.Word);
    if (C.Http == 200) {
      EXPECT_EQ(Json["id"], 5);
      EXPECT_EQ(Json["score"], 77);
      // The check is written as eight uppercase hex digits, zero-padded.
      EXPECT_EQ(Json["check"], "0000ABCD");
    }
  }
}

TEST(VerifierPool, RefusesBeyondItsQueueAndAnswersTheRest) {
  TFakeVerifier Fake;
  Fake.Gate->store(false);
  // One worker and a queue of two. While the fake's Gate is false its calls are held, and Calls
  // counts the calls begun; going by the results, MISMATCH bytes give Mismatch and anything else
  // Damaged.
  TVerifierPool Pool(Fake.Function(), 1, 2);
  auto First = Pool.Submit({'M', 'I', 'S', 'M', 'A', 'T', 'C', 'H'});
  ASSERT_TRUE(First);
  while (Fake.Calls->load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  auto Second = Pool.Submit({'x'});
  auto Third = Pool.Submit({'x'});
  ASSERT_TRUE(Second);
  ASSERT_TRUE(Third);
  EXPECT_FALSE(Pool.Submit({'x'}));  // one at work, two waiting: full
  Fake.Gate->store(true);
  EXPECT_EQ(First->get().Status, TReplayCheck::Mismatch);
  EXPECT_EQ(Second->get().Status, TReplayCheck::Damaged);
  EXPECT_EQ(Third->get().Status, TReplayCheck::Damaged);
  // Once the queue has drained, a new job is taken again.
  EXPECT_TRUE(Pool.Submit({'x'}));
}

// Stopping with one job at work and one waiting: the waiting one is answered Unverifiable, the
// working one keeps the verdict it reaches once the gate opens 50 ms later, and Submit is refused
// afterwards.
TEST(VerifierPool, StoppingAnswersTheWaitingOnesAsUnverifiable) {
  TFakeVerifier Fake;
  Fake.Gate->store(false);
  TVerifierPool Pool(Fake.Function(), 1, 4);
  auto Working = Pool.Submit({'x'});
  while (Fake.Calls->load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  auto Waiting = Pool.Submit({'x'});
  ASSERT_TRUE(Waiting);
  std::thread Opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Fake.Gate->store(true);
  });
  Pool.Stop();
  Opener.join();
  EXPECT_EQ(Waiting->get().Status, TReplayCheck::Unverifiable);
  EXPECT_EQ(Working->get().Status, TReplayCheck::Damaged);
  EXPECT_FALSE(Pool.Submit({'x'}));
}

class Uploads : public ::testing::Test {
protected:
  // Opens the test's own store before starting the web server on the same file with the fake
  // verifier; Limits keeps the bounds in force for the tests to read.
  void Start(TWebLimits L = {}) {
    Db = ScratchDir() / "h.sqlite";
    std::string Error;
    Store = THiscoreStore::Open(Db.string(), THiscoreStore::TMode::ReadWrite, Error);
    ASSERT_TRUE(Store) << Error;
    Limits = L;
    Web = TWebServer::Start(Db.string(), "127.0.0.1", 0, Limits, Error, Fake.Function());
    ASSERT_TRUE(Web) << Error;
  }
  httplib::Result Upload(const std::string& Body) {
    httplib::Client C("127.0.0.1", Web->Port());
    // A 20 s read timeout covers uploads held in the verifier's queue.
    C.set_read_timeout(20, 0);
    return C.Post("/replays", Body, "application/octet-stream");
  }

  TFakeVerifier Fake;
  std::filesystem::path Db;
  std::unique_ptr<THiscoreStore> Store;
  TWebLimits Limits;
  std::unique_ptr<TWebServer> Web;
};

// Going by these checks, the fake's MATCH name score form yields a match for that entry. The new
// row is genuine and verified, the answer's id is that row's id, and the replay link serves back
// the uploaded bytes.
TEST_F(Uploads, AMatchingReplayAddsItsEntryVerifiedAndKeepsTheFile) {
  Start();
  const auto R = Upload("MATCH ZED 4242");
  ASSERT_TRUE(R);
  EXPECT_EQ(R->status, 200) << R->body;
  const auto Json = nlohmann::json::parse(R->body);
  EXPECT_EQ(Json["status"], "verified");
  EXPECT_EQ(Json["name"], "ZED");
  EXPECT_EQ(Json["score"], 4242);
  const auto Rows = Store->BestPerName(10, TListing::Verified);
  ASSERT_EQ(Rows.size(), 1u);
  EXPECT_EQ(Rows[0].Name, "ZED");
  EXPECT_TRUE(Rows[0].Genuine);
  EXPECT_EQ(Json["id"], Rows[0].Id);
  httplib::Client C("127.0.0.1", Web->Port());
  const auto File = C.Get(Json["replay"].get<std::string>().c_str());
  ASSERT_TRUE(File);
  EXPECT_EQ(File->body, "MATCH ZED 4242");
}

// When the datagram already brought the entry, the upload marks that row, so there is still one
// row, now verified, keeping its received time of 1000.
TEST_F(Uploads, AMatchingReplayMarksTheEntryTheDatagramBroughtInstead) {
  Start();
  const THiscore E{"ZED", 4242, CheckCode("ZED", 4242)};
  ASSERT_EQ(Store->Add(E, true, 1000), TAddResult::Added);
  ASSERT_EQ(Upload("MATCH ZED 4242")->status, 200);
  EXPECT_EQ(Store->Count(), 1);
  const auto Rows = Store->Top(10, false);
  ASSERT_EQ(Rows.size(), 1u);
  EXPECT_TRUE(Rows[0].Verified);
  EXPECT_EQ(Rows[0].Received, 1000);
}

// Mismatched, garbled and empty bodies are answered with their status and leave no row and no
// replay.
TEST_F(Uploads, MismatchedAndDamagedFilesAreAnsweredAndStoredNowhere) {
  Start();
  struct TCase {
    std::string Body;
    int Status;
    std::string Word;
  };
  for (const TCase& C : {TCase{"MISMATCH", 422, "mismatch"}, TCase{"garbage", 400, "damaged"},
                         TCase{"", 400, "damaged"}}) {
    const auto R = Upload(C.Body);
    ASSERT_TRUE(R) << C.Word;
    EXPECT_EQ(R->status, C.Status) << R->body;
    EXPECT_EQ(nlohmann::json::parse(R->body)["status"], C.Word);
  }
  EXPECT_EQ(Store->Count(), 0);
  EXPECT_EQ(Store->ReplayCount(), 0);
}

TEST_F(Uploads, OneHostMayUploadOnlySoOften) {
  TWebLimits L;
  // 0.001 a second is one upload per 1000 s, so once the burst of two is spent the third gets 429
  // with Retry-After and isn't stored.
  L.UploadsPerSecond = 0.001;
  L.UploadBurst = 2;
  Start(L);
  EXPECT_EQ(Upload("MATCH A 1")->status, 200);
  EXPECT_EQ(Upload("MATCH B 2")->status, 200);
  const auto Third = Upload("MATCH C 3");
  ASSERT_TRUE(Third);
  EXPECT_EQ(Third->status, 429);
  EXPECT_FALSE(Third->get_header_value("Retry-After").empty());
  EXPECT_EQ(Store->Count(), 2);
}

TEST_F(Uploads, AFullQueueAnswers503WhilePagesAreStillServed) {
  TWebLimits L;
  L.VerifyWorkers = 1;
  // One worker and a queue of one: with the gate closed the first upload holds the worker, the
  // second waits, and a third is refused with 503 while pages are still served.
  L.VerifyQueue = 1;
  Fake.Gate->store(false);
  Start(L);
  std::vector<std::thread> Uploaders;
  std::vector<int> Statuses(2, 0);
  // Whatever happens below, the held verifications are let go and the uploaders joined.
  struct TRelease {
    TFakeVerifier& Fake;
    std::vector<std::thread>& Threads;
    // Runs on every exit, an early return from a failed ASSERT included, so the gate opens and the
    // uploader threads are joined before destruction; destroying a joinable std::thread calls
    // std::terminate.
    ~TRelease() {
      Fake.Gate->store(true);
      for (auto& T : Threads)
        if (T.joinable()) T.join();
    }
  } Release{Fake, Uploaders};
  // One at work, then one waiting.
  const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int i = 0; i < 2; ++i) {
    Uploaders.emplace_back([&, i] {
      const auto R = Upload("MATCH P" + std::to_string(i) + " 10");
      Statuses[static_cast<size_t>(i)] = R ? R->status : -1;
    });
    // The first upload counts as taken once the fake has been called, the second once the server
    // reports one upload waiting; after 20 s the loop gives up and the asserts below fail.
    auto Taken = [&] { return i == 0 ? Fake.Calls->load() == 1 : Web->UploadsWaiting() == 1; };
    while (!Taken() && std::chrono::steady_clock::now() < Until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(Fake.Calls->load(), 1);
  ASSERT_EQ(Web->UploadsWaiting(), 1u);
  const auto Refused = Upload("MATCH LATE 10");
  ASSERT_TRUE(Refused);
  EXPECT_EQ(Refused->status, 503);
  httplib::Client C("127.0.0.1", Web->Port());
  EXPECT_EQ(C.Get("/")->status, 200);
  // Opening the gate lets both held uploads finish with 200; Release's destructor then finds the
  // threads already joined.
  Fake.Gate->store(true);
  for (auto& T : Uploaders) T.join();
  EXPECT_EQ(Statuses, (std::vector<int>{200, 200}));
}

TEST(WebServer, WithoutAVerifierUploadsAreOff) {
  const auto Db = ScratchDir() / "h.sqlite";
  std::string Error;
  // Started without a verifier function, the server has no upload route, so a post gets 404.
  auto Web = TWebServer::Start(Db.string(), "127.0.0.1", 0, {}, Error);
  ASSERT_TRUE(Web) << Error;
  httplib::Client C("127.0.0.1", Web->Port());
  const auto R = C.Post("/replays", "x", "application/octet-stream");
  ASSERT_TRUE(R);
  EXPECT_EQ(R->status, 404);
}

TEST(WebServer, ABusyPortIsAClearError) {
  const auto Db = ScratchDir() / "h.sqlite";
  std::string Error;
  auto First = TWebServer::Start(Db.string(), "127.0.0.1", 0, {}, Error);
  ASSERT_TRUE(First) << Error;
  // Binding the first server's port a second time fails, and the error names the web side.
  EXPECT_FALSE(TWebServer::Start(Db.string(), "127.0.0.1", First->Port(), {}, Error));
  EXPECT_NE(Error.find("web side"), std::string::npos) << Error;
}

} // namespace
} // namespace vx::hiscored
