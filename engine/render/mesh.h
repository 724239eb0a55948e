// Meshes: positions, texture coordinates, colours and triangles split into sub-meshes (one
// material each). A copy is deep.
#pragma once

#include <memory>
#include <vector>

#include "engine/math.h"
#include "engine/object.h"
#include "engine/render/render_math.h"

namespace skald::engine {

class Mesh final : public Object {
 public:
  Mesh();
  ~Mesh() override;
  std::shared_ptr<Mesh> Clone() const;
  void CopyFrom(const Mesh& other);

  std::vector<Vec3> vertices;
  std::vector<Vec2> uv;
  std::vector<ColorRGBA> colors;  // empty: white
  std::vector<std::vector<int>> subMeshes;

  int subMeshCount() const { return static_cast<int>(subMeshes.size()); }
  void Clear();
  // Meshes alive in the process (leak checks in tests).
  static int LiveCount();
};

}  // namespace skald::engine
