// Skeleton poses, world transforms and the mesh builder.
#include "engine/skeleton/skeleton.h"

#include <cmath>

namespace skald::engine {
namespace {
// Poses a skeleton in stages that depend on each other. Local bone values come from the setup pose
// and from sampled animation keys, then a pass over the bones turns them into world matrices, and
// the mesh builder reads those matrices and the slots' attachments to write vertices. Changing a
// local value has no effect on the mesh until the world pass runs again. Bones and slots point
// into the shared skeleton data, which supplies their setup values.
constexpr float kDegrees = 3.14159265358979f / 180.0f;

// The key pair around `time` and the fraction between them.
void Sample(const std::vector<BoneTimeline::Key>& keys, float time, float* a, float* b) {
  // `keys` must not be empty. Times outside the keys take the nearest end key.
  if (time <= keys.front().time) {
    *a = keys.front().a;
    *b = keys.front().b;
    return;
  }
  for (size_t i = 1; i < keys.size(); ++i) {
    // The strict comparison lets two keys at one time act as a step: with keys at 0, 1, 1 and 2,
    // time 1 passes both middle keys and yields the second one's value.
    if (time < keys[i].time) {
      const auto& k0 = keys[i - 1];
      const auto& k1 = keys[i];
      float span = k1.time - k0.time;
      float f = span > 0 ? (time - k0.time) / span : 1.0f;
      *a = k0.a + (k1.a - k0.a) * f;
      *b = k0.b + (k1.b - k0.b) * f;
      return;
    }
  }
  *a = keys.back().a;
  *b = keys.back().b;
}
}  // namespace

void Bone::SetToSetupPose() {
  x = data->x;
  y = data->y;
  rotation = data->rotation;
  scaleX = data->scaleX;
  scaleY = data->scaleY;
}

// Bones and slots keep raw pointers into the data's vectors. The shared pointer keeps the data
// alive, but those vectors must not grow or be reordered while the skeleton exists.
Skeleton::Skeleton(std::shared_ptr<SkeletonData> data) : data_(std::move(data)) {
  for (const BoneData& bd : data_->bones) {
    Bone b;
    b.data = &bd;
    b.parent = bd.parent;
    bones_.push_back(b);
  }
  for (const SlotData& sd : data_->slots) {
    Slot s;
    s.data = &sd;
    slots_.push_back(s);
  }
  SetToSetupPose();
  UpdateWorldTransform();
}

void Skeleton::SetSkin(std::shared_ptr<Skin> skin) {
  skin_ = std::move(skin);
}

std::shared_ptr<Attachment> Skeleton::GetAttachment(int slotIndex, std::string_view name) const {
  if (name.empty()) return nullptr;
  if (skin_) {
    // A miss in the current skin falls through to the default skin, so a skin needs to hold just
    // what it changes.
    if (auto a = skin_->GetShared(slotIndex, name)) return a;
  }
  return data_->defaultSkin ? data_->defaultSkin->GetShared(slotIndex, name) : nullptr;
}

void Skeleton::SetBonesToSetupPose() {
  for (Bone& b : bones_) b.SetToSetupPose();
}

void Skeleton::SetSlotsToSetupPose() {
  for (size_t i = 0; i < slots_.size(); ++i) {
    Slot& s = slots_[i];
    s.color = s.data->color;
    s.attachment = GetAttachment(static_cast<int>(i), s.data->attachment);
  }
}

void Skeleton::UpdateWorldTransform() {
  // Parents precede their children in the data.
  for (Bone& b : bones_) {
    float r = b.rotation * kDegrees;
    float la = std::cos(r) * b.scaleX, lb = -std::sin(r) * b.scaleY;
    float lc = std::sin(r) * b.scaleX, ld = std::cos(r) * b.scaleY;
    if (b.parent < 0) {
      b.a = la, b.b = lb, b.c = lc, b.d = ld;
      b.worldX = b.x;
      b.worldY = b.y;
      continue;
    }
    // Already updated in this pass, because the parent has a lower index.
    const Bone& p = bones_[size_t(b.parent)];
    // With a parent at (10, 0) turned 90 degrees, a child at x = 5 lands at (10, 5).
    b.worldX = p.a * b.x + p.b * b.y + p.worldX;
    b.worldY = p.c * b.x + p.d * b.y + p.worldY;
    b.a = p.a * la + p.b * lc;
    b.b = p.a * lb + p.b * ld;
    b.c = p.c * la + p.d * lc;
    b.d = p.c * lb + p.d * ld;
  }
}

void Skeleton::ApplyAnimation(const Animation& animation, float time, bool loop) {
  if (animation.duration > 0) {
    // For a duration of 2, time 5 gives 1 when looping and 2 otherwise; a loop at exactly 2 is
    // back at 0.
    time = loop ? std::fmod(std::max(0.0f, time), animation.duration)
                : std::min(std::max(0.0f, time), animation.duration);
  }
  for (const BoneTimeline& t : animation.timelines) {
    if (t.bone < 0 || size_t(t.bone) >= bones_.size()) continue;
    Bone& b = bones_[size_t(t.bone)];
    float va, vb;
    Sample(t.keys, time, &va, &vb);
    switch (t.kind) {
      case BoneTimeline::Kind::Rotate:
        // Offsets start from the setup value, not the current one, so applying each frame does not
        // accumulate. Bones without a timeline keep their present pose.
        b.rotation = b.data->rotation + va;
        break;
      case BoneTimeline::Kind::Translate:
        b.x = b.data->x + va;
        b.y = b.data->y + vb;
        break;
      case BoneTimeline::Kind::Scale:
        b.scaleX = b.data->scaleX * va;
        b.scaleY = b.data->scaleY * vb;
        break;
    }
  }
}

void BuildSkeletonMesh(const Skeleton& skeleton, float scale, Mesh& mesh,
                       std::vector<std::shared_ptr<Material>>& materials) {
  mesh.vertices.clear();
  mesh.uv.clear();
  mesh.colors.clear();
  size_t subs = 0;
  materials.clear();
  const Material* current = nullptr;
  auto& bones = skeleton.bones();
  for (const Slot& slot : skeleton.slots()) {
    const Attachment* att = slot.attachment.get();
    if (!att || !att->draws() || !att->region) continue;
    const AtlasRegion& r = *att->region;
    const Bone& b = bones[size_t(slot.data->bone)];
    ColorRGBA color = slot.color * att->color;
    int base = static_cast<int>(mesh.vertices.size());
    auto put = [&](float lx, float ly, float u, float v) {
      mesh.vertices.push_back(
          {(b.a * lx + b.b * ly + b.worldX) * scale, (b.c * lx + b.d * ly + b.worldY) * scale, 0});
      mesh.uv.push_back({u, v});
      mesh.colors.push_back(color);
    };
    // A new sub-mesh starts at each change of material, even back to an earlier one, which keeps
    // the slot order: materials A, A, B, A give three. Testing `subs` opens the first sub-mesh
    // even when its material is null.
    if (r.material.get() != current || subs == 0) {
      current = r.material.get();
      materials.push_back(r.material);
      if (mesh.subMeshes.size() <= subs) mesh.subMeshes.emplace_back();
      mesh.subMeshes[subs].clear();
      ++subs;
    }
    std::vector<int>& tris = mesh.subMeshes[subs - 1];
    if (att->type() == AttachmentType::Region) {
      const auto* ra = static_cast<const RegionAttachment*>(att);
      const float* o = ra->offset;
      put(o[0], o[1], r.u, r.vBottom);
      put(o[2], o[3], r.u2, r.vBottom);
      put(o[4], o[5], r.u2, r.vTop);
      put(o[6], o[7], r.u, r.vTop);
      for (int t : {0, 1, 2, 0, 2, 3}) tris.push_back(base + t);
    } else {
      const auto* ma = static_cast<const MeshAttachment*>(att);
      // A linked mesh borrows geometry here but keeps its own region, colour and shift.
      const MeshAttachment& src = ma->source();
      for (size_t i = 0; i + 1 < src.vertices.size(); i += 2) {
        // The v axis flips: 0 maps to the region's top and 1 to its bottom.
        float ux = src.regionUVs[i] + ma->uvShiftX, uy = src.regionUVs[i + 1] + ma->uvShiftY;
        put(src.vertices[i], src.vertices[i + 1], r.u + ux * (r.u2 - r.u),
            r.vTop - uy * (r.vTop - r.vBottom));
      }
      for (int t : src.triangles) tris.push_back(base + t);
    }
  }
  // Drops sub-meshes left from an earlier, larger build.
  mesh.subMeshes.resize(subs);
}

}  // namespace skald::engine
