/*
 * Table-driven CRC-16 over polynomial 0x1021, most significant bit first. MakeTable computes at
 * compile time the remainder of each top byte after eight shift-and-xor steps. CRCUpdate folds one
 * byte in by indexing that table with the accumulator's high byte xored with the byte. CRCStart,
 * CRCUpdate and CRCFinish split CRC16 so bytes can be fed in one at a time.
 */
#include "support/modCRC.h"

#include <array>

namespace vx {

namespace {

constexpr std::array<uint16_t, 256> MakeTable() {
  std::array<uint16_t, 256> Table{};
  for (unsigned K = 0; K < 256; ++K) {
    unsigned Acc = K << 8;
    for (int Bit = 0; Bit < 8; ++Bit) Acc = (Acc & 0x8000u) ? (Acc << 1) ^ 0x1021u : Acc << 1;
    Table[K] = static_cast<uint16_t>(Acc);
  }
  return Table;
}

constexpr std::array<uint16_t, 256> CRCTable = MakeTable();
// Entry 1 is the polynomial itself: 0x0100 reaches bit 15 after seven shifts, and the eighth shift
// gives 0x10000 ^ 0x1021, whose cast drops the 17th bit.
static_assert(CRCTable[1] == 0x1021);

} // namespace

uint16_t CRCStart(uint16_t Seed) { return Seed; }

uint16_t CRCUpdate(uint16_t Accumulator, uint8_t Byte) {
  // Accumulator << 8 is computed as int, and the cast drops the byte that moved out of the top.
  return static_cast<uint16_t>(CRCTable[(Accumulator >> 8) ^ Byte] ^ (Accumulator << 8));
}

uint16_t CRCFinish(uint16_t Accumulator, uint16_t FinalMask) {
  return static_cast<uint16_t>(Accumulator ^ FinalMask);
}

uint16_t CRC16(std::string_view Text, uint16_t Seed, uint16_t FinalMask) {
  uint16_t Acc = CRCStart(Seed);
  for (char C : Text) Acc = CRCUpdate(Acc, static_cast<uint8_t>(C));
  return CRCFinish(Acc, FinalMask);
}

} // namespace vx
