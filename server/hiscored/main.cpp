// vormaxa-hiscored: the game's hiscore server and its listing.
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "server/hiscored/Options.h"
#include "server/hiscored/Server.h"
#include "server/hiscored/Web.h"
#include "support/ProgramVersion.h"

namespace {

using namespace vx;
using namespace vx::hiscored;

// Passed to THiscoreServer::Serve as its stop flag; the only thing the signal handler does is one
// atomic store into it.
std::atomic<bool> StopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler stores into it");

void OnStopSignal(int) { StopRequested.store(true); }

// SIGTERM and SIGINT both set the flag, and an empty mask blocks no other signal while the handler
// runs.
void InstallStopHandlers() {
  struct sigaction Action {};
  Action.sa_handler = OnStopSignal;
  sigemptyset(&Action.sa_mask);
  Action.sa_flags = 0;  // no restart: a signal cuts the wait short
  sigaction(SIGTERM, &Action, nullptr);
  sigaction(SIGINT, &Action, nullptr);
}

// Names are the bytes a player or a hand-edited file gave; show them without letting them
// steer the terminal.
std::string Printable(const std::string& Name) {
  std::string Out;
  for (unsigned char C : Name) {
    // The backslash is escaped too, so a literal "\x41" in a name cannot pass for an escape. Byte
    // 0x1B prints as "\x1B" and '\' prints as "\x5C".
    if (C >= 32 && C < 127 && C != '\\') {
      Out += static_cast<char>(C);
    } else {
      // "\xFF" and its terminator take 5 bytes, so 8 always fit.
      char Escape[8];
      std::snprintf(Escape, sizeof Escape, "\\x%02X", C);
      Out += Escape;
    }
  }
  return Out;
}

std::string UtcTime(int64_t Seconds) {
  const std::time_t T = static_cast<std::time_t>(Seconds);
  std::tm Parts{};
  // The "?" is kept when gmtime_r cannot split the value, so that row prints "? UTC".
  char Text[32] = "?";
  if (gmtime_r(&T, &Parts)) std::strftime(Text, sizeof Text, "%Y-%m-%d %H:%M:%S", &Parts);
  return Text;
}

// Exit code 2: the server could not start, or the listing could not be read.
int Failed(const std::string& Error) {
  std::cerr << "vormaxa-hiscored: " << Error << "\n";
  return 2;
}

// Opens the database read-only and prints the rows Top returns for TopCount and All, numbered from
// 1.
int ListTop(const TOptions& Options) {
  std::string Error;
  auto Store = THiscoreStore::Open(Options.Database, THiscoreStore::TMode::ReadOnly, Error);
  if (!Store) return Failed(Error);
  int Rank = 0;
  for (const auto& Row : Store->Top(Options.TopCount, Options.All)) {
    // %2d keeps ranks 1 to 99 aligned; a wider rank pushes the later columns right.
    std::printf("%2d. %-16s %11d %s %-7s %s UTC\n", ++Rank, Printable(Row.Name).c_str(), Row.Score,
                CheckCodeText(Row.Check).c_str(), Row.Genuine ? "genuine" : "forged",
                UtcTime(Row.Received).c_str());
  }
  return 0;
}

int Serve(const TOptions& Options) {
  std::string Error;
  auto Store = THiscoreStore::Open(Options.Database, THiscoreStore::TMode::ReadWrite, Error);
  if (!Store) return Failed(Error);
  auto Socket = TUdpSocket::Bind(Options.Bind, Options.Port, &Error);
  if (!Socket) return Failed(Error);
  // The handlers go in only after the store and socket are open, so an interrupt during startup
  // still ends the process the default way.
  InstallStopHandlers();
  TRateLimiter Limiter(Options.Rate, Options.Burst, Options.MaxHosts);
  TServerLimits Limits;
  Limits.NewRowsPerSecond = Options.NewRowsPerSecond;
  Limits.NewRowsBurst = Options.NewRowsBurst;
  Limits.Keep.MaxRows = Options.MaxRows;
  Limits.Keep.KeepTop = Options.KeepTop;
  THiscoreServer Server(*Store, Limiter, {}, Limits);
  std::printf("vormaxa-hiscored: listening on %s port %u\n", Options.Bind.c_str(),
              static_cast<unsigned>(Socket->LocalPort()));
  std::unique_ptr<TWebServer> Web;
  if (Options.Http) {
    // Each uploaded replay is played again by this same program in a child of its own.
    std::error_code NoPath;
    // On failure Self is empty and NoPath holds the error, and a default TReplayVerifier is passed
    // instead of the child-process one.
    const auto Self = std::filesystem::read_symlink("/proc/self/exe", NoPath);
    Web = TWebServer::Start(Options.Database, Options.HttpAddress, Options.HttpPort, TWebLimits{}, Error,
                            Self.empty() ? TReplayVerifier{} : ChildProcessVerifier(Self.string(), TChildLimits{}));
    if (!Web) return Failed(Error);
    const bool V6 = Options.HttpAddress.find(':') != std::string::npos;
    std::printf("vormaxa-hiscored: web leaderboard at http://%s%s%s:%u/\n", V6 ? "[" : "",
                Options.HttpAddress.c_str(), V6 ? "]" : "", static_cast<unsigned>(Web->Port()));
  }
  // stdout may be a fully buffered pipe, so the startup lines are flushed before Serve takes over
  // the thread.
  std::fflush(stdout);
  // The web server is stopped only after this returns, and the counters are printed last.
  Server.Serve(*Socket, StopRequested);
  if (Web) Web->Stop();
  const auto& S = Server.Stats();
  // "ignored" is the sum of rate-limited and malformed datagrams.
  std::printf("vormaxa-hiscored: stopped; %llu datagrams, %llu stored, %llu repeated, %llu ignored,"
              " %llu over the budget of new rows, %llu pruned\n",
              static_cast<unsigned long long>(S.Received), static_cast<unsigned long long>(S.Added),
              static_cast<unsigned long long>(S.Duplicates),
              static_cast<unsigned long long>(S.Limited + S.Malformed),
              static_cast<unsigned long long>(S.OverBudget), static_cast<unsigned long long>(S.Pruned));
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  // --version counts only as the sole argument and is checked before any option parsing.
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::cout << vx::OwnVersionLine("vormaxa-hiscored") << "\n";
    return 0;
  }
  std::string Error;
  const auto Options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc), Error);
  if (!Options) {
    // A parse error prints the message and the usage, and exits with 2 like Failed.
    std::cerr << "vormaxa-hiscored: " << Error << "\n" << Usage;
    return 2;
  }
  switch (Options->Command) {
    case TOptions::TCommand::Help:
      std::cout << Usage;
      return 0;
    case TOptions::TCommand::Top:
      return ListTop(*Options);
    // The mode this same program runs in as the child that plays an uploaded replay again.
    case TOptions::TCommand::VerifyChild:
      return RunVerifyChild();
    case TOptions::TCommand::Serve:
      break;
  }
  // Only the Serve command reaches this point.
  return Serve(*Options);
}
