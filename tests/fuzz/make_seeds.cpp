// Writes the seed corpus of every fuzz target from the game's own writers:
//   fuzz_make_seeds <corpus dir> <version seed object>
// The files in tests/fuzz/corpus/ were made by this program; run it again after a writer changes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>
#include <zlib.h>

#include "Composer.h"
#include "ModWriter.h"
#include "game/Hiscore.h"
#include "game/Submit.h"
#include "game/replay/ReplayFile.h"
#include "kit/VPK.h"
#include "platform/AudioMemory.h"
#include "support/modKeyTable.h"
#include "tests/fuzz/FuzzKit.h"

namespace fs = std::filesystem;

namespace {

fs::path Root;

void Put(const std::string& Target, const std::string& Name, const std::string& Bytes) {
  fs::create_directories(Root / Target);
  vx::fuzz::WriteBytes((Root / Target / Name).string(), reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size());
}

void Put(const std::string& Target, const std::string& Name, const std::vector<uint8_t>& Bytes) {
  Put(Target, Name, std::string(Bytes.begin(), Bytes.end()));
}

// A settings file as a first run of the game leaves it, and one after a player changed options.
std::string SettingsFile(bool Changed) {
  const std::string Path = vx::fuzz::ScratchPath("vormaxa.settings");
  std::remove(Path.c_str());
  vx::TKeyTable T;
  T.LoadFromFile(Path);
  T.ReadBool("settings", "debugmode", true);
  T.ReadBool("settings", "fullscreen", true);
  T.ReadString("settings", "support_email", "bugs@vormaxa.invalid");
  T.ReadString("settings", "hiscore_server", "localhost");
  T.ReadInteger("settings", "graphiclevel", 1);
  T.ReadFloat("settings", "master_bass", 2.0f);
  T.ReadFloat("settings", "volume", 1.0f);
  T.ReadBool("settings", "displaycoolstuff", false);
  if (Changed) {
    T.WriteBool("settings", "fullscreen", false);
    T.WriteInteger("settings", "graphiclevel", 3);
    T.WriteFloat("settings", "master_bass", 0.4f);
    T.WriteFloat("settings", "volume", 0.7f);
    T.WriteString("settings", "hiscore_server", "scores.example.org");
  }
  T.Destroy();
  return vx::fuzz::ReadBytes(Path);
}

// The hiscore file of a first start, and one after a game that made the table with a typed name.
std::string HiscoreFile(bool AfterGame) {
  const std::string Path = vx::fuzz::ScratchPath("vormaxa.hiscore");
  std::remove(Path.c_str());
  vx::THiscoreTable Table(Path);
  Table.LoadHiscores();
  if (AfterGame) {
    Table.InsertHiscore(123456);
    Table.NameHiscore("ZED ONE", 123456);
    Table.InsertHiscore(25000);
    Table.AcceptHiscores();
  }
  Table.CloseHiscores();
  return vx::fuzz::ReadBytes(Path);
}

// A table with entries outside any section, two sections and blanks inside values.
std::string MixedTable() {
  const std::string Path = vx::fuzz::ScratchPath("mixed.table");
  std::remove(Path.c_str());
  vx::TKeyTable T;
  T.LoadFromFile(Path);
  T.WriteString("", "loose", "outside every section");
  T.WriteInteger("alpha", "count", -42);
  T.WriteString("alpha", "hex", "$FF");
  T.WriteFloat("beta", "ratio", 0.125f);
  T.WriteString("beta", "name", "TWO WORDS; AND MORE");
  T.Destroy();
  return vx::fuzz::ReadBytes(Path);
}

// A short composed song: the composer's first song cut to one pattern and short samples.
std::vector<uint8_t> ShortComposedSong() {
  vx::compose::TModule Module = vx::compose::ComposeSong(vx::compose::GameSongs().front());
  Module.Patterns.resize(1);
  Module.Orders.assign(1, 0);
  for (auto& Sample : Module.Samples) {
    if (Sample.Data.size() > 256) Sample.Data.resize(256);
    Sample.LoopStart = std::min<uint32_t>(Sample.LoopStart, 0);
    Sample.LoopLength = Sample.Loop ? static_cast<uint32_t>(Sample.Data.size()) : 0;
  }
  return vx::compose::WriteModule(Module);
}

std::vector<uint8_t> Text(const std::string& S) { return std::vector<uint8_t>(S.begin(), S.end()); }

// One datagram record of the datagram target: head byte, 16-bit length, bytes.
std::string Record(uint8_t Head, const std::string& Datagram) {
  std::string Out(1, static_cast<char>(Head));
  Out += static_cast<char>(Datagram.size() & 0xFF);
  Out += static_cast<char>(Datagram.size() >> 8);
  return Out + Datagram;
}

// The records of a replay file: every chunk unpacked, in order.
std::string RawRecords(const std::vector<uint8_t>& File) {
  std::string Raw;
  auto Get32 = [&](size_t At) {
    return File[At] | File[At + 1] << 8 | File[At + 2] << 16 | static_cast<uint32_t>(File[At + 3]) << 24;
  };
  for (size_t Pos = vx::ReplayPreambleSize; Pos + 12 <= File.size();) {
    uLongf Size = Get32(Pos);
    const uint32_t Packed = Get32(Pos + 4);
    std::string Chunk(Size, '\0');
    if (uncompress(reinterpret_cast<Bytef*>(Chunk.data()), &Size, &File[Pos + 12], Packed) != Z_OK)
      vx::fuzz::Fail("a replay chunk of our own writer does not unpack");
    Raw += Chunk;
    Pos += 12 + Packed;
  }
  return Raw;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fuzz_make_seeds <corpus dir> <version seed object>\n");
    return 2;
  }
  Root = argv[1];

