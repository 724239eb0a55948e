// The client's language: its launcher texts, the UI fonts for it, and the per-language path
// substitution that the bundle manager applies to every bundle name and asset path.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/singleton.h"
#include "engine/asset.h"
#include "engine/routine.h"

namespace skald {

struct LanguageType {
  static constexpr const char* CH = "CH";  // Simplified Chinese, the base language
  static constexpr const char* EN = "EN";
  static constexpr const char* IN = "IN";
  static constexpr const char* TH = "TH";
  static constexpr const char* CN = "CN";  // Traditional Chinese
  // True for one of the five codes (exact, case-sensitive).
  static bool IsKnown(const std::string& code);
};

// The launcher text tables, keys "temp1" to "temp17"; each is built on first use.
struct LanguageText {
  static const std::unordered_map<std::string, std::string>& DicText();
};
struct LanguageText_CN {
  static const std::unordered_map<std::string, std::string>& DicText();
};
struct LanguageText_EN {
  static const std::unordered_map<std::string, std::string>& DicText();
};
struct LanguageText_IN {
  static const std::unordered_map<std::string, std::string>& DicText();
};
struct LanguageText_TH {
  static const std::unordered_map<std::string, std::string>& DicText();
};

// The UI toolkit's font registry as the language switch uses it. Until the UI layer installs
// its own, a plain alias table stands in (FontAliasTable).
class LanguageFontRegistry {
 public:
  virtual ~LanguageFontRegistry() = default;
  virtual void RegisterFont(const std::string& font, const std::string& alias) = 0;
  virtual void UnregisterFont(const std::string& font) = 0;
  virtual void SetDefaultFont(const std::string& name) = 0;
};

class FontAliasTable final : public LanguageFontRegistry {
 public:
  void RegisterFont(const std::string& font, const std::string& alias) override;
  void UnregisterFont(const std::string& font) override;
  void SetDefaultFont(const std::string& name) override { defaultFont_ = name; }
  // The font an alias or font name resolves to; "" when none is registered under it.
  std::string Resolve(const std::string& name) const;
  const std::string& defaultFont() const { return defaultFont_; }

 private:
  std::unordered_map<std::string, std::string> aliases_;  // alias -> font
  std::unordered_set<std::string> fonts_;
  std::string defaultFont_;
};

// What the manager needs from layers above it; boot fills these in.
struct LanguageServices {
  // Loads the asset at a package path asynchronously and calls `done` with it (null when it
  // could not be loaded). False, and `done` never runs, when the path is not a known asset.
  std::function<bool(const std::string& path, std::function<void(engine::Asset*)> done)> loadAsset;
  // The restart: the bundle manager's clean-up, then Lua, SDK, UI root and scene 0.
  std::function<engine::Routine()> restart;
};

class LanguageManager : public MonoSingleton<LanguageManager> {
 public:
  static constexpr const char* prefKey = "APP_GameLanguage";
  // A setting that, holding one of the five codes, overrides the stored language for the run.
  static constexpr const char* kLanguageSetting = "language";

  static inline std::string Language = LanguageType::EN;
  static inline std::string DefaultLanguage;

  // `_dictFile[path]` when the map holds `path`, otherwise `path`.
  static std::string ConvertPath(const std::string& path);
  // "_" + Language, or "" for "CH".
  static std::string GetDBNameAppend();
  // The launcher text of `key` in the current language; "" when absent.
  static std::string get(const std::string& key);

  // Applies the stored language (or the current one): texts, fonts, resource map.
  void ResetLanguage();
  void SetDefaultLanguage(const std::string& defaultLanguage);
  // Cleans up and restarts the client on scene 0.
  void RestartGame();

  bool isReady() const { return isReady_; }
  const std::unordered_map<std::string, std::string>& dictFile() const { return _dictFile; }
  // Replaces the substitution map as a whole.
  void SetDictFile(std::unordered_map<std::string, std::string> map) { _dictFile = std::move(map); }

  static void SetServices(LanguageServices services);
  static const LanguageServices& services();
  // Null: back to the built-in alias table.
  static void SetFontRegistry(std::shared_ptr<LanguageFontRegistry> registry);
  static LanguageFontRegistry& fontRegistry();
  // The built-in table while no other registry is installed, else null.
  static FontAliasTable* builtinFontTable();

  // Parses a resource map text into source -> substitute pairs; CR LF and LF line ends alike.
  static std::unordered_map<std::string, std::string> ParseResConfig(const std::string& text);

 protected:
  void Init() override;

 private:
  void LoadResConfig();
  void ApplyFonts();
  engine::Routine Restart();

  const std::unordered_map<std::string, std::string>* _dictText = nullptr;
  std::unordered_map<std::string, std::string> _dictFile;
  bool isReady_ = false;
  uint64_t loadGeneration_ = 0;  // a map that arrives for an older switch is dropped
};

}  // namespace skald
