// Graphics, their vertex buffers and the end-of-frame rebuild.
#include "engine/ui/graphic.h"

#include "engine/runtime.h"
#include "engine/ui/ui_paint.h"

namespace skald::engine {

// Builds the vertex and index buffers of UI graphics and decides when to rebuild them. A change
// marks the graphic dirty and queues it in a registry, whose end-of-frame hook calls Rebuild; that
// fills a temporary buffer, lets the enabled effects change it and keeps the result. EnsureMesh
// does the same work early for a caller that needs the mesh now.
void VertexHelper::AddTriangle(int i0, int i1, int i2) {
  indices_.push_back(i0);
  indices_.push_back(i1);
  indices_.push_back(i2);
}

void VertexHelper::AddUIVertexQuad(const UIVertex quad[4]) {
  // Taken before the vertices are added. With four already present the triangles are (4, 5, 6) and
  // (6, 7, 4).
  int base = currentVertCount();
  for (int i = 0; i < 4; ++i) verts_.push_back(quad[i]);
  AddTriangle(base, base + 1, base + 2);
  AddTriangle(base + 2, base + 3, base);
}

void VertexHelper::AddUIVertexTriangleStream(const std::vector<UIVertex>& stream) {
  int base = currentVertCount();
  // Leftover vertices that make no full triangle are dropped: 8 become 6.
  size_t whole = stream.size() / 3 * 3;
  for (size_t i = 0; i < whole; ++i) {
    verts_.push_back(stream[i]);
    indices_.push_back(base + int(i));
  }
}

// Shared vertices are repeated, so a quad of 4 vertices and 6 indices yields 6 entries.
void VertexHelper::GetUIVertexStream(std::vector<UIVertex>& stream) const {
  stream.clear();
  stream.reserve(indices_.size());
  for (int i : indices_) {
    if (i >= 0 && i < int(verts_.size())) stream.push_back(verts_[i]);
  }
}

void VertexHelper::PopulateUIVertex(UIVertex& vertex, int i) const {
  if (i >= 0 && i < int(verts_.size())) vertex = verts_[i];
}

void VertexHelper::SetUIVertex(const UIVertex& vertex, int i) {
  if (i >= 0 && i < int(verts_.size())) verts_[i] = vertex;
}

void Graphic::SetColor(Color c) {
  if (c == color_) return;
  color_ = c;
  SetVerticesDirty();
}

RectTransform* Graphic::rectTransform() const {
  // The reference is looked up again whenever the cached one is empty.
  if (RectTransform* r = rect_.get()) return r;
  rect_ = GetComponent<RectTransform>();
  return rect_.get();
}

void Graphic::SetVerticesDirty() {
  dirty_ = true;
  CanvasUpdateRegistry::Register(this);
}

void Graphic::Rebuild() {
  VertexHelper vh;
  OnPopulateMesh(vh);
  if (GameObject* go = gameObject()) {
    for (BaseMeshEffect* effect : go->GetComponents<BaseMeshEffect>()) {
      if (effect->isActiveAndEnabled()) effect->ModifyMesh(vh);
    }
  }
  mesh_verts_ = vh.vertices();
  mesh_indices_ = vh.indices();
  RectTransform* r = rectTransform();
  // Remembered so that EnsureMesh can notice a later change of the rectangle, which need not have
  // set dirty_.
  built_rect_ = r ? r->rect() : UIRect{};
  dirty_ = false;
  ++rebuild_count_;
}

void Graphic::EnsureMesh() {
  RectTransform* r = rectTransform();
  if (dirty_ || (r && !(r->rect() == built_rect_))) Rebuild();
}

bool Graphic::HitTest(Vec2 local) const {
  RectTransform* r = rectTransform();
  return r && r->rect().Contains(local);
}

void Graphic::Awake() {
  rect_ = EnsureRect(gameObject());
}

void Graphic::OnEnable() {
  SetVerticesDirty();
}

void Graphic::OnDisable() {}

void Graphic::OnPopulateMesh(VertexHelper& vh) {
  vh.Clear();
  UIRect r = rectTransform() ? rectTransform()->rect() : UIRect{};
  Color32 c = ToColor32(color_);
  // v runs downwards while y runs upwards, so the bottom corners take v = 1.
  UIVertex q[4] = {{{r.xMin(), r.yMin(), 0}, c, {0, 1}},
                   {{r.xMin(), r.yMax(), 0}, c, {0, 0}},
                   {{r.xMax(), r.yMax(), 0}, c, {1, 0}},
                   {{r.xMax(), r.yMin(), 0}, c, {1, 1}}};
  vh.AddUIVertexQuad(q);
}

void BaseMeshEffect::OnEnable() {
  if (Graphic* g = graphic()) g->SetVerticesDirty();
}

// The mesh must be rebuilt without the effect; Rebuild skips disabled ones.
void BaseMeshEffect::OnDisable() {
  if (Graphic* g = graphic()) g->SetVerticesDirty();
}

namespace {

// The queue, and the runtime that already carries the end-of-frame hook.
struct Registry {
  std::vector<Ref<Graphic>> pending;
  Runtime* hooked = nullptr;
};
Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

void CanvasUpdateRegistry::Register(Graphic* g) {
  Registry& r = registry();
  // queued_ keeps a graphic in the queue once, however often it is dirtied in a frame.
  if (!g->queued_) {
    g->queued_ = true;
    r.pending.push_back(g);
  }
  Runtime* rt = Runtime::Current();
  // The hook is added again only when the current runtime differs. With no runtime, graphics stay
  // queued until PerformUpdate is called.
  if (rt && r.hooked != rt) {
    r.hooked = rt;
    rt->AddHook(Runtime::Phase::EndOfFrame, [] { PerformUpdate(); });
  }
}

void CanvasUpdateRegistry::PerformUpdate() {
  Registry& r = registry();
  // A rebuild may dirty other graphics; those wait for the next frame.
  std::vector<Ref<Graphic>> now;
  now.swap(r.pending);
  for (const Ref<Graphic>& ref : now) {
    Graphic* g = ref.get();
    if (!g) continue;
    // Must be cleared even when no rebuild follows, or Register would never queue this graphic
    // again.
    g->queued_ = false;
    // EnsureMesh may have rebuilt it already, in which case it is clean.
    if (g->verticesDirty()) g->Rebuild();
  }
}

size_t CanvasUpdateRegistry::pendingCount() {
  return registry().pending.size();
}

}  // namespace skald::engine
