#include "server/hiscored/Server.h"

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

THiscoreServer::THiscoreServer(THiscoreStore& Store, TRateLimiter& Limiter, TWallClock Now)
    : Entries(Store), Limiter(Limiter), Now(std::move(Now)) {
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
      return Store(Request.Entry);
    case TRequestKind::Malformed:
      break;
  }
  ++Counters.Malformed;
  return {};
}

std::string THiscoreServer::Store(const THiscore& Entry) {
  const bool Genuine = CheckCode(Entry.Name, Entry.Score) == Entry.Check;
  switch (Entries.Add(Entry, Genuine, Now())) {
    case TAddResult::Added:
      ++Counters.Added;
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

bool THiscoreServer::ServeOne(TUdpSocket& Socket, uint32_t WaitMs) {
  auto Datagram = Socket.ReceiveFrom(WaitMs, MaxRequestBytes + 1);
  if (!Datagram) return false;
  const std::string_view Data = Datagram->Truncated ? std::string_view() : Datagram->Data;
  const std::string Reply = Handle(Data, Datagram->From.HostKey(), SteadyMs());
  if (!Reply.empty()) Socket.SendTo(Reply, Datagram->From);
  return true;
}

void THiscoreServer::Serve(TUdpSocket& Socket, const std::atomic<bool>& Stop, uint32_t PollMs) {
  while (!Stop.load()) ServeOne(Socket, PollMs);
}

} // namespace vx::hiscored
