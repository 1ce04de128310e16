#pragma once
// The hiscore server: answers the game's probe and every well-formed entry with a short reply,
// stores the entries, and stays silent on anything else, so the game reports an error rather than
// a success that did not happen.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/Udp.h"
#include "server/hiscored/RateLimit.h"
#include "server/hiscored/Store.h"

namespace vx::hiscored {

inline constexpr const char* PingReply = "OMGPONG";
inline constexpr const char* HiscoreReply = "OMGTHX";

struct TServerStats {
  uint64_t Received = 0;
  uint64_t Limited = 0;    // dropped by the rate limit
  uint64_t Malformed = 0;  // not a request, or cut off
  uint64_t Pings = 0;
  uint64_t Added = 0;
  uint64_t Duplicates = 0;
  uint64_t StoreFailures = 0;
  uint64_t OverBudget = 0;  // new entries past the budget of new rows: not stored, not answered
  uint64_t NamesCut = 0;    // stored with the name cut to MaxNameBytes
  uint64_t Pruned = 0;      // rows removed to keep the table within its bound
};

// What all senders together may add, and what the table keeps (see TRetention). A flood from
// many addresses fills at most NewRowsPerSecond rows a second and never pushes the best entries
// out; entries already stored cost nothing, so a table sent again is always answered.
struct TServerLimits {
  double NewRowsPerSecond = 10.0;  // 0: no budget
  double NewRowsBurst = 100.0;
  TRetention Keep;
};

class THiscoreServer {
public:
  using TWallClock = std::function<int64_t()>;  // seconds since 1970

  THiscoreServer(THiscoreStore& Store, TRateLimiter& Limiter, TWallClock Now = {},
                 TServerLimits Limits = {});

  // The reply to one datagram from Host (a TUdpPeer::HostKey); empty: say nothing.
  std::string Handle(std::string_view Datagram, const std::string& Host, uint64_t NowMs);
  // Waits up to WaitMs for one datagram on Socket and answers it from the address it was sent
  // to; false when none came.
  bool ServeOne(TUdpSocket& Socket, uint32_t WaitMs);
  // Serves until Stop turns true; notices it within about PollMs.
  void Serve(TUdpSocket& Socket, const std::atomic<bool>& Stop, uint32_t PollMs = 200);

  const TServerStats& Stats() const { return Counters; }

private:
  std::string Store(const THiscore& Entry, bool Genuine, uint64_t NowMs);
  void KeepWithinBound();

  THiscoreStore& Entries;
  TRateLimiter& Limiter;
  TWallClock Now;
  TServerLimits Limits;
  TRateLimiter NewRows;  // one bucket for everybody
  int64_t RowsEstimate = 0;
  TServerStats Counters;
};

} // namespace vx::hiscored
