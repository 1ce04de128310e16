#pragma once
// The server's SQLite file: one row per distinct (name, score, check code), with the time it
// first came in, whether its check code is genuine and whether a replay of the game proved it
// (the replay kept beside it). Every statement is prepared once with parameters; no SQL is ever
// built from what a datagram or a web request says. One store object serves one thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/Hiscore.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vx::hiscored {

struct TStoredHiscore {
  int64_t Id = 0;
  std::string Name;  // the bytes as sent
  int32_t Score = 0;
  uint32_t Check = 0;
  bool Genuine = false;
  bool Verified = false;  // a replay of the game re-simulated to exactly this entry
  int64_t Received = 0;   // seconds since 1970, UTC
};

enum class TAddResult { Added, Duplicate, Failed };

// What a full table keeps. Rows beyond MaxRows go, oldest first, unless they are among the
// KeepTop best genuine entries, the best genuine entry of their name, or verified; when that is
// not enough, the lowest-scoring rows outside those KeepTop and not verified go.
struct TRetention {
  int64_t MaxRows = 100000;
  int32_t KeepTop = 1000;
};

// Which rows a listing shows: entries whose check code matches, every entry, or verified ones.
enum class TListing { Genuine, All, Verified };

class THiscoreStore {
public:
  enum class TMode { ReadWrite, ReadOnly };

  // Opens (and for ReadWrite creates) the file; empty with the reason in Error on failure,
  // including a file that is not a hiscore database.
  static std::unique_ptr<THiscoreStore> Open(const std::string& Path, TMode Mode,
                                             std::string& Error);
  ~THiscoreStore();
  THiscoreStore(const THiscoreStore&) = delete;
  THiscoreStore& operator=(const THiscoreStore&) = delete;

  TAddResult Add(const THiscore& Entry, bool Genuine, int64_t Received);
  // Whether exactly this entry is stored already.
  bool Contains(const THiscore& Entry);
  // Best first; equal scores by arrival. Genuine entries only unless IncludeForged.
  std::vector<TStoredHiscore> Top(int32_t Limit, bool IncludeForged);
  // The best entry of each name among the rows Listing takes, best first (leaderboard order).
  std::vector<TStoredHiscore> BestPerName(int32_t Limit, TListing Listing);
  // SQLite's plan for Top (EXPLAIN QUERY PLAN), one step a line: shows it walks an index.
  std::string TopQueryPlan(bool IncludeForged);
  int64_t Count();

  // Marks the entry verified and keeps Replay beside it, adding the entry when it is not stored
  // yet. The entry's id, or 0 on failure.
  int64_t AddVerified(const THiscore& Entry, bool Genuine, int64_t Received,
                      const std::vector<uint8_t>& Replay);
  // The replay kept for a verified entry; empty when there is none.
  std::optional<std::vector<uint8_t>> Replay(int64_t Id);
  int64_t ReplayCount();

  // Trims the table to Keep (see TRetention); the number of rows removed, -1 on failure.
  int64_t Prune(const TRetention& Keep);

  bool IntegrityOk();
  std::string LastError() const;

private:
  explicit THiscoreStore(sqlite3* Db) : Db(Db) {}
  bool Prepare(std::string& Error);
  std::vector<TStoredHiscore> Rows(sqlite3_stmt* Statement, int32_t Limit);

  sqlite3* Db = nullptr;
  sqlite3_stmt* Insert = nullptr;
  sqlite3_stmt* SelectExisting = nullptr;
  sqlite3_stmt* SelectTopGenuine = nullptr;
  sqlite3_stmt* SelectTopAll = nullptr;
  sqlite3_stmt* SelectBest[3] = {};  // by TListing
  sqlite3_stmt* SelectCount = nullptr;
  sqlite3_stmt* MarkVerified = nullptr;
  sqlite3_stmt* InsertReplay = nullptr;
  sqlite3_stmt* SelectReplay = nullptr;
  sqlite3_stmt* SelectReplayCount = nullptr;
  sqlite3_stmt* PruneOld = nullptr;
  sqlite3_stmt* PruneLowest = nullptr;
};

} // namespace vx::hiscored
