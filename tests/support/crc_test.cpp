#include <gtest/gtest.h>

#include <string>

#include "support/modCRC.h"

namespace vx {
namespace {

struct TCheckCase {
  const char* Name;
  uint16_t Seed;
  uint16_t Mask;
  uint16_t Check; // the published check value over "123456789"
};

// With these seeds and masks the routine is a published CRC-16, so its table and loop are pinned.
const TCheckCase CheckCases[] = {
    {"XMODEM", 0x0000, 0x0000, 0x31C3},
    {"CCITT_FALSE", 0xFFFF, 0x0000, 0x29B1},
    {"GENIBUS", 0xFFFF, 0xFFFF, 0xD64E},
};

class CrcCheckValue : public ::testing::TestWithParam<TCheckCase> {};

TEST_P(CrcCheckValue, MatchesPublishedCheck) {
  const auto& C = GetParam();
  EXPECT_EQ(CRC16("123456789", C.Seed, C.Mask), C.Check);
}

INSTANTIATE_TEST_SUITE_P(Published, CrcCheckValue, ::testing::ValuesIn(CheckCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(Crc, DefaultsAreTheGamesSeedAndMask) {
  EXPECT_EQ(CRC16("123456789"), CRC16("123456789", CRCSeed, CRCFinalMask));
  // The hiscore check codes depend on these two values never changing.
  EXPECT_EQ(CRCSeed, 0xFFFF);
  EXPECT_EQ(CRCFinalMask, 0xFFFF);
}

TEST(Crc, EmptyTextGivesSeedXorMask) {
  EXPECT_EQ(CRC16("", 0x1234, 0x00FF), 0x1234 ^ 0x00FF);
  EXPECT_EQ(CRC16(""), CRCSeed ^ CRCFinalMask);
}

TEST(Crc, ZeroBytesCount) {
  EXPECT_NE(CRC16(std::string("a\0b", 3)), CRC16("ab"));
  EXPECT_NE(CRC16(std::string(1, '\0')), CRC16(""));
}

TEST(Crc, StepwiseEqualsWhole) {
  uint16_t Acc = CRCStart();
  for (char C : std::string("Vormaxa 12345")) Acc = CRCUpdate(Acc, static_cast<uint8_t>(C));
  EXPECT_EQ(CRCFinish(Acc), CRC16("Vormaxa 12345"));
}

TEST(Crc, HighBytesAreUnsigned) {
  // Bytes above 127 must index the table as 128..255, never as negative values.
  const std::string High("\xFF\x80\xC4", 3);
  uint16_t Acc = 0;
  for (unsigned char C : High) {
    Acc ^= static_cast<uint16_t>(C << 8);
    for (int Bit = 0; Bit < 8; ++Bit) Acc = (Acc & 0x8000) ? static_cast<uint16_t>((Acc << 1) ^ 0x1021) : static_cast<uint16_t>(Acc << 1);
  }
  EXPECT_EQ(CRC16(High, 0, 0), Acc);
}

} // namespace
} // namespace vx
