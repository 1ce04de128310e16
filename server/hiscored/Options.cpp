#include "server/hiscored/Options.h"

#include <charconv>

namespace vx::hiscored {

namespace {

template <class T>
bool Number(const std::string& Text, T Low, T High, T& Out) {
  T Value{};
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  if (Text.empty() || Error != std::errc() || End != Text.data() + Text.size()) return false;
  if (Value < Low || Value > High) return false;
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

bool ReadOption(const std::string& Name, TArgumentReader& Reader, TOptions& Options) {
  std::string Text;
  uint32_t Port = 0;
  if (Name == "--all") return Options.All = true;
  if (Name == "--help" || Name == "-h") {
    Options.Command = TOptions::TCommand::Help;
    return true;
  }
  if (!Reader.Value(Name, Text)) return false;
  if (Name == "--db") Options.Database = Text;
  else if (Name == "--bind") Options.Bind = Text;
  else if (Name == "--port") {
    if (!Number<uint32_t>(Text, 0, 65535, Port)) return Reader.Fail("bad port: " + Text);
    Options.Port = static_cast<uint16_t>(Port);
  } else if (Name == "--rate") {
    if (!Number<double>(Text, 0.0, 1e9, Options.Rate)) return Reader.Fail("bad rate: " + Text);
  } else if (Name == "--burst") {
    if (!Number<double>(Text, 1.0, 1e9, Options.Burst)) return Reader.Fail("bad burst: " + Text);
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
