// The hiscore file as the game loads it at start: braces inside quoted text repaired, ten entries
// read over the defaults, check codes taken as hexadecimal, the table sorted and written back at
// once. The loaded table must be sorted best first, and the file it wrote must load to the same
// ten entries again (nothing a player typed or edited is lost on the next start).
#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "game/Hiscore.h"
#include "support/modDebug.h"
#include "tests/fuzz/FuzzKit.h"

namespace {

std::string Describe(const vx::THiscore& E) {
  return "\"" + E.Name + "\" " + std::to_string(E.Score) + " " + vx::CheckCodeText(E.Check);
}

// The entries in an order of their own: equal scores may come out of the game's sort either way.
std::vector<std::tuple<int32_t, std::string, uint32_t>> Entries(const vx::THiscoreTable& Table) {
  std::vector<std::tuple<int32_t, std::string, uint32_t>> List;
  for (int32_t N = 1; N <= vx::THiscoreTable::EntryCount; ++N) {
    const vx::THiscore& E = Table.Entry(N);
    List.emplace_back(E.Score, E.Name, E.Check);
  }
  std::sort(List.begin(), List.end());
  return List;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // The call log is on unless the settings say otherwise; every check code logs name and score.
  static const bool LogOn = [] {
    vx::StartCallLog();
    vx::SetCallLogEnabled(true);
    return true;
  }();
  (void)LogOn;
  const std::string Path = vx::fuzz::ScratchPath("vormaxa.hiscore");
  vx::fuzz::WriteBytes(Path, Data, Size);

  vx::THiscoreTable First(Path);
  First.LoadHiscores();
  for (int32_t N = 1; N <= vx::THiscoreTable::EntryCount; ++N) {
    if (N > 1) VX_FUZZ_CHECK(First.Entry(N - 1).Score >= First.Entry(N).Score, "not sorted at " + std::to_string(N));
    // Each entry's colour on the hiscore screens.
    (void)First.HiscoreIsGenuine(N);
  }

  vx::THiscoreTable Second(Path);
  Second.LoadHiscores();
  const auto Before = Entries(First), After = Entries(Second);
  for (size_t I = 0; I < Before.size(); ++I) {
    const auto& [Score, Name, Check] = Before[I];
    const auto& [Score2, Name2, Check2] = After[I];
    VX_FUZZ_CHECK(Before[I] == After[I], Describe({Name, Score, Check}) + " read back as " + Describe({Name2, Score2, Check2}));
  }
  return 0;
}
