#pragma once
// Verifying uploaded replays: each file is played again with the game's own code (what
// `vormaxa-replay --verify` does) and the entry it comes to is what gets marked verified.
//
// The web side sees only a verifier function, so tests hand in a fake one. The real one runs
// every file in a child process of its own with its CPU time and memory capped; a pool with a
// fixed number of workers and a bounded queue runs the verifier and refuses work beyond it.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "game/Hiscore.h"

namespace vx::hiscored {

struct TReplayCheck {
  // Match: the replay plays to exactly the entry it claims. Unverifiable: the verifier gave no
  // answer (over its time or memory, or it failed).
  enum TStatus { Match, Mismatch, Damaged, Unsupported, Unverifiable };
  TStatus Status = Unverifiable;
  std::string Reason;  // why it is not a match
  THiscore Entry;      // for Match: the hiscore entry the game made (empty name: none)
  uint32_t Ticks = 0;
};

const char* ReplayCheckWord(TReplayCheck::TStatus Status);

using TReplayVerifier = std::function<TReplayCheck(const std::vector<uint8_t>& FileBytes)>;

// Workers threads calling Verifier, with at most QueueLimit files waiting.
class TVerifierPool {
public:
  TVerifierPool(TReplayVerifier Verifier, size_t Workers, size_t QueueLimit);
  ~TVerifierPool();
  TVerifierPool(const TVerifierPool&) = delete;
  TVerifierPool& operator=(const TVerifierPool&) = delete;

  // The verdict to come; empty when the queue is full (or the pool is stopping).
  std::optional<std::future<TReplayCheck>> Submit(std::vector<uint8_t> FileBytes);
  // Files waiting for a worker.
  size_t Waiting();
  // Lets the files in hand finish, drops the waiting ones (their verdict: Unverifiable), joins.
  void Stop();

private:
  struct TJob {
    std::vector<uint8_t> Bytes;
    std::promise<TReplayCheck> Verdict;
  };
  void Work();

  TReplayVerifier Verifier;
  size_t QueueLimit;
  std::mutex Mutex;
  std::condition_variable HasJob;
  std::deque<TJob> Jobs;
  std::vector<std::thread> Workers;
  bool Stopping = false;
};

// Whether the child's address space is capped: a build with AddressSanitizer reserves its shadow
// memory up front, far beyond any cap, so there the child runs without one.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool ChildMemoryCapped = false;
#else
inline constexpr bool ChildMemoryCapped = true;
#endif

// Limits of one verification in its child process.
struct TChildLimits {
  uint32_t CpuSeconds = 60;                     // RLIMIT_CPU
  uint64_t MemoryBytes = uint64_t{1} << 30;     // RLIMIT_AS
  uint32_t WallSeconds = 120;                   // killed after this, whatever it does
};

// The real verifier: runs `Program verify-replay` (the server itself) with the file on its
// standard input, under Limits, and reads its verdict from its standard output.
TReplayVerifier ChildProcessVerifier(std::string Program, TChildLimits Limits);

// The child's side: reads a replay from standard input, verifies it, writes the verdict (JSON)
// to standard output. The exit code is 0 whenever a verdict was written.
int RunVerifyChild();

} // namespace vx::hiscored
