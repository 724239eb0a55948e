// Script bindings of Manifest and AssetsPathMapping, as the bundle manager holds them.
#include "engine/bundle/asset_bundle.h"
#include "engine/bundle/bundle_manifest.h"
#include "resources/assets_path_mapping.h"
#include "resources/manifest.h"
#include "scripting/lua_class.h"
#include "scripting/lua_resources.h"

namespace skald::lua {
namespace {

// Adapts Manifest and AssetsPathMapping to free functions that take the bound object as their
// first parameter. Each one forwards to a method of that object and keeps no state; what changes
// is the types, such as a hash turned into text or a shared bundle passed on as a raw pointer.
// RegisterManifest ties these functions to the names scripts use.
const std::string& ManifestName(Manifest& m) {
  return m.AssetbundleName();
}
// The const_cast is needed because the property is bound as a plain pointer, while Manifest hands
// the object out as const.
engine::AssetBundleManifest* ManifestObject(Manifest& m) {
  return const_cast<engine::AssetBundleManifest*>(m.object());
}
int Length(Manifest& m) {
  return m.Length();
}
// The shared_ptr parameter keeps the bundle alive for the length of the call; Manifest itself gets
// only a raw pointer.
void Load(Manifest& m, std::shared_ptr<engine::AssetBundle> bundle) {
  m.LoadFromAssetbundle(bundle.get());
}
void SaveBytes(Manifest& m, std::vector<uint8_t> bytes) {
  m.SaveBytes(std::move(bytes));
}
bool Save(Manifest& m) {
  return m.SaveToDiskCahce();
}
std::vector<std::string> Names(Manifest& m) {
  return m.GetAllAssetBundleNames();
}
std::vector<std::string> WithVariant(Manifest& m) {
  return m.GetAllAssetBundlesWithVariant();
}
std::string Hash(Manifest& m, std::string name) {
  return m.GetAssetBundleHash(name).ToString();
}
std::vector<std::string> Direct(Manifest& m, std::string name) {
  return m.GetDirectDependencies(name);
}
std::vector<std::string> All(Manifest& m, std::string name) {
  return m.GetAllDependencies(name);
}
std::vector<std::string> CompareTo(Manifest& m, Borrowed<Manifest> other) {
  Manifest* o = other.get();
  // A missing manifest is refused before the dereference, since Manifest::CompareTo takes a
  // reference and cannot be given null.
  if (!o) throw std::invalid_argument("CompareTo needs a manifest");
  return m.CompareTo(*o);
}

const std::string& MapBundle(AssetsPathMapping& a) {
  return a.AssetbundleName();
}
const std::string& MapAsset(AssetsPathMapping& a) {
  return a.AssetName();
}
void Initialize(AssetsPathMapping& a, std::string content) {
  a.Initialize(content);
}
// MapAssetPath writes both names through the pointers, so they land in the caller's strings beside
// the bool result.
bool MapPath(AssetsPathMapping& a, std::string path, std::string& bundle, std::string& asset) {
  return a.MapAssetPath(path, &bundle, &asset);
}
std::string BundleOf(AssetsPathMapping& a, std::string asset) {
  return a.GetAssetBundleName(asset);
}
std::vector<std::string> AssetsOf(AssetsPathMapping& a, std::string bundle) {
  return a.GetAllAssetNames(bundle);
}

}  // namespace

// The strings are the names scripts look up, so SaveToDiskCahce has to keep its spelling for the
// scripts that call it.
void RegisterManifest() {
  Class<engine::AssetBundleManifest>("AssetBundleManifest").Base<engine::Asset>();
  Class<Manifest>("Manifest")
      .Property<&ManifestName>("AssetbundleName")
      .Property<&ManifestObject>("assetbundleManifest")
      .Property<&Length>("Length")
      .Method<&Load>("LoadFromAssetbundle")
      .Method<&SaveBytes>("SaveBytes")
      .Method<&Save>("SaveToDiskCahce")
      .Method<&Names>("GetAllAssetBundleNames")
      .Method<&WithVariant>("GetAllAssetBundlesWithVariant")
      .Method<&Hash>("GetAssetBundleHash")
      .Method<&Direct>("GetDirectDependencies")
      .Method<&All>("GetAllDependencies")
      .Method<&CompareTo>("CompareTo");
  Class<AssetsPathMapping>("AssetsPathMapping")
      .Property<&MapBundle>("AssetbundleName")
      .Property<&MapAsset>("AssetName")
      .Method<&Initialize>("Initialize")
      .Method<&MapPath>("MapAssetPath")
      .Method<&BundleOf>("GetAssetBundleName")
      .Method<&AssetsOf>("GetAllAssetNames");
}

}  // namespace skald::lua
