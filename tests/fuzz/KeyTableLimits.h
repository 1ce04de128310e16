#pragma once
// What the key table file can carry back unchanged: one level of sections; no quote, colon,
// backslash or brace in a section name, no quote, backslash or brace in a key, no quote or brace
// in a value. Text beyond these limits is read but does not survive a save and a load, and may
// hide the entries written after it.
#include <string>

#include "support/modKeyTable.h"

namespace vx::fuzz {

// Splits entry Index of Table into its section and key; false when it lies beyond the limits.
inline bool InsideLimits(const TKeyTable& Table, size_t Index, std::string& Section, std::string& Key) {
  auto HasAny = [](const std::string& Text, const char* Characters) {
    return Text.find_first_of(Characters) != std::string::npos;
  };
  const std::string& Full = Table.Keys[Index];
  if (Full.empty()) return false;
  size_t Colon = 0;
  if (Full[0] == '\\') {
    Colon = Full.find(':');
    if (Colon == std::string::npos || Colon == 1) return false;
  } else if (Full[0] != ':') {
    return false;
  }
  Section = Full.substr(Full[0] == '\\' ? 1 : 0, Colon == 0 ? 0 : Colon - 1);
  Key = Full.substr(Colon + 1);
  return !HasAny(Section, "\":\\{}") && !HasAny(Key, "\"\\{}") && !HasAny(Table.Values[Index], "\"{}");
}

inline bool AllInsideLimits(const TKeyTable& Table) {
  std::string Section, Key;
  for (size_t I = 0; I < Table.Keys.size(); ++I)
    if (!InsideLimits(Table, I, Section, Key)) return false;
  return true;
}

} // namespace vx::fuzz
