// Shared pieces of the resources' script bindings: the assets handed to scripts (so one can be
// given back to the bundle manager with its owner) and the per-type registrations.
#pragma once

#include <functional>
#include <memory>

#include "engine/asset.h"
#include "resources/asset_async_loader.h"

namespace skald::lua {

// Remembers a host-owned asset handed to a script and gives its handle.
engine::Asset* KnownAsset(const std::shared_ptr<engine::Asset>& asset);
// The owner of an asset handed out by KnownAsset, while the host still holds it.
std::shared_ptr<engine::Asset> SharedAsset(engine::Asset* asset);
// A script's callback taking an asset handle, as the loaders' callback.
AssetCallback ToAssetCallback(std::function<void(engine::Asset*)> cb);

void RegisterAssetBundleManager();  // lua_asset_bundle_manager.cpp
void RegisterAssetBundleUtility();  // lua_asset_bundle_utility.cpp
void RegisterManifest();            // lua_manifest.cpp: Manifest and AssetsPathMapping
void RegisterAssetLoaders();        // lua_asset_loaders.cpp: the loaders and requesters

}  // namespace skald::lua
