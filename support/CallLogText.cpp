#include "support/CallLogText.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>

namespace vx {

namespace {

// Rounds the decimal digit string half away from zero so that it keeps Keep digits; a carry out of
// the first digit lengthens it by one. Returns true when it lengthened.
bool RoundDigits(std::string& Digits, size_t Keep) {
  const bool Up = Keep < Digits.size() && Digits[Keep] >= '5';
  Digits.resize(Keep);
  if (!Up) return false;
  for (size_t I = Keep; I-- > 0;) {
    if (Digits[I] != '9') {
      ++Digits[I];
      return false;
    }
    Digits[I] = '0';
  }
  Digits.insert(Digits.begin(), '1');
  return true;
}

std::string WithThousands(const std::string& Integer) {
  std::string Out;
  for (size_t I = 0; I < Integer.size(); ++I) {
    if (I > 0 && (Integer.size() - I) % 3 == 0) Out += ',';
    Out += Integer[I];
  }
  return Out;
}

std::string ExponentForm(double Value) {
  char Buffer[32];
  std::snprintf(Buffer, sizeof Buffer, "%.3e", Value);
  std::string Mantissa(Buffer, 5);
  const int Exponent = std::atoi(Buffer + 6);
  while (Mantissa.back() == '0') Mantissa.pop_back();
  if (Mantissa.back() == '.') Mantissa.pop_back();
  return Mantissa + "E" + std::to_string(Exponent);
}

} // namespace

std::string Hex8(const void* Address) {
  char Buffer[16];
  std::snprintf(Buffer, sizeof Buffer, "%08X",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(Address) & 0xFFFFFFFFu));
  return Buffer;
}

std::string Hex4(unsigned Value) {
  char Buffer[16];
  std::snprintf(Buffer, sizeof Buffer, "%04X", Value & 0xFFFFu);
  return Buffer;
}

std::string CallEntryText(const std::string& Name, const void* OwnAddress, const std::string& CallerName,
                          const void* CallerLocation, const std::string& Arguments) {
  std::string Padded = Name;
  if (Padded.size() < 32) Padded.append(32 - Padded.size(), ' ');
  return Padded + " @ " + Hex8(OwnAddress) + " [from: " + CallerName + " @ " + Hex8(CallerLocation) +
         "] [" + Arguments + "]";
}

std::string FormatElapsedSeconds(float Seconds) {
  const double Value = Seconds;
  if (!(Value >= 0.0)) return "0.0000"; // the clock difference is never negative
  if (Value >= 1e15) return ExponentForm(Value);
  char Buffer[96];
  std::snprintf(Buffer, sizeof Buffer, "%.60f", Value); // exact for any float of a timer
  const std::string Text = Buffer;
  const size_t Point = Text.find('.');
  std::string Digits = Text.substr(0, Point) + Text.substr(Point + 1);
  const size_t First = Digits.find_first_not_of('0');
  if (First == std::string::npos) return "0.0000";
  size_t IntDigits = Point;
  if (RoundDigits(Digits, std::min(First + 4, Point + 4))) ++IntDigits;
  Digits.append(IntDigits + 4 - std::min(Digits.size(), IntDigits + 4), '0');
  std::string Integer = Digits.substr(0, IntDigits);
  Integer.erase(0, std::min(Integer.find_first_not_of('0'), Integer.size() - 1));
  if (Integer.size() > 4) return ExponentForm(Value);
  return WithThousands(Integer) + "." + Digits.substr(IntDigits, 4);
}

} // namespace vx
