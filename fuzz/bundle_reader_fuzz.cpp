// Fuzz target: bundle files as a server or a damaged disk may hand them over. Every input must
// be refused with a reason or read whole, never crash or read out of bounds; whatever parses
// must load each asset (or refuse it) and answer the manifest queries.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/bundle/asset_bundle.h"
#include "engine/bundle/bundle_format.h"
#include "engine/bundle/bundle_manifest.h"
#include "engine/log.h"
#include "util/pack_transform.h"

namespace {

void Read(std::vector<uint8_t> file) {
  std::string error;
  auto layout = skald::engine::bundle::Parse(file, &error);
  if (!layout) {
    if (error.empty()) __builtin_trap();  // a refusal always says why
    return;
  }
  auto bundle = skald::engine::AssetBundle::LoadFromMemory(file, &error);
  if (!bundle) __builtin_trap();  // the same bytes cannot parse once and fail the next time
  uint64_t budget = uint64_t(64) << 20;
  for (const auto& e : layout->entries) {
    if (e.raw_size > budget) continue;  // keeps one run's memory bounded
    budget -= e.raw_size;
    auto raw = skald::engine::bundle::ExtractEntry(file, *layout, e, &error);
    if (raw && raw->size() != e.raw_size) __builtin_trap();
    auto asset = bundle->LoadAsset(e.name, &error);
    if (auto* m = dynamic_cast<skald::engine::AssetBundleManifest*>(asset.get())) {
      for (const auto& name : m->GetAllAssetBundles()) {
        for (const auto& d : m->GetAllDependencies(name)) {
          if (d == name) __builtin_trap();
        }
        m->GetAssetBundleHash(name);
      }
    }
  }
  bundle->Unload(true);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  skald::engine::EngineLog::SetTerminal(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file(data, data + size);
  Read(file);
  // The stored form: what the loader sees after undoing the pack transform.
  skald::PackTool::SimpleEncrypt(file);
  Read(std::move(file));
  // The manifest text on its own.
  std::string error;
  skald::engine::AssetBundleManifest::ParseText(
      std::string_view(reinterpret_cast<const char*>(data), size), &error);
  return 0;
}
