// The persistent key-value store on SQLite: every value mirrored in memory, changed keys
// written by Save in one WAL transaction.
#include "engine/player_prefs.h"

#include <sqlite3.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <variant>

#include "engine/application.h"
#include "engine/log.h"

namespace skald::engine {
namespace {

// Stored in the "type" column; never renumber.
enum ValueType : int { kInt = 1, kFloat = 2, kString = 3 };

using Value = std::variant<int32_t, float, std::string>;

// All state of the store, guarded as a whole by mutex. Getters and setters touch only values, and
// dirty names the keys whose rows differ from what Save last wrote. A key in dirty but absent from
// values means its row must be deleted.
struct Store {
  std::mutex mutex;
  bool opened = false;
  sqlite3* db = nullptr;  // null once opened: memory only
  sqlite3_stmt* upsert = nullptr;
  sqlite3_stmt* erase = nullptr;
  std::string path;
  std::map<std::string, Value, std::less<>> values;
  std::set<std::string, std::less<>> dirty;  // set or deleted since the last Save
  bool delete_all = false;                   // DeleteAll since the last Save
};

Store& store() {
  // Never destroyed: other threads may still call in while statics are torn down at exit.
  static Store* s = std::make_unique<Store>().release();
  return *s;
}

bool Exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Statements are finalised first because sqlite3_close refuses to close a connection that still
// has some. Null handles are accepted by all three calls, so this also cleans up a half-finished
// TryOpen. A null db afterwards is what marks the store as memory only.
void CloseDatabase(Store& s) {
  sqlite3_finalize(s.upsert);
  sqlite3_finalize(s.erase);
  sqlite3_close(s.db);
  s.upsert = s.erase = nullptr;
  s.db = nullptr;
}

// The first result row of a one-value statement, or "".
std::string QueryText(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    // A NULL column gives a null pointer, which must not reach the string assignment.
    if (auto* t = sqlite3_column_text(stmt, 0)) out = reinterpret_cast<const char*>(t);
  }
  sqlite3_finalize(stmt);
  return out;
}

std::string ColumnBytes(sqlite3_stmt* stmt, int column) {
  // The blob pointer is fetched before the byte count, the order SQLite recommends, so the count
  // matches the form the pointer refers to. Using the count keeps embedded zero bytes, and a
  // zero-length value comes back as a null pointer, hence the check.
  const void* p = sqlite3_column_blob(stmt, column);
  int n = sqlite3_column_bytes(stmt, column);
  return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

// Fills values from the table. The result is true only when the rows ended with SQLITE_DONE, so a
// read error halfway fails the open instead of passing off a partial store as complete.
bool LoadAll(Store& s) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(s.db, "SELECT key, type, value FROM prefs", -1, &stmt, nullptr) !=
      SQLITE_OK) {
    return false;
  }
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    std::string key = ColumnBytes(stmt, 0);
    switch (sqlite3_column_int(stmt, 1)) {
      case kInt:
        s.values.insert_or_assign(std::move(key),
                                  static_cast<int32_t>(sqlite3_column_int64(stmt, 2)));
        break;
      case kFloat:
        // SQLite keeps a NaN as NULL.
        s.values.insert_or_assign(std::move(key),
                                  sqlite3_column_type(stmt, 2) == SQLITE_NULL
                                      ? std::numeric_limits<float>::quiet_NaN()
                                      : static_cast<float>(sqlite3_column_double(stmt, 2)));
        break;
      case kString:
        s.values.insert_or_assign(std::move(key), ColumnBytes(stmt, 2));
        break;
      default:
        break;  // a type this build does not know: left alone on disk
    }
  }
  sqlite3_finalize(stmt);
  return rc == SQLITE_DONE;
}

