/*
 * Turns a TModule into ProTracker M.K. bytes. WriteModule checks the order and pattern counts,
 * then appends the 20-byte title, the 31 sample headers, the order table, the signature, every
 * pattern's cells row by row and last the raw sample bytes. The sample and cell checks run while
 * bytes are appended, so a bad sample or cell throws partway and nothing is returned.
 */
#include "ModWriter.h"

#include <algorithm>
#include <stdexcept>

namespace vx::compose {

namespace {

// Amiga periods indexed by note number, so Note 12 (C-2) gives 428.
constexpr std::array<uint16_t, 36> Periods = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,  // C-1 .. B-1
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,  // C-2 .. B-2
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113}; // C-3 .. B-3

void PutText(std::vector<uint8_t>& Out, const std::string& Text, size_t Width) {
  for (size_t i = 0; i < Width; ++i)
    Out.push_back(i < Text.size() ? static_cast<uint8_t>(Text[i]) : 0);
}

// Writes a big-endian 16-bit word; any bits above 16 are dropped.
void PutWord(std::vector<uint8_t>& Out, uint32_t Value) {
  Out.push_back(static_cast<uint8_t>(Value >> 8));
  Out.push_back(static_cast<uint8_t>(Value & 0xFF));
}

void CheckSample(const TSample& S) {
  if (S.Data.size() % 2 != 0 || S.Data.size() > MaxSampleBytes)
    throw std::invalid_argument("sample length must be even and fit in 65535 words: " + S.Name);
  if (S.Loop && (S.LoopStart % 2 != 0 || S.LoopLength % 2 != 0 || S.LoopLength < 2 ||
                 S.LoopStart + S.LoopLength > S.Data.size()))
    throw std::invalid_argument("loop outside the sample: " + S.Name);
  if (S.Volume > 64)
    throw std::invalid_argument("volume above 64: " + S.Name);
}

void PutSampleHeader(std::vector<uint8_t>& Out, const TSample& S) {
  CheckSample(S);
  PutText(Out, S.Name, 22);
  // Lengths and loop fields are stored in 16-bit words, hence the halving; CheckSample has already
  // kept them even and within 65535 words.
  PutWord(Out, static_cast<uint32_t>(S.Data.size() / 2));
  Out.push_back(S.FineTune & 0x0F);
  Out.push_back(S.Volume);
  PutWord(Out, S.Loop ? S.LoopStart / 2 : 0);
  // A sample without a loop gets start 0 and length 1 word, the format's marker for no loop.
  PutWord(Out, S.Loop ? S.LoopLength / 2 : 1);
}

void PutCell(std::vector<uint8_t>& Out, const TCell& C) {
  if (C.Sample > SampleSlots)
    throw std::invalid_argument("sample number above 31");
  const uint16_t Period = C.Note < 0 ? 0 : NotePeriod(C.Note);
  // The sample number is split into nibbles around the 12-bit period. Sample 17 with note 12
  // (period 428, 0x1AC) gives 0x11, then 0xAC, then 0x10 ORed with the effect, then the param.
  Out.push_back(static_cast<uint8_t>((C.Sample & 0xF0) | (Period >> 8)));
  Out.push_back(static_cast<uint8_t>(Period & 0xFF));
  Out.push_back(static_cast<uint8_t>(((C.Sample & 0x0F) << 4) | (C.Effect & 0x0F)));
  Out.push_back(C.Param);
}

} // namespace

uint16_t NotePeriod(int Note) {
  if (Note < LowestNote || Note > HighestNote)
    throw std::invalid_argument("note outside C-1..B-3");
  return Periods[static_cast<size_t>(Note)];
}

std::vector<uint8_t> WriteModule(const TModule& Module) {
  if (Module.Orders.empty() || Module.Orders.size() > MaxOrders)
    throw std::invalid_argument("a module plays 1 to 128 orders");
  if (Module.Patterns.empty() || Module.Patterns.size() > MaxPatterns)
    throw std::invalid_argument("a module holds 1 to 64 patterns");
  for (uint8_t Order : Module.Orders)
    if (Order >= Module.Patterns.size())
      throw std::invalid_argument("order names a missing pattern");

  std::vector<uint8_t> Out;
  PutText(Out, Module.Title, 20);
  for (const TSample& S : Module.Samples)
    PutSampleHeader(Out, S);
  Out.push_back(static_cast<uint8_t>(Module.Orders.size()));
  Out.push_back(127); // restart byte most trackers leave alone
  // The order table is always 128 bytes, and unused entries are zero.
  for (int i = 0; i < MaxOrders; ++i)
    Out.push_back(i < static_cast<int>(Module.Orders.size()) ? Module.Orders[static_cast<size_t>(i)] : 0);
  PutText(Out, "M.K.", 4);
  for (const TPattern& P : Module.Patterns)
    for (const auto& Row : P.Cells)
      for (const TCell& C : Row)
        PutCell(Out, C);
  for (const TSample& S : Module.Samples)
    for (int8_t V : S.Data)
      Out.push_back(static_cast<uint8_t>(V));
  return Out;
}

} // namespace vx::compose
