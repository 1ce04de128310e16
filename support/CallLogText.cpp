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

// General form with 4 significant digits, as for times from 10000 seconds on: "1.235E4".
std::string ExponentForm(const std::string& Digits, size_t IntDigits) {
  std::string Mantissa = Digits.substr(0, 4);
  while (Mantissa.size() > 1 && Mantissa.back() == '0') Mantissa.pop_back();
  const std::string Fraction = Mantissa.substr(1);
  return Mantissa.substr(0, 1) + (Fraction.empty() ? "" : "." + Fraction) + "E" + std::to_string(IntDigits - 1);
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
  if (!(Value >= 0.0) || Value >= 1e30) return "0.0000"; // the clock difference is small and positive
  char Buffer[128];
  std::snprintf(Buffer, sizeof Buffer, "%.60f", Value); // exact for any float of a timer
  const std::string Text = Buffer;
  const size_t Point = Text.find('.');
  std::string Digits = Text.substr(0, Point) + Text.substr(Point + 1);
  const size_t First = Digits.find_first_not_of('0');
  if (First == std::string::npos) return "0.0000";
  Digits.erase(0, std::min(First, Point - 1)); // no leading zeros before the point
  size_t IntDigits = Point - std::min(First, Point - 1);
  const size_t Significant = Digits.find_first_not_of('0');
  if (RoundDigits(Digits, std::min(Significant + 4, IntDigits + 4))) ++IntDigits;
  if (IntDigits > 4) return ExponentForm(Digits, IntDigits);
  Digits.append(IntDigits + 4 - std::min(Digits.size(), IntDigits + 4), '0');
  return WithThousands(Digits.substr(0, IntDigits)) + "." + Digits.substr(IntDigits, 4);
}

} // namespace vx
