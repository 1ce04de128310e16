#pragma once
// The player's replays: a "replays" folder beside the hiscore file, one file per game. The games
// that hold a place in the hiscore table keep theirs; of the others only the last 20 stay. Which
// file belongs to which entry is kept in "vormaxa.replays" beside the hiscore file (score, check
// code and name identify the entry), so the hiscore file itself stays as it always was.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/GamePaths.h"  // ReplayFolderName
#include "game/replay/ReplayFile.h"

namespace vx {

class THiscoreTable;

inline constexpr const char* ReplayIndexFileName = "vormaxa.replays";
inline constexpr const char* ReplayFileExtension = ".vxreplay";
inline constexpr size_t ReplaysKeptBesideTheTable = 20;

struct TReplayIndexEntry {
  int32_t Score = 0;
  uint32_t Check = 0;
  std::string Name;
  std::string File;  // file name inside the replays folder
};

class TReplayLibrary {
public:
  // Table: the hiscore table whose file's folder holds the replays (asked when a game starts, so
  // the folder follows the hiscore file wherever it is kept).
  explicit TReplayLibrary(std::function<const THiscoreTable*()> Table);

  // Opens the file of a new game; an empty sink (and a message on stderr) when it cannot be made.
  TReplaySink Open(const TReplayHeader& Header);
  // The game's recording is complete: an entry it made is indexed, old replays are removed.
  void Finished(const TReplayTrailer& Trailer);
  // The file being written, for the crash report; empty between games.
  std::string InProgress() const { return Current; }
  // The replay of a hiscore entry, if one is kept; empty otherwise.
  std::string ReplayOf(int32_t Score, uint32_t Check, const std::string& Name) const;

  std::string Folder() const;
  std::string IndexPath() const;
  std::vector<TReplayIndexEntry> LoadIndex() const;

private:
  void SaveIndex(const std::vector<TReplayIndexEntry>& Entries) const;
  void Prune();

  std::function<const THiscoreTable*()> Table;
  std::string Current;
  std::shared_ptr<class TReplayFileSink> Sink;
};

}  // namespace vx
