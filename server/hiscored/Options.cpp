/*
 * Turns the server's command-line words into TOptions. ParseOptions walks the list once through a
 * TArgumentReader, handing every word that starts with a dash to ReadOption, which takes the
 * following word as that option's value when the option needs one. Numeric values go through
 * Bounded, which accepts only text that is wholly a number inside the option's range and otherwise
 * writes the reason, with the range, into the caller's Error string. Words without a dash choose
 * the top or verify-replay command and the top count.
 */
#include "server/hiscored/Options.h"

#include "server/hiscored/Web.h"

#include <charconv>
#include <cmath>
#include <sstream>
#include <type_traits>

namespace vx::hiscored {

namespace {

// A number within [Low, High]; never NaN or an infinity, which would slip past both bounds.
template <class T>
bool Number(const std::string& Text, T Low, T High, T& Out) {
  T Value{};
  // from_chars must use up every byte: "12x" stops at the x and fails, and so do leading blanks
  // and a leading '+', which from_chars does not accept.
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  if (Text.empty() || Error != std::errc() || End != Text.data() + Text.size()) return false;
  if constexpr (std::is_floating_point_v<T>)
    if (!std::isfinite(Value)) return false;
  // Checked in the negated form so that any comparison that fails rejects the value.
  if (!(Value >= Low && Value <= High)) return false;
  Out = Value;
  return true;
}

class TArgumentReader {
public:
  TArgumentReader(const std::vector<std::string>& Arguments, std::string& Error)
      : Arguments(Arguments), Error(Error) {}

  bool Done() const { return Next >= Arguments.size(); }
  const std::string& Take() { return Arguments[Next++]; }
  // The value after option Name; false (with Error set) when there is none.
  bool Value(const std::string& Name, std::string& Out) {
    if (Done()) return Fail("missing value after " + Name);
    Out = Take();
    return true;
  }
  bool Fail(const std::string& Why) {
    Error = Why;
    return false;
  }

private:
  const std::vector<std::string>& Arguments;
  std::string& Error;
  size_t Next = 0;
};

template <class T>
std::string RangeText(T Low, T High) {
  std::ostringstream Out;
  // Precision 15 prints the bound 1e6 as 1000000 rather than the default 1e+06.
  Out.precision(15);
  Out << "a number from " << Low << " to " << High;
  return Out.str();
}

// Reads option Name's value Text into Out; false (with Error set) when it is not a number in range.
template <class T>
bool Bounded(TArgumentReader& Reader, const std::string& Name, const std::string& Text, T Low,
             T High, T& Out) {
  if (Number<T>(Text, Low, High, Out)) return true;
  return Reader.Fail("bad value for " + Name + ": \"" + Text + "\" (" + RangeText(Low, High) + ")");
}

bool ReadOption(const std::string& Name, TArgumentReader& Reader, TOptions& Options) {
  std::string Text;
  uint32_t Port = 0;
  // The assignment yields true, so --all succeeds and takes no value.
  if (Name == "--all") return Options.All = true;
  if (Name == "--help" || Name == "-h") {
    Options.Command = TOptions::TCommand::Help;
    return true;
  }
  // Every option past this point takes one value, so an unknown final word such as "--foo" reports
  // a missing value rather than an unknown option.
  if (!Reader.Value(Name, Text)) return false;
  if (Name == "--db") Options.Database = Text;
  else if (Name == "--bind") Options.Bind = Text;
  else if (Name == "--http") {
    if (!SplitHostPort(Text, Options.HttpAddress, Options.HttpPort))
      return Reader.Fail("bad value for --http: \"" + Text + "\" (ADDRESS:PORT or [IPV6]:PORT)");
    Options.Http = true;
  }
  else if (Name == "--port") {
    // Read as 32 bits and range-checked before narrowing, so "70000" is refused instead of
    // wrapping to 4464.
    if (!Bounded<uint32_t>(Reader, Name, Text, 0, 65535, Port)) return false;
    Options.Port = static_cast<uint16_t>(Port);
  } else if (Name == "--rate") {
    // The bounds 0.0 and 1e6 make T double, and the value is written straight into Options only
    // when it passes.
    return Bounded(Reader, Name, Text, 0.0, 1e6, Options.Rate);
  } else if (Name == "--burst") {
    return Bounded(Reader, Name, Text, 1.0, 1e6, Options.Burst);
  } else if (Name == "--new-rows") {
    return Bounded(Reader, Name, Text, 0.0, 1e6, Options.NewRowsPerSecond);
  } else if (Name == "--new-rows-burst") {
    return Bounded(Reader, Name, Text, 1.0, 1e6, Options.NewRowsBurst);
  } else if (Name == "--max-rows") {
    return Bounded<int64_t>(Reader, Name, Text, 1000, 1000000000, Options.MaxRows);
  } else if (Name == "--keep-top") {
    return Bounded<int32_t>(Reader, Name, Text, 10, 1000000, Options.KeepTop);
  } else {
    return Reader.Fail("unknown option: " + Name);
  }
  return true;
}

} // namespace

std::optional<TOptions> ParseOptions(const std::vector<std::string>& Arguments, std::string& Error) {
  TOptions Options;
  TArgumentReader Reader(Arguments, Error);
  bool Positional = false;
  while (!Reader.Done()) {
    const std::string Argument = Reader.Take();
    if (Argument.starts_with("-")) {
      if (!ReadOption(Argument, Reader, Options)) return std::nullopt;
    } else if (Argument == "verify-replay" && Arguments.size() == 1) {
      Options.Command = TOptions::TCommand::VerifyChild;
    } else if (!Positional && Argument == "top" && Options.Command == TOptions::TCommand::Serve) {
      Options.Command = TOptions::TCommand::Top;
    } else if (Options.Command == TOptions::TCommand::Top && !Positional &&
               Number<int32_t>(Argument, 1, 1000000, Options.TopCount)) {
      Positional = true;
    } else {
      Error = "unexpected argument: " + Argument;
      return std::nullopt;
    }
  }
  return Options;
}

} // namespace vx::hiscored
