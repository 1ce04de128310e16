#pragma once
// What every fuzz target shares: a scratch folder for the parsers that read files, and a check
// that stops the run (a finding) when a property of the parser does not hold.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vx::fuzz {

// A folder of this process's own, on tmpfs when there is one, removed at exit.
const std::string& ScratchDir();
// ScratchDir() + "/" + Name.
std::string ScratchPath(const std::string& Name);
// Writes the bytes to Path, replacing it; aborts when it cannot (the harness is broken then).
void WriteBytes(const std::string& Path, const uint8_t* Data, size_t Size);
std::string ReadBytes(const std::string& Path);
// Prints what failed and aborts, which libFuzzer reports as a crash with the input kept.
[[noreturn]] void Fail(std::string_view What, std::string_view Detail = {});

} // namespace vx::fuzz

// A property of the parser under test; a false one is a finding.
#define VX_FUZZ_CHECK(Condition, Detail)                                                            \
  do {                                                                                              \
    if (!(Condition)) ::vx::fuzz::Fail("property failed: " #Condition, (Detail));                   \
  } while (0)
