// The settings file as the game reads it at start and writes it at close: the six keys of the
// game and our own two are read with their defaults, "graphiclevel" goes through the window's
// clamp, "master_bass" and "volume" into the sound set-up, and a block of music through the sound
// callback with those gains. Then the values the close writes back are saved and read again.
// Properties: the graphic level is 1..3 whatever the file says, the callback's samples stay in
// -32767..32767, the saved numbers read back as the very values saved, and no key of a file within
// the format's limits is lost by the round.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/Main.h"
#include "game/Sound.h"
#include "game/SoundShared.h"
#include "platform/Audio.h"
#include "platform/AudioMemory.h"
#include "support/Clock.h"
#include "support/modKeyTable.h"
#include "tests/fuzz/FuzzKit.h"
#include "tests/fuzz/KeyTableLimits.h"

namespace {

constexpr const char* Section = "settings";

// One window for the whole run; only its graphic-level clamp is used.
struct TRig {
  vx::TManualClock Clock;
  vx::TSoundShared Shared;
  vx::TMemoryAudioOutput Output;
  vx::TAudioSystem Audio{Output};
  std::unique_ptr<vx::TfrmMain> Main;
  TRig() {
    vx::TMainServices S;
    S.Clock = &Clock;
    S.Sound = &Shared;
    S.UserDataDir = S.ScreenshotDir = vx::fuzz::ScratchDir();
    S.ClientWidth = 800;
    S.ClientHeight = 600;
    Main = std::make_unique<vx::TfrmMain>(std::move(S));
    Audio.Init();
  }
};

TRig& Rig() {
  static TRig R;
  return R;
}

bool SameBits(float A, float B) { return std::memcmp(&A, &B, sizeof A) == 0; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TRig& R = Rig();
  const std::string Path = vx::fuzz::ScratchPath("vormaxa.settings");
  vx::fuzz::WriteBytes(Path, Data, Size);

  // Start-up, in the game's order.
  auto Settings = std::make_unique<vx::TKeyTable>();
  Settings->LoadFromFile(Path);
  (void)Settings->ReadBool(Section, "debugmode", true);
  (void)Settings->ReadBool(Section, "fullscreen", true);
  (void)Settings->ReadString(Section, "support_email", "bugs@vormaxa.invalid");
  (void)Settings->ReadString(Section, "hiscore_server", "localhost");
  R.Main->SetGraphicLevel(Settings->ReadInteger(Section, "graphiclevel", 1));
  VX_FUZZ_CHECK(R.Main->GraphicLevel >= 1 && R.Main->GraphicLevel <= 3, std::to_string(R.Main->GraphicLevel));
  const float Bass = Settings->ReadFloat(Section, "master_bass", 2.0f);
  const float Volume = Settings->ReadFloat(Section, "volume", 1.0f);
  (void)Settings->ReadBool(Section, "displaycoolstuff", false);

  {
    vx::TSound Sound(R.Audio, R.Shared, 7);
    Sound.SetupEqualizers(Bass, Volume);
    std::vector<int16_t> Block(2 * 512);
    for (size_t K = 0; K < Block.size(); ++K)
      Block[K] = static_cast<int16_t>(std::lrint(20000.0 * std::sin(static_cast<double>(K) * 0.05)));
    Sound.Process(Block.data(), 512);
    for (int16_t Sample : Block) VX_FUZZ_CHECK(Sample >= -32767, std::to_string(Sample));
  }

  // The close writes back what it read and saves.
  const auto KeysBefore = Settings->Keys;
  const bool Inside = vx::fuzz::AllInsideLimits(*Settings);
  Settings->WriteInteger(Section, "graphiclevel", R.Main->GraphicLevel);
  Settings->WriteFloat(Section, "master_bass", Bass);
  Settings->WriteFloat(Section, "volume", Volume);
  Settings->Save();
  Settings->FileName.clear();

  vx::TKeyTable Again;
  Again.LoadFromFile(Path);
  // Entries beyond the file's limits may hide the entries after them (KeyTableLimits.h); the game
  // itself writes none.
  if (!Inside) {
    Again.FileName.clear();
    return 0;
  }
  for (const std::string& Key : KeysBefore)
    VX_FUZZ_CHECK(std::find(Again.Keys.begin(), Again.Keys.end(), Key) != Again.Keys.end(), "key lost: " + Key);
  VX_FUZZ_CHECK(Again.ReadInteger(Section, "graphiclevel", -1) == R.Main->GraphicLevel, "graphiclevel");
  if (std::isfinite(Bass)) VX_FUZZ_CHECK(SameBits(Again.ReadFloat(Section, "master_bass", -1.0f), Bass + 0.0f), "master_bass");
  if (std::isfinite(Volume)) VX_FUZZ_CHECK(SameBits(Again.ReadFloat(Section, "volume", -1.0f), Volume + 0.0f), "volume");
  Again.FileName.clear();
  return 0;
}
