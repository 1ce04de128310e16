/*
 * Tests the call log only through the text of CallLogReport: a heading, a ring of the 32 most
 * recent entries, a blank line, "Stack trace:", and one line per stack slot. Each fixture test
 * resets the log, starts it on a manual clock, enables it, and resets again afterwards so no state
 * carries between tests. Entries are checked by column: a 4-hex-digit slot number, the name padded
 * to 32, the handler address, the caller's name and address, and the bracketed arguments.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <vector>

#include "support/CallLogText.h"
#include "support/Clock.h"
#include "support/modDebug.h"

namespace vx {
namespace {

// Text after the last CRLF is dropped, so the report's final line counts only because it ends in
// CRLF; an empty report gives no lines.
std::vector<std::string> Lines(const std::string& Report) {
  std::vector<std::string> Out;
  size_t Start = 0;
  for (size_t End; (End = Report.find("\r\n", Start)) != std::string::npos; Start = End + 2)
    Out.push_back(Report.substr(Start, End - Start));
  return Out;
}

// The report's call-log entries (32 lines after the heading).
std::vector<std::string> Recent() {
  const auto L = Lines(CallLogReport());
  return {L.begin() + 1, L.begin() + 33};
}

// The report's stack trace lines, slot 0 first.
std::vector<std::string> Stack() {
  const auto L = Lines(CallLogReport());
  // Index 35 skips the heading, 32 ring lines, the blank line and "Stack trace:"; the first stack
  // line is slot 0, which prints empty.
  return {L.begin() + 35, L.end()};
}

class CallLog : public ::testing::Test {
protected:
  void SetUp() override {
    ResetCallLog();
    // Starting alone does not record; CallLogOff shows that nothing is logged until
    // SetCallLogEnabled(true).
    StartCallLog(&Clock);
    SetCallLogEnabled(true);
  }
  void TearDown() override { ResetCallLog(); }
  // Times are shown relative to this start value, so advancing by 1500 later prints 1.5000.
  TManualClock Clock{100000};
};

// Only its address matters: it is registered as a handler so entries show a known address.
int HandlerTarget;

TEST_F(CallLog, FirstEntryCarriesTimeNameAndHandlerAddress) {
  RegisterEventHandler("TimerTimer", &HandlerTarget);
  Clock.Advance(1500);
  EnterCall("TimerTimer");
  // The caller field has an empty name here because the call site is not a registered handler.
  const std::string Expected =
      "1.5000    TimerTimer                       @ " + Hex8(&HandlerTarget) + " [from:  @ ";
  EXPECT_EQ(Recent().back().substr(0, Expected.size()), Expected);
  EXPECT_EQ(Stack().at(1).substr(0, 7 + 32), "[0001] TimerTimer                      ");
}

TEST_F(CallLog, EntryTextHasEveryPiece) {
  int Caller;
  RegisterEventHandler("FormMouseMove", &HandlerTarget);
  RegisterEventHandler("TimerTimer", &Caller);
  // Forwards a real va_list to EnterCallFrom, which takes the caller address explicitly instead of
  // using the call site.
  auto Enter = [&](const char* Format, ...) {
    va_list Args;
    va_start(Args, Format);
    EnterCallFrom(&Caller, "FormMouseMove", Format, Args);
    va_end(Args);
  };
  Enter("%d %d", 10, -20);
  // Both addresses are looked up in the registered handler table, which is how the caller's name
  // TimerTimer appears.
  EXPECT_EQ(Stack().at(1), "[0001] FormMouseMove                    @ " + Hex8(&HandlerTarget) +
                               " [from: TimerTimer @ " + Hex8(&Caller) + "] [10 -20]");
}

TEST_F(CallLog, UnknownNameHasZeroAddressAndEmptyArguments) {
  EnterCall("Simulate");
  const std::string Entry = Stack().at(1);
  EXPECT_NE(Entry.find(" @ 00000000 [from: "), std::string::npos);
  EXPECT_EQ(Entry.substr(Entry.size() - 4), "] []");
}

TEST_F(CallLog, CallerLocationIsTheCallSite) {
  EnterCall("A");
  EnterCall("B");
  const auto S = Stack();
  // Takes the 8 hex digits just before "] [", the end of the from-field; two EnterCall sites must
  // give two different addresses.
  const auto Caller = [](const std::string& E) { return E.substr(E.find("] [") - 8, 8); };
  EXPECT_NE(Caller(S.at(1)), "00000000");
  EXPECT_NE(Caller(S.at(1)), Caller(S.at(2)));
}

TEST_F(CallLog, FormattedArguments) {
  EnterCall("FormKeyPress", "%s", "q");
  EnterCall("CheckCode", "%s %d", "Jim", 1200);
  const auto S = Stack();
  EXPECT_EQ(S.at(1).substr(S.at(1).size() - 3), "[q]");
  EXPECT_EQ(S.at(2).substr(S.at(2).size() - 10), "[Jim 1200]");
}

TEST_F(CallLog, LongNameIsNotCut) {
  const std::string Name(40, 'N');
  EnterCall(Name.c_str());
  // Offset 7 skips "[0001] "; a 40-character name is printed whole and pushes " @ " to the right
  // instead of being truncated.
  EXPECT_EQ(Stack().at(1).substr(7, 43), Name + " @ ");
}

TEST_F(CallLog, ErrorLeavesRoutinesOnTheStack) {
  auto Simulate = [] {
    // A scope destroyed by unwinding does not leave, so after the throw both routines remain on
    // the stack.
    TCallScope Scope("Simulate");
    throw std::runtime_error("boom");
  };
  auto TimerTimer = [&] {
    TCallScope Scope("TimerTimer");
    Simulate();
  };
  EXPECT_THROW(TimerTimer(), std::runtime_error);
  const auto S = Stack();
  ASSERT_EQ(S.size(), 3u);
  EXPECT_EQ(S[0], "");
  EXPECT_EQ(S[1].substr(0, 17), "[0001] TimerTimer");
  EXPECT_EQ(S[2].substr(0, 15), "[0002] Simulate");
}

TEST_F(CallLog, ScopeLeavesOnNormalReturn) {
  {
    TCallScope Scope("NewGame");
    TCallScope Inner("KillBall", "%d", 1234);
    EXPECT_EQ(Stack().size(), 3u);
  }
  EXPECT_EQ(Stack().size(), 1u);
}

TEST_F(CallLog, ScopeLeavesWhenAnEarlierErrorIsCaughtInside) {
  // A routine that runs during unwinding and returns normally still leaves.
  struct TCleanup {
    ~TCleanup() {
      // This scope begins and ends inside the same unwinding, so it counts as a normal return and
      // leaves.
      TCallScope Scope("KillAllBalls");
    }
  };
  try {
    TCleanup C;
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(Stack().size(), 1u);
}

// Surplus leaves are ignored, so depth never goes below zero and B lands in slot 1.
TEST_F(CallLog, MoreLeavesThanEntriesStayAtZero) {
  EnterCall("A");
  LeaveCall();
  LeaveCall();
  LeaveCall();
  EnterCall("B");
  EXPECT_EQ(Stack().at(1).substr(0, 8), "[0001] B");
}

// 40 entries in 32 slots overwrite entries 0 to 7, so the oldest remaining is 8 and the newest 39.
TEST_F(CallLog, KeepsLast32OldestFirst) {
  for (int I = 0; I < 40; ++I) {
    EnterCall("R", "%d", I);
    LeaveCall();
  }
  const auto R = Recent();
  EXPECT_NE(R.front().find("[8]"), std::string::npos);
  EXPECT_NE(R.back().find("[39]"), std::string::npos);
}

TEST_F(CallLog, ReportLayout) {
  EnterCall("TimerTimer");
  const auto L = Lines(CallLogReport());
  // Heading, 32 ring lines, blank, "Stack trace:", then slot 0 (empty) and slot 1 (TimerTimer).
  ASSERT_EQ(L.size(), 1u + 32 + 1 + 1 + 2);
  EXPECT_EQ(L[0], "Call log (last 32 entries):");
  EXPECT_EQ(L[1], ""); // slots not yet filled are empty lines
  EXPECT_EQ(L[33], "");
  EXPECT_EQ(L[34], "Stack trace:");
  EXPECT_EQ(L[35], "");
}

TEST_F(CallLog, OverflowMarksDeepestSlot) {
  // The stack has slots 0 to FFFF: FFFE holds the last normal entry and the deepest slot shows the
  // overflow marker; one LeaveCall does not clear it, so the next entry is marked again.
  for (int I = 0; I < 65540; ++I) EnterCall("Deep");
  auto S = Stack();
  ASSERT_EQ(S.size(), 65536u);
  EXPECT_EQ(S.back(), "<ERROR: STACK TRACE OVERFLOW>");
  EXPECT_EQ(S[65534].substr(0, 6), "[FFFE]");
  LeaveCall();
  EnterCall("Again");
  S = Stack();
  EXPECT_EQ(S.back(), "<ERROR: STACK TRACE OVERFLOW>");
}

// A plain test, so it resets the log itself at both ends; while disabled the report is only the
// fixed notice.
TEST(CallLogOff, DoesNothingAndSaysSo) {
  ResetCallLog();
  TManualClock Clock;
  StartCallLog(&Clock);
  EnterCall("TimerTimer");
  EXPECT_EQ(CallLogReport(), "No debug log present\r\n");
  SetCallLogEnabled(true);
  // 36 lines is the layout with only the empty slot-0 line, so the EnterCall made while off left
  // nothing behind.
  EXPECT_EQ(Lines(CallLogReport()).size(), 36u); // nothing was recorded while off
  ResetCallLog();
}

TEST(CallLogText, Hex8UsesLow32BitsUpperCase) {
  EXPECT_EQ(Hex8(reinterpret_cast<const void*>(uintptr_t{0xAB})), "000000AB");
  if constexpr (sizeof(uintptr_t) == 8) {
    EXPECT_EQ(Hex8(reinterpret_cast<const void*>(uintptr_t{0x12345678DEADBEEFull})), "DEADBEEF");
  }
}

struct TElapsedCase {
  float Seconds;
  const char* Text;
};

class CallLogElapsed : public ::testing::TestWithParam<TElapsedCase> {};

TEST_P(CallLogElapsed, FourDigitsFourDecimals) {
  EXPECT_EQ(FormatElapsedSeconds(GetParam().Seconds), GetParam().Text);
}

// The expected texts keep four significant digits, then pad to four decimals (1.23456 gives
// 1.2350). Values under 1 round to four decimals (0.000062 gives 0.0001), and a comma groups
// thousands. Once the rounded value reaches five digits, the exponent form drops trailing zeros
// (9999.6 gives 1E4, 12345 gives 1.235E4).
INSTANTIATE_TEST_SUITE_P(
    Values, CallLogElapsed,
    ::testing::Values(TElapsedCase{0.0f, "0.0000"}, TElapsedCase{1.5f, "1.5000"}, TElapsedCase{0.001f, "0.0010"},
                      TElapsedCase{0.000062f, "0.0001"}, TElapsedCase{0.00004f, "0.0000"},
                      TElapsedCase{1.23456f, "1.2350"}, TElapsedCase{12.345f, "12.3500"},
                      TElapsedCase{123.456f, "123.5000"}, TElapsedCase{1234.5f, "1,235.0000"},
                      TElapsedCase{9999.4f, "9,999.0000"}, TElapsedCase{9999.6f, "1E4"},
                      TElapsedCase{12345.0f, "1.235E4"}, TElapsedCase{86400.0f, "8.64E4"}));

} // namespace
} // namespace vx
