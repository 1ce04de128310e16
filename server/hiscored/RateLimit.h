#pragma once
// A token bucket per sending host, so one host flooding the port cannot make the server spend
// all its time (and the disk's) on it. The table of hosts is bounded: when it is full, hosts whose
// bucket has refilled completely are forgotten first, then the one heard from longest ago.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace vx::hiscored {

class TRateLimiter {
public:
  // RatePerSecond 0 lets everything through.
  TRateLimiter(double RatePerSecond, double Burst, size_t MaxHosts);

  // Whether a datagram from Host at NowMs may be handled; takes one token when it may.
  bool Allow(const std::string& Host, uint64_t NowMs);
  size_t Hosts() const { return Buckets.size(); }

private:
  struct TBucket {
    double Tokens = 0.0;
    uint64_t RefilledMs = 0;
    uint64_t SeenMs = 0;  // the host's last datagram
  };
  void Refill(TBucket& Bucket, uint64_t NowMs) const;
  void MakeRoom(uint64_t NowMs);

  double Rate;
  double Burst;
  size_t MaxHosts;
  std::unordered_map<std::string, TBucket> Buckets;
};

} // namespace vx::hiscored
