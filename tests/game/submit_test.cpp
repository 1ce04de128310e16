// The hiscore submission: what it draws, what it sends, how it waits, and that the game's timers
// always run again afterwards. Network cases talk to a scripted peer on loopback.
#include "game/Submit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "GameFixture.h"
#include "ScriptedHttp.h"
#include "game/Main.h"
#include "kit/BufferVx.h"
#include "kit/Vexel.h"
#include "platform/Display.h"

namespace vx {
namespace {

// Colour of every text line and of the panel's frame.
constexpr uint32_t White = 0xFFFFFF;
// The one-character progress mark drawn for each entry sent.
const std::string Block(1, '\x7f');
// The line shown when any step of the submission fails.
const std::string TransferError = "Transfer error! Please try again later";

// One recorded canvas call. For "font" the fields are reused: X holds the weight, Y the character
// set, X2 the height and Text the font name.
struct TDrawn {
  std::string What;  // "fill", "frame", "font", "text", "flip"
  int32_t X = 0, Y = 0, X2 = 0, Y2 = 0;
  std::string Text;
  uint32_t Color = 0;
  bool operator==(const TDrawn&) const = default;
};

// Reports a fixed 800 by 600 surface and logs every call in the order it was made.
class TRecordingCanvas : public ISubmitCanvas {
public:
  int32_t Width() const override { return 800; }
  int32_t Height() const override { return 600; }
  void FillRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t C) override {
    Log.push_back({"fill", X1, Y1, X2, Y2, "", C});
  }
  void Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t C) override {
    Log.push_back({"frame", X1, Y1, X2, Y2, "", C});
  }
  void SetFont(const std::string& Name, int32_t Weight, int32_t CharSet, int32_t Height) override {
    Log.push_back({"font", Weight, CharSet, Height, 0, Name, 0});
  }
  void TextOut(int32_t X, int32_t Y, const std::string& Text, uint32_t C) override {
    // Throws before logging, so the text that failed never appears in Log.
    if (ThrowOnText && Text == *ThrowOnText) throw std::runtime_error("drawing failed");
    Log.push_back({"text", X, Y, 0, 0, Text, C});
  }
  void Flip() override { Log.push_back({"flip", 0, 0, 0, 0, "", 0}); }

  // Keeps only the text calls from the log, in their original order.
  std::vector<TDrawn> Texts() const {
    std::vector<TDrawn> Out;
    for (const auto& D : Log)
      if (D.What == "text") Out.push_back(D);
    return Out;
  }
  // Counts the text calls whose text matches exactly.
  int Count(const std::string& Text) const {
    int N = 0;
    for (const auto& D : Texts()) N += D.Text == Text;
    return N;
  }

  std::vector<TDrawn> Log;
  std::optional<std::string> ThrowOnText;
};

// Builds an expected white text call at the given place.
TDrawn Text(int32_t X, int32_t Y, const std::string& S) { return {"text", X, Y, 0, 0, S, White}; }

// PLAYER1 scores 10000 down to PLAYER10 at 1000, each with its check code; for example, index 4 is
// PLAYER5 with 6000.
std::vector<THiscore> Table(int32_t Count = 10) {
  std::vector<THiscore> Entries;
  for (int32_t i = 1; i <= Count; ++i) {
    THiscore E{"PLAYER" + std::to_string(i), (11 - i) * 1000, 0};
    E.Check = CheckCode(E.Name, E.Score);
    Entries.push_back(E);
  }
  return Entries;
}

// Records the timer switches and the waits instead of sleeping.
struct TRecordedHooks {
  TSubmitHooks Hooks;
  std::vector<bool> TimerStates;
  std::vector<uint32_t> Waits;
  int Pumps = 0;

  // Loopback tests pass short timeouts, so a silent peer fails within a fraction of a second
  // instead of the full default.
  explicit TRecordedHooks(uint32_t TimeoutMs = HiscoreReplyTimeoutMs) {
    Hooks.SetTimersEnabled = [this](bool On) { TimerStates.push_back(On); };
    Hooks.Wait = [this](uint32_t Ms) { Waits.push_back(Ms); };
    Hooks.ProcessMessages = [this] { ++Pumps; };
    Hooks.ReplyTimeoutMs = TimeoutMs;
  }
};

