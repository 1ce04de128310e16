/*
 * Keeps one process-wide call log. Record is reached from EnterCall, EnterCallFrom and the
 * TCallScope constructors. It writes a formatted entry at the new depth of a stack and appends it,
 * stamped with the seconds since StartCallLog, to a window of the 32 latest entries. LeaveCall and
 * the TCallScope destructor lower the depth. Every entry point does nothing while the log is
 * disabled. CallLogReport prints the window and then the stack from depth 0 to the current depth.
 */
#include "support/modDebug.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <utility>
#include <vector>

#include "support/CallLogText.h"
#include "support/Clock.h"

namespace vx {

namespace {

// The stack has MaxDepth + 1 slots, and the last slot is kept for the overflow marker.
constexpr int MaxDepth = 65535;
constexpr size_t RecentCount = 32;

// The call log is one unit for the whole process, as the crash handler must reach it from anywhere.
struct TCallLog {
  bool Enabled = false;
  // Record raises Depth before it writes, so slot 0 is never written and the report's first stack
  // line is empty.
  int Depth = 0;
  std::vector<std::string> Stack;
  std::array<std::string, RecentCount> Recent;
  IMsClock* Clock = nullptr;
  uint32_t StartMs = 0;
  std::vector<std::pair<std::string, const void*>> Handlers;

  float ElapsedSeconds() const {
    if (!Clock) return 0.0f;
    // Unsigned subtraction keeps the difference right across a wrap: a start of 4294967000 and a
    // now of 300 give 596 ms.
    const uint32_t Difference = Clock->NowMs() - StartMs;
    return static_cast<float>(static_cast<double>(Difference) / 1000.0);
  }
};

TCallLog& Log() {
  static TCallLog Instance;
  return Instance;
}

std::string HandlerAt(const void* Address) {
  for (const auto& [Name, Entry] : Log().Handlers)
    if (Entry == Address) return Name;
  return {};
}

const void* HandlerNamed(const char* Name) {
  for (const auto& [HandlerName, Entry] : Log().Handlers)
    if (HandlerName == Name) return Entry;
  return nullptr;
}

std::string FormatArguments(const char* Format, va_list Arguments) {
  if (!Format) return {};
  va_list Copy;
  va_copy(Copy, Arguments);
  // vsnprintf uses up a va_list, so a copy measures the length and the original is kept for the
  // pass that writes.
  const int Length = std::vsnprintf(nullptr, 0, Format, Copy);
  va_end(Copy);
  if (Length <= 0) return {};
  std::string Text(static_cast<size_t>(Length) + 1, '\0');
  std::vsnprintf(Text.data(), Text.size(), Format, Arguments);
  Text.resize(static_cast<size_t>(Length));
  return Text;
}

void Record(const void* Caller, const char* Name, const char* Format, va_list* Arguments) {
  TCallLog& L = Log();
  if (!L.Enabled) return;
  // The 65536 slots are made on the first entry recorded, not on start.
  if (L.Stack.empty()) L.Stack.resize(MaxDepth + 1);
  // Entries go to depths 1 to 65534. Reaching 65535 pins Depth at MaxDepth, writes the marker and
  // records nothing more until LeaveCall lowers the depth.
  if (++L.Depth > MaxDepth - 1) {
    L.Depth = MaxDepth;
    L.Stack[MaxDepth] = "<ERROR: STACK TRACE OVERFLOW>";
    return;
  }
  const std::string Arguments_ = Arguments ? FormatArguments(Format, *Arguments) : std::string();
  // Shifts each entry down one slot, dropping the oldest, so the last slot can take the new one.
  for (size_t I = 0; I + 1 < RecentCount; ++I) L.Recent[I] = std::move(L.Recent[I + 1]);
  // The own-address column is the handler registered under this routine's name (null if none). The
  // caller name is the handler whose address equals the return address exactly, and is empty
  // otherwise.
  const std::string Entry = CallEntryText(Name ? Name : "", HandlerNamed(Name ? Name : ""),
                                          HandlerAt(Caller), Caller, Arguments_);
  L.Stack[static_cast<size_t>(L.Depth)] = "[" + Hex4(static_cast<unsigned>(L.Depth)) + "] " + Entry;
  L.Recent[RecentCount - 1] = FormatElapsedSeconds(L.ElapsedSeconds()) + "    " + Entry;
}

} // namespace

void StartCallLog() { StartCallLog(&DefaultMsClock()); }

void StartCallLog(IMsClock* Clock) {
  TCallLog& L = Log();
  L.Depth = 0;
  // Only the pointer is kept, so the clock must stay alive as long as the log reads it.
  L.Clock = Clock ? Clock : &DefaultMsClock();
  L.StartMs = L.Clock->NowMs();
}

void SetCallLogEnabled(bool Enabled) { Log().Enabled = Enabled; }
bool CallLogEnabled() { return Log().Enabled; }

void RegisterEventHandler(const char* Name, const void* Address) {
  if (!Name) return;
  // Registering a name again replaces its address, so each name appears once.
  for (auto& Handler : Log().Handlers) {
    if (Handler.first == Name) {
      Handler.second = Address;
      return;
    }
  }
  Log().Handlers.emplace_back(Name, Address);
}

// In a noinline function, __builtin_return_address(0) is the point in the caller right after the
// call.
void EnterCall(const char* Name) { Record(__builtin_return_address(0), Name, nullptr, nullptr); }

void EnterCall(const char* Name, const char* Format, ...) {
  va_list Arguments;
  va_start(Arguments, Format);
  Record(__builtin_return_address(0), Name, Format, &Arguments);
  va_end(Arguments);
}

// Works on a copy, so the caller can still use its own va_list afterwards.
void EnterCallFrom(const void* Caller, const char* Name, const char* Format, va_list Arguments) {
  va_list Copy;
  va_copy(Copy, Arguments);
  Record(Caller, Name, Format, &Copy);
  va_end(Copy);
}

void LeaveCall() {
  TCallLog& L = Log();
  // Depth never drops below 0, so an extra LeaveCall is harmless.
  if (L.Enabled && L.Depth > 0) --L.Depth;
}

std::string CallLogReport() {
  const TCallLog& L = Log();
  // Lines end in CR LF.
  if (!L.Enabled) return "No debug log present\r\n";
  std::string Out = "Call log (last " + std::to_string(RecentCount) + " entries):\r\n";
  for (const std::string& Entry : L.Recent) Out += Entry + "\r\n";
  Out += "\r\nStack trace:\r\n";
  for (int D = 0; D <= L.Depth; ++D)
    Out += (L.Stack.empty() ? std::string() : L.Stack[static_cast<size_t>(D)]) + "\r\n";
  return Out;
}

// Resets everything, including the handlers and the clock pointer.
void ResetCallLog() { Log() = TCallLog{}; }

// The count of exceptions already in flight is saved, so the destructor can tell whether a new one
// started.
TCallScope::TCallScope(const char* Name) : Exceptions(std::uncaught_exceptions()) {
  Record(__builtin_return_address(0), Name, nullptr, nullptr);
}

TCallScope::TCallScope(const char* Name, const char* Format, ...) : Exceptions(std::uncaught_exceptions()) {
  va_list Arguments;
  va_start(Arguments, Format);
  Record(__builtin_return_address(0), Name, Format, &Arguments);
  va_end(Arguments);
}

// When a newer exception is unwinding, the count is higher, so the leave is skipped and the depth
// stays.
TCallScope::~TCallScope() {
  // An error on its way out must leave this routine on the stack of the crash report.
  if (std::uncaught_exceptions() == Exceptions) LeaveCall();
}

} // namespace vx
