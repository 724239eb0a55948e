// Skeleton data, skins, attachments and the JSON readers of skeletons and atlases.
#include "engine/skeleton/skeleton_data.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>

namespace skald::engine {
namespace {

using Json = rapidjson::Value;

// Turns JSON atlases and skeletons into linked objects and provides the lookups over them. The
// atlas is parsed first, because skeleton attachments find their regions in it by path. Names in
// the JSON are resolved to indices or shared pointers while parsing, so later posing and drawing
// need no bone names. Scalar fields are read leniently, with a fallback for a missing or mistyped
// value, while broken structure or an unknown reference ends the parse with null and a message.
// Skins map a slot index and a name to a shared attachment.
float Num(const Json& o, const char* key, float fallback) {
  if (!o.IsObject()) return fallback;
  auto it = o.FindMember(key);
  if (it == o.MemberEnd() || !it->value.IsNumber()) return fallback;
  float v = it->value.GetFloat();
  return std::isfinite(v) ? v : fallback;
}

std::string Str(const Json& o, const char* key, std::string fallback = {}) {
  if (!o.IsObject()) return fallback;
  auto it = o.FindMember(key);
  return it != o.MemberEnd() && it->value.IsString() ? it->value.GetString() : fallback;
}

// Null covers both a missing member and a value that is not an object, so callers test once.
const Json* Member(const Json& o, const char* key) {
  if (!o.IsObject()) return nullptr;
  auto it = o.FindMember(key);
  return it == o.MemberEnd() ? nullptr : &it->value;
}

// "rrggbbaa" (or "rrggbb"); white when missing or malformed.
ColorRGBA Colour(const Json& o, const char* key) {
  std::string s = Str(o, key);
  if (s.size() != 8 && s.size() != 6) return ColorRGBA::White();
  // Alpha starts at 1 for the six-digit form: "ff8000" gives 1, about 0.502, 0 and 1.
  float c[4] = {1, 1, 1, 1};
  for (size_t i = 0; i * 2 < s.size(); ++i) {
    char* end = nullptr;
    std::string byte = s.substr(i * 2, 2);
    long v = std::strtol(byte.c_str(), &end, 16);
    // Both characters must be consumed as hex digits; otherwise the whole colour falls back to
    // white, not just this channel.
    if (end != byte.c_str() + 2) return ColorRGBA::White();
    c[i] = static_cast<float>(v) / 255.0f;
  }
  return {c[0], c[1], c[2], c[3]};
}

// A missing list counts as an empty one and succeeds. On failure `out` may hold the elements read
// before the bad one, so callers must discard it.
bool Floats(const Json* a, std::vector<float>* out) {
  out->clear();
  if (!a) return true;
  if (!a->IsArray()) return false;
  for (auto& v : a->GetArray()) {
    if (!v.IsNumber() || !std::isfinite(v.GetFloat())) return false;
    out->push_back(v.GetFloat());
  }
  return true;
}

// Same contract as for floats, but a number written as 1.0 is refused because it is not an integer
// in the JSON.
bool Ints(const Json* a, std::vector<int>* out) {
  out->clear();
  if (!a) return true;
  if (!a->IsArray()) return false;
  for (auto& v : a->GetArray()) {
    if (!v.IsInt()) return false;
    out->push_back(v.GetInt());
  }
  return true;
}

}  // namespace

// Pixel rows count down from the top while v counts up from the bottom, hence the subtraction from
// 1. On a page 64 high, y = 16 and height = 16 give vTop = 0.75 and vBottom = 0.5. Without a page
// the divisor is 1, so the results are in pixels. Call it again after changing the rectangle or
// the page.
void AtlasRegion::ComputeUVs() {
  float w = page ? static_cast<float>(page->width()) : 1.0f;
  float h = page ? static_cast<float>(page->height()) : 1.0f;
  u = x / w;
  u2 = (x + width) / w;
  vTop = 1.0f - y / h;
  vBottom = 1.0f - (y + height) / h;
}

std::shared_ptr<Atlas> Atlas::Parse(
    std::string_view json,
    const std::function<std::shared_ptr<Texture>(const std::string&)>& page_texture, Shader* shader,
    std::string* error) {
  // `error` may be null. The partly built atlas is released on return, so callers get a complete
  // atlas or none.
  auto fail = [&](const std::string& why) -> std::shared_ptr<Atlas> {
    if (error) *error = "atlas: " + why;
    return nullptr;
  };
  rapidjson::Document doc;
  doc.Parse(json.data(), json.size());
  if (doc.HasParseError() || !doc.IsObject()) return fail("not a JSON object");
  const Json* pages = Member(doc, "pages");
  if (!pages || !pages->IsArray()) return fail("no \"pages\" list");
  auto atlas = std::make_shared<Atlas>();
  for (auto& p : pages->GetArray()) {
    std::string file = Str(p, "name");
    std::shared_ptr<Texture> tex = page_texture ? page_texture(file) : nullptr;
    if (!tex) return fail("no texture for page '" + file + "'");
    // One material per page, shared by its regions. The mesh builder compares material pointers,
    // so neighbouring slots from the same page join one sub-mesh.
    auto material = std::make_shared<Material>(shader, file);
    material->SetMainTexture(tex.get());
    atlas->pages.push_back(tex);
    atlas->materials.push_back(material);
    const Json* regions = Member(p, "regions");
    if (!regions || !regions->IsArray()) return fail("page '" + file + "' has no regions");
    for (auto& r : regions->GetArray()) {
      auto region = std::make_shared<AtlasRegion>();
      region->name = Str(r, "name");
      region->page = tex;
      region->material = material;
      region->x = static_cast<int>(Num(r, "x", 0));
      region->y = static_cast<int>(Num(r, "y", 0));
      region->width = static_cast<int>(Num(r, "width", 0));
      region->height = static_cast<int>(Num(r, "height", 0));
      // A missing width or height reads as 0 and fails here too. On a page 256 wide, x = 200 with
      // width 60 reaches 260 and is refused.
      if (region->name.empty() || region->x < 0 || region->y < 0 || region->width <= 0 ||
          region->height <= 0 || region->x + region->width > tex->width() ||
          region->y + region->height > tex->height())
        return fail("region '" + region->name + "' lies outside its page");
      // Needs the page and the rectangle, so it comes after both are set.
      region->ComputeUVs();
      atlas->regions.push_back(region);
    }
  }
  return atlas;
}

std::shared_ptr<AtlasRegion> Atlas::FindRegion(std::string_view name) const {
  // Searches in page order and returns the first match; parsing does not refuse repeated names, so
  // a later region with the same name is hidden.
  for (auto& r : regions) {
    if (r->name == name) return r;
  }
  return nullptr;
}

Material* Atlas::PrimaryMaterial() const {
  return materials.empty() ? nullptr : materials[0].get();
}

// The copy has its own placement, colour and offsets but shares the region object, so a change to
// the region itself shows in both.
std::shared_ptr<Attachment> RegionAttachment::Copy() const {
  return std::make_shared<RegionAttachment>(*this);
}

// Scales the half size, rotates it about the centre, then shifts by x and y. With width 4, height
// 2, rotation 90 and x = 1, the bottom-left corner (-2, -1) becomes (2, -2). The mesh builder
// reads just `offset`, so changing a placement field has no effect until this runs again.
void RegionAttachment::UpdateOffset() {
  float hw = width / 2 * scaleX, hh = height / 2 * scaleY;
  float rad = rotation * 3.14159265358979f / 180.0f;
  float c = std::cos(rad), s = std::sin(rad);
  const float corners[4][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
  for (int i = 0; i < 4; ++i) {
    offset[i * 2] = corners[i][0] * c - corners[i][1] * s + x;
    offset[i * 2 + 1] = corners[i][0] * s + corners[i][1] * c + y;
  }
}

// Duplicates the geometry vectors but shares `parentMesh`, so a copy of a linked mesh still draws
// its parent's geometry.
std::shared_ptr<Attachment> MeshAttachment::Copy() const {
  return std::make_shared<MeshAttachment>(*this);
}

std::shared_ptr<Attachment> BoundingBoxAttachment::Copy() const {
  return std::make_shared<BoundingBoxAttachment>(*this);
}

// Replaces an entry under the same slot and name. A null attachment is ignored and does not clear
// the entry.
void Skin::SetAttachment(int slotIndex, std::string_view name, std::shared_ptr<Attachment> a) {
  if (!a) return;
  entries_[Key{slotIndex, std::string(name)}] = std::move(a);
}

std::shared_ptr<Attachment> Skin::GetShared(int slotIndex, std::string_view name) const {
  auto it = entries_.find(Key{slotIndex, std::string(name)});
  return it == entries_.end() ? nullptr : it->second;
}

// The raw pointer owns nothing: it stays valid while the skin or another holder keeps the
// attachment. Use `GetShared` to keep it longer.
Attachment* Skin::GetAttachment(int slotIndex, std::string_view name) const {
  return GetShared(slotIndex, name).get();
}

// Removing an absent entry does nothing. A skeleton slot already showing the attachment holds its
// own reference and goes on showing it.
void Skin::RemoveAttachment(int slotIndex, std::string_view name) {
  entries_.erase(Key{slotIndex, std::string(name)});
}

// Attachments are shared, not copied, so editing one through either skin changes both.
void Skin::AddSkin(const Skin& other) {
  for (auto& [key, a] : other.entries_) entries_[key] = a;
}

// Returns -1 when nothing matches; the parser relies on that both to detect repeated names and to
// reject unknown ones.
int SkeletonData::FindSlotIndex(std::string_view name) const {
  for (size_t i = 0; i < slots.size(); ++i) {
    if (slots[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

int SkeletonData::FindBoneIndex(std::string_view name) const {
  for (size_t i = 0; i < bones.size(); ++i) {
    if (bones[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

Skin* SkeletonData::FindSkin(std::string_view name) const {
  for (auto& s : skins) {
    if (s->name() == name) return s.get();
  }
  return nullptr;
}

// Points into the `animations` vector, so adding an animation can invalidate the result.
const Animation* SkeletonData::FindAnimation(std::string_view name) const {
  for (auto& a : animations) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

// The sections are read in dependency order: slots name bones, skins name slots, linked meshes
// name meshes in skins, and timelines name bones. Moving one ahead of what it names would make
// valid references look unknown.
std::shared_ptr<SkeletonData> SkeletonData::Parse(std::string_view json, const Atlas& atlas,
                                                  std::string* error) {
  auto fail = [&](const std::string& why) -> std::shared_ptr<SkeletonData> {
    if (error) *error = "skeleton: " + why;
    return nullptr;
  };
  rapidjson::Document doc;
  doc.Parse(json.data(), json.size());
  if (doc.HasParseError() || !doc.IsObject()) return fail("not a JSON object");
  auto data = std::make_shared<SkeletonData>();

  const Json* bones = Member(doc, "bones");
  if (!bones || !bones->IsArray() || bones->Empty()) return fail("no \"bones\" list");
  for (auto& b : bones->GetArray()) {
    BoneData bd;
    bd.name = Str(b, "name");
    // Lookups return the first match, so a second bone with the same name could never be reached.
    if (bd.name.empty() || data->FindBoneIndex(bd.name) >= 0)
      return fail("a bone without a name or named twice");
    std::string parent = Str(b, "parent");
    if (!parent.empty()) {
      // The bone is not in the list yet, so naming itself as parent fails as well.
      // `Skeleton::UpdateWorldTransform` relies on this order to finish in one pass.
      bd.parent = data->FindBoneIndex(parent);  // parents come first, so no cycle is possible
      if (bd.parent < 0) return fail("bone '" + bd.name + "' names an unknown parent");
    }
    bd.x = Num(b, "x", 0);
    bd.y = Num(b, "y", 0);
    bd.rotation = Num(b, "rotation", 0);
    bd.scaleX = Num(b, "scaleX", 1);
    bd.scaleY = Num(b, "scaleY", 1);
    bd.length = Num(b, "length", 0);
    data->bones.push_back(bd);
  }

  if (const Json* slots = Member(doc, "slots")) {
    if (!slots->IsArray()) return fail("\"slots\" is not a list");
    for (auto& s : slots->GetArray()) {
      SlotData sd;
      sd.name = Str(s, "name");
      // A slot without a bone ends up at -1 as well, since no bone has an empty name.
      sd.bone = data->FindBoneIndex(Str(s, "bone"));
      if (sd.name.empty() || sd.bone < 0 || data->FindSlotIndex(sd.name) >= 0)
        return fail("slot '" + sd.name + "' is unnamed, named twice or on an unknown bone");
      // Not checked against the skins, which are not read yet. A name that no skin provides shows
      // nothing in the setup pose.
      sd.attachment = Str(s, "attachment");
      sd.color = Colour(s, "color");
      data->slots.push_back(sd);
    }
  }

  // A linked mesh may name a parent that appears later, in the same skin or another, so what is
  // needed to find it is kept until the skins are read.
  struct PendingLink {
    std::shared_ptr<MeshAttachment> mesh;
    std::string skin, parent;
    int slot;
  };
  std::vector<PendingLink> links;
  if (const Json* skins = Member(doc, "skins")) {
    if (!skins->IsArray()) return fail("\"skins\" is not a list");
    for (auto& s : skins->GetArray()) {
      auto skin = std::make_shared<Skin>(Str(s, "name"));
      if (skin->name().empty() || data->FindSkin(skin->name()))
        return fail("a skin without a name or named twice");
      const Json* att = Member(s, "attachments");
      if (att && att->IsObject()) {
        for (auto& slotEntry : att->GetObject()) {
          int slot = data->FindSlotIndex(slotEntry.name.GetString());
          if (slot < 0)
            return fail("skin '" + skin->name() + "' names an unknown slot '" +
                        slotEntry.name.GetString() + "'");
          if (!slotEntry.value.IsObject()) return fail("attachments are not an object");
          for (auto& a : slotEntry.value.GetObject()) {
            std::string name = a.name.GetString();
            const Json& v = a.value;
            std::string type = Str(v, "type", "region");
            // The path picks the atlas region while the name stays the key in the skin. An entry
            // "hand" with path "glove" is looked up as "hand" and draws the region "glove".
            std::string path = Str(v, "path", name);
            std::shared_ptr<Attachment> made;
            // Handled before the region lookup because a bounding box draws nothing and needs no
            // region. An odd count of numbers cannot form x, y pairs and is refused.
            if (type == "boundingbox") {
              auto bb = std::make_shared<BoundingBoxAttachment>(name);
              if (!Floats(Member(v, "vertices"), &bb->vertices) || bb->vertices.size() % 2)
                return fail("bounding box '" + name + "' has bad vertices");
              made = bb;
            } else {
              auto region = atlas.FindRegion(path);
              if (!region) return fail("attachment '" + name + "' has no region '" + path + "'");
              if (type == "region") {
                auto r = std::make_shared<RegionAttachment>(name);
                r->x = Num(v, "x", 0);
                r->y = Num(v, "y", 0);
                r->rotation = Num(v, "rotation", 0);
                r->scaleX = Num(v, "scaleX", 1);
                r->scaleY = Num(v, "scaleY", 1);
                // The size defaults to the region's pixels, so one pixel is one skeleton unit
                // unless the JSON says otherwise.
                r->width = Num(v, "width", static_cast<float>(region->width));
                r->height = Num(v, "height", static_cast<float>(region->height));
                // Must follow the placement fields above, from which it computes the corners.
                r->UpdateOffset();
                made = r;
              } else if (type == "mesh" || type == "linkedmesh") {
                auto m = std::make_shared<MeshAttachment>(name);
                m->width = Num(v, "width", static_cast<float>(region->width));
                m->height = Num(v, "height", static_cast<float>(region->height));
                if (type == "mesh") {
                  // Vertices and uvs are both pairs and must match in length, and triangles come
                  // in threes. Eight vertex numbers need eight uv numbers and make n = 4, so valid
                  // indices are 0 to 3.
                  if (!Floats(Member(v, "vertices"), &m->vertices) ||
                      !Floats(Member(v, "uvs"), &m->regionUVs) ||
                      !Ints(Member(v, "triangles"), &m->triangles) || m->vertices.size() % 2 ||
                      m->vertices.size() != m->regionUVs.size() || m->triangles.size() % 3)
                    return fail("mesh '" + name + "' has bad vertices, uvs or triangles");
                  int n = static_cast<int>(m->vertices.size() / 2);
                  for (int t : m->triangles) {
                    // The mesh builder adds the slot's base to these indices without checking
                    // them, so a bad one has to be stopped here.
                    if (t < 0 || t >= n) return fail("mesh '" + name + "' has a bad triangle");
                  }
                } else {
                  // The parent is sought in the same slot, and in the enclosing skin unless
                  // another is named.
                  links.push_back({m, Str(v, "skin", skin->name()), Str(v, "parent"), slot});
                }
                made = m;
              } else {
                return fail("attachment '" + name + "' has an unknown type '" + type + "'");
              }
              made->region = region;
            }
            made->path = path;
            made->color = Colour(v, "color");
            skin->SetAttachment(slot, name, made);
          }
        }
      }
      data->skins.push_back(skin);
    }
  }
  // Runs after the skins are complete, so the order in which parents and links appear in them does
  // not matter.
  for (auto& l : links) {
    Skin* skin = data->FindSkin(l.skin);
    // The cast gives null for a region or bounding box attachment, so a parent of the wrong kind
    // is reported like a missing one.
    auto parent = skin
                      ? std::dynamic_pointer_cast<MeshAttachment>(skin->GetShared(l.slot, l.parent))
                      : nullptr;
    if (!parent || parent->parentMesh)
      return fail("linked mesh '" + l.mesh->name() + "' has no mesh '" + l.parent + "'");
    // From here `type()` reports a linked mesh and `source()` returns the parent's geometry.
    l.mesh->parentMesh = parent;
  }
  // Null when no skin has this name. The pointer is not owning; the entry in `skins` keeps the
  // object alive.
  data->defaultSkin = data->FindSkin("default");
  if (const Json* anims = Member(doc, "animations")) {
    if (!anims->IsObject()) return fail("\"animations\" is not an object");
    for (auto& a : anims->GetObject()) {
      Animation anim;
      anim.name = a.name.GetString();
      const Json* bonesJson = Member(a.value, "bones");
      if (bonesJson && bonesJson->IsObject()) {
        for (auto& b : bonesJson->GetObject()) {
          int bone = data->FindBoneIndex(b.name.GetString());
          if (bone < 0)
            return fail("animation '" + anim.name + "' names an unknown bone '" +
                        b.name.GetString() + "'");
          if (!b.value.IsObject()) return fail("bone timelines are not an object");
          for (auto& tl : b.value.GetObject()) {
            std::string kind = tl.name.GetString();
            BoneTimeline t;
            t.bone = bone;
            if (kind == "rotate") {
              t.kind = BoneTimeline::Kind::Rotate;
            } else if (kind == "translate") {
              t.kind = BoneTimeline::Kind::Translate;
            } else if (kind == "scale") {
              t.kind = BoneTimeline::Kind::Scale;
            } else {
              return fail("unknown timeline '" + kind + "'");
            }
            if (!tl.value.IsArray()) return fail("a timeline is not a list");
            // Starts below zero so that a first key at 0 passes. Equal times are accepted, which
            // permits a sudden jump, but sampling needs times that never decrease.
            float last = -1;
            for (auto& k : tl.value.GetArray()) {
              float time = Num(k, "time", 0);
              if (time < last) return fail("keys of '" + anim.name + "' go back in time");
              last = time;
              // The neutral value for a missing axis: `Skeleton::ApplyAnimation` multiplies scale
              // and adds translation, so 1 and 0 leave the setup pose unchanged.
              float d = t.kind == BoneTimeline::Kind::Scale ? 1.0f : 0.0f;
              if (t.kind == BoneTimeline::Kind::Rotate)
                t.keys.push_back({time, Num(k, "value", 0), 0});
              else
                t.keys.push_back({time, Num(k, "x", d), Num(k, "y", d)});
              // The latest key over the animation's timelines sets the length: one ending at 1.5
              // and another at 2 give 2.
              anim.duration = std::max(anim.duration, time);
            }
            // A timeline without keys is dropped because sampling reads the first key
            // unconditionally.
            if (!t.keys.empty()) anim.timelines.push_back(std::move(t));
          }
        }
      }
      // Repeated animation names are not refused; `FindAnimation` returns the first.
      data->animations.push_back(std::move(anim));
    }
  }
  // `error` is left untouched on success, so test the returned pointer and not the text.
  return data;
}

}  // namespace skald::engine
