#pragma once
// The call log: the last 32 routine entries with their times, and the stack of routines entered and
// not yet left, written into the crash report. An error skips LeaveCall on purpose, so the stack
// shows where it happened.
#include <cstdarg>
#include <exception>
#include <string>

namespace vx {

struct IMsClock;

// Depth 0, clock restarted (the process default clock, or the one given). The log stays in its
// enabled state; it starts off.
void StartCallLog();
void StartCallLog(IMsClock* Clock);
// The "debugmode" setting: while off, every call below does nothing.
void SetCallLogEnabled(bool Enabled);
bool CallLogEnabled();

// The window's event handlers, for the address columns of an entry.
void RegisterEventHandler(const char* Name, const void* Address);

// The caller location is where EnterCall returns to.
[[gnu::noinline]] void EnterCall(const char* Name);
[[gnu::noinline, gnu::format(printf, 2, 3)]] void EnterCall(const char* Name, const char* Format, ...);
void EnterCallFrom(const void* Caller, const char* Name, const char* Format, va_list Arguments);
void LeaveCall();

std::string CallLogReport();
// Back to the state at program start (off, empty, no handlers); for tests.
void ResetCallLog();

// Enters on construction; leaves on destruction only when no new exception is unwinding, so a
// failing routine stays on the stack of the crash report.
class TCallScope {
public:
  [[gnu::noinline]] explicit TCallScope(const char* Name);
  [[gnu::noinline, gnu::format(printf, 3, 4)]] TCallScope(const char* Name, const char* Format, ...);
  ~TCallScope();
  TCallScope(const TCallScope&) = delete;
  TCallScope& operator=(const TCallScope&) = delete;

private:
  int Exceptions;
};

} // namespace vx
