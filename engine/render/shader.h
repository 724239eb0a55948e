// Shaders, materials and property blocks. A shader is a small CPU shading function per
// sub-shader level of detail; the highest level not above the shader's (and the global)
// maximum is the one used. Materials carry a shader by name and their properties.
#pragma once

#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/object.h"
#include "engine/render/render_math.h"
#include "engine/render/texture.h"

namespace skald::engine {

// Named colours, floats, textures and matrices. Textures are held by handle: a texture that
// has gone reads as none.
class PropertySet {
 public:
  void SetColor(std::string_view name, ColorRGBA c) { colors_[std::string(name)] = c; }
  void SetFloat(std::string_view name, float f) { floats_[std::string(name)] = f; }
  void SetTexture(std::string_view name, Texture* t) { textures_[std::string(name)] = t; }
  void SetMatrix(std::string_view name, const Mat4& m) { matrices_[std::string(name)] = m; }
  bool HasColor(std::string_view name) const { return colors_.find(name) != colors_.end(); }
  ColorRGBA GetColor(std::string_view name, ColorRGBA fallback = ColorRGBA::White()) const;
  float GetFloat(std::string_view name, float fallback = 0) const;
  Texture* GetTexture(std::string_view name) const;
  const Mat4* GetMatrix(std::string_view name) const;
  bool empty() const {
    return colors_.empty() && floats_.empty() && textures_.empty() && matrices_.empty();
  }
  void Clear();
  friend bool operator==(const PropertySet& a, const PropertySet& b);
  const std::map<std::string, ColorRGBA, std::less<>>& colors() const { return colors_; }

 private:
  std::map<std::string, ColorRGBA, std::less<>> colors_;
  std::map<std::string, float, std::less<>> floats_;
  std::map<std::string, Ref<Texture>, std::less<>> textures_;
  std::map<std::string, Mat4, std::less<>> matrices_;
};

// Per-renderer overrides of material properties.
using MaterialPropertyBlock = PropertySet;

class Material;

struct ShadeInput {
  Vec2 uv;
  ColorRGBA vertexColor;
  const Material* material;
  const PropertySet* block;            // may be null
  Texture* textureOverride = nullptr;  // a sprite's texture
  // Property lookup: the block first, then the material.
  ColorRGBA Color(std::string_view name, ColorRGBA fallback = ColorRGBA::White()) const;
  Texture* MainTexture() const;
  // Resolved once per draw for the built-in shaders: "_MainTex" (or the override), "_Color"
  // (white when unset) and "_Black" (black when unset).
  void Resolve();
  Texture* texture = nullptr;
  ColorRGBA tint;
  ColorRGBA dark = ColorRGBA::Black();
};
using ShadeFunction = std::function<ColorRGBA(const ShadeInput&)>;

class Shader final : public Object {
 public:
  struct SubShader {
    int lod;
    ShadeFunction shade;
  };
  Shader(std::string name, std::vector<SubShader> subShaders);

  // A registered shader by name, or null. The built-in ones are always there:
  // "Sprites/Default", "Unlit/Color", "Sinew/Skeleton", "Sinew/Skeleton Tint".
  static Shader* Find(std::string_view name);
  // Registers (or replaces) a shader under its name.
  static Shader* Register(std::string name, std::vector<SubShader> subShaders);

  // The highest sub-shader level in use is at most this. Default: no cap.
  int maximumLOD = INT_MAX;
  static int globalMaximumLOD;

  // The sub-shader in use, or null when every level is above the cap.
  const SubShader* ActiveSubShader() const;
  const std::vector<SubShader>& subShaders() const { return sub_shaders_; }

  static void SetGlobalTexture(std::string_view name, Texture* texture);
  static void SetGlobalMatrix(std::string_view name, const Mat4& m);
  static Texture* GetGlobalTexture(std::string_view name);
  static const Mat4* GetGlobalMatrix(std::string_view name);
  static PropertySet& globals();

 private:
  std::vector<SubShader> sub_shaders_;  // highest level first
};

class Material final : public Object {
 public:
  explicit Material(Shader* shader, std::string name = "Material");
  // A copy with its own properties (the clone of an instance is named like it).
  std::shared_ptr<Material> Clone() const;

  Shader* shader() const { return shader_.get(); }
  void SetShader(Shader* shader) { shader_ = shader; }
  // Sets the shader registered under `name`; false (nothing changes) when there is none.
  bool SetShaderByName(std::string_view name);
  PropertySet& properties() { return props_; }
  const PropertySet& properties() const { return props_; }
  Texture* mainTexture() const { return props_.GetTexture("_MainTex"); }
  void SetMainTexture(Texture* t) { props_.SetTexture("_MainTex", t); }
  ColorRGBA color() const { return props_.GetColor("_Color"); }
  void SetColor(ColorRGBA c) { props_.SetColor("_Color", c); }

  // Materials alive in the process (leak checks in tests).
  static int LiveCount();
  ~Material() override;

 private:
  Ref<Shader> shader_;
  PropertySet props_;
};

}  // namespace skald::engine
