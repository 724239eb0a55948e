// Script bindings of the update: the updaters, the prompt dialog and the launcher texts.
#include "update/lua_update.h"

#include <functional>
#include <string>

#include "media/lang/language_manager.h"
#include "media/settings/setting.h"
#include "scripting/lua_class.h"
#include "update/assetbundle_background_updater.h"
#include "update/assetbundle_updater.h"
#include "update/ui_notice_tip.h"
#include "util/config.h"

namespace skald::lua {
namespace {

using Updater = AssetbundleUpdater;
using Background = AssetbundleBackgroundUpdater;

// Components are added from scripts by type: Type.AddTo(gameObject).
Updater* AddUpdater(engine::GameObject* go) {
  // A null object yields a null component, so the member call is not made on it.
  return go ? go->AddComponent<Updater>() : nullptr;
}
Background* AddBackground(engine::GameObject* go) {
  // Same null rule as in AddUpdater.
  return go ? go->AddComponent<Background>() : nullptr;
}

// Returns a copy, so a script that keeps the string must read the property again to see a later
// change.
std::string ServerVersion(Updater& u) {
  return u.serverResVersion;
}
void SetServerVersion(Updater& u, std::string v) {
  u.serverResVersion = std::move(v);
}
void SetText(Updater& u, std::function<void(std::string)> cb) {
  // The updater's delegate takes a const reference while the script function takes a string by
  // value, hence the adapter. An empty cb has to become nullptr here: wrapped in the lambda it
  // would look set and throw std::bad_function_call on its first use.
  u.SetDeleSetText(cb ? Updater::DeleSetText([cb](const std::string& t) { cb(t); }) : nullptr);
}
void SetPrg(Updater& u, std::function<void(float)> cb) {
  // No adapter is needed, so an empty function arrives as an empty one and needs no case of its
  // own.
  u.SetDeleSetPrg(std::move(cb));
}
void SetVis(Updater& u, std::function<void(bool)> cb) {
  u.SetDeleSetVis(std::move(cb));
}
void GetTargetVersion(Updater& u, std::string file) {
  u.GetTargetVersion(file);
}
bool IsNeedUpdate(Updater& u) {
  return u.isNeedUpdate();
}
// The resource server's base, for builds without the script helper API's setResUrl.
void SetResUrl(std::string url) {
  // The directory is appended without adding a slash before it, so the caller passes the base with
  // its trailing slash: "base/" is stored as "base/Android/", but "base" would be stored as
  // "baseAndroid/".
  Setting::SERVER_RESOURCE_ADDR = url + "Android/";
}
std::string GetResUrl() {
  // Gives the stored address with the directory already in it. Passing this value back to
  // SetResUrl would append the directory a second time.
  return Setting::SERVER_RESOURCE_ADDR;
}
// The resource server given to this run (the setting "update.server"), "" when none: lets a
// development build point its launcher at a local `skald serve`.
std::string ConfiguredServer() {
  return Config::Get("update.server");
}

std::string BackgroundVersion(Background& b) {
  return b.serverResVersion;
}
void SetBackgroundVersion(Background& b, std::string v) {
  b.serverResVersion = std::move(v);
}
float Percent(Background& b) {
  return b.percent;
}
bool BackgroundDownloading(Background& b) {
  return b.IsDownloading();
}
bool StartBackground(Background& b, std::string version) {
  return b.StartCheckBackgroundUpdate(version);
}

UINoticeTip* TipInstance() {
  return UINoticeTip::Instance();
}
engine::GameObject* TipObject(UINoticeTip& t) {
  return t.UIGameObject();
}
void SetTipObject(UINoticeTip& t, engine::GameObject* go) {
  // Goes through the setter because that is where the dialog's parts are looked up. An object that
  // lacks a part is refused with a logged error, not with an exception the script could catch.
  t.SetUIGameObject(go);
}
bool TipShowing(UINoticeTip& t) {
  return t.IsShowing();
}
bool TipDone(UINoticeTip& t) {
  return t.isDone();
}
float TipProgress(UINoticeTip& t) {
  return t.progress();
}
int LastClick() {
  // Reads static state, so no dialog instance is needed. The value is -1 from the moment a dialog
  // is shown until one of its buttons has been clicked.
  return UINoticeTip::LastClickIndex();
}
void SetLastClick(int i) {
  // Writing anything but -1 ends a pending WaitForResponse, since that coroutine only watches this
  // value.
  UINoticeTip::SetLastClickIndex(i);
}
void ShowOne(UINoticeTip& t, std::string title, std::string content, std::string button,
             std::function<void()> cb) {
  // The single button reports index 0 even though it is the middle one of the template.
  t.ShowOneButtonTip(title, content, button, std::move(cb));
}
void ShowTwo(UINoticeTip& t, std::string title, std::string content, std::string b1, std::string b2,
             std::function<void()> c1, std::function<void()> c2) {
  // b1 and c1 belong to index 0, b2 and c2 to index 1. An empty callback is allowed: the click is
  // still recorded and the dialog still closes.
  t.ShowTwoButtonTip(title, content, b1, b2, std::move(c1), std::move(c2));
}
void ShowThree(UINoticeTip& t, std::string title, std::string content, std::string b1,
               std::string b2, std::string b3, std::function<void()> c1, std::function<void()> c2,
               std::function<void()> c3) {
  // The indices 0, 1 and 2 follow the order of the labels.
  t.ShowThreeButtonTip(title, content, b1, b2, b3, std::move(c1), std::move(c2), std::move(c3));
}
void HideTip(UINoticeTip& t) {
  // Hides the object without recording a click, so a coroutine in WaitForResponse goes on waiting.
  t.HideTip();
}
void DisposeTip(UINoticeTip& t) {
  // Destroys the dialog object as well as the singleton, so a script must not use the object it
  // assigned earlier.
  t.Dispose();
}
engine::GameObject* DefaultDialog() {
  // The object comes back inactive and tied to no tip; the script has to assign it to UIGameObject
  // before it calls one of the Show methods.
  return UINoticeTip::CreateDefaultDialogObject();
}

std::string GetText(std::string key) {
  return LanguageManager::get(key);
}
std::string Language() {
  return LanguageManager::Language;
}
void SetLanguage(std::string code) {
  // Writes the static field directly and calls no LanguageManager method; ResetLanguage is a
  // separate call for the script to make.
  LanguageManager::Language = std::move(code);
}
std::string DefaultLanguage() {
  return LanguageManager::DefaultLanguage;
}
void SetDefaultLanguageField(std::string code) {
  // This is the plain field behind the DefaultLanguage property. The script method
  // SetDefaultLanguage takes another way, through the instance.
  LanguageManager::DefaultLanguage = std::move(code);
}
LanguageManager* LanguageInstance() {
  return LanguageManager::Instance();
}
bool Ready(LanguageManager& m) {
  return m.isReady();
}
void SetDefault(LanguageManager& m, std::string code) {
  m.SetDefaultLanguage(code);
}
void Reset(LanguageManager& m) {
  m.ResetLanguage();
}
void RestartGame(LanguageManager& m) {
  m.RestartGame();
}
std::string ConvertPath(std::string path) {
  return LanguageManager::ConvertPath(path);
}

}  // namespace

void RegisterUpdateTypes() {
  // The names in quotes are what scripts call, so changing one breaks scripts while renaming the
  // C++ function does not. clearAssetBundles is bound under two names, and both run the same
  // method.
  Class<Updater>("AssetbundleUpdater")
      .Base<engine::Behaviour>()
      .Function<&AddUpdater>("AddTo")
      .Function<&SetResUrl>("SetResUrl")
      .Function<&GetResUrl>("GetResUrl")
      .Function<&ConfiguredServer>("ConfiguredServer")
      .Property<&ServerVersion, &SetServerVersion>("serverResVersion")
      .Method<&SetText>("SetDeleSetText")
      .Method<&SetPrg>("SetDeleSetPrg")
      .Method<&SetVis>("SetDeleSetVis")
      .Method<&GetTargetVersion>("GetTargetVersion")
      .Method<&IsNeedUpdate>("isNeedUpdate")
      .Method<&Updater::StartR>("StartR")
      .Method<&Updater::StartCheckUpdate>("StartCheckUpdate")
      .Method<&Updater::clearAssetBundles>("clearAssetBundles")
      .Method<&Updater::clearAssetBundles>("coClearAssetBundles");
  // serverResVersion can be written, while percent and IsDownloading have no setter and are
  // read-only to scripts.
  Class<Background>("AssetbundleBackgroundUpdater")
      .Base<engine::Behaviour>()
      .Function<&AddBackground>("AddTo")
      .Property<&BackgroundVersion, &SetBackgroundVersion>("serverResVersion")
      .Property<&Percent>("percent")
      .Property<&BackgroundDownloading>("IsDownloading")
      .Method<&StartBackground>("StartCheckBackgroundUpdate")
      .Method<&Background::pause>("pause")
      .Method<&Background::resume>("resume");
  // Instance and LastClickIndex are static properties because their functions take no tip; the
  // other properties are read through an instance. Only UIGameObject and LastClickIndex have
  // setters.
  Class<UINoticeTip>("UINoticeTip")
      .Base<engine::Behaviour>()
      .StaticProperty<&TipInstance>("Instance")
      .StaticProperty<&LastClick, &SetLastClick>("LastClickIndex")
      .Function<&DefaultDialog>("CreateDefaultDialogObject")
      .Property<&TipObject, &SetTipObject>("UIGameObject")
      .Property<&TipShowing>("IsShowing")
      .Property<&TipDone>("isDone")
      .Property<&TipProgress>("progress")
      .Method<&ShowOne>("ShowOneButtonTip")
      .Method<&ShowTwo>("ShowTwoButtonTip")
      .Method<&ShowThree>("ShowThreeButtonTip")
      .Method<&HideTip>("HideTip")
      .Method<&DisposeTip>("Dispose");
  // Language and DefaultLanguage work without an instance, whereas isReady and the three methods
  // need the one that Instance returns.
  Class<LanguageManager>("LanguageManager")
      .Base<engine::Behaviour>()
      .StaticProperty<&LanguageInstance>("Instance")
      .StaticProperty<&Language, &SetLanguage>("Language")
      .StaticProperty<&DefaultLanguage, &SetDefaultLanguageField>("DefaultLanguage")
      .Function<&GetText>("get")
      .Function<&ConvertPath>("ConvertPath")
      .Property<&Ready>("isReady")
      .Method<&SetDefault>("SetDefaultLanguage")
      .Method<&Reset>("ResetLanguage")
      .Method<&RestartGame>("RestartGame");
}

}  // namespace skald::lua