// Opens the database; false with `cause` set. `damaged` tells a file that is no database or
// fails its check from a folder or permission problem.
bool TryOpen(Store& s, std::string* cause, bool* damaged) {
  *damaged = false;
  // SQLite usually hands back a handle even when opening fails. It carries the error message and
  // still has to be closed, so the message is copied out first.
  if (int rc = sqlite3_open_v2(s.path.c_str(), &s.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                               nullptr);
      rc != SQLITE_OK) {
    *cause = s.db ? sqlite3_errmsg(s.db) : sqlite3_errstr(rc);
    if (s.db) CloseDatabase(s);
    return false;
  }
  // Waits up to 2000 ms for a lock held by another connection before a statement fails as busy.
  sqlite3_busy_timeout(s.db, 2000);
  // The first statement reads the header: a file that is no database fails here, before
  // anything is written to it.
  bool wal = QueryText(s.db, "PRAGMA journal_mode=WAL") == "wal";
  // A healthy file answers quick_check with the single row "ok"; any other first row is a
  // description of a problem.
  bool checked =
      wal && Exec(s.db, "PRAGMA synchronous=FULL") && QueryText(s.db, "PRAGMA quick_check") == "ok";
  // The chain stops at the first failure and its order matters: the table must exist before the
  // statements naming it can be prepared, and LoadAll runs last, once everything Save needs is in
  // place.
  bool ok = checked &&
            Exec(s.db,
                 "CREATE TABLE IF NOT EXISTS prefs("
                 "key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value)") &&
            sqlite3_prepare_v3(s.db,
                               "INSERT INTO prefs(key, type, value) VALUES(?1, ?2, ?3) "
                               "ON CONFLICT(key) DO UPDATE SET type = ?2, value = ?3",
                               -1, SQLITE_PREPARE_PERSISTENT, &s.upsert, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v3(s.db, "DELETE FROM prefs WHERE key = ?1", -1,
                               SQLITE_PREPARE_PERSISTENT, &s.erase, nullptr) == SQLITE_OK &&
            LoadAll(s);
  if (ok) return true;
  // The low byte is the primary result code. An extended code such as 267 (SQLITE_CORRUPT_VTAB)
  // reduces to 11, SQLITE_CORRUPT. Code and message are both read before CloseDatabase releases
  // the handle.
  int code = sqlite3_errcode(s.db) & 0xff;
  *cause = sqlite3_errmsg(s.db);
  *damaged = code == SQLITE_NOTADB || code == SQLITE_CORRUPT || (wal && !checked);
  CloseDatabase(s);
  // LoadAll may have stored some rows before failing, and these must not leak into a new or
  // memory-only store.
  s.values.clear();
  return false;
}

// Opens the store, with one retry after moving a damaged file away. Any path that reaches the last
// log line leaves db null, so getters and setters go on working in memory while Save returns
// false.
void Open(Store& s) {
  // Set before anything can fail, so that a failed open is not tried and logged again on each
  // call.
  s.opened = true;
  const std::string folder = Application::persistentDataPath();
  s.path = folder + "/prefs.sqlite3";
  std::string cause;
  bool damaged = false;
  std::error_code ec;
  if (folder.empty()) {
    cause = "no persistent-data folder is set";
  } else if (std::filesystem::create_directories(folder, ec); ec) {
    cause = "cannot create the folder: " + ec.message();
  } else if (!TryOpen(s, &cause, &damaged) && damaged) {
    // A damaged file is kept aside for whoever wants to recover it, and the store starts
    // afresh so the player's choices can be saved again.
    std::string aside = s.path + ".damaged-" + std::to_string(std::time(nullptr));
    // The -wal and -shm files move along with the database: a leftover log must not be paired with
    // the new file, and the old one may need it for recovery. Either may be absent, so rename
    // errors are ignored here.
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::filesystem::rename(s.path + suffix, aside + suffix, ec);
    }
    EngineLog::Error("PlayerPrefs: " + s.path + " is damaged (" + cause + "); kept as " + aside +
                     ", starting a new store");
    if (TryOpen(s, &cause, &damaged)) return;
  } else if (cause.empty()) {
    // Every failure above sets cause, so an empty one means the first TryOpen succeeded.
    return;
  }
  EngineLog::Error("PlayerPrefs: cannot use " + s.path + " (" + cause +
                   "); values are kept in memory only");
}

// Opens on first use. The caller must already hold the mutex, since opened is tested and set
// without further locking.
Store& Opened() {
  Store& s = store();
  if (!s.opened) Open(s);
  return s;
}

// Runs a prepared write once and readies it for the next key. Clearing the bindings also drops the
// pointers bound as SQLITE_STATIC, which are valid only while the caller's strings are.
bool Step(sqlite3_stmt* stmt) {
  int rc = sqlite3_step(stmt);
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  return rc == SQLITE_DONE;
}

// Writes the current state of one key, not a history of changes. SetInt followed by DeleteKey
// leaves the key dirty without a value, so the row is erased; DeleteKey followed by SetInt ends in
// a single upsert.
bool WriteKey(Store& s, const std::string& key) {
  auto it = s.values.find(key);
  sqlite3_stmt* stmt = it == s.values.end() ? s.erase : s.upsert;
  // SQLITE_STATIC makes SQLite use the bytes in place. They belong to dirty and values, which the
  // held mutex keeps unchanged until Step returns.
  sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  if (it != s.values.end()) {
    const Value& v = it->second;
    if (auto* i = std::get_if<int32_t>(&v)) {
      sqlite3_bind_int(stmt, 2, kInt);
      sqlite3_bind_int(stmt, 3, *i);
    } else if (auto* f = std::get_if<float>(&v)) {
      sqlite3_bind_int(stmt, 2, kFloat);
      sqlite3_bind_double(stmt, 3, *f);
    } else {
      const auto& str = std::get<std::string>(v);
      sqlite3_bind_int(stmt, 2, kString);
      sqlite3_bind_text(stmt, 3, str.data(), static_cast<int>(str.size()), SQLITE_STATIC);
    }
  }
  return Step(stmt);
}