  const std::string FirstSettings = SettingsFile(false), ChangedSettings = SettingsFile(true);
  const std::string FirstHiscores = HiscoreFile(false), LaterHiscores = HiscoreFile(true);
  Put("keytable", "settings-first-run", FirstSettings);
  Put("keytable", "hiscore-first-run", FirstHiscores);
  Put("keytable", "mixed-sections", MixedTable());
  Put("settings", "first-run", FirstSettings);
  Put("settings", "changed", ChangedSettings);
  Put("hiscore", "first-run", FirstHiscores);
  Put("hiscore", "after-a-game", LaterHiscores);

  // Archives of each layout and method.
  const std::vector<vx::TVPKWriteEntry> Files = {
      {"README.TXT", Text("Songs of the game, packed.\r\n")},
      {"THECONF.MOD", vx::MakeToneModule(428, 0)},
      {"fmod.dll", Text(std::string(300, 'A'))}};
  using L = vx::TVPKLayout;
  Put("vpk", "plain-zlib", vx::BuildVPK(Files, {L::Plain, 1, true}));
  Put("vpk", "directory-stored", vx::BuildVPK(Files, {L::Directory, 0, true}));
  Put("vpk", "directory-zlib", vx::BuildVPK(Files, {L::Directory, 1, true}));
  Put("vpk", "directory-no-method", vx::BuildVPK(Files, {L::Directory, 1, false}));
  Put("vpk", "chunk-stored", vx::BuildVPK(Files, {L::Chunk, 0, true}));
  Put("vpk", "chunk-zlib", vx::BuildVPK(Files, {L::Chunk, 1, true}));

  // Songs: the tone module and a short composed song, stored (so mutations reach the module
  // player) and compressed, in the layouts the game may meet.
  const std::vector<uint8_t> Composed = ShortComposedSong();
  Put("song", "tone-directory-stored", vx::BuildVPK({{"THECONF.MOD", vx::MakeToneModule(214, 1)}}, {L::Directory, 0, true}));
  Put("song", "composed-directory-stored", vx::BuildVPK({{"THECONF.MOD", Composed}}, {L::Directory, 0, true}));
  Put("song", "composed-chunk-stored", vx::BuildVPK({{"SCOTTY.MOD", Composed}}, {L::Chunk, 0, true}));
  Put("song", "composed-plain-zlib", vx::BuildVPK({{"FIRSTSTR.MOD", Composed}}, {L::Plain, 1, true}));

