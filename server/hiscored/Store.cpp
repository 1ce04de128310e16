/*
 * Opens a SQLite file, creates or upgrades its schema, and compiles every statement once in
 * Prepare; each public method then binds parameters to one of those statements, steps it, and
 * resets it through TStepScope. Add relies on INSERT OR IGNORE plus the UNIQUE triple to tell new
 * rows from duplicates. AddVerified runs insert, lookup, marking and replay saving inside one
 * immediate transaction. Prune trims in two passes: first the oldest rows outside the kept set,
 * then the lowest-scoring rows outside the top and the verified ones. A read-only open only
 * prepares, so a file without the verified column fails there.
 */
#include "server/hiscored/Store.h"

#include <sqlite3.h>

namespace vx::hiscored {

namespace {

// The UNIQUE triple is what makes a second identical entry an ignored insert rather than a new
// row; hiscores_best follows the genuine-only top query's order.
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

// Added after the first release; run on every open, each step only when it is missing.
constexpr const char* VerifiedColumn =
    "ALTER TABLE hiscores ADD COLUMN verified INTEGER NOT NULL DEFAULT 0";
// Every statement here is IF NOT EXISTS, so running it on each open changes nothing the second
// time. The replays table is keyed by the hiscore id, so an entry keeps at most one replay.
constexpr const char* LaterSchema =
    "CREATE INDEX IF NOT EXISTS hiscores_score ON hiscores (score DESC, id);"
    "CREATE INDEX IF NOT EXISTS hiscores_name ON hiscores (name, genuine, score DESC, id);"
    "CREATE INDEX IF NOT EXISTS hiscores_verified ON hiscores (verified, score DESC, id);"
    "CREATE TABLE IF NOT EXISTS replays ("
    " hiscore INTEGER PRIMARY KEY REFERENCES hiscores (id),"
    " bytes BLOB NOT NULL,"
    " received INTEGER NOT NULL);";

// Rows reads columns by position, so this order must stay in step with indexes 0 to 6 there.
constexpr const char* Columns = "id, name, score, checkcode, genuine, verified, received";

// The best row of each name among those Filter takes: the subquery finds it through
// hiscores_name, the outer walk goes down the score index and stops after the limit.
std::string BestPerNameSql(const char* Filter) {
  // Filter appears twice, in the outer query and in the per-name subquery. Ties go to the lower
  // id: name A with score 50 at ids 3 and 7 lists only id 3.
  return std::string("SELECT ") + Columns + " FROM hiscores h WHERE " + Filter +
         " AND id = (SELECT g.id FROM hiscores g WHERE g.name = h.name AND " + Filter +
         " ORDER BY g.score DESC, g.id LIMIT 1) ORDER BY score DESC, id LIMIT ?1";
}

// Rows a full table keeps whatever their age (see TRetention); ?1 is KeepTop.
constexpr const char* Kept =
    "(verified = 1 OR (genuine = 1 AND (id IN (SELECT id FROM hiscores WHERE genuine = 1"
    " ORDER BY score DESC, id LIMIT ?1) OR id = (SELECT g.id FROM hiscores g WHERE g.name = h.name"
    " AND g.genuine = 1 ORDER BY g.score DESC, g.id LIMIT 1))))";
// The second pruning pass's protected set: like Kept but without the best-of-each-name clause, so
// those rows can go when age alone did not free enough.
constexpr const char* KeptTopOrVerified =
    "(verified = 1 OR (genuine = 1 AND id IN (SELECT id FROM hiscores WHERE genuine = 1"
    " ORDER BY score DESC, id LIMIT ?1)))";

// The server writes while `top` may read; waiting a little beats failing at once.
constexpr int BusyTimeoutMs = 2000;

// Runs every semicolon-separated statement in Sql; the message is copied into Error before it is
// freed.
bool Exec(sqlite3* Db, const char* Sql, std::string& Error) {
  char* Message = nullptr;
  if (sqlite3_exec(Db, Sql, nullptr, nullptr, &Message) == SQLITE_OK) return true;
  Error = Message ? Message : sqlite3_errmsg(Db);
  sqlite3_free(Message);
  return false;
}

// Length -1 reads up to the terminating NUL; only the first statement in Sql is compiled.
bool PrepareOne(sqlite3* Db, const char* Sql, sqlite3_stmt** Statement, std::string& Error) {
  if (sqlite3_prepare_v2(Db, Sql, -1, Statement, nullptr) == SQLITE_OK) return true;
  Error = sqlite3_errmsg(Db);
  return false;
}

// Resets a statement however the step that used it ended.
class TStepScope {
public:
  explicit TStepScope(sqlite3_stmt* Statement) : Statement(Statement) {}
  // Reset lets the statement run again from the start; clearing bindings keeps a value bound in
  // one call from reaching a later call that binds fewer parameters.
  ~TStepScope() {
    sqlite3_reset(Statement);
    sqlite3_clear_bindings(Statement);
  }
  TStepScope(const TStepScope&) = delete;
  TStepScope& operator=(const TStepScope&) = delete;

private:
  sqlite3_stmt* Statement;
};

bool HasColumn(sqlite3* Db, const char* Table, const char* Column) {
  sqlite3_stmt* Info = nullptr;
  const std::string Sql = std::string("PRAGMA table_info(") + Table + ")";
  if (sqlite3_prepare_v2(Db, Sql.c_str(), -1, &Info, nullptr) != SQLITE_OK) return false;
  bool Found = false;
  while (!Found && sqlite3_step(Info) == SQLITE_ROW) {
    const unsigned char* Name = sqlite3_column_text(Info, 1);
    Found = Name && std::string(reinterpret_cast<const char*>(Name)) == Column;
  }
  sqlite3_finalize(Info);
  return Found;
}

// ADD COLUMN fails on a column that already exists, so it runs only when HasColumn finds none.
bool Upgrade(sqlite3* Db, std::string& Error) {
  if (!HasColumn(Db, "hiscores", "verified") && !Exec(Db, VerifiedColumn, Error)) return false;
  return Exec(Db, LaterSchema, Error);
}

// A zero-length blob can come back as a null pointer; both cases give an empty vector.
std::vector<uint8_t> BlobColumn(sqlite3_stmt* Statement, int Column) {
  const auto* Bytes = static_cast<const uint8_t*>(sqlite3_column_blob(Statement, Column));
  const int Size = sqlite3_column_bytes(Statement, Column);
  return Bytes && Size > 0 ? std::vector<uint8_t>(Bytes, Bytes + Size) : std::vector<uint8_t>();
}

// Parameters 1 to 3 are laid out alike in Insert and SelectExisting, so one binder serves both.
// SQLITE_TRANSIENT makes SQLite copy the name. The check code is bound as a 64-bit value, so a
// uint32 above 2^31 stays positive and reads back unchanged in Rows.
void BindEntry(sqlite3_stmt* Statement, const THiscore& Entry) {
  sqlite3_bind_blob(Statement, 1, Entry.Name.data(), static_cast<int>(Entry.Name.size()),
                    SQLITE_TRANSIENT);
  sqlite3_bind_int(Statement, 2, Entry.Score);
  sqlite3_bind_int64(Statement, 3, Entry.Check);
}

} // namespace

std::unique_ptr<THiscoreStore> THiscoreStore::Open(const std::string& Path, TMode Mode,
                                                   std::string& Error) {
  const int Flags = Mode == TMode::ReadOnly ? SQLITE_OPEN_READONLY
                                            : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  sqlite3* Db = nullptr;
  // NOMUTEX: the connection does no locking of its own, so one store object must stay on one
  // thread.
  if (sqlite3_open_v2(Path.c_str(), &Db, Flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    Error = Path + ": " + (Db ? sqlite3_errmsg(Db) : "cannot open");
    // sqlite3_open_v2 can hand back a handle even when it fails; closing it frees that handle.
    sqlite3_close(Db);
    return nullptr;
  }
  // From here the store owns Db, so the early return below closes it through the destructor.
  std::unique_ptr<THiscoreStore> Store(new THiscoreStore(Db));
  sqlite3_busy_timeout(Db, BusyTimeoutMs);
  bool Ready = false;
  // Read-only never creates or alters tables; Prepare fails on a file that lacks the table, its
  // columns or the replays table.
  if (Mode == TMode::ReadOnly) {
    Ready = Store->Prepare(Error);
    // A file with a name column but no verified column is an older hiscore file rather than a
    // foreign one, and gets a message saying how to upgrade it.
    if (!Ready && HasColumn(Db, "hiscores", "name") && !HasColumn(Db, "hiscores", "verified"))
      Error = "written by an older server; start the server on it once to bring it up to date";
  } else {
    // WAL lets a reader query while the server writes. The order matters: Prepare refers to the
    // verified column and the replays table, which only Upgrade adds.
    Ready = Exec(Db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", Error) &&
            Exec(Db, Schema, Error) && Upgrade(Db, Error) && Store->Prepare(Error);
  }
  if (!Ready) {
    Error = Path + ": " + Error;
    return nullptr;
  }
  return Store;
}

bool THiscoreStore::Prepare(std::string& Error) {
  const std::string Select = std::string("SELECT ") + Columns + " FROM hiscores";
  const std::string TopGenuine = Select + " WHERE genuine = 1 ORDER BY score DESC, id LIMIT ?1";
  const std::string TopAll = Select + " ORDER BY score DESC, id LIMIT ?1";
  const std::string BestGenuine = BestPerNameSql("genuine = 1");
  const std::string BestAll = BestPerNameSql("1");
  const std::string BestVerified = BestPerNameSql("verified = 1");
  // Deletes at most ?2 unprotected rows, lowest id first, so the oldest arrivals go first.
  const std::string PruneOldSql =
      std::string("DELETE FROM hiscores WHERE id IN (SELECT id FROM hiscores h WHERE NOT ") + Kept +
      " ORDER BY id LIMIT ?2)";
  // Forged rows (genuine 0) sort before genuine ones, then the lowest score, then the oldest.
  const std::string PruneLowestSql =
      std::string("DELETE FROM hiscores WHERE id IN (SELECT id FROM hiscores h WHERE NOT ") +
      KeptTopOrVerified + " ORDER BY genuine, score, id LIMIT ?2)";
  // Stops at the first failure; statements already prepared are finalized by the destructor.
  return PrepareOne(Db,
                    "INSERT OR IGNORE INTO hiscores (name, score, checkcode, genuine, received)"
                    " VALUES (?1, ?2, ?3, ?4, ?5)",
                    &Insert, Error) &&
         PrepareOne(Db, "SELECT id FROM hiscores WHERE name = ?1 AND score = ?2 AND checkcode = ?3",
                    &SelectExisting, Error) &&
         PrepareOne(Db, TopGenuine.c_str(), &SelectTopGenuine, Error) &&
         PrepareOne(Db, TopAll.c_str(), &SelectTopAll, Error) &&
         PrepareOne(Db, BestGenuine.c_str(), &SelectBest[static_cast<int>(TListing::Genuine)], Error) &&
         PrepareOne(Db, BestAll.c_str(), &SelectBest[static_cast<int>(TListing::All)], Error) &&
         PrepareOne(Db, BestVerified.c_str(), &SelectBest[static_cast<int>(TListing::Verified)], Error) &&
         PrepareOne(Db, "SELECT count(*) FROM hiscores", &SelectCount, Error) &&
         PrepareOne(Db, "UPDATE hiscores SET verified = 1, genuine = ?2 WHERE id = ?1", &MarkVerified,
                    Error) &&
         PrepareOne(Db, "INSERT OR REPLACE INTO replays (hiscore, bytes, received) VALUES (?1, ?2, ?3)",
                    &InsertReplay, Error) &&
         PrepareOne(Db,
                    "SELECT r.bytes FROM replays r JOIN hiscores h ON h.id = r.hiscore"
                    " WHERE r.hiscore = ?1 AND h.verified = 1",
                    &SelectReplay, Error) &&
         PrepareOne(Db, "SELECT count(*) FROM replays", &SelectReplayCount, Error) &&
         PrepareOne(Db, PruneOldSql.c_str(), &PruneOld, Error) &&
         PrepareOne(Db, PruneLowestSql.c_str(), &PruneLowest, Error);
}

// Every statement must be finalized before the close, or the close fails and leaves the connection
// open. A statement that was never prepared is still null here.
THiscoreStore::~THiscoreStore() {
  for (sqlite3_stmt* S : {Insert, SelectExisting, SelectTopGenuine, SelectTopAll, SelectBest[0],
                          SelectBest[1], SelectBest[2], SelectCount, MarkVerified, InsertReplay,
                          SelectReplay, SelectReplayCount, PruneOld, PruneLowest})
    sqlite3_finalize(S);
  sqlite3_close(Db);
}

// After SQLITE_DONE, zero changed rows means OR IGNORE skipped an existing triple. Failed covers
// any other ending, including a busy timeout.
TAddResult THiscoreStore::Add(const THiscore& Entry, bool Genuine, int64_t Received) {
  TStepScope Scope(Insert);
  BindEntry(Insert, Entry);
  sqlite3_bind_int(Insert, 4, Genuine ? 1 : 0);
  sqlite3_bind_int64(Insert, 5, Received);
  if (sqlite3_step(Insert) != SQLITE_DONE) return TAddResult::Failed;
  return sqlite3_changes(Db) > 0 ? TAddResult::Added : TAddResult::Duplicate;
}

bool THiscoreStore::Contains(const THiscore& Entry) {
  TStepScope Scope(SelectExisting);
  BindEntry(SelectExisting, Entry);
  return sqlite3_step(SelectExisting) == SQLITE_ROW;
}

// Every listing statement takes its limit as ?1. The name is copied by its byte count, so embedded
// zero bytes survive.
std::vector<TStoredHiscore> THiscoreStore::Rows(sqlite3_stmt* Statement, int32_t Limit) {
  TStepScope Scope(Statement);
  sqlite3_bind_int(Statement, 1, Limit);
  std::vector<TStoredHiscore> Rows;
  while (sqlite3_step(Statement) == SQLITE_ROW) {
    TStoredHiscore Row;
    Row.Id = sqlite3_column_int64(Statement, 0);
    const void* Name = sqlite3_column_blob(Statement, 1);
    const int Size = sqlite3_column_bytes(Statement, 1);
    if (Name && Size > 0) Row.Name.assign(static_cast<const char*>(Name), static_cast<size_t>(Size));
    Row.Score = sqlite3_column_int(Statement, 2);
    Row.Check = static_cast<uint32_t>(sqlite3_column_int64(Statement, 3));
    Row.Genuine = sqlite3_column_int(Statement, 4) != 0;
    Row.Verified = sqlite3_column_int(Statement, 5) != 0;
    Row.Received = sqlite3_column_int64(Statement, 6);
    Rows.push_back(std::move(Row));
  }
  return Rows;
}

std::vector<TStoredHiscore> THiscoreStore::Top(int32_t Limit, bool IncludeForged) {
  return Rows(IncludeForged ? SelectTopAll : SelectTopGenuine, Limit);
}

std::vector<TStoredHiscore> THiscoreStore::BestPerName(int32_t Limit, TListing Listing) {
  // SelectBest is indexed by the enum's value, matching the order in which Prepare filled it.
  return Rows(SelectBest[static_cast<int>(Listing)], Limit);
}

std::string THiscoreStore::TopQueryPlan(bool IncludeForged) {
  // sqlite3_sql returns the stored statement's text; the plan is compiled separately so the
  // prepared statement is left untouched.
  const std::string Sql =
      std::string("EXPLAIN QUERY PLAN ") + sqlite3_sql(IncludeForged ? SelectTopAll : SelectTopGenuine);
  sqlite3_stmt* Plan = nullptr;
  if (sqlite3_prepare_v2(Db, Sql.c_str(), -1, &Plan, nullptr) != SQLITE_OK) return {};
  std::string Text;
  while (sqlite3_step(Plan) == SQLITE_ROW) {
    const unsigned char* Detail = sqlite3_column_text(Plan, 3);
    // Column 3 of EXPLAIN QUERY PLAN holds each step's description.
    if (Detail) Text += std::string(reinterpret_cast<const char*>(Detail)) + "\n";
  }
  sqlite3_finalize(Plan);
  return Text;
}

int64_t THiscoreStore::Count() {
  TStepScope Scope(SelectCount);
  // -1 tells the caller the count could not be read; Prune relies on it.
  return sqlite3_step(SelectCount) == SQLITE_ROW ? sqlite3_column_int64(SelectCount, 0) : -1;
}

int64_t THiscoreStore::AddVerified(const THiscore& Entry, bool Genuine, int64_t Received,
                                   const std::vector<uint8_t>& Replay) {
  std::string Error;
  // IMMEDIATE takes the write lock up front, so no later step fails while trying to upgrade a read
  // lock.
  if (!Exec(Db, "BEGIN IMMEDIATE", Error)) return 0;
  int64_t Id = 0;
  // A Duplicate still goes on: the existing row's id is looked up and that row is marked.
  if (Add(Entry, Genuine, Received) != TAddResult::Failed) {
    TStepScope Find(SelectExisting);
    BindEntry(SelectExisting, Entry);
    if (sqlite3_step(SelectExisting) == SQLITE_ROW) Id = sqlite3_column_int64(SelectExisting, 0);
  }
  bool Ok = Id != 0;
  if (Ok) {
    // Also overwrites genuine with the caller's flag, since the re-simulated entry is what decides
    // it.
    TStepScope Mark(MarkVerified);
    sqlite3_bind_int64(MarkVerified, 1, Id);
    sqlite3_bind_int(MarkVerified, 2, Genuine ? 1 : 0);
    Ok = sqlite3_step(MarkVerified) == SQLITE_DONE;
  }
  if (Ok) {
    TStepScope Keep(InsertReplay);
    sqlite3_bind_int64(InsertReplay, 1, Id);
    sqlite3_bind_blob(InsertReplay, 2, Replay.data(), static_cast<int>(Replay.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(InsertReplay, 3, Received);
    Ok = sqlite3_step(InsertReplay) == SQLITE_DONE;
  }
  // Any failed step or a failed commit rolls everything back, so no entry is left marked without
  // its replay.
  if (Ok && Exec(Db, "COMMIT", Error)) return Id;
  Exec(Db, "ROLLBACK", Error);
  return 0;
}

// The join requires verified = 1, so an unverified id gets nullopt even when a replay row exists;
// a zero-length replay gives an empty vector.
std::optional<std::vector<uint8_t>> THiscoreStore::Replay(int64_t Id) {
  TStepScope Scope(SelectReplay);
  sqlite3_bind_int64(SelectReplay, 1, Id);
  if (sqlite3_step(SelectReplay) != SQLITE_ROW) return std::nullopt;
  return BlobColumn(SelectReplay, 0);
}

int64_t THiscoreStore::ReplayCount() {
  TStepScope Scope(SelectReplayCount);
  return sqlite3_step(SelectReplayCount) == SQLITE_ROW ? sqlite3_column_int64(SelectReplayCount, 0) : -1;
}

// Each pass deletes only what is still over MaxRows. Example: with 100050 rows and MaxRows 100000
// the excess is 50. If PruneOld removes only 30, PruneLowest is asked for 20; if PruneOld removes
// all 50, the loop ends.
int64_t THiscoreStore::Prune(const TRetention& Keep) {
  const int64_t Before = Count();
  if (Before < 0) return -1;
  int64_t Removed = 0;
  for (sqlite3_stmt* Step : {PruneOld, PruneLowest}) {
    const int64_t Excess = Before - Removed - Keep.MaxRows;
    if (Excess <= 0) break;
    TStepScope Scope(Step);
    sqlite3_bind_int(Step, 1, Keep.KeepTop);
    sqlite3_bind_int64(Step, 2, Excess);
    if (sqlite3_step(Step) != SQLITE_DONE) return -1;
    Removed += sqlite3_changes(Db);
  }
  return Removed;
}

bool THiscoreStore::IntegrityOk() {
  sqlite3_stmt* Check = nullptr;
  if (sqlite3_prepare_v2(Db, "PRAGMA integrity_check", -1, &Check, nullptr) != SQLITE_OK) return false;
  const unsigned char* Answer = sqlite3_step(Check) == SQLITE_ROW ? sqlite3_column_text(Check, 0) : nullptr;
  // integrity_check's first row is the text "ok" when no problem was found.
  const bool Ok = Answer && std::string(reinterpret_cast<const char*>(Answer)) == "ok";
  sqlite3_finalize(Check);
  return Ok;
}

std::string THiscoreStore::LastError() const { return sqlite3_errmsg(Db); }

} // namespace vx::hiscored
