// Drawable UI elements: the vertex buffer a graphic fills at each rebuild, the mesh effects
// that may change it, and the dirty flag that rebuilds at the end of the frame.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/game_object.h"
#include "engine/math.h"
#include "engine/ui/color.h"
#include "engine/ui/rect_transform.h"

namespace skald::engine {

struct UIVertex {
  Vec3 position;
  Color32 color{255, 255, 255, 255};
  Vec2 uv0;
};

// A graphic's vertex buffer: vertices and a triangle list of indices into them.
class VertexHelper {
 public:
  int currentVertCount() const { return int(verts_.size()); }
  int currentIndexCount() const { return int(indices_.size()); }
  void Clear() { verts_.clear(), indices_.clear(); }
  void AddVert(const UIVertex& v) { verts_.push_back(v); }
  void AddVert(Vec3 position, Color32 color, Vec2 uv) { verts_.push_back({position, color, uv}); }
  void AddTriangle(int i0, int i1, int i2);
  // Four vertices, two triangles (0, 1, 2) and (2, 3, 0).
  void AddUIVertexQuad(const UIVertex quad[4]);
  // Appends a triangle list: every three vertices one triangle.
  void AddUIVertexTriangleStream(const std::vector<UIVertex>& stream);
  // The buffer as a triangle list (the indexed vertices in index order).
  void GetUIVertexStream(std::vector<UIVertex>& stream) const;
  // Out-of-range indices leave the vertex as it is.
  void PopulateUIVertex(UIVertex& vertex, int i) const;
  void SetUIVertex(const UIVertex& vertex, int i);

  const std::vector<UIVertex>& vertices() const { return verts_; }
  const std::vector<int>& indices() const { return indices_; }

 private:
  std::vector<UIVertex> verts_;
  std::vector<int> indices_;
};

class UITexture;
class Font;

class Graphic : public Behaviour {
 public:
  Color color() const { return color_; }
  void SetColor(Color c);
  bool raycastTarget() const { return raycast_target_; }
  void SetRaycastTarget(bool on) { raycast_target_ = on; }
  RectTransform* rectTransform() const;

  // Asks for a rebuild at the end of the frame.
  void SetVerticesDirty();
  bool verticesDirty() const { return dirty_; }
  // Rebuilds the mesh now: OnPopulateMesh, then every enabled mesh effect on the object, in
  // component order.
  void Rebuild();
  // Rebuilds when dirty or when the rectangle changed since the last rebuild.
  void EnsureMesh();
  int rebuildCount() const { return rebuild_count_; }

  // The mesh of the last rebuild, in local coordinates.
  const std::vector<UIVertex>& meshVertices() const { return mesh_verts_; }
  const std::vector<int>& meshIndices() const { return mesh_indices_; }

  // What painting samples: an RGBA texture, or (for text) a font's coverage; null: white.
  virtual const UITexture* mainTexture() const { return nullptr; }
  virtual Font* coverageFont() const { return nullptr; }
  // Whether a point in local coordinates counts as a hit (the rectangle by default).
  virtual bool HitTest(Vec2 local) const;

 protected:
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  virtual void OnPopulateMesh(VertexHelper& vh);

 private:
  Color color_ = Color::White();
  bool raycast_target_ = true;
  friend class CanvasUpdateRegistry;
  bool dirty_ = true;
  bool queued_ = false;
  int rebuild_count_ = 0;
  UIRect built_rect_{0, 0, -1, -1};
  mutable Ref<RectTransform> rect_;
  std::vector<UIVertex> mesh_verts_;
  std::vector<int> mesh_indices_;
};

// A component that changes the vertices of the graphic on its object at each rebuild.
class BaseMeshEffect : public Behaviour {
 public:
  virtual void ModifyMesh(VertexHelper& vh) = 0;
  Graphic* graphic() const { return GetComponent<Graphic>(); }

 protected:
  void OnEnable() override;
  void OnDisable() override;
};

// The graphics waiting for a rebuild; drained at the end of every frame.
class CanvasUpdateRegistry {
 public:
  static void Register(Graphic* g);
  // Rebuilds every registered graphic that is still alive and dirty.
  static void PerformUpdate();
  static size_t pendingCount();
};

}  // namespace skald::engine
