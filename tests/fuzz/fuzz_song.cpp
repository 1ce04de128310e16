// A song as the game loads it: the bytes are "music.dat", the five songs are pulled out of it into
// a memory stream and handed to the module player (libopenmpt), and every song that loaded plays
// through the sound callback for a bounded time. Whatever the archive holds, this must neither crash nor
// hang, and the callback's samples stay in -32767..32767.
#include <cstdint>
#include <string>
#include <vector>

#include "game/Sound.h"
#include "game/SoundShared.h"
#include "kit/VPK.h"
#include "platform/Audio.h"
#include "platform/AudioMemory.h"
#include "tests/fuzz/FuzzKit.h"

namespace {

// About a fifth of a second at 22050 Hz, in the game's usual block size.
constexpr int RenderFrames = 4096;
constexpr int BlockFrames = 1024;
// The module player is fuzzed by its own project; an archive bigger than this is not worth its
// time here (the game's own songs are far smaller).
constexpr size_t MaxArchiveBytes = 1 << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > MaxArchiveBytes) return 0;
  const std::string Path = vx::fuzz::ScratchPath("music.dat");
  vx::fuzz::WriteBytes(Path, Data, Size);

  vx::TVPK Pack(Path);
  // A song inflating past this is damaged; the game's archive holds songs of a few hundred KB.
  Pack.MaxInflatedSize = 8u << 20;
  vx::TMemoryAudioOutput Output;
  vx::TAudioSystem Audio(Output);
  VX_FUZZ_CHECK(Audio.Init(), "the memory output opens");
  vx::TSoundShared Shared;
  vx::TSound Sound(Audio, Shared, 7);
  Sound.SetupEqualizers(2.0, 1.0f);
  Sound.Activate();
  Sound.LoadSongs(Pack);
  for (int I = 0; I < vx::TSound::SongCount; ++I) {
    if (Sound.SongHandle(I) == vx::TAudioSystem::NoSong) continue;
    const char* Name = vx::TSound::SongNames[static_cast<size_t>(I)];
    Sound.LoadBGSong(Name);
    Output.Samples.clear();
    Output.Pump(RenderFrames, BlockFrames);
    VX_FUZZ_CHECK(Output.Samples.size() == 2u * RenderFrames, Name);
    for (int16_t Sample : Output.Samples) VX_FUZZ_CHECK(Sample >= -32767, Name);
  }
  Sound.Deactivate();
  return 0;
}
