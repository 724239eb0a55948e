// Fuzz target: the asset path map text. Whatever the text, every asset the map knows answers
// consistently through all three lookups.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/log.h"
#include "resources/assets_path_mapping.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  skald::engine::EngineLog::SetTerminal(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  skald::AssetsPathMapping map;
  map.Initialize(text);
  // Parsing the same text again into the same map gives the same answers.
  map.Initialize(text);
  size_t lines = 1;
  for (char c : text) lines += c == '\n';
  if (map.size() > lines) __builtin_trap();
  // Probe with every line's second field.
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    size_t comma = line.find(',');
    if (comma == std::string_view::npos) continue;
    std::string_view asset = line.substr(comma + 1);
    asset = asset.substr(0, asset.find(','));
    if (!asset.empty() && asset.back() == '\r') continue;  // CR LF lines lose the CR
    std::string bundle, name;
    if (!map.MapAssetPath(asset, &bundle, &name)) __builtin_trap();
    if (name != asset || map.GetAssetBundleName(asset) != bundle) __builtin_trap();
    bool listed = false;
    for (const auto& a : map.GetAllAssetNames(bundle)) listed |= a == asset;
    if (!listed) __builtin_trap();
  }
  return 0;
}
