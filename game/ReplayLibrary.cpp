/*
 * Keeps the player's replay files in a folder beside the hiscore file, plus an index tying hiscore
 * entries to those files. Open names a new file from the game's start time and hands the recorder
 * a sink that writes to it. Finished releases that file, indexes the game if it ranked, and then
 * prunes. Open and Finished share Current and Sink, so Finished indexes only the file the last
 * successful Open made. Prune rewrites the index with the entries the table still holds, then
 * deletes the oldest unheld files beyond the number kept.
 */
#include "game/ReplayLibrary.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "game/Hiscore.h"

namespace fs = std::filesystem;

namespace vx {

namespace {

// LoadIndex stops after this many entries, and every save writes back only what was loaded, so
// entries beyond it are dropped at the next save.
constexpr size_t MaxIndexLines = 1000;

// Formats in UTC, so zero seconds gives "19700101-000000".
std::string StampOf(int64_t Seconds) {
  const std::time_t T = static_cast<std::time_t>(Seconds);
  std::tm Utc{};
  gmtime_r(&T, &Utc);
  char Text[32];
  std::strftime(Text, sizeof Text, "%Y%m%d-%H%M%S", &Utc);
  return Text;
}

// Used both for names read from the index and for folder entries, so Prune never removes a file
// without the "game-" prefix and replay extension.
bool IsOurs(const fs::path& P) {
  const std::string Name = P.filename().string();
  return Name.rfind("game-", 0) == 0 && P.extension() == ReplayFileExtension;
}

}  // namespace

TReplayLibrary::TReplayLibrary(std::function<const THiscoreTable*()> GivenTable) : Table(std::move(GivenTable)) {}

// The table is asked on each call. With no table the default file name has an empty parent, so the
// replays go under ".".
std::string TReplayLibrary::Folder() const {
  const THiscoreTable* T = Table ? Table() : nullptr;
  const fs::path HiscoreFile = T != nullptr ? fs::path(T->FileName()) : fs::path("vormaxa.hiscore");
  const fs::path Dir = HiscoreFile.parent_path();
  return ((Dir.empty() ? fs::path(".") : Dir) / ReplayFolderName).string();
}

std::string TReplayLibrary::IndexPath() const {
  return (fs::path(Folder()).parent_path() / ReplayIndexFileName).string();
}

TReplaySink TReplayLibrary::Open(const TReplayHeader& Header) {
  // Cleared first, so a failed Open leaves InProgress empty and the following Finished indexes
  // nothing.
  Current.clear();
  Sink.reset();
  try {
    const fs::path Dir = Folder();
    fs::create_directories(Dir);
    const std::string Stamp = StampOf(Header.StartedAt);
    fs::path Path = Dir / ("game-" + Stamp + ReplayFileExtension);
    // Two games started in the same second get "-2", "-3" and so on, tried up to "-999".
    for (int N = 2; fs::exists(Path) && N < 1000; ++N)
      Path = Dir / ("game-" + Stamp + "-" + std::to_string(N) + ReplayFileExtension);
    Sink = std::make_shared<TReplayFileSink>(Path.string());
    Current = Path.string();
  } catch (const std::exception& E) {
    std::fprintf(stderr, "vormaxa: this game is not recorded: %s\n", E.what());
    return {};
  }
  auto Target = Sink;
  // The lambda holds its own reference to the file sink, so the sink stays usable for as long as
  // the caller keeps it, whatever happens to Sink here.
  return [Target](const uint8_t* Data, size_t Size) { (*Target)(Data, Size); };
}

void TReplayLibrary::Finished(const TReplayTrailer& Trailer) {
  // Taken before Current is cleared below.
  const std::string File = fs::path(Current).filename().string();
  Sink.reset();
  Current.clear();
  try {
    // Only a game that took a place in the table and had a file gets an entry. Pruning runs either
    // way.
    if (Trailer.Rank > 0 && !File.empty()) {
      std::vector<TReplayIndexEntry> Entries = LoadIndex();
      Entries.push_back({static_cast<int32_t>(Trailer.Score), Trailer.Check, Trailer.Name, File});
      SaveIndex(Entries);
    }
    Prune();
  } catch (const std::exception& E) {
    std::fprintf(stderr, "vormaxa: the replays could not be tidied: %s\n", E.what());
  }
}

// One line per entry: score, check code in hex, file, name (last, as it may hold anything).
std::vector<TReplayIndexEntry> TReplayLibrary::LoadIndex() const {
  std::vector<TReplayIndexEntry> Entries;
  std::ifstream In(IndexPath());
  std::string Line;
  while (Entries.size() < MaxIndexLines && std::getline(In, Line)) {
    // SaveIndex ends lines with "\r\n", so the carriage return is dropped before parsing.
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    std::istringstream Words(Line);
    TReplayIndexEntry E;
    std::string Check;
    // A line lacking score, check code and file is skipped, and so is one whose check code is not
    // hex.
    if (!(Words >> E.Score >> Check >> E.File)) continue;
    try {
      E.Check = static_cast<uint32_t>(std::stoul(Check, nullptr, 16));
    } catch (const std::exception&) {
      continue;
    }
    // A file name from the index never leads out of the replays folder.
    if (E.File.find('/') != std::string::npos || !IsOurs(E.File)) continue;
    // The name is the rest of the line after the whitespace that follows the file name, so names
    // containing spaces survive.
    std::getline(Words >> std::ws, E.Name);
    Entries.push_back(E);
  }
  return Entries;
}

void TReplayLibrary::SaveIndex(const std::vector<TReplayIndexEntry>& Entries) const {
  const std::string Path = IndexPath();
  // Writing to a side file and renaming it over the index means a failed write throws and leaves
  // the old index in place.
  const std::string Temporary = Path + ".new";
  {
    std::ofstream Out(Temporary, std::ios::binary | std::ios::trunc);
    for (const TReplayIndexEntry& E : Entries)
      Out << E.Score << ' ' << CheckCodeText(E.Check) << ' ' << E.File << ' ' << E.Name << "\r\n";
    if (!Out) throw std::runtime_error("cannot write " + Temporary);
  }
  fs::rename(Temporary, Path);
}

// Returns the first matching entry whose file still exists, as a full path.
std::string TReplayLibrary::ReplayOf(int32_t Score, uint32_t Check, const std::string& Name) const {
  for (const TReplayIndexEntry& E : LoadIndex()) {
    if (E.Score != Score || E.Check != Check || E.Name != Name) continue;
    const fs::path Path = fs::path(Folder()) / E.File;
    if (fs::exists(Path)) return Path.string();
  }
  return {};
}

// Keeps the replays of the entries the table still holds and the last 20 others; the index
// forgets entries that left the table.
void TReplayLibrary::Prune() {
  const THiscoreTable* T = Table ? Table() : nullptr;
  std::vector<TReplayIndexEntry> Kept;
  std::set<std::string> Held;
  for (const TReplayIndexEntry& E : LoadIndex()) {
    // With no table, every indexed entry counts as held.
    bool InTable = T == nullptr;
    for (int32_t N = 1; T != nullptr && N <= THiscoreTable::EntryCount; ++N) {
      const THiscore& H = T->Entry(N);
      InTable = InTable || (H.Score == E.Score && H.Check == E.Check && H.Name == E.Name);
    }
    // Entries whose file has gone are forgotten here.
    if (InTable && fs::exists(fs::path(Folder()) / E.File)) {
      Kept.push_back(E);
      Held.insert(E.File);
    }
  }
  SaveIndex(Kept);
  std::vector<fs::path> Others;
  for (const fs::directory_entry& D : fs::directory_iterator(Folder()))
    if (D.is_regular_file() && IsOurs(D.path()) && Held.count(D.path().filename().string()) == 0)
      Others.push_back(D.path());
  // Oldest first: by the time each file was last written, then by name (which starts with the time).
  std::vector<std::pair<fs::file_time_type, fs::path>> ByAge;
  for (const fs::path& P : Others) {
    std::error_code Ignored;
    // If the time cannot be read, the error form of last_write_time gives the minimum time, so
    // such a file sorts as the oldest.
    ByAge.emplace_back(fs::last_write_time(P, Ignored), P);
  }
  std::sort(ByAge.begin(), ByAge.end());
  for (size_t I = 0; I < ByAge.size(); ++I) Others[I] = ByAge[I].second;
  if (Others.size() <= ReplaysKeptBesideTheTable) return;
  for (size_t I = 0; I + ReplaysKeptBesideTheTable < Others.size(); ++I) {
    std::error_code Ignored;
    fs::remove(Others[I], Ignored);
  }
}

}  // namespace vx
