// Shaders, materials, property sets and the built-in shading functions.
#include "engine/render/shader.h"

#include <algorithm>

namespace skald::engine {
namespace {

// Provides the built-in shading functions, the registry that finds shaders by name, and the
// property lookup behind materials and blocks. ShadeInput::Resolve gathers texture, tint and dark
// colour into plain fields, and the built-in functions read only those fields, so it has to run
// before they do. Shader::ActiveSubShader chooses which function applies under the level-of-detail
// caps. The registry and the global properties are created on first use and are never freed.
int g_live_materials = 0;

std::map<std::string, std::unique_ptr<Shader>, std::less<>>& registry();

ColorRGBA Sprite(const ShadeInput& in) {
  ColorRGBA tex = in.texture ? in.texture->Sample(in.uv.x, in.uv.y) : ColorRGBA::White();
  return tex * in.vertexColor * in.tint;
}

ColorRGBA Unlit(const ShadeInput& in) {
  return in.tint * in.vertexColor;
}

// Unlike Sprite, this ignores the tint, so "_Color" has no effect at this level.
ColorRGBA Skeleton(const ShadeInput& in) {
  ColorRGBA tex = in.texture ? in.texture->Sample(in.uv.x, in.uv.y) : ColorRGBA::White();
  return tex * in.vertexColor;
}

// Tint with a dark colour: the texture's light parts take the tint, its dark parts the dark
// colour.
ColorRGBA SkeletonTint(const ShadeInput& in) {
  ColorRGBA tex = in.texture ? in.texture->Sample(in.uv.x, in.uv.y) : ColorRGBA::White();
  ColorRGBA tint = in.tint;
  ColorRGBA dark = in.dark;
  ColorRGBA vc = in.vertexColor;
  // Blends from dark to light by the texture's channel: texc 0.75, light 1 and dark 0.2 give 0.75
  // + 0.25 * 0.2 = 0.8.
  auto mix = [](float texc, float light, float darkc) { return texc * light + (1 - texc) * darkc; };
  // Alpha is a plain product; the dark colour's alpha plays no part.
  return {mix(tex.r, tint.r * vc.r, dark.r), mix(tex.g, tint.g * vc.g, dark.g),
          mix(tex.b, tint.b * vc.b, dark.b), tex.a * tint.a * vc.a};
}

std::map<std::string, std::unique_ptr<Shader>, std::less<>>& registry() {
  // The lambda runs once, on the first call, so the built-in shaders are in place before any
  // lookup or registration.
  static auto* r = [] {
    auto* m = new std::map<std::string, std::unique_ptr<Shader>, std::less<>>();
    auto add = [&](const char* name, std::vector<Shader::SubShader> subs) {
      (*m)[name] = std::make_unique<Shader>(name, std::move(subs));
    };
    add("Sprites/Default", {{100, Sprite}});
    add("Unlit/Color", {{100, Unlit}});
    // With a cap of 200 this shader drops to the plain sprite function, which does apply the tint;
    // below 100 it has no active level.
    add("Sinew/Skeleton", {{300, Skeleton}, {100, Sprite}});
    add("Sinew/Skeleton Tint", {{300, SkeletonTint}, {100, Skeleton}});
    return m;
  }();
  return *r;
}

}  // namespace

ColorRGBA PropertySet::GetColor(std::string_view name, ColorRGBA fallback) const {
  auto it = colors_.find(name);
  return it == colors_.end() ? fallback : it->second;
}

float PropertySet::GetFloat(std::string_view name, float fallback) const {
  auto it = floats_.find(name);
  return it == floats_.end() ? fallback : it->second;
}

Texture* PropertySet::GetTexture(std::string_view name) const {
  auto it = textures_.find(name);
  return it == textures_.end() ? nullptr : it->second.get();
}

const Mat4* PropertySet::GetMatrix(std::string_view name) const {
  auto it = matrices_.find(name);
  // The pointer leads into the map: setting the same name again changes the matrix behind it, and
  // Clear() ends its life.
  return it == matrices_.end() ? nullptr : &it->second;
}

void PropertySet::Clear() {
  colors_.clear();
  floats_.clear();
  textures_.clear();
  matrices_.clear();
}

bool operator==(const PropertySet& a, const PropertySet& b) {
  // Keys count as well as values, so a colour explicitly set to white differs from one left unset,
  // though both read as white.
  return a.colors_ == b.colors_ && a.floats_ == b.floats_ && a.textures_ == b.textures_ &&
         a.matrices_ == b.matrices_;
}

ColorRGBA ShadeInput::Color(std::string_view name, ColorRGBA fallback) const {
  // HasColor is asked first because GetColor alone cannot tell a missing colour from one equal to
  // the fallback.
  if (block && block->HasColor(name)) return block->GetColor(name);
  return material ? material->properties().GetColor(name, fallback) : fallback;
}

void ShadeInput::Resolve() {
  // These are snapshots: a later change to the block, material or override is not seen until
  // Resolve runs again.
  texture = MainTexture();
  tint = Color("_Color");
  dark = Color("_Black", ColorRGBA::Black());
}

Texture* ShadeInput::MainTexture() const {
  if (textureOverride) return textureOverride;
  if (block) {
    // A block entry whose texture is null or gone does not hide the material's texture; the lookup
    // falls through.
    if (Texture* t = block->GetTexture("_MainTex")) return t;
  }
  return material ? material->mainTexture() : nullptr;
}

int Shader::globalMaximumLOD = INT_MAX;

Shader::Shader(std::string name, std::vector<SubShader> subShaders)
    : sub_shaders_(std::move(subShaders)) {
  SetName(std::move(name));
  // Highest level first lets ActiveSubShader stop at its first match; the stable sort makes the
  // earlier of two equal levels win.
  std::stable_sort(sub_shaders_.begin(), sub_shaders_.end(),
                   [](const SubShader& a, const SubShader& b) { return a.lod > b.lod; });
}

Shader* Shader::Find(std::string_view name) {
  auto it = registry().find(name);
  return it == registry().end() ? nullptr : it->second.get();
}

Shader* Shader::Register(std::string name, std::vector<SubShader> subShaders) {
  auto& slot = registry()[name];
  // Replacing a name destroys the shader that held it, so raw pointers from an earlier Find or
  // Register must not be kept across this call.
  slot = std::make_unique<Shader>(name, std::move(subShaders));
  return slot.get();
}

const Shader::SubShader* Shader::ActiveSubShader() const {
  // The stricter cap wins: levels 300 and 100 with a maximumLOD of 200 and no global cap select
  // 100.
  int cap = std::min(maximumLOD, globalMaximumLOD);
  for (const SubShader& s : sub_shaders_) {
    if (s.lod <= cap) return &s;
  }
  return nullptr;
}

PropertySet& Shader::globals() {
  static auto* g = new PropertySet();
  return *g;
}

void Shader::SetGlobalTexture(std::string_view name, Texture* texture) {
  globals().SetTexture(name, texture);
}

void Shader::SetGlobalMatrix(std::string_view name, const Mat4& m) {
  globals().SetMatrix(name, m);
}

Texture* Shader::GetGlobalTexture(std::string_view name) {
  return globals().GetTexture(name);
}

const Mat4* Shader::GetGlobalMatrix(std::string_view name) {
  return globals().GetMatrix(name);
}

Material::Material(Shader* shader, std::string name) : shader_(shader) {
  SetName(std::move(name));
  ++g_live_materials;
}

Material::~Material() {
  --g_live_materials;
}

std::shared_ptr<Material> Material::Clone() const {
  auto copy = std::make_shared<Material>(shader_.get(), name());
  // Copies the property maps, but the texture handles in them still refer to the same textures.
  copy->props_ = props_;
  return copy;
}

bool Material::SetShaderByName(std::string_view name) {
  Shader* s = Shader::Find(name);
  if (!s) return false;
  shader_ = s;
  return true;
}

int Material::LiveCount() {
  return g_live_materials;
}

}  // namespace skald::engine
