// The replay file reader over any bytes. Chunks carry a CRC and zlib data, which random changes
// almost never get past, so the first byte of an input chooses what the rest is:
//   even: a replay file, whose chunk checksums are set right before it is read;
//   odd:  the records themselves, packed here into one chunk behind the preamble.
// A file the reader accepts is written again by the game's own replay writer from what was read;
// properties: the writer's file reads without complaint, gives
// the same inputs in the same order (clock readings counted one by one, however the runs were cut)
// and the same trailer, and writing what that second read gave yields the very same bytes.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <zlib.h>

#include "game/replay/ReplayFile.h"
#include "tests/fuzz/FuzzKit.h"

namespace {

using vx::TReplayRecord;
using vx::TReplayRecordKind;

// Rewriting repeats every clock reading; a file claiming more is read but not written again.
constexpr uint64_t MaxRewrittenClockReads = 1 << 16;

struct TRead {
  vx::TReplayHeader Header;
  std::vector<TReplayRecord> Records;
  std::optional<vx::TReplayTrailer> Trailer;
  uint64_t ClockReads = 0;
};

TRead Read(const std::vector<uint8_t>& Bytes) {
  vx::TReplayReader Reader(Bytes);
  TRead Out;
  Out.Header = Reader.Header();
  TReplayRecord R;
  while (Reader.Next(R)) {
    if (R.Kind == TReplayRecordKind::Trailer) continue; // what it says is in Reader.Trailer()
    Out.Records.push_back(R);
    if (R.Kind == TReplayRecordKind::Clock) Out.ClockReads += 1ull + R.Repeat;
  }
  Out.Trailer = Reader.Trailer();
  return Out;
}

std::vector<uint8_t> Write(const TRead& In) {
  std::vector<uint8_t> Bytes;
  vx::TReplayWriter W([&](const uint8_t* Data, size_t Size) { Bytes.insert(Bytes.end(), Data, Data + Size); },
                      In.Header);
  for (const TReplayRecord& R : In.Records) {
    if (!W.Record(R))
      vx::fuzz::Fail("the reader gave a record of kind", std::to_string(static_cast<int>(R.Kind)));
    if (R.Kind == TReplayRecordKind::Timer && R.Which == 0) W.Flush();
  }
  if (In.Trailer) W.Finish(*In.Trailer);
  else W.Flush();
  return Bytes;
}

// The inputs as the game consumed them: one entry per clock reading.
using TInput = std::tuple<int, uint32_t, int32_t, int32_t, int, int, int>;
std::vector<TInput> Inputs(const TRead& In) {
  std::vector<TInput> List;
  for (const TReplayRecord& R : In.Records) {
    if (R.Kind == TReplayRecordKind::Clock) {
      for (uint64_t I = 0; I <= R.Repeat; ++I) List.emplace_back(static_cast<int>(R.Kind), R.Value, 0, 0, 0, 0, 0);
      continue;
    }
    List.emplace_back(static_cast<int>(R.Kind), 0, R.X, R.Y, R.Button, R.Key, R.Which);
  }
  return List;
}

bool SameTrailer(const std::optional<vx::TReplayTrailer>& A, const std::optional<vx::TReplayTrailer>& B) {
  if (A.has_value() != B.has_value()) return false;
  if (!A) return true;
  return A->Ending == B->Ending && A->Score == B->Score && std::memcmp(&A->Energy, &B->Energy, sizeof(float)) == 0 &&
         A->Ticks == B->Ticks && A->Died == B->Died && A->DeathTick == B->DeathTick && A->Rank == B->Rank &&
         A->Name == B->Name && A->Check == B->Check && A->WorldDigest == B->WorldDigest;
}

uint32_t Get32(const uint8_t* P) { return P[0] | P[1] << 8 | P[2] << 16 | static_cast<uint32_t>(P[3]) << 24; }
void Put32(uint8_t* P, uint32_t V) {
  for (int I = 0; I < 4; ++I) P[I] = static_cast<uint8_t>(V >> (8 * I));
}

// The file the reader is given for one input (see the top of this file).
std::vector<uint8_t> FileOf(const uint8_t* Data, size_t Size) {
  if (Size == 0) return {};
  std::vector<uint8_t> Rest(Data + 1, Data + Size);
  if (Data[0] % 2 == 0) {
    for (size_t Pos = vx::ReplayPreambleSize; Pos + 12 <= Rest.size();) {
      const uint32_t Packed = Get32(&Rest[Pos + 4]);
      if (Packed > Rest.size() - Pos - 12) break;
      Put32(&Rest[Pos + 8], static_cast<uint32_t>(crc32(0, &Rest[Pos + 12], Packed)));
      Pos += 12 + Packed;
    }
    return Rest;
  }
  std::vector<uint8_t> File(vx::ReplayPreambleSize + 12, 0);
  std::memcpy(File.data(), vx::ReplayMagic, 8);
  File[8] = static_cast<uint8_t>(vx::ReplayFormatVersion);
  File[9] = static_cast<uint8_t>(vx::ReplayFormatVersion >> 8);
  if (Rest.empty()) return File;
  uLongf PackedSize = compressBound(static_cast<uLong>(Rest.size()));
  std::vector<uint8_t> Packed(PackedSize);
  if (compress2(Packed.data(), &PackedSize, Rest.data(), static_cast<uLong>(Rest.size()), 1) != Z_OK)
    vx::fuzz::Fail("compress2");
  uint8_t* Frame = File.data() + vx::ReplayPreambleSize;
  Put32(Frame, static_cast<uint32_t>(Rest.size()));
  Put32(Frame + 4, static_cast<uint32_t>(PackedSize));
  Put32(Frame + 8, static_cast<uint32_t>(crc32(0, Packed.data(), static_cast<uInt>(PackedSize))));
  File.insert(File.end(), Packed.begin(), Packed.begin() + static_cast<long>(PackedSize));
  return File;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::vector<uint8_t> File = FileOf(Data, Size);
  vx::ParseReplayBytes(File.data(), File.size());
  TRead First;
  try {
    First = Read(File);
  } catch (const vx::EReplayDamaged&) {
    return 0;
  }
  if (First.ClockReads > MaxRewrittenClockReads) return 0;
  const std::vector<uint8_t> Written = Write(First);
  TRead Second;
  try {
    Second = Read(Written);
  } catch (const vx::EReplayDamaged& E) {
    vx::fuzz::Fail("the writer's own file was refused", E.what());
  }
  VX_FUZZ_CHECK(Inputs(Second) == Inputs(First), "the inputs changed on the way through the writer");
  VX_FUZZ_CHECK(SameTrailer(First.Trailer, Second.Trailer), "the trailer changed");
  VX_FUZZ_CHECK(Write(Second) == Written, "the writer's file did not write again the same");
  return 0;
}
