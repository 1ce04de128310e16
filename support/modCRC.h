#pragma once
// 16-bit CRC over the CCITT polynomial 0x1021, most significant bit first. The seed and final mask
// are part of the hiscore check code: changing them marks every stored hiscore as not genuine.
#include <cstdint>
#include <string_view>

namespace vx {

inline constexpr uint16_t CRCSeed = 0xFFFF;
inline constexpr uint16_t CRCFinalMask = 0xFFFF;

uint16_t CRCStart(uint16_t Seed = CRCSeed);
uint16_t CRCUpdate(uint16_t Accumulator, uint8_t Byte);
uint16_t CRCFinish(uint16_t Accumulator, uint16_t FinalMask = CRCFinalMask);

// Every byte of Text counts, zero bytes included.
uint16_t CRC16(std::string_view Text, uint16_t Seed = CRCSeed, uint16_t FinalMask = CRCFinalMask);

} // namespace vx