// Answers "ok" to every datagram, whatever has been sent.
TScriptedUdpClient AlwaysAnswering() {
  return TScriptedUdpClient([](const std::vector<std::string>&) { return std::string("ok"); });
}

// A peer on loopback in its own thread. Reply(n, request) gives the answer to the n-th datagram
// (from 0); empty means silence. With FromStranger the answer leaves from another port.
class TScriptedPeer {
public:
  using TReply = std::function<std::string(size_t, const std::string&)>;

  // Both sockets take a free loopback port. Thread is the last member and so is started last,
  // after the sockets, Reply, Requests and Stopping it uses already exist.
  explicit TScriptedPeer(TReply Reply, bool FromStranger = false)
      : Socket(*TUdpSocket::Bind("127.0.0.1", 0)), Stranger(*TUdpSocket::Bind("127.0.0.1", 0)),
        Reply(std::move(Reply)), FromStranger(FromStranger), Thread([this] { Run(); }) {}
  ~TScriptedPeer() { Stop(); }

  uint16_t Port() const { return Socket.LocalPort(); }
  // The thread is stopped and joined before Requests is returned, so the vector is no longer
  // written while it is read; the peer answers nothing after this.
  std::vector<std::string> Received() {
    Stop();
    return Requests;
  }

private:
  // Safe to call more than once: after the first join the thread is no longer joinable.
  void Stop() {
    Stopping = true;
    if (Thread.joinable()) Thread.join();
  }
  void Run() {
    // Bounded: a test never keeps a peer longer than a few seconds.
    for (int Rounds = 0; !Stopping && Rounds < 200; ++Rounds) {
      auto Got = Socket.ReceiveFrom(25);
      if (!Got) continue;
      // The reply is chosen before the request is stored, so the probe is datagram 0.
      const std::string Answer = Reply(Requests.size(), Got->Data);
      Requests.push_back(Got->Data);
      // An empty answer is silence; with FromStranger the answer leaves from the second socket, so
      // it comes from a different port than the one the client sent to.
      if (!Answer.empty()) (FromStranger ? Stranger : Socket).SendTo(Answer, Got->From);
    }
  }

  TUdpSocket Socket;
  TUdpSocket Stranger;
  TReply Reply;
  bool FromStranger;
  std::vector<std::string> Requests;
  // Atomic because the test thread sets it while the peer thread reads it.
  std::atomic<bool> Stopping{false};
  std::thread Thread;
};

std::vector<std::string> ExpectedRequests(const std::vector<THiscore>& Entries, size_t Count) {
  // A full exchange is the probe followed by one request for each of the first Count entries.
  std::vector<std::string> Out{"OMGPING"};
  for (size_t i = 0; i < Count; ++i) Out.push_back(HiscoreRequest(Entries[i]));
  return Out;
}

// ---- the request text ----

struct TRequestCase {
  THiscore Entry;
  std::string Expected;
};

class HiscoreRequestText : public ::testing::TestWithParam<TRequestCase> {};

