// The headless renderer. Every frame, after all updates, each enabled camera (lowest depth
// first) runs its pre-render hooks and records its draw list: the renderers it sees, sorted by
// sorting layer, order, then distance (far first), one entry per sub-mesh with material,
// shader, level of detail and property block; consecutive entries with the same material and
// properties form one batch. Pixels are rasterised when a picture is asked for (RenderNow):
// textured, vertex-coloured triangles, blended source-over into the camera's target.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/render/camera.h"
#include "engine/render/renderer.h"

namespace skald::engine {

struct DrawRecord {
  Ref<Renderer> renderer;
  std::string object;  // the renderer's object name
  const Material* material = nullptr;
  std::string materialName;
  std::string shader;  // empty when the material has none
  int lod = -1;        // the sub-shader level used; -1 when none is allowed
  int subMesh = 0;
  int triangles = 0;
  PropertySet block;  // the renderer's property block when drawn
  int batch = 0;
};

struct CameraDrawList {
  Ref<Camera> camera;
  std::string cameraName;
  std::vector<DrawRecord> draws;
  int batches = 0;
};

class Graphics {
 public:
  // Makes sure the current frame loop records the draw lists at the end of every frame;
  // cameras call it when enabled. Also paints the screen picture under the UI in screenshots.
  static void EnsureAttached();
  // Records the draw lists of every camera (no pixels).
  static void RecordFrame();
  // Records and rasterises every camera into its target; the screen picture is screen().
  static void RenderNow();
  static const std::vector<CameraDrawList>& drawLists();
  // The list of `camera` in the last recording, or null.
  static const CameraDrawList* DrawListOf(const Camera* camera);
  // The screen's picture of the last RenderNow, at the screen's size.
  static Texture& screen();
};

}  // namespace skald::engine
