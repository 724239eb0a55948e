// The persistent key-value store: typed string, int and float values by key, kept in memory
// and written to a database in the persistent-data folder by Save.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace skald::engine {

// Values live in memory from the moment they are set; Save() writes the keys changed since
// the last Save in one transaction to Application::persistentDataPath() + "/prefs.sqlite3".
// What was saved survives a killed process; what was not saved may be lost.
//
// Each value has the type it was last set with: a getter of another type answers its
// default. The database is opened at the first call (the folder is created when missing).
// A damaged file is renamed aside ("prefs.sqlite3.damaged-<time>", kept for recovery) and a
// new store starts, with one error line. When the folder cannot be used at all, one error line
// is logged and the store works in memory only until Close().
//
// Callable from any thread (calls are serialised).
class PlayerPrefs {
 public:
  static std::string GetString(std::string_view key, std::string_view default_value = {});
  static void SetString(std::string_view key, std::string_view value);
  static int32_t GetInt(std::string_view key, int32_t default_value = 0);
  static void SetInt(std::string_view key, int32_t value);
  static float GetFloat(std::string_view key, float default_value = 0.0f);
  static void SetFloat(std::string_view key, float value);
  static bool HasKey(std::string_view key);
  static void DeleteKey(std::string_view key);
  static void DeleteAll();

  // Writes the changes; true when they are on disk (or there were none). False when the store
  // is in memory only, or the write failed (logged; the changes stay pending for the next
  // Save).
  static bool Save();
  // Saves, then closes the database and forgets every value; the next call opens the store
  // again, in the persistent-data folder of that moment.
  static void Close();
};

}  // namespace skald::engine
