// Language codes and path substitution.
#include "media/lang/language_manager.h"

namespace skald {

std::string LanguageManager::ConvertPath(const std::string& path) {
  const auto& map = Instance()->_dictFile;
  auto it = map.find(path);
  return it == map.end() ? path : it->second;
}

std::string LanguageManager::GetDBNameAppend() {
  return Language != LanguageType::CH ? "_" + Language : std::string();
}

void LanguageManager::Init() {
  // No language files are loaded in this build: the texts in use are ready at once.
  isReady_ = true;
}

}  // namespace skald
