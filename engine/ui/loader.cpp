// The loader widget and the package item registry.
#include "engine/ui/loader.h"

#include <map>

namespace skald::engine {
namespace {

// Holds textures by package and item name, and loads a widget's image from them or from an
// external source. Setting a url frees the old content, clears the error sign and starts a load,
// which ends in content on the image or in the error state. The loader and its Image each hold
// their own counted reference on shown content. After Dispose, new urls are ignored and late
// external textures are released.
std::map<std::string, std::map<std::string, std::shared_ptr<UITexture>, std::less<>>, std::less<>>&
packages() {
  static std::map<std::string, std::map<std::string, std::shared_ptr<UITexture>, std::less<>>,
                  std::less<>>
      p;
  return p;
}

std::string& errorSign() {
  static std::string s;
  return s;
}

}  // namespace

// Adds no reference yet releases one on replacement or removal, so the registry takes over a
// reference from the caller.
void UIPackage::AddItem(std::string_view package, std::string_view item,
                        std::shared_ptr<UITexture> texture) {
  auto& items = packages()[std::string(package)];
  auto it = items.find(item);
  if (it != items.end()) {
    if (it->second) it->second->Release();
    items.erase(it);
  }
  items.emplace(std::string(item), std::move(texture));
}

std::shared_ptr<UITexture> UIPackage::GetItemTextureByURL(std::string_view url) {
  if (!IsItemUrl(url)) return nullptr;
  std::string_view rest = url.substr(5);
  // Splits at the first slash only: "a/b/c" means package "a", item "b/c".
  size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return nullptr;
  auto p = packages().find(rest.substr(0, slash));
  if (p == packages().end()) return nullptr;
  auto it = p->second.find(rest.substr(slash + 1));
  // An entry whose count has dropped to zero is treated as missing.
  if (it == p->second.end() || !it->second || it->second->refCount() == 0) return nullptr;
  return it->second;
}

void UIPackage::RemovePackage(std::string_view package) {
  auto p = packages().find(package);
  if (p == packages().end()) return;
  for (auto& [name, tex] : p->second) {
    if (tex) tex->Release();
  }
  packages().erase(p);
}

// The name passed is a view of the very key being erased, so RemovePackage must not use it after
// the erase.
void UIPackage::RemoveAllPackages() {
  while (!packages().empty()) RemovePackage(packages().begin()->first);
}

const std::string& UILoader::errorSignUrl() {
  return errorSign();
}

void UILoader::SetErrorSignUrl(std::string url) {
  errorSign() = std::move(url);
}

void UILoader::Awake() {
  EnsureRect(gameObject());
  Image* img = GetComponent<Image>();
  if (!img) img = gameObject()->AddComponent<Image>();
  image_ = img;
  // Nothing shown until a load succeeds.
  img->SetDrawWhenEmpty(false);
}

void UILoader::OnDestroy() {
  if (!disposed_) Dispose();
}

void UILoader::SetUrl(std::string url) {
  // Setting the same url again does not retry a failed load.
  if (disposed_ || url == url_) return;
  // Content goes first, because ClearErrorState empties the image only when there is no content.
  FreeContent();
  ClearErrorState();
  url_ = std::move(url);
  LoadContent();
}

void UILoader::Dispose() {
  if (disposed_) return;
  FreeContent();
  ClearErrorState();
  disposed_ = true;
}

void UILoader::LoadContent() {
  if (url_.empty()) return;
  if (UIPackage::IsItemUrl(url_)) {
    std::shared_ptr<UITexture> tex = UIPackage::GetItemTextureByURL(url_);
    if (!tex) {
      SetErrorState();
      return;
    }
    // The loader's own reference, given back in FreeContent; SetTexture takes another for the
    // image.
    tex->AddRef();
    external_ = false;
    content_ = std::move(tex);
    if (Image* img = image_.get()) {
      img->SetScale9Grid(std::nullopt);
      img->SetTiling(false);
      img->SetTexture(content_);
      if (auto_size_) img->SetNativeSize();
    }
    return;
  }
  LoadExternal();
}

// Fails at once, so with this body a url that is no package item leads to the error state.
void UILoader::LoadExternal() {
  OnExternalLoadFailed();
}

void UILoader::FreeExternal(const std::shared_ptr<UITexture>& texture) {
  if (texture) texture->Release();
}

// Takes over the caller's reference instead of adding one; FreeExternal gives it back later.
void UILoader::OnExternalLoadSuccess(std::shared_ptr<UITexture> texture,
                                     std::optional<UIRect> grid) {
  if (!texture) return;
  if (disposed_) {
    FreeExternal(texture);
    return;
  }
  FreeContent();
  ClearErrorState();
  external_ = true;
  content_ = std::move(texture);
  if (Image* img = image_.get()) {
    img->SetScale9Grid(grid);
    img->SetTiling(false);
    img->SetTexture(content_);
    if (auto_size_) img->SetNativeSize();
  }
}

void UILoader::OnExternalLoadFailed() {
  if (disposed_) return;
  SetErrorState();
}

void UILoader::FreeContent() {
  // Done even without content, since the image may be showing the error sign.
  if (Image* img = image_.get()) img->SetTexture(nullptr);
  if (!content_) return;
  std::shared_ptr<UITexture> tex = std::move(content_);
  content_.reset();
  // external_ tells which way the texture must be released, so it is reset only afterwards.
  if (external_) {
    FreeExternal(tex);
  } else {
    tex->Release();
  }
  external_ = false;
}

void UILoader::SetErrorState() {
  if (!show_error_sign_) return;
  error_sign_shown_ = true;
  if (Image* img = image_.get()) {
    std::shared_ptr<UITexture> sign = UIPackage::GetItemTextureByURL(errorSign());
    img->SetScale9Grid(std::nullopt);
    // Only the image holds a reference to the sign; content_ stays empty. If the sign is not
    // found, the image gets a null texture and, as set up in Awake, draws nothing.
    img->SetTexture(sign);
  }
}

void UILoader::ClearErrorState() {
  if (!error_sign_shown_) return;
  error_sign_shown_ = false;
  if (Image* img = image_.get(); img && !content_) img->SetTexture(nullptr);
}

}  // namespace skald::engine
