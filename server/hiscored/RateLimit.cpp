/*
 * Keeps a token bucket per host key: each bucket refills at Rate tokens per second up to Burst,
 * and each allowed datagram costs one token. The constructor raises Burst and MaxHosts to at least
 * 1, so a new host is always let through once.
 */
#include "server/hiscored/RateLimit.h"

#include <algorithm>

namespace vx::hiscored {

TRateLimiter::TRateLimiter(double RatePerSecond, double Burst, size_t MaxHosts)
    : Rate(RatePerSecond), Burst(std::max(1.0, Burst)), MaxHosts(std::max<size_t>(1, MaxHosts)) {}

void TRateLimiter::Refill(TBucket& Bucket, uint64_t NowMs) const {
  // A clock that appears to go backwards adds nothing instead of wrapping the unsigned difference,
  // and RefilledMs never moves back.
  const uint64_t Passed = NowMs > Bucket.RefilledMs ? NowMs - Bucket.RefilledMs : 0;
  // With Rate 20, 150 ms since the last refill adds 150 * 20 / 1000 = 3 tokens.
  Bucket.Tokens = std::min(Burst, Bucket.Tokens + static_cast<double>(Passed) * Rate / 1000.0);
  Bucket.RefilledMs = std::max(NowMs, Bucket.RefilledMs);
}

void TRateLimiter::MakeRoom(uint64_t NowMs) {
  for (auto It = Buckets.begin(); It != Buckets.end();) {
    Refill(It->second, NowMs);
    // A full bucket answers exactly like a fresh one, so forgetting it changes no decision.
    It = It->second.Tokens >= Burst ? Buckets.erase(It) : std::next(It);
  }
  // Only when no bucket was full does the host heard from longest ago lose its bucket.
  if (Buckets.size() < MaxHosts) return;
  const auto Oldest = std::min_element(Buckets.begin(), Buckets.end(), [](const auto& A, const auto& B) {
    return A.second.SeenMs < B.second.SeenMs;
  });
  Buckets.erase(Oldest);
}

bool TRateLimiter::Allow(const std::string& Host, uint64_t NowMs) {
  // A rate of zero or less creates no buckets at all.
  if (Rate <= 0.0) return true;
  auto It = Buckets.find(Host);
  if (It == Buckets.end()) {
    if (Buckets.size() >= MaxHosts) MakeRoom(NowMs);
    // A new host starts with a full bucket.
    It = Buckets.emplace(Host, TBucket{Burst, NowMs, NowMs}).first;
  }
  TBucket& Bucket = It->second;
  Refill(Bucket, NowMs);
  Bucket.SeenMs = NowMs;
  if (Bucket.Tokens < 1.0) return false;
  Bucket.Tokens -= 1.0;
  return true;
}

} // namespace vx::hiscored
