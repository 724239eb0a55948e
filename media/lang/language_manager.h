// The current language, its launcher texts and the per-language path substitution that the
// bundle manager applies to every bundle name and asset path.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>

#include "core/singleton.h"

namespace skald {

struct LanguageType {
  static constexpr const char* CH = "CH";  // Simplified Chinese, the base language
  static constexpr const char* EN = "EN";
  static constexpr const char* IN = "IN";
  static constexpr const char* TH = "TH";
  static constexpr const char* CN = "CN";  // Traditional Chinese
};

class LanguageManager : public MonoSingleton<LanguageManager> {
 public:
  static inline std::string Language = LanguageType::EN;
  static inline std::string DefaultLanguage;

  // `_dictFile[path]` when the map holds `path`, otherwise `path`.
  static std::string ConvertPath(const std::string& path);
  // "_" + Language, or "" for "CH".
  static std::string GetDBNameAppend();

  bool isReady() const { return isReady_; }
  const std::unordered_map<std::string, std::string>& dictFile() const { return _dictFile; }
  // Replaces the substitution map as a whole.
  void SetDictFile(std::unordered_map<std::string, std::string> map) { _dictFile = std::move(map); }

 protected:
  void Init() override;

 private:
  std::unordered_map<std::string, std::string> _dictFile;
  bool isReady_ = false;
};

}  // namespace skald
