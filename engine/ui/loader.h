// The loader widget: shows the image named by its URL. "ui://Package/Item" addresses are
// package items looked up here; any other URL goes to LoadExternal, which subclasses
// implement, reporting back through OnExternalLoadSuccess / OnExternalLoadFailed. A failed
// load shows the error sign item when showErrorSign is set.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/ui/image.h"
#include "engine/ui/texture.h"

namespace skald::engine {

// Package items by "ui://" address. The registry holds one reference of each item's texture.
class UIPackage {
 public:
  static void AddItem(std::string_view package, std::string_view item,
                      std::shared_ptr<UITexture> texture);
  // The item of "ui://Package/Item", or null.
  static std::shared_ptr<UITexture> GetItemTextureByURL(std::string_view url);
  static void RemovePackage(std::string_view package);
  static void RemoveAllPackages();
  static bool IsItemUrl(std::string_view url) { return url.starts_with("ui://"); }
};

class UILoader : public Behaviour {
 public:
  const std::string& url() const { return url_; }
  // A new URL frees the shown content and loads; the same URL changes nothing.
  void SetUrl(std::string url);
  bool disposed() const { return disposed_; }
  bool showErrorSign() const { return show_error_sign_; }
  void SetShowErrorSign(bool on) { show_error_sign_ = on; }
  bool errorSignShown() const { return error_sign_shown_; }
  // Size the rectangle to each loaded image.
  bool autoSize() const { return auto_size_; }
  void SetAutoSize(bool on) { auto_size_ = on; }
  Image* image() const { return image_.get(); }
  // The texture shown (null while loading, after a failure, or when empty).
  const std::shared_ptr<UITexture>& content() const { return content_; }
  // Frees the content; later loads and late results are ignored.
  virtual void Dispose();

  // The item shown in place of an image that failed to load ("" for none).
  static const std::string& errorSignUrl();
  static void SetErrorSignUrl(std::string url);

 protected:
  void Awake() override;
  void OnDestroy() override;

  virtual void LoadExternal();
  // Frees what OnExternalLoadSuccess gave; the base releases one reference.
  virtual void FreeExternal(const std::shared_ptr<UITexture>& texture);
  // Takes over one reference of `texture` and shows it with the grid (none: no grid), tiling
  // off, laid out for its size.
  void OnExternalLoadSuccess(std::shared_ptr<UITexture> texture, std::optional<UIRect> grid);
  void OnExternalLoadFailed();

 private:
  void LoadContent();
  void FreeContent();
  void SetErrorState();
  void ClearErrorState();

  std::string url_;
  bool disposed_ = false;
  bool show_error_sign_ = true;
  bool error_sign_shown_ = false;
  bool auto_size_ = false;
  bool external_ = false;
  Ref<Image> image_;
  std::shared_ptr<UITexture> content_;
};

}  // namespace skald::engine
