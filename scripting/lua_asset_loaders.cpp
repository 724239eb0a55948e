// Script bindings of the pooled loading operations: asset loaders, bundle loaders and web
// requesters. Scripts hold them by use: once one is disposed or recycled, every handle to it
// reads as recycled, even after the pool hands the same object to someone else.
#include "resources/asset_async_loader.h"
#include "resources/asset_bundle_async_loader.h"
#include "resources/resource_web_requester.h"
#include "scripting/lua_class.h"
#include "scripting/lua_resources.h"

namespace skald::lua {
namespace {

using AL = AssetAsyncLoader;
using BL = AssetBundleAsyncLoader;
using WR = ResourceWebRequester;

// Scripts take a loader from the pool here and hand it back through RecycleAssetLoader. In
// between, the other asset functions below each act on the loader passed as receiver.
AL* GetAssetLoader() {
  return AL::Get();
}
void RecycleAssetLoader(AL* l) {
  // The pointer parameter lets a null reach this test, where it is ignored; the functions taking a
  // reference raise an argument error instead.
  if (l) AL::Recycle(l);
}
void InitAsset(AL& l, std::string asset, std::string bundle,
               std::optional<std::function<void(engine::Asset*)>> cb) {
  // A callback left out by the script becomes a null function before conversion, so both cases
  // take the same path.
  l.Init(asset, bundle, ToAssetCallback(cb ? std::move(*cb) : nullptr));
}
void AssetUpdate(AL& l) {
  l.Update();
}
bool AssetDone(AL& l) {
  return l.IsDone();
}
float AssetProgress(AL& l) {
  return l.Progress();
}
int AssetSequence(AL& l) {
  return l.Sequence();
}
const std::string& AssetName(AL& l) {
  return l.AssetName();
}
// The callback, as a function the script can call or keep.
std::function<void(engine::Asset*)> AssetCb(AL& l) {
  // Without this test the lambda below would wrap an empty callback, and a script checking for one
  // would find a function that fails when called.
  if (!l.cb) return nullptr;
  // The lambda holds a copy, not the loader, so a function the script keeps still works after the
  // loader is recycled or its cb replaced.
  AssetCallback cb = l.cb;
  return [cb](engine::Asset* a) { cb(SharedAsset(a)); };
}
void SetAssetCb(AL& l, std::function<void(engine::Asset*)> cb) {
  l.cb = ToAssetCallback(std::move(cb));
}

BL* GetBundleLoader() {
  return BL::Get();
}
void RecycleBundleLoader(BL* l) {
  if (l) BL::Recycle(l);
}
void InitBundle(BL& l, std::string name, std::optional<std::vector<std::string>> deps) {
  // Omitted dependencies are passed as null, which stays distinct from an empty list. The pointer
  // refers to this call's own vector and is valid only until the function returns.
  l.Init(name, deps ? &*deps : nullptr);
}
void BundleUpdate(BL& l) {
  l.Update();
}
bool BundleDone(BL& l) {
  return l.IsDone();
}
float BundleProgress(BL& l) {
  return l.Progress();
}
int BundleSequence(BL& l) {
  return l.Sequence();
}
void BundleResetShader(BL& l) {
  l.ResetShader(nullptr);
}

bool RequestDone(WR& r) {
  return r.IsDone();
}
float RequestProgress(WR& r) {
  return r.Progress();
}
int RequestSequence(WR& r) {
  return r.Sequence();
}
std::optional<std::string> RequestError(WR& r) {
  return r.error();
}
// Returns the bytes by value, so each script read of the property builds a new copy; read it once
// and keep the result.
std::vector<uint8_t> RequestBytes(WR& r) {
  return r.bytes();
}
std::string RequestText(WR& r) {
  return std::string(r.text());
}
const std::string& RequestUrl(WR& r) {
  return r.url();
}
void RecycleRequester(WR* r) {
  if (r) WR::Recycle(r);
}

}  // namespace

// Recycle is bound as a type function, called as AssetAsyncLoader.Recycle(l), whereas Method and
// Property entries take the object as receiver.
void RegisterAssetLoaders() {
  Class<AL>("AssetAsyncLoader")
      .Function<&GetAssetLoader>("Get")
      .Function<&RecycleAssetLoader>("Recycle")
      .Method<&InitAsset>("Init")
      .Method<&AssetUpdate>("Update")
      .Method<&AL::Dispose>("Dispose")
      .Method<&AssetDone>("IsDone")
      .Method<&AssetProgress>("Progress")
      .Method<&AssetSequence>("Sequence")
      .Property<&AssetName>("AssetName")
      .Event<&AssetCb, &SetAssetCb>("cb");
  Class<BL>("AssetBundleAsyncLoader")
      .Function<&GetBundleLoader>("Get")
      .Function<&RecycleBundleLoader>("Recycle")
      .Method<&InitBundle>("Init")
      .Method<&BundleUpdate>("Update")
      .Method<&BL::Dispose>("Dispose")
      .Method<&BundleDone>("IsDone")
      .Method<&BundleProgress>("Progress")
      .Method<&BundleSequence>("Sequence")
      .Method<&BundleResetShader>("ResetShader");
  // No Get is bound here, so scripts cannot take a requester from the pool through this type, only
  // use and recycle one they were given.
  Class<WR>("ResourceWebRequester")
      .Function<&RecycleRequester>("Recycle")
      .Method<&WR::Dispose>("Dispose")
      .Method<&RequestDone>("IsDone")
      .Method<&RequestProgress>("Progress")
      .Method<&RequestSequence>("Sequence")
      .Property<&RequestError>("error")
      .Property<&RequestBytes>("bytes")
      .Property<&RequestText>("text")
      .Property<&RequestUrl>("url");
}

}  // namespace skald::lua
