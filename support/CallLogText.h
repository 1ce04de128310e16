#pragma once
// The texts of one call-log entry, apart from the log's state so each can be checked alone.
#include <string>

namespace vx {

// 8 upper-case hexadecimal digits of the address's low 32 bits.
std::string Hex8(const void* Address);
std::string Hex4(unsigned Value);

// "name(padded to 32) @ OWN [from: caller @ CALLER] [arguments]"
std::string CallEntryText(const std::string& Name, const void* OwnAddress, const std::string& CallerName,
                          const void* CallerLocation, const std::string& Arguments);

// Rounded to 4 significant digits and to 4 decimals, written with exactly 4 decimals, '.' and ','
// thousands separators; exponent form from 10000 seconds on.
std::string FormatElapsedSeconds(float Seconds);

} // namespace vx
