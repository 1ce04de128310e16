/*
 * Handles hiscore datagrams one at a time. ServeOne receives a datagram; Handle counts it, applies
 * the per-host limiter, parses it, answers pings and passes entries to Store. Store answers
 * duplicates at once, spends the shared new-row budget, adds the entry and trims the table when
 * the row estimate passes MaxRows. An empty reply means nothing is sent back. Serve repeats
 * ServeOne until Stop is set.
 */
#include "server/hiscored/Server.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "server/hiscored/Protocol.h"

namespace vx::hiscored {

namespace {

uint64_t SteadyMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

} // namespace

THiscoreServer::THiscoreServer(THiscoreStore& Store, TRateLimiter& Limiter, TWallClock Now,
                               TServerLimits Limits)
    : Entries(Store), Limiter(Limiter), Now(std::move(Now)), Limits(Limits),
      NewRows(Limits.NewRowsPerSecond, Limits.NewRowsBurst, 1), RowsEstimate(Store.Count()) {
  // Without a clock, entries are stamped with the wall clock in seconds.
  if (!this->Now) this->Now = [] { return static_cast<int64_t>(std::time(nullptr)); };
}

std::string THiscoreServer::Handle(std::string_view Datagram, const std::string& Host,
                                   uint64_t NowMs) {
  ++Counters.Received;
  if (!Limiter.Allow(Host, NowMs)) {
    ++Counters.Limited;
    return {};
  }
  TRequest Request = ParseRequest(Datagram);
  switch (Request.Kind) {
    case TRequestKind::Ping:
      ++Counters.Pings;
      return PingReply;
    case TRequestKind::Hiscore:
      if (Request.NameCut) ++Counters.NamesCut;
      return Store(Request.Entry, Request.CheckMatches, NowMs);
    case TRequestKind::Malformed:
      break;
  }
  ++Counters.Malformed;
  return {};
}

std::string THiscoreServer::Store(const THiscore& Entry, bool Genuine, uint64_t NowMs) {
  // A stored entry that is sent again gets its reply without spending the new-row budget, so a
  // resend succeeds.
  if (Entries.Contains(Entry)) {
    ++Counters.Duplicates;
    return HiscoreReply;
  }
  if (!NewRows.Allow({}, NowMs)) {
    // Not stored: no reply, so the player sees the transfer fail and may try again later.
    ++Counters.OverBudget;
    return {};
  }
  switch (Entries.Add(Entry, Genuine, Now())) {
    case TAddResult::Added:
      ++Counters.Added;
      if (++RowsEstimate > Limits.Keep.MaxRows) KeepWithinBound();
      return HiscoreReply;
    case TAddResult::Duplicate:
      ++Counters.Duplicates;
      return HiscoreReply;
    case TAddResult::Failed:
      break;
  }
  // Not stored: no reply, so the player sees the transfer fail.
  ++Counters.StoreFailures;
  return {};
}

void THiscoreServer::KeepWithinBound() {
  // Down a hundredth below the bound at once, so the trimming runs once per many new rows.
  TRetention Below = Limits.Keep;
  // Trims to a hundredth below the bound: MaxRows 100000 prunes down to 99000, and MaxRows 50 to
  // 49, since at least one row is taken off.
  Below.MaxRows = std::max<int64_t>(0, Below.MaxRows - std::max<int64_t>(1, Below.MaxRows / 100));
  const int64_t Removed = Entries.Prune(Below);
  if (Removed > 0) Counters.Pruned += static_cast<uint64_t>(Removed);
  // The estimate is taken again from the store, so it is exact after every trim.
  RowsEstimate = Entries.Count();
}

bool THiscoreServer::ServeOne(TUdpSocket& Socket, uint32_t WaitMs) {
  // One byte more than a request may hold is asked for, so a larger datagram shows up as
  // Truncated.
  auto Datagram = Socket.ReceiveFrom(WaitMs, MaxRequestBytes + 1);
  if (!Datagram) return false;
  // A truncated datagram is handled as empty text, which parses as Malformed.
  const std::string_view Data = Datagram->Truncated ? std::string_view() : Datagram->Data;
  // HostKey leaves out the port, so every source port of one host draws on the same bucket.
  const std::string Reply = Handle(Data, Datagram->From.HostKey(), SteadyMs());
  if (!Reply.empty()) Socket.Reply(Reply, *Datagram);
  return true;
}

// Stop is checked only between waits, so stopping can take up to PollMs.
void THiscoreServer::Serve(TUdpSocket& Socket, const std::atomic<bool>& Stop, uint32_t PollMs) {
  while (!Stop.load()) ServeOne(Socket, PollMs);
}

} // namespace vx::hiscored