TEST_P(HiscoreRequestText, QuotesNameScoreAndEightHexDigits) {
  // The cases show the format: quotes inside a name are not escaped, negative scores keep their
  // sign, and the check is eight uppercase hex digits padded with zeros.
  EXPECT_EQ(HiscoreRequest(GetParam().Entry), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, HiscoreRequestText,
    ::testing::Values(TRequestCase{{"ACE", 250000, 0xDEADBEEF}, R"(OMGHISCORE "ACE" "250000" "DEADBEEF")"},
                      TRequestCase{{"", 0, 0x1F}, R"(OMGHISCORE "" "0" "0000001F")"},
                      TRequestCase{{"NEG", -42, 0}, R"(OMGHISCORE "NEG" "-42" "00000000")"},
                      TRequestCase{{"A\"B", 7, 0xABCDEF01}, R"(OMGHISCORE "A"B" "7" "ABCDEF01")"}));

// ---- the run against a scripted client ----

TEST(HiScoreSubmit, HappyPathDrawsEverythingInOrder) {
  TRecordingCanvas Canvas;
  auto Udp = AlwaysAnswering();
  TRecordedHooks R;
  const auto Entries = Table();
  const auto Outcome = HiScore_Submit(Canvas, Udp, Entries, R.Hooks);

  EXPECT_EQ(Outcome.Result, TSubmitResult::Done);
  EXPECT_EQ(Outcome.EntriesAcknowledged, 10);
  ASSERT_GE(Canvas.Log.size(), 3u);
  // The panel is inset 64 pixels from each side of the 800-pixel width and 128 from the top and
  // bottom of the 600-pixel height.
  EXPECT_EQ(Canvas.Log[0], (TDrawn{"fill", 64, 128, 736, 472, "", 0x00007F}));
  EXPECT_EQ(Canvas.Log[1], (TDrawn{"frame", 64, 128, 736, 472, "", White}));
  // The font is named WST_Engl, with weight 400, character set 2 and height 32.
  EXPECT_EQ(Canvas.Log[2], (TDrawn{"font", 400, 2, 32, 0, "WST_Engl", 0}));
  std::vector<TDrawn> Expected{Text(80, 144, "Initiating transfer..."),
                               Text(80, 176, "Connected... Sending data...")};
  // The ten marks sit 16 pixels apart, from x 80 to 240, on row 208; the text rows are 32 pixels
  // apart at 144, 176, 208, 240 and 272.
  for (int i = 1; i <= 10; ++i) Expected.push_back(Text(64 + 16 * i, 208, Block));
  Expected.push_back(Text(80, 240, "Done...."));
  EXPECT_EQ(Canvas.Texts(), Expected);
}

TEST(HiScoreSubmit, HappyPathSendsProbeThenEveryEntry) {
  TRecordingCanvas Canvas;
  auto Udp = AlwaysAnswering();
  TRecordedHooks R;
  const auto Entries = Table();
  HiScore_Submit(Canvas, Udp, Entries, R.Hooks);
  EXPECT_EQ(Udp.Sent, ExpectedRequests(Entries, 10));
  // There are eleven receives, the probe and ten entries, each with the default 10000 ms timeout.
  EXPECT_EQ(Udp.Timeouts, std::vector<uint32_t>(11, 10000));
}

TEST(HiScoreSubmit, EveryTextIsShownThenWaitedOn) {
  TRecordingCanvas Canvas;
  auto Udp = AlwaysAnswering();
  TRecordedHooks R;
  HiScore_Submit(Canvas, Udp, Table(), R.Hooks);
  // 500 ms after the first line, 1000 after "Connected", 100 after each of the ten marks and 1000
  // after "Done....", which makes 13 waits, each paired with one message pump.
  std::vector<uint32_t> Waits{500, 1000};
  Waits.insert(Waits.end(), 10, 100);
  Waits.push_back(1000);
  EXPECT_EQ(R.Waits, Waits);
  EXPECT_EQ(R.Pumps, 13);
  // Each text is followed directly by a flip.
  for (size_t i = 0; i < Canvas.Log.size(); ++i)
    if (Canvas.Log[i].What == "text") {
      ASSERT_LT(i + 1, Canvas.Log.size());
      EXPECT_EQ(Canvas.Log[i + 1].What, "flip");
    }
}

TEST(HiScoreSubmit, TimersStopForTheRunAndRunAgainAfter) {
  TRecordingCanvas Canvas;
  auto Udp = AlwaysAnswering();
  TRecordedHooks R;
  HiScore_Submit(Canvas, Udp, Table(), R.Hooks);
  // The timers are switched off once at the start and on once at the end.
  EXPECT_EQ(R.TimerStates, (std::vector<bool>{false, true}));
}

TEST(HiScoreSubmit, SilentProbeShowsTheErrorHigherUp) {
  TRecordingCanvas Canvas;
  // An empty reply counts as no reply.
  TScriptedUdpClient Udp([](const std::vector<std::string>&) { return std::string(); });
  TRecordedHooks R;
  const auto Outcome = HiScore_Submit(Canvas, Udp, Table(), R.Hooks);
  EXPECT_EQ(Outcome.Result, TSubmitResult::ProbeFailed);
  EXPECT_EQ(Canvas.Texts(), (std::vector<TDrawn>{Text(80, 144, "Initiating transfer..."),
                                                 Text(80, 176, TransferError)}));
  EXPECT_EQ(Udp.Sent, std::vector<std::string>{"OMGPING"});
  // The error line gets the same 1000 ms wait as the line it replaces.
  EXPECT_EQ(R.Waits, (std::vector<uint32_t>{500, 1000}));
  EXPECT_EQ(R.TimerStates, (std::vector<bool>{false, true}));
}

TEST(HiScoreSubmit, FailedSendCountsAsNoReplyWithoutWaiting) {
  TRecordingCanvas Canvas;
  auto Udp = AlwaysAnswering();
  // A failed send skips the receive, so no timeout is ever recorded.
  Udp.FailSends = true;
  TRecordedHooks R;
  EXPECT_EQ(HiScore_Submit(Canvas, Udp, Table(), R.Hooks).Result, TSubmitResult::ProbeFailed);
  EXPECT_TRUE(Udp.Timeouts.empty());
}

TEST(HiScoreSubmit, DrawingErrorStillRestartsTheTimers) {
  TRecordingCanvas Canvas;
  // The throw comes at the first progress mark, after the probe succeeded; the exception leaves
  // the call, but the timers are switched back on first.
  Canvas.ThrowOnText = Block;
  auto Udp = AlwaysAnswering();
  TRecordedHooks R;
  EXPECT_THROW(HiScore_Submit(Canvas, Udp, Table(), R.Hooks), std::runtime_error);
  EXPECT_EQ(R.TimerStates, (std::vector<bool>{false, true}));
}

// ---- over loopback ----

TEST(HiScoreSubmitLoopback, HappyPathRequestsArriveInOrder) {
  const auto Entries = Table();
  TScriptedPeer Peer([](size_t, const std::string&) { return std::string("OMGPONG"); });
  TUdpClient Udp("127.0.0.1", Peer.Port());
  TRecordingCanvas Canvas;
  // A 2000 ms timeout is short next to the default, yet long enough for loopback replies.
  TRecordedHooks R(2000);
  const auto Outcome = HiScore_Submit(Canvas, Udp, Entries, R.Hooks);
  EXPECT_EQ(Outcome.Result, TSubmitResult::Done);
  EXPECT_EQ(Peer.Received(), ExpectedRequests(Entries, 10));
  EXPECT_EQ(Canvas.Count("Done...."), 1);
}

TEST(HiScoreSubmitLoopback, PeerSilentOnTheThirdEntryStopsThere) {
  const auto Entries = Table();
  // Datagram 0 is the probe, so datagram 3 is the third entry.
  TScriptedPeer Peer([](size_t N, const std::string&) { return N == 3 ? std::string() : "ok"; });
  TUdpClient Udp("127.0.0.1", Peer.Port());
  TRecordingCanvas Canvas;
  // Only 300 ms, since this peer stays silent on purpose.
  TRecordedHooks R(300);
  const auto Outcome = HiScore_Submit(Canvas, Udp, Entries, R.Hooks);

  EXPECT_EQ(Outcome.Result, TSubmitResult::EntryFailed);
  // Three marks are drawn but only two entries are acknowledged, so a mark is drawn when an entry
  // is sent, before its reply arrives; the error takes row 272, where "Done...." would have stood
  // at 240 otherwise.
  EXPECT_EQ(Outcome.EntriesAcknowledged, 2);
  EXPECT_EQ(Peer.Received(), ExpectedRequests(Entries, 3));
  EXPECT_EQ(Canvas.Count(Block), 3);
  const auto Texts = Canvas.Texts();
  ASSERT_FALSE(Texts.empty());
  EXPECT_EQ(Texts.back(), Text(80, 272, TransferError));
  EXPECT_EQ(Canvas.Count("Done...."), 0);
  EXPECT_EQ(R.TimerStates, (std::vector<bool>{false, true}));
}

TEST(HiScoreSubmitLoopback, AnyNonEmptyReplyAcknowledges) {
  // Replies differ in length and content and none says "ok"; any non-empty reply counts as
  // acknowledged.
  TScriptedPeer Peer([](size_t N, const std::string&) { return std::string(N + 1, static_cast<char>('!' + N)); });
  TUdpClient Udp("127.0.0.1", Peer.Port());
  TRecordingCanvas Canvas;
  TRecordedHooks R(2000);
  EXPECT_EQ(HiScore_Submit(Canvas, Udp, Table(), R.Hooks).Result, TSubmitResult::Done);
}

TEST(HiScoreSubmitLoopback, ReplyFromAnotherPortIsIgnored) {
  // The answer arrives from a port the client did not send to, is ignored, and the probe times
  // out, so the peer sees only the probe.
  TScriptedPeer Peer([](size_t, const std::string&) { return std::string("OMGPONG"); },
                     /*FromStranger=*/true);
  TUdpClient Udp("127.0.0.1", Peer.Port());
  TRecordingCanvas Canvas;
  TRecordedHooks R(300);
  EXPECT_EQ(HiScore_Submit(Canvas, Udp, Table(), R.Hooks).Result, TSubmitResult::ProbeFailed);
  EXPECT_EQ(Canvas.Texts().back(), Text(80, 176, TransferError));
  EXPECT_EQ(Peer.Received(), std::vector<std::string>{"OMGPING"});
}

TEST(HiScoreSubmitLoopback, EmptyNameIsSentAsAnEmptyQuotedField) {
  auto Entries = Table();
  // Index 4 is PLAYER5 with 6000 points; with the probe at position 0, its request is datagram 5.
  Entries[4].Name.clear();
  TScriptedPeer Peer([](size_t, const std::string&) { return std::string("ok"); });
  TUdpClient Udp("127.0.0.1", Peer.Port());
  TRecordingCanvas Canvas;
  TRecordedHooks R(2000);
  HiScore_Submit(Canvas, Udp, Entries, R.Hooks);
  const auto Got = Peer.Received();
  ASSERT_EQ(Got.size(), 11u);
  EXPECT_EQ(Got[5], "OMGHISCORE \"\" \"6000\" \"" + CheckCodeText(Entries[4].Check) + "\"");
}

TEST(HiScoreSubmitLoopback, UnresolvableHostFailsAtTheProbe) {
  // A label longer than 63 bytes is refused before any query leaves the machine.
  TUdpClient Udp(std::string(64, 'a') + ".invalid", HiscoreServerPort);
  TRecordingCanvas Canvas;
  TRecordedHooks R(300);
  EXPECT_EQ(HiScore_Submit(Canvas, Udp, Table(), R.Hooks).Result, TSubmitResult::ProbeFailed);
  EXPECT_EQ(Canvas.Texts().back(), Text(80, 176, TransferError));
  EXPECT_EQ(R.TimerStates, (std::vector<bool>{false, true}));
}

// ---- the game's own call ----

TEST(HiScoreSubmitGame, DrawsThePanelOnTheFrameBufferWithTimersStopped) {
  // The form version of the call draws on the game's own frame buffer and switches the game's own
  // timers.
  testing::TGameRig Rig;
  TfrmMain& Form = *Rig.Game;
  Form.Hiscores->SetDefaultHiscores();
  TScriptedUdpClient Udp([](const std::vector<std::string>&) { return std::string(); });
  std::vector<std::pair<bool, bool>> TimersSeen;
  TSubmitHooks Hooks;
  // Records both game timers at each pump; a failed probe gives two pumps, one per line, and both
  // must show the timers off.
  Hooks.ProcessMessages = [&] { TimersSeen.emplace_back(Form.Timer.Enabled, Form.BallTimer.Enabled); };
  Hooks.Wait = [](uint32_t) {};
  const auto Outcome = HiScore_Submit(Form, Udp, Hooks);
  EXPECT_EQ(Outcome.Result, TSubmitResult::ProbeFailed);
  EXPECT_EQ(TimersSeen, (std::vector<std::pair<bool, bool>>(2, {false, false})));
  EXPECT_TRUE(Form.Timer.Enabled);
  EXPECT_TRUE(Form.BallTimer.Enabled);
  // The inside of the panel, its left edge and its bottom-right corner each take their own colour.
  EXPECT_EQ(Form.FrameBuffer->GetPixel(300, 400), 0x00007Fu);  // inside the panel
  EXPECT_EQ(Form.FrameBuffer->GetPixel(64, 300), 0xFFFFFFu);   // its frame
  EXPECT_EQ(Form.FrameBuffer->GetPixel(736, 472), 0xFFFFFFu);  // corners are drawn inclusive
  EXPECT_EQ(Rig.FramePixel(300, 400), 0x00007Fu);              // and it was presented
  // Counts the pixels that differ from the panel's blue in rows 144 to 207 and columns 80 to 399,
  // where the two lines are drawn.
  int Inked = 0;  // "Initiating transfer..." and the error line left ink on the panel
  for (int y = 144; y < 208; ++y)
    for (int x = 80; x < 400; ++x) Inked += Form.FrameBuffer->GetPixel(x, y) != 0x00007Fu;
  EXPECT_GT(Inked, 200);
}

TEST(BufferSubmitCanvas, ColoursFollowTheBuffersPixelFormat) {
  auto Output = std::make_shared<TMemoryDisplayOutput>(16);
  TVexel Display(Output, 800, 600);
  TBufferVx Buffer(Display, 800, 600, false);
  // The 16-bit buffer converts 0x00007F through RGBToPixelAt, and white becomes 0xFFFF.
  ASSERT_EQ(Buffer.DisplayDepth, 16);
  TBufferSubmitCanvas Canvas(Buffer);
  Canvas.FillRect(64, 128, 736, 472, 0x00007F);
  Canvas.Rectangle(64, 128, 736, 472, 0xFFFFFF);
  EXPECT_EQ(Buffer.GetPixel(300, 300), RGBToPixelAt(16, 0, 0, 127));
  EXPECT_EQ(Buffer.GetPixel(64, 128), 0xFFFFu);
  EXPECT_EQ(Canvas.Width(), 800);
  EXPECT_EQ(Canvas.Height(), 600);
}

// ---- the replays after a complete submission ----

// Entries 1, 3 and 5 have a replay kept; the file's text is its path.
struct TReplayUploadRig {
  TRecordedHooks R;
  testing::TScriptedHttpClient Http;
  std::vector<std::string> Asked;

  explicit TReplayUploadRig(std::vector<int> Statuses) : Http(std::move(Statuses)) {
    R.Hooks.Http = &Http;
    // Records every entry asked about; only PLAYER1, PLAYER3 and PLAYER5 get a path, and the rest
    // get an empty string.
    R.Hooks.ReplayOf = [this](const THiscore& Entry) {
      Asked.push_back(Entry.Name);
      const bool Kept = Entry.Name == "PLAYER1" || Entry.Name == "PLAYER3" || Entry.Name == "PLAYER5";
      return Kept ? "replays/" + Entry.Name + ".vxreplay" : std::string();
    };
    // The body names its path, so each post shows which file it carried.
    R.Hooks.ReadReplay = [](const std::string& Path) { return std::optional<std::string>("file " + Path); };
  }
};

struct TUploadCase {
  const char* Name;
  std::vector<int> Statuses;  // the web side's answers in turn, the last one repeating
  int32_t Sent;               // K on the line
  size_t Posts;               // uploads made
};

void PrintTo(const TUploadCase& C, std::ostream* Out) { *Out << C.Name; }

class ReplayUpload : public ::testing::TestWithParam<TUploadCase> {};

TEST_P(ReplayUpload, CountsTheVerifiedOnesOfTheKeptOnes) {
  // For example, {200, 422, 200} gives PLAYER1 verified, PLAYER3 refused and PLAYER5 verified:
  // three posts, two counted as sent.
  const TUploadCase& C = GetParam();
  TRecordingCanvas Canvas;
  auto Udp = AlwaysAnswering();
  TReplayUploadRig Rig(C.Statuses);
  const auto Outcome = HiScore_Submit(Canvas, Udp, Table(), Rig.R.Hooks);

  EXPECT_EQ(Outcome.Result, TSubmitResult::Done);
  EXPECT_EQ(Outcome.ReplaysKept, 3);  // entries without a replay are not counted
  EXPECT_EQ(Outcome.ReplaysSent, C.Sent);
  ASSERT_EQ(Rig.Http.Posts.size(), C.Posts);
  const char* Order[] = {"PLAYER1", "PLAYER3", "PLAYER5"};
  for (size_t i = 0; i < C.Posts; ++i) {
    EXPECT_EQ(Rig.Http.Posts[i].Path, "/replays");
    EXPECT_EQ(Rig.Http.Posts[i].ContentType, "application/octet-stream");
    EXPECT_EQ(Rig.Http.Posts[i].Body, std::string("file replays/") + Order[i] + ".vxreplay");
  }
  // The count's line under "Done....", first at 0, then at every verified one; the last one stays.
  const auto Texts = Canvas.Texts();
  std::vector<TDrawn> Lines;
  // One line for each count from 0 to Sent: a Sent of 2 means three lines, for 0, 1 and 2.
  for (int32_t K = 0; K <= C.Sent; ++K) Lines.push_back(Text(80, 272, ReplaysSentText(K, 3)));
  ASSERT_GE(Texts.size(), Lines.size() + 1);
  // "Done...." comes directly before the count lines.
  EXPECT_EQ(Texts[Texts.size() - Lines.size() - 1], Text(80, 240, "Done...."));
  EXPECT_EQ(std::vector<TDrawn>(Texts.end() - static_cast<ptrdiff_t>(Lines.size()), Texts.end()), Lines);
  // Each count is drawn on its row cleared to the panel's blue, inside the panel.
  int Clears = 0;
  for (const TDrawn& D : Canvas.Log)
    if (D.What == "fill" && D.Y == 272) {
      ++Clears;
      EXPECT_EQ(D.Color, 0x00007Fu);
      EXPECT_GT(D.X, 64);
      EXPECT_LT(D.X2, 736);
      EXPECT_LT(D.Y2, 472);
    }
  EXPECT_EQ(Clears, static_cast<int>(Lines.size()));
  // The last count is left on the panel for a second, as the other steps are.
  EXPECT_EQ(Rig.R.Waits.back(), 1000u);
  EXPECT_EQ(Rig.R.TimerStates, (std::vector<bool>{false, true}));
}

// A status of 0 stands for no answer. "NoWebSide" stops after its first post with nothing sent,
// and "RateLimited" verifies PLAYER1, then stops at PLAYER3's 429 with two posts and one sent.
INSTANTIATE_TEST_SUITE_P(
    Answers, ReplayUpload,
    ::testing::Values(TUploadCase{"AllVerified", {200}, 3, 3},
                      // A file the server refuses (damaged, not matching, too large) is that file's end only.
                      TUploadCase{"OneMismatchOthersGoOn", {200, 422, 200}, 2, 3},
                      TUploadCase{"OneDamagedOthersGoOn", {400, 200, 413}, 1, 3},
                      // No web side there (or no answer in time): one try, then the panel's done.
                      TUploadCase{"NoWebSide", {0}, 0, 1},
                      TUploadCase{"NoAnswerAfterTheFirst", {200, 0}, 1, 2},
                      // The server says "not now" or does not verify: the rest would fare no better.
                      TUploadCase{"RateLimited", {200, 429}, 1, 2},
                      TUploadCase{"Overloaded", {503}, 0, 1},
                      TUploadCase{"NotVerifyingThere", {404}, 0, 1}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(ReplayUploadTerms, NoUploadAndNoLineWhenTheSubmissionFailed) {
  // With 0 answered steps the probe is silent and the error takes row 176; with 3 the probe is
  // answered and the failure comes during the entries, so the error takes row 272.
  for (const size_t AnsweredSteps : {size_t{0}, size_t{3}}) {
    TRecordingCanvas Canvas;
    TScriptedUdpClient Udp([AnsweredSteps](const std::vector<std::string>& Sent) {
      return Sent.size() <= AnsweredSteps ? std::string("ok") : std::string();
    });
    TReplayUploadRig Rig({200});
    const auto Outcome = HiScore_Submit(Canvas, Udp, Table(), Rig.R.Hooks);
    EXPECT_NE(Outcome.Result, TSubmitResult::Done) << AnsweredSteps;
    EXPECT_TRUE(Rig.Http.Posts.empty()) << AnsweredSteps;
    // The replay lookup is not even asked about any entry when the submission fails.
    EXPECT_TRUE(Rig.Asked.empty()) << AnsweredSteps;
    EXPECT_EQ(Canvas.Texts().back(), Text(80, AnsweredSteps == 0 ? 176 : 272, TransferError));
    EXPECT_EQ(Outcome.ReplaysKept, 0);
  }
}

// The setting's 0 (no client at all), or no entry with a replay: the panel is as it always was.
TEST(ReplayUploadTerms, NothingToSendLeavesThePanelAsItWas) {
  for (const bool WithClient : {false, true}) {
    TRecordingCanvas Canvas;
    auto Udp = AlwaysAnswering();
    TReplayUploadRig Rig({200});
    // One round keeps the client but finds no replays; the other drops the client altogether. Both
    // must end on "Done...." with no count line and the same waits as a plain submission.
    if (WithClient)
      Rig.R.Hooks.ReplayOf = [](const THiscore&) { return std::string(); };
    else
      Rig.R.Hooks.Http = nullptr;
    const auto Outcome = HiScore_Submit(Canvas, Udp, Table(), Rig.R.Hooks);
    EXPECT_EQ(Outcome.Result, TSubmitResult::Done);
    EXPECT_EQ(Outcome.ReplaysKept, 0);
    EXPECT_TRUE(Rig.Http.Posts.empty());
    EXPECT_EQ(Canvas.Texts().back(), Text(80, 240, "Done...."));
    EXPECT_EQ(Canvas.Count(ReplaysSentText(0, 0)), 0);
    std::vector<uint32_t> Waits{500, 1000};
    Waits.insert(Waits.end(), 10, 100);
    Waits.push_back(1000);
    EXPECT_EQ(Rig.R.Waits, Waits) << WithClient;
  }
}

// A kept replay that cannot be read, is empty or is larger than the web side takes is counted
// but not sent.
TEST(ReplayUploadTerms, UnreadableOrOversizedFilesCountButAreNotSent) {
  TRecordingCanvas Canvas;
  auto Udp = AlwaysAnswering();
  TReplayUploadRig Rig({200});
  // PLAYER1 cannot be read, PLAYER3 is one byte over the limit and PLAYER5 is empty, so all three
  // are counted and none is posted.
  Rig.R.Hooks.ReadReplay = [](const std::string& Path) -> std::optional<std::string> {
    if (Path == "replays/PLAYER1.vxreplay") return std::nullopt;
    if (Path == "replays/PLAYER3.vxreplay") return std::string(ReplayUploadMaxBytes + 1, 'x');
    return std::string();
  };
  const auto Outcome = HiScore_Submit(Canvas, Udp, Table(), Rig.R.Hooks);
  EXPECT_TRUE(Rig.Http.Posts.empty());
  EXPECT_EQ(Outcome.ReplaysKept, 3);
  EXPECT_EQ(Outcome.ReplaysSent, 0);
  EXPECT_EQ(Canvas.Texts().back(), Text(80, 272, "Replays sent: 0 of 3"));
}

// Through the game's own call: Form's client and replay lookup, the files read from disk (the
// largest the web side takes goes, one byte more does not).
TEST(ReplayUploadTerms, TheGamesCallSendsTheKeptFilesFromDisk) {
  testing::TGameRig Rig;
  TfrmMain& Form = *Rig.Game;
  Form.Hiscores->SetDefaultHiscores();
  const std::string Dir = testing::TGameRig::MakeWorkDir(31);
  // Exactly the largest size the web side takes; c.vxreplay is written one byte larger.
  const std::string Largest(ReplayUploadMaxBytes, 'L');
  {
    // Each stream is a temporary closed at the end of its statement, so the files are complete on
    // disk before the submission reads them.
    std::ofstream(Dir + "/a.vxreplay", std::ios::binary) << "first file";
    std::ofstream(Dir + "/b.vxreplay", std::ios::binary) << Largest;
    std::ofstream(Dir + "/c.vxreplay", std::ios::binary) << Largest << 'L';
  }
  testing::TScriptedHttpClient Http({200});
  Form.Http = &Http;
  // Chooses a file by matching the first four default entries' scores: a is small, b is at the
  // limit, c is one byte over and gone does not exist, so four are kept and only a and b are sent.
  Form.ReplayOfEntry = [&](const THiscore& Entry) -> std::string {
    if (Entry.Score == Form.Hiscores->Entry(1).Score) return Dir + "/a.vxreplay";
    if (Entry.Score == Form.Hiscores->Entry(2).Score) return Dir + "/b.vxreplay";
    if (Entry.Score == Form.Hiscores->Entry(3).Score) return Dir + "/c.vxreplay";
    if (Entry.Score == Form.Hiscores->Entry(4).Score) return Dir + "/gone.vxreplay";
    return {};
  };
  auto Udp = AlwaysAnswering();
  TSubmitHooks Hooks;
  // The wait hook does nothing, so the test does not sleep through the panel's pauses.
  Hooks.Wait = [](uint32_t) {};
  const auto Outcome = HiScore_Submit(Form, Udp, Hooks);
  EXPECT_EQ(Outcome.Result, TSubmitResult::Done);
  EXPECT_EQ(Outcome.ReplaysKept, 4);
  EXPECT_EQ(Outcome.ReplaysSent, 2);
  ASSERT_EQ(Http.Posts.size(), 2u);
  EXPECT_EQ(Http.Posts[0].Body, "first file");
  EXPECT_EQ(Http.Posts[1].Body, Largest);
}

} // namespace
} // namespace vx
