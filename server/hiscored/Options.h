#pragma once
// The command line of vormaxa-hiscored.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vx::hiscored {

struct TOptions {
  // VerifyChild: the server's own child for one replay (see RunVerifyChild), not for people.
  enum class TCommand { Serve, Top, Help, VerifyChild } Command = TCommand::Serve;
  std::string Bind = "127.0.0.1";
  uint16_t Port = 40000;
  std::string Database = "vormaxa-hiscores.sqlite";
  double Rate = 20.0;    // datagrams per second and host
  double Burst = 60.0;   // a host may send this many at once
  size_t MaxHosts = 4096;
  double NewRowsPerSecond = 10.0;  // new entries stored per second, all hosts together
  double NewRowsBurst = 100.0;
  int64_t MaxRows = 100000;        // the table's bound
  int32_t KeepTop = 1000;          // the best entries a full table never drops
  int32_t TopCount = 10;
  bool Http = false;  // the web side, off unless asked for
  std::string HttpAddress;
  uint16_t HttpPort = 0;
  bool All = false;
};

inline constexpr const char* Usage =
    "usage: vormaxa-hiscored [--bind ADDRESS] [--port N] [--db FILE] [--http ADDRESS:PORT]\n"
    "                        [--rate N] [--burst N]\n"
    "                        [--new-rows N] [--new-rows-burst N] [--max-rows N] [--keep-top N]\n"
    "       vormaxa-hiscored top [N] [--all] [--db FILE]\n"
    "Serves the game's hiscore submissions over UDP (loopback 127.0.0.1:40000 unless told\n"
    "otherwise; --bind :: serves IPv6 and IPv4; --port 0 picks a free port) and stores them in an\n"
    "SQLite file. `top` lists the best N entries (10), genuine ones only unless --all.\n"
    "--rate/--burst: datagrams per second and at once per host (20, 60; --rate 0: no limit).\n"
    "--new-rows/--new-rows-burst: new entries stored per second and at once, all hosts\n"
    "together (10, 100; 0: no limit). --max-rows: the table's bound (100000); a full table\n"
    "drops its oldest rows first but keeps the --keep-top best (1000), the best of each name\n"
    "and verified entries.\n"
    "--http ADDRESS:PORT (e.g. 127.0.0.1:8040, [::]:8040) serves the leaderboard page at /, the\n"
    "same list as JSON at /api/top?n=N, and the replays of verified entries at /replays/ID;\n"
    "POST /replays takes a replay file, plays it again and marks the entry it comes to verified.\n";

// Empty with the reason in Error for anything it does not understand.
std::optional<TOptions> ParseOptions(const std::vector<std::string>& Arguments, std::string& Error);

} // namespace vx::hiscored
