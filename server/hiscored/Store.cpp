#include "server/hiscored/Store.h"

#include <sqlite3.h>

namespace vx::hiscored {

namespace {

constexpr const char* Schema =
    "CREATE TABLE IF NOT EXISTS hiscores ("
    " id INTEGER PRIMARY KEY,"
    " name BLOB NOT NULL,"
    " score INTEGER NOT NULL,"
    " checkcode INTEGER NOT NULL,"
    " genuine INTEGER NOT NULL,"
    " received INTEGER NOT NULL,"
    " UNIQUE (name, score, checkcode));"
    "CREATE INDEX IF NOT EXISTS hiscores_best ON hiscores (genuine, score DESC, id);";

// The server writes while `top` may read; waiting a little beats failing at once.
constexpr int BusyTimeoutMs = 2000;

bool Exec(sqlite3* Db, const char* Sql, std::string& Error) {
  char* Message = nullptr;
  if (sqlite3_exec(Db, Sql, nullptr, nullptr, &Message) == SQLITE_OK) return true;
  Error = Message ? Message : sqlite3_errmsg(Db);
  sqlite3_free(Message);
  return false;
}

bool PrepareOne(sqlite3* Db, const char* Sql, sqlite3_stmt** Statement, std::string& Error) {
  if (sqlite3_prepare_v2(Db, Sql, -1, Statement, nullptr) == SQLITE_OK) return true;
  Error = sqlite3_errmsg(Db);
  return false;
}

// Resets a statement however the step that used it ended.
class TStepScope {
public:
  explicit TStepScope(sqlite3_stmt* Statement) : Statement(Statement) {}
  ~TStepScope() {
    sqlite3_reset(Statement);
    sqlite3_clear_bindings(Statement);
  }
  TStepScope(const TStepScope&) = delete;
  TStepScope& operator=(const TStepScope&) = delete;

private:
  sqlite3_stmt* Statement;
};

} // namespace

std::unique_ptr<THiscoreStore> THiscoreStore::Open(const std::string& Path, TMode Mode,
                                                   std::string& Error) {
  const int Flags = Mode == TMode::ReadOnly ? SQLITE_OPEN_READONLY
                                            : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  sqlite3* Db = nullptr;
  if (sqlite3_open_v2(Path.c_str(), &Db, Flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    Error = Path + ": " + (Db ? sqlite3_errmsg(Db) : "cannot open");
    sqlite3_close(Db);
    return nullptr;
  }
  std::unique_ptr<THiscoreStore> Store(new THiscoreStore(Db));
  sqlite3_busy_timeout(Db, BusyTimeoutMs);
  const bool Ready =
      Mode == TMode::ReadOnly
          ? Store->Prepare(Error)
          : Exec(Db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", Error) &&
                Exec(Db, Schema, Error) && Store->Prepare(Error);
  if (!Ready) {
    Error = Path + ": " + Error;
    return nullptr;
  }
  return Store;
}

bool THiscoreStore::Prepare(std::string& Error) {
  return PrepareOne(Db,
                    "INSERT OR IGNORE INTO hiscores (name, score, checkcode, genuine, received)"
                    " VALUES (?1, ?2, ?3, ?4, ?5)",
                    &Insert, Error) &&
         PrepareOne(Db,
                    "SELECT name, score, checkcode, genuine, received FROM hiscores"
                    " WHERE genuine = 1 OR ?1 ORDER BY score DESC, id LIMIT ?2",
                    &SelectTop, Error) &&
         PrepareOne(Db, "SELECT count(*) FROM hiscores", &SelectCount, Error);
}

THiscoreStore::~THiscoreStore() {
  sqlite3_finalize(Insert);
  sqlite3_finalize(SelectTop);
  sqlite3_finalize(SelectCount);
  sqlite3_close(Db);
}

TAddResult THiscoreStore::Add(const THiscore& Entry, bool Genuine, int64_t Received) {
  TStepScope Scope(Insert);
  sqlite3_bind_blob(Insert, 1, Entry.Name.data(), static_cast<int>(Entry.Name.size()),
                    SQLITE_TRANSIENT);
  sqlite3_bind_int(Insert, 2, Entry.Score);
  sqlite3_bind_int64(Insert, 3, Entry.Check);
  sqlite3_bind_int(Insert, 4, Genuine ? 1 : 0);
  sqlite3_bind_int64(Insert, 5, Received);
  if (sqlite3_step(Insert) != SQLITE_DONE) return TAddResult::Failed;
  return sqlite3_changes(Db) > 0 ? TAddResult::Added : TAddResult::Duplicate;
}

std::vector<TStoredHiscore> THiscoreStore::Top(int32_t Limit, bool IncludeForged) {
  TStepScope Scope(SelectTop);
  sqlite3_bind_int(SelectTop, 1, IncludeForged ? 1 : 0);
  sqlite3_bind_int(SelectTop, 2, Limit);
  std::vector<TStoredHiscore> Rows;
  while (sqlite3_step(SelectTop) == SQLITE_ROW) {
    TStoredHiscore Row;
    const void* Name = sqlite3_column_blob(SelectTop, 0);
    const int Size = sqlite3_column_bytes(SelectTop, 0);
    if (Name && Size > 0) Row.Name.assign(static_cast<const char*>(Name), static_cast<size_t>(Size));
    Row.Score = sqlite3_column_int(SelectTop, 1);
    Row.Check = static_cast<uint32_t>(sqlite3_column_int64(SelectTop, 2));
    Row.Genuine = sqlite3_column_int(SelectTop, 3) != 0;
    Row.Received = sqlite3_column_int64(SelectTop, 4);
    Rows.push_back(std::move(Row));
  }
  return Rows;
}

int64_t THiscoreStore::Count() {
  TStepScope Scope(SelectCount);
  return sqlite3_step(SelectCount) == SQLITE_ROW ? sqlite3_column_int64(SelectCount, 0) : -1;
}

bool THiscoreStore::IntegrityOk() {
  sqlite3_stmt* Check = nullptr;
  if (sqlite3_prepare_v2(Db, "PRAGMA integrity_check", -1, &Check, nullptr) != SQLITE_OK) return false;
  const unsigned char* Answer = sqlite3_step(Check) == SQLITE_ROW ? sqlite3_column_text(Check, 0) : nullptr;
  const bool Ok = Answer && std::string(reinterpret_cast<const char*>(Answer)) == "ok";
  sqlite3_finalize(Check);
  return Ok;
}

std::string THiscoreStore::LastError() const { return sqlite3_errmsg(Db); }

} // namespace vx::hiscored
