// The hiscore server's whole request path: a run of datagrams from a few hosts, each through the
// rate limit, the request reader and the store (SQLite in memory, fresh for every input).
//
// Input: records of one head byte (host = head % 4, then the clock moves on (head / 4) x 50 ms),
// a 16-bit little-endian length and that many bytes of datagram (fewer when the input ends).
//
// Properties: "OMGPONG" answers exactly the probe, "OMGTHX" exactly a well-formed entry, and
// nothing else is answered; an entry the reader took is the entry the game's own writer would
// send for it (written again, it reads the same); every stored row is one of the entries taken,
// marked genuine exactly when its check code matches, and the counters add up.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

#include "game/Hiscore.h"
#include "game/Submit.h"
#include "server/hiscored/Options.h"
#include "server/hiscored/Protocol.h"
#include "server/hiscored/RateLimit.h"
#include "server/hiscored/Server.h"
#include "server/hiscored/Store.h"
#include "tests/fuzz/FuzzKit.h"

namespace {

using namespace vx::hiscored;

using TKey = std::tuple<std::string, int32_t, uint32_t>;

TKey KeyOf(const vx::THiscore& E) { return {E.Name, E.Score, E.Check}; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::string Error;
  auto Store = THiscoreStore::Open(":memory:", THiscoreStore::TMode::ReadWrite, Error);
  VX_FUZZ_CHECK(Store != nullptr, Error);
  const TOptions Defaults;
  TRateLimiter Limiter(Defaults.Rate, Defaults.Burst, Defaults.MaxHosts);
  THiscoreServer Server(*Store, Limiter, [] { return int64_t{1700000000}; });

  uint64_t NowMs = 1000;
  uint64_t Datagrams = 0, Answered = 0;
  std::set<TKey> Taken;
  size_t Pos = 0;
  while (Pos < Size) {
    const uint8_t Head = Data[Pos++];
    size_t Length = 0;
    for (int I = 0; I < 2 && Pos < Size; ++I) Length |= static_cast<size_t>(Data[Pos++]) << (8 * I);
    Length = std::min(Length, Size - Pos);
    const std::string_view Datagram(reinterpret_cast<const char*>(Data) + Pos, Length);
    Pos += Length;
    NowMs += (Head / 4) * 50u;
    const std::string Host = "192.0.2." + std::to_string(Head % 4);

    const TRequest Request = ParseRequest(Datagram);
    const std::string Reply = Server.Handle(Datagram, Host, NowMs);
    ++Datagrams;
    if (Reply.empty()) continue;
    ++Answered;
    if (Reply == PingReply) {
      VX_FUZZ_CHECK(Datagram == vx::HiscoreProbe, std::string(Datagram));
      continue;
    }
    VX_FUZZ_CHECK(Reply == HiscoreReply, Reply);
    VX_FUZZ_CHECK(Request.Kind == TRequestKind::Hiscore, std::string(Datagram));
    VX_FUZZ_CHECK(Datagram.size() <= MaxRequestBytes && Request.Entry.Name.size() <= MaxNameBytes,
                  std::string(Datagram));
    const TRequest Again = ParseRequest(vx::HiscoreRequest(Request.Entry));
    VX_FUZZ_CHECK(Again.Kind == TRequestKind::Hiscore && KeyOf(Again.Entry) == KeyOf(Request.Entry),
                  std::string(Datagram) + " -> " + vx::HiscoreRequest(Request.Entry));
    Taken.insert(KeyOf(Request.Entry));
  }

  const TServerStats& Stats = Server.Stats();
  VX_FUZZ_CHECK(Stats.Received == Datagrams, "received");
  VX_FUZZ_CHECK(Stats.Pings + Stats.Added + Stats.Duplicates == Answered, "answered");
  VX_FUZZ_CHECK(Stats.Limited + Stats.Malformed + Stats.StoreFailures + Answered == Datagrams, "dropped");
  VX_FUZZ_CHECK(Stats.StoreFailures == 0, Store->LastError());
  VX_FUZZ_CHECK(Store->Count() == static_cast<int64_t>(Taken.size()) && Stats.Added == Taken.size(), "rows");
  for (const TStoredHiscore& Row : Store->Top(1 << 20, true)) {
    const vx::THiscore E{Row.Name, Row.Score, Row.Check};
    VX_FUZZ_CHECK(Taken.count(KeyOf(E)) == 1, "a row nobody sent: " + Row.Name);
    VX_FUZZ_CHECK(Row.Genuine == (vx::CheckCode(Row.Name, Row.Score) == Row.Check), Row.Name);
  }
  return 0;
}