  // Datagrams: the probe and the entries of both hiscore tables, from a few hosts.
  std::string Session = Record(0, vx::HiscoreProbe);
  vx::THiscoreTable Table(vx::fuzz::ScratchPath("session.hiscore"));
  for (int32_t N = 1; N <= vx::THiscoreTable::EntryCount; ++N) Session += Record(4, vx::HiscoreRequest(Table.Entry(N)));
  Put("datagram", "probe-and-table", Session);
  Put("datagram", "probe", Record(0, vx::HiscoreProbe));
  Put("datagram", "odd-entries",
      Record(1, vx::HiscoreRequest({"SAY \"HI\"", -5, vx::CheckCode("SAY \"HI\"", -5)})) +
          Record(2, vx::HiscoreRequest({"", 0, 0xDEADBEEF})) + Record(1, "OMGPING junk"));

  // Replays as the game's recorder writes them: a finished game, and one killed before its end.
  for (const bool Finished : {true, false}) {
    std::vector<uint8_t> Bytes;
    vx::TReplayHeader Header;
    Header.GameVersion = "1.0.0.1";
    Header.BuildNumber = "1";
    Header.RandSeed = 7;
    Header.Playing = true;
    Header.Song = "FIRSTSTR.MOD";
    Header.Orbs.resize(3);
    Header.Orbs[1].X = 100.0f;
    Header.Orbs[2].Kind = 1;
    Header.WarpGrid.assign(2 * vx::ReplayWarpPoints, 1.5f);
    Header.Hiscores.resize(vx::ReplayHiscoreCount);
    for (uint32_t N = 0; N < vx::ReplayHiscoreCount; ++N) {
      const vx::THiscore& E = Table.Entry(static_cast<int32_t>(N + 1));
      Header.Hiscores[N] = {E.Name, E.Score, E.Check};
    }
    vx::TReplayWriter Writer([&](const uint8_t* Data, size_t Size) { Bytes.insert(Bytes.end(), Data, Data + Size); }, Header);
    for (uint32_t Tick = 0; Tick < 4; ++Tick) {
      Writer.Clock(1000 + 25 * Tick);
      Writer.Clock(1000 + 25 * Tick);
      Writer.MouseMove(400 + static_cast<int32_t>(Tick), 300);
      Writer.Cursor(400 + static_cast<int32_t>(Tick), 300);
      if (Tick == 2) Writer.MouseDown(1, 401, 300);
      if (Tick == 3) Writer.Key('A');
      Writer.PumpEnd();
      Writer.Timer(0);
      Writer.Flush();
    }
    if (Finished) {
      vx::TReplayTrailer Trailer;
      Trailer.Score = 1234;
      Trailer.Energy = -0.5f;
      Trailer.Ticks = 4;
      Trailer.Died = true;
      Trailer.DeathTick = 4;
      Writer.Finish(Trailer);
    }
    const std::string Name = Finished ? "finished-game" : "killed-game";
    // The replay target's two forms: a whole file (first byte even), the records alone (odd).
    Put("replay", Name + "-file", std::string(1, '\0') + std::string(Bytes.begin(), Bytes.end()));
    Put("replay", Name + "-records", std::string(1, '\1') + RawRecords(Bytes));
  }

  // The version record as the build writes it, in a small object file.
  const std::string Object = vx::fuzz::ReadBytes(argv[2]);
  if (Object.empty()) {
    std::fprintf(stderr, "cannot read %s\n", argv[2]);
    return 1;
  }
  Put("version", "stamped-object", Object);
  std::printf("seeds written under %s\n", Root.c_str());
  return 0;
}
