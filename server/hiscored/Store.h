#pragma once
// The server's SQLite file: one row per distinct (name, score, check code), with the time it
// first came in and whether its check code is genuine. Every statement is prepared once with
// parameters; no SQL is ever built from what a datagram says.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/Hiscore.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vx::hiscored {

struct TStoredHiscore {
  std::string Name;  // the bytes as sent
  int32_t Score = 0;
  uint32_t Check = 0;
  bool Genuine = false;
  int64_t Received = 0;  // seconds since 1970, UTC
};

enum class TAddResult { Added, Duplicate, Failed };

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
  // Best first; equal scores by arrival. Genuine entries only unless IncludeForged.
  std::vector<TStoredHiscore> Top(int32_t Limit, bool IncludeForged);
  int64_t Count();
  bool IntegrityOk();
  std::string LastError() const;

private:
  explicit THiscoreStore(sqlite3* Db) : Db(Db) {}
  bool Prepare(std::string& Error);

  sqlite3* Db = nullptr;
  sqlite3_stmt* Insert = nullptr;
  sqlite3_stmt* SelectTop = nullptr;
  sqlite3_stmt* SelectCount = nullptr;
};

} // namespace vx::hiscored