// Needs the mutex held and the store opened. Pending changes are cleared only after COMMIT
// succeeds, so a failed save can be repeated in full.
bool SaveLocked(Store& s) {
  if (!s.db) return false;
  if (s.dirty.empty() && !s.delete_all) return true;
  // IMMEDIATE takes the write lock at the start, so a competing writer is met here rather than
  // midway through the keys.
  bool ok = Exec(s.db, "BEGIN IMMEDIATE");
  // Must come before the keys: after DeleteAll and then SetInt("a", 1), the table is emptied first
  // and "a" is written into it.
  if (ok && s.delete_all) ok = Exec(s.db, "DELETE FROM prefs");
  for (auto it = s.dirty.begin(); ok && it != s.dirty.end(); ++it) ok = WriteKey(s, *it);
  if (ok) ok = Exec(s.db, "COMMIT");
  if (!ok) {
    // Copied before ROLLBACK, which replaces the connection's last error message.
    std::string cause = sqlite3_errmsg(s.db);
    Exec(s.db, "ROLLBACK");
    EngineLog::Error("PlayerPrefs: cannot save " + s.path + " (" + cause + ")");
    return false;
  }
  s.dirty.clear();
  s.delete_all = false;
  return true;
}

template <class T>
T GetTyped(std::string_view key, T fallback) {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  Opened();
  auto it = s.values.find(key);
  if (it == s.values.end()) return fallback;
  // get_if gives null when the variant holds another type, so a key set with SetFloat makes GetInt
  // return its fallback, with no conversion.
  const T* v = std::get_if<T>(&it->second);
  return v ? *v : fallback;
}

void SetValue(std::string_view key, Value value) {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  Opened();
  // The map's transparent comparison looks up the string_view directly; a std::string key is built
  // only when the entry is new.
  auto it = s.values.find(key);
  if (it == s.values.end()) {
    s.values.emplace(std::string(key), std::move(value));
  } else {
    it->second = std::move(value);
  }
  s.dirty.emplace(key);
}

}  // namespace

// Kept apart from GetTyped because the default is a string_view. The result is a copy, as the
// stored string may change once the lock is released.
std::string PlayerPrefs::GetString(std::string_view key, std::string_view default_value) {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  Opened();
  auto it = s.values.find(key);
  if (it == s.values.end()) return std::string(default_value);
  const auto* v = std::get_if<std::string>(&it->second);
  return v ? *v : std::string(default_value);
}

void PlayerPrefs::SetString(std::string_view key, std::string_view value) {
  SetValue(key, std::string(value));
}

int32_t PlayerPrefs::GetInt(std::string_view key, int32_t default_value) {
  return GetTyped<int32_t>(key, default_value);
}

void PlayerPrefs::SetInt(std::string_view key, int32_t value) {
  SetValue(key, value);
}

float PlayerPrefs::GetFloat(std::string_view key, float default_value) {
  return GetTyped<float>(key, default_value);
}

void PlayerPrefs::SetFloat(std::string_view key, float value) {
  SetValue(key, value);
}

bool PlayerPrefs::HasKey(std::string_view key) {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  Opened();
  return s.values.find(key) != s.values.end();
}

void PlayerPrefs::DeleteKey(std::string_view key) {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  Opened();
  auto it = s.values.find(key);
  // An unknown key is not marked dirty, so deleting it causes no write.
  if (it == s.values.end()) return;
  s.values.erase(it);
  s.dirty.emplace(key);
}

void PlayerPrefs::DeleteAll() {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  Opened();
  s.values.clear();
  // Earlier single-key changes are covered by the full delete. Keys set from now on enter dirty
  // again and are written after it.
  s.dirty.clear();
  s.delete_all = true;
}

bool PlayerPrefs::Save() {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  Opened();
  return SaveLocked(s);
}

void PlayerPrefs::Close() {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  // Does not go through Opened, so closing an unused store neither creates the folder nor opens a
  // file.
  if (!s.opened) return;
  if (s.db) {
    SaveLocked(s);
    CloseDatabase(s);
  }
  s.values.clear();
  s.dirty.clear();
  s.delete_all = false;
  s.opened = false;
}

}  // namespace skald::engine
