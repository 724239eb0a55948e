// A skeleton instance: bones posed from the setup pose and animations, world transforms,
// slots showing attachments of the current skin, and the mesh that draws it.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "engine/render/mesh.h"
#include "engine/skeleton/skeleton_data.h"

namespace skald::engine {

struct Bone {
  const BoneData* data = nullptr;
  int parent = -1;
  float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
  // World transform: a b / c d and the origin, in skeleton units.
  float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;
  void SetToSetupPose();
};

struct Slot {
  const SlotData* data = nullptr;
  std::shared_ptr<Attachment> attachment;
  ColorRGBA color;
};

class Skeleton {
 public:
  explicit Skeleton(std::shared_ptr<SkeletonData> data);
  SkeletonData& data() const { return *data_; }
  std::vector<Bone>& bones() { return bones_; }
  const std::vector<Bone>& bones() const { return bones_; }
  std::vector<Slot>& slots() { return slots_; }
  const std::vector<Slot>& slots() const { return slots_; }

  Skin* skin() const { return skin_.get(); }
  const std::shared_ptr<Skin>& sharedSkin() const { return skin_; }
  // Shows `skin` (null: only the default skin). Slots change at the next setup of slots.
  void SetSkin(std::shared_ptr<Skin> skin);
  // The attachment of the current skin, else of the default skin, or null.
  std::shared_ptr<Attachment> GetAttachment(int slotIndex, std::string_view name) const;

  void SetBonesToSetupPose();
  void SetSlotsToSetupPose();
  void SetToSetupPose() {
    SetBonesToSetupPose();
    SetSlotsToSetupPose();
  }
  void UpdateWorldTransform();
  // Poses the bones from `animation` at `time` (wrapped when looping), over the current pose.
  void ApplyAnimation(const Animation& animation, float time, bool loop);

 private:
  std::shared_ptr<SkeletonData> data_;
  std::vector<Bone> bones_;
  std::vector<Slot> slots_;
  std::shared_ptr<Skin> skin_;
};

// Writes the drawing slots of `skeleton` into `mesh` (positions times `scale`, in the space of
// the skeleton's object), one sub-mesh per run of slots that share a material; `materials`
// gets the material of each sub-mesh. Vectors are refilled in place, so a steady pose does
// not allocate.
void BuildSkeletonMesh(const Skeleton& skeleton, float scale, Mesh& mesh,
                       std::vector<std::shared_ptr<Material>>& materials);

}  // namespace skald::engine
