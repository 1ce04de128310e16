// The number texts of the key table file, as the game's runtime wrote and read them.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/modKeyTable.h"

namespace vx {

namespace {

// Gives a digit's value in either case and -1 for any other character; the caller also compares it
// with the base, which rejects a..f in decimal text.
int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// Only space and tab count as blanks; a newline or a carriage return is not skipped.
bool IsBlank(char C) { return C == ' ' || C == '\t'; }

// Position of the hexadecimal digits after a $, x, X, 0x or 0X prefix at Pos, or npos.
size_t HexStart(const std::string& Text, size_t Pos) {
  // The prefix is looked for after the sign, and a lone 'x' or 'X' counts just like "0x".
  if (Pos < Text.size() && (Text[Pos] == '$' || Text[Pos] == 'x' || Text[Pos] == 'X')) return Pos + 1;
  if (Pos + 1 < Text.size() && Text[Pos] == '0' && (Text[Pos + 1] == 'x' || Text[Pos + 1] == 'X'))
    return Pos + 2;
  return std::string::npos;
}

} // namespace

// Reads blanks, a sign, an optional hex prefix and digits, and stops at the first character that
// is not a digit of the base or that would pass Limit. The value read so far is then returned
// without its sign. Examples: "-12" gives -12, "$FFFFFFFF" gives -1, "-2147483648" gives INT_MIN,
// "2147483648" gives 214748364, and "-12 " gives 12.
int32_t KeyTableStrToInt(const std::string& Text) {
  size_t Pos = 0;
  while (Pos < Text.size() && IsBlank(Text[Pos])) ++Pos;
  bool Negative = false;
  if (Pos < Text.size() && (Text[Pos] == '-' || Text[Pos] == '+')) Negative = Text[Pos++] == '-';
  const size_t Hex = HexStart(Text, Pos);
  const uint64_t Base = Hex == std::string::npos ? 10 : 16;
  // Hexadecimal text fills the 32 bits as they stand ($FFFFFFFF is -1); decimal text must fit.
  const uint64_t Limit = Base == 16 ? 0xFFFFFFFFull : (Negative ? 0x80000000ull : 0x7FFFFFFFull);
  if (Hex != std::string::npos) Pos = Hex;
  uint64_t Value = 0;
  bool AnyDigit = false;
  for (; Pos < Text.size(); ++Pos) {
    const int Digit = HexDigit(Text[Pos]);
    // Value never exceeds 0xFFFFFFFF, so Value * Base + Digit cannot overflow 64 bits before it is
    // compared with Limit.
    if (Digit < 0 || static_cast<uint64_t>(Digit) >= Base || Value * Base + Digit > Limit)
      return static_cast<int32_t>(static_cast<uint32_t>(Value)); // invalid: no sign applied
    Value = Value * Base + static_cast<uint64_t>(Digit);
    AnyDigit = true;
  }
  // Empty text, a lone sign or a bare prefix gives 0.
  if (!AnyDigit) return 0;
  const uint32_t Bits = static_cast<uint32_t>(Value);
  return static_cast<int32_t>(Negative ? 0u - Bits : Bits);
}

// Writes up to 15 significant digits taken from %.14e of |V|, with trailing zeros dropped.
// Exponents below -5 or from 15 on use the form d.dddE<n>, and the rest use plain decimal. For
// example, 2^-20 gives "9.5367431640625E-7" and 0.5 gives "0.5".
std::string KeyTableFloatToStr(float Value) {
  const double V = Value;
  if (std::isnan(V)) return "NAN";
  if (std::isinf(V)) return V < 0 ? "-INF" : "INF";
  if (V == 0) return "0";
  char Buffer[40];
  std::snprintf(Buffer, sizeof Buffer, "%.14e", std::fabs(V));
  // Index 1 of the buffer is the point and index 16 is the 'e', so atoi from index 17 reads the
  // signed exponent: "-07" gives -7.
  std::string Digits = std::string(1, Buffer[0]) + std::string(Buffer + 2, 14);
  const int Exponent = std::atoi(Buffer + 17);
  while (Digits.size() > 1 && Digits.back() == '0') Digits.pop_back();
  std::string Out = V < 0 ? "-" : "";
  if (Exponent < -5 || Exponent >= 15) {
    Out += Digits.substr(0, 1);
    if (Digits.size() > 1) Out += "." + Digits.substr(1);
    return Out + "E" + std::to_string(Exponent);
  }
  // Puts -Exponent-1 zeros after "0.": 0.0625 has exponent -2, so one zero, giving "0.0625".
  if (Exponent < 0) return Out + "0." + std::string(static_cast<size_t>(-Exponent - 1), '0') + Digits;
  const size_t IntDigits = static_cast<size_t>(Exponent) + 1;
  // Whole numbers are padded with zeros: 1000 has Digits "1" and IntDigits 4, giving "1000".
  if (Digits.size() <= IntDigits) return Out + Digits + std::string(IntDigits - Digits.size(), '0');
  return Out + Digits.substr(0, IntDigits) + "." + Digits.substr(IntDigits);
}

// After trimming blanks, only the whole pattern [sign] digits [.digits] [e[sign]digits] is
// accepted, with at least one mantissa digit. Anything else gives 0: ".", "1e" and "1.5x" all give
// 0, while "1." is accepted. Only a matched text reaches strtod.
float KeyTableStrToFloat(const std::string& Text) {
  size_t Begin = 0, End = Text.size();
  while (Begin < End && IsBlank(Text[Begin])) ++Begin;
  while (End > Begin && IsBlank(Text[End - 1])) --End;
  const std::string T = Text.substr(Begin, End - Begin);
  size_t Pos = 0;
  auto Digits = [&] {
    const size_t Start = Pos;
    while (Pos < T.size() && T[Pos] >= '0' && T[Pos] <= '9') ++Pos;
    return Pos - Start;
  };
  if (Pos < T.size() && (T[Pos] == '+' || T[Pos] == '-')) ++Pos;
  size_t Mantissa = Digits();
  if (Pos < T.size() && T[Pos] == '.') {
    ++Pos;
    Mantissa += Digits();
  }
  if (Mantissa == 0) return 0.0f;
  if (Pos < T.size() && (T[Pos] == 'e' || T[Pos] == 'E')) {
    ++Pos;
    if (Pos < T.size() && (T[Pos] == '+' || T[Pos] == '-')) ++Pos;
    if (Digits() == 0) return 0.0f;
  }
  if (Pos != T.size()) return 0.0f;
  return static_cast<float>(std::strtod(T.c_str(), nullptr));
}

} // namespace vx
