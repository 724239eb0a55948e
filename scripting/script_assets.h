// Where the module loader finds scripts: the bundle manager's asset path map and asset cache,
// or (in tests and tools) anything that answers the same two questions.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/asset.h"

namespace skald {

class ScriptAssets {
 public:
  virtual ~ScriptAssets() = default;
  // The asset name under which the cache holds a package path ("Lua/Common/Main.lua.bytes"),
  // when the asset path map knows the path.
  virtual std::optional<std::string> MapAssetPath(const std::string& assetPath) = 0;
  // The cached asset of that name, or null.
  virtual std::shared_ptr<engine::Asset> GetAssetCache(const std::string& assetName) = 0;
};

// The bundle manager's: scripts are found once boot has put their bundles' assets in the cache.
class BundleScriptAssets : public ScriptAssets {
 public:
  std::optional<std::string> MapAssetPath(const std::string& assetPath) override;
  std::shared_ptr<engine::Asset> GetAssetCache(const std::string& assetName) override;
};

// Scripts held in memory, by package path.
class MemoryScriptAssets : public ScriptAssets {
 public:
  // A text asset under `assetPath`.
  void Add(const std::string& assetPath, std::string bytes);
  // Any asset under `assetPath` (null: mapped, but not in the cache).
  void AddAsset(const std::string& assetPath, std::shared_ptr<engine::Asset> asset);
  void Remove(const std::string& assetPath);

  std::optional<std::string> MapAssetPath(const std::string& assetPath) override;
  std::shared_ptr<engine::Asset> GetAssetCache(const std::string& assetName) override;

 private:
  std::map<std::string, std::shared_ptr<engine::Asset>> assets_;
};

}  // namespace skald
