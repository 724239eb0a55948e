// Assets: loaded resources (texts, clips, textures) with an object identity. Built-in
// resources are the ones the application carries itself, found by name and type.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/object.h"

namespace skald::engine {

class Asset : public Object {
 public:
  ~Asset() override = default;
  virtual const char* typeName() const = 0;
};

// A text or binary file kept whole.
class TextAsset final : public Asset {
 public:
  TextAsset(std::string name, std::string bytes) : bytes_(std::move(bytes)) {
    SetName(std::move(name));
  }
  const char* typeName() const override { return "TextAsset"; }
  const std::string& text() const { return bytes_; }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

class BuiltinResources {
 public:
  static void Add(std::shared_ptr<Asset> asset);
  // The built-in asset named `name` whose type is T (or derives from it); null otherwise.
  template <class T>
  static T* Load(std::string_view name) {
    return dynamic_cast<T*>(Find(name));
  }
  static Asset* Find(std::string_view name);
  static void Clear();
};

}  // namespace skald::engine
