#pragma once
// The command line of vormaxa-hiscored.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vx::hiscored {

struct TOptions {
  enum class TCommand { Serve, Top, Help } Command = TCommand::Serve;
  std::string Bind = "127.0.0.1";
  uint16_t Port = 40000;
  std::string Database = "vormaxa-hiscores.sqlite";
  double Rate = 20.0;    // datagrams per second and host
  double Burst = 60.0;   // a host may send this many at once
  size_t MaxHosts = 4096;
  int32_t TopCount = 10;
  bool All = false;
};

inline constexpr const char* Usage =
    "usage: vormaxa-hiscored [--bind ADDRESS] [--port N] [--db FILE] [--rate N] [--burst N]\n"
    "       vormaxa-hiscored top [N] [--all] [--db FILE]\n"
    "Serves the game's hiscore submissions over UDP (loopback 127.0.0.1:40000 unless told\n"
    "otherwise; --port 0 picks a free port) and stores them in an SQLite file. `top` lists the\n"
    "best N entries (10), genuine ones only unless --all. --rate 0 turns the per-host limit off.\n";

// Empty with the reason in Error for anything it does not understand.
std::optional<TOptions> ParseOptions(const std::vector<std::string>& Arguments, std::string& Error);

} // namespace vx::hiscored
