// The key table file: any text is read, written and read again. Every table must keep its lists
// paired without repeated keys, and a table within the file's limits (KeyTableLimits.h) must read
// back exactly as it was written. The number texts of every value must read back the same too.
#include <cmath>
#include <cstdint>
#include <map>
#include <string>

#include "support/modKeyTable.h"
#include "tests/fuzz/FuzzKit.h"
#include "tests/fuzz/KeyTableLimits.h"

namespace {

using vx::TKeyTable;

std::map<std::string, std::string> AsMap(const TKeyTable& Table) {
  std::map<std::string, std::string> Map;
  for (size_t I = 0; I < Table.Keys.size(); ++I) Map.emplace(Table.Keys[I], Table.Values[I]);
  return Map;
}

void CheckShape(const TKeyTable& Table) {
  VX_FUZZ_CHECK(Table.Keys.size() == Table.Values.size(), "keys and values out of step");
  std::map<std::string, int> Seen;
  for (const std::string& Full : Table.Keys) {
    VX_FUZZ_CHECK(!Full.empty() && (Full[0] == ':' || Full[0] == '\\'), Full);
    VX_FUZZ_CHECK(Full == TKeyTable::MakeKey("", Full.substr(1)) || Full[0] == '\\', Full);
    VX_FUZZ_CHECK(++Seen[Full] == 1, "repeated key " + Full);
  }
}

void CheckNumbers(const std::string& Value) {
  const int32_t Integer = vx::KeyTableStrToInt(Value);
  VX_FUZZ_CHECK(vx::KeyTableStrToInt(std::to_string(Integer)) == Integer, Value);
  const float Float = vx::KeyTableStrToFloat(Value);
  if (std::isfinite(Float)) {
    const std::string Text = vx::KeyTableFloatToStr(Float);
    VX_FUZZ_CHECK(vx::KeyTableStrToFloat(Text) == Float, Value + " -> " + Text);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string Path = vx::fuzz::ScratchPath("table.settings");
  vx::fuzz::WriteBytes(Path, Data, Size);

  TKeyTable First;
  VX_FUZZ_CHECK(First.LoadFromFile(Path), "an existing file must load");
  CheckShape(First);
  const auto FirstMap = AsMap(First);
  bool AllInside = true;
  for (size_t I = 0; I < First.Keys.size(); ++I) {
    std::string Section, Key;
    if (!vx::fuzz::InsideLimits(First, I, Section, Key)) {
      AllInside = false;
      continue;
    }
    // The game's own lookups find every entry it can write.
    VX_FUZZ_CHECK(First.ReadString(Section, Key, "\x01missing") == First.Values[I], First.Keys[I]);
    CheckNumbers(First.Values[I]);
  }
  VX_FUZZ_CHECK(First.Keys.size() == FirstMap.size(), "a lookup added a key it should have found");

  First.Save();
  TKeyTable Second;
  VX_FUZZ_CHECK(Second.LoadFromFile(Path), "the saved file must load");
  CheckShape(Second);
  if (AllInside) VX_FUZZ_CHECK(AsMap(Second) == FirstMap, "the table did not read back as written:\n" + vx::fuzz::ReadBytes(Path));

  // Nothing may be saved again by the destructors.
  First.FileName.clear();
  Second.FileName.clear();
  return 0;
}
