#pragma once
// A verifier of the server tests' own, in place of playing replays again.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "server/hiscored/Verify.h"

namespace vx::testing {

using vx::hiscored::TReplayCheck;
using vx::hiscored::TReplayVerifier;

// "MATCH NAME SCORE" verifies to that entry with its true check code, "MISMATCH" does not
// match, anything else is damaged. Gate, when set, holds every verification until opened.
struct TFakeVerifier {
  std::shared_ptr<std::atomic<bool>> Gate = std::make_shared<std::atomic<bool>>(true);
  std::shared_ptr<std::atomic<int>> Calls = std::make_shared<std::atomic<int>>(0);

  TReplayVerifier Function() const {
    return [Gate = Gate, Calls = Calls](const std::vector<uint8_t>& Bytes) {
      ++*Calls;
      while (!Gate->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const std::string Text(Bytes.begin(), Bytes.end());
      TReplayCheck V;
      char Name[32] = {};
      int Score = 0;
      if (std::sscanf(Text.c_str(), "MATCH %31s %d", Name, &Score) == 2) {
        V.Status = TReplayCheck::Match;
        V.Entry = {Name, Score, CheckCode(Name, Score)};
      } else if (Text == "MISMATCH") {
        V.Status = TReplayCheck::Mismatch;
        V.Reason = "the score differs";
      } else {
        V.Status = TReplayCheck::Damaged;
        V.Reason = "not a replay";
      }
      return V;
    };
  }
};

} // namespace vx::testing
