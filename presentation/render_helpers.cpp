// The render helpers.
#include "presentation/render_helpers.h"

#include "core/logger.h"
#include "engine/render/renderer.h"

namespace skald {

void SetShaderLOD::OnEnable() {
  engine::MeshRenderer* r = GetComponent<engine::MeshRenderer>();
  engine::Material* m = r ? r->sharedMaterial() : nullptr;
  if (!m || !m->shader()) {
    Logger::LogError("SetShaderLOD: {0} has no mesh renderer with a shaded material",
                     gameObject()->name());
    thisShader.reset();
    return;
  }
  thisShader = m->shader();
  thisShader->maximumLOD = ShaderLODNUM;
}

void SetShaderLOD::Update() {
  engine::Shader* s = thisShader.get();
  if (s && s->maximumLOD != ShaderLODNUM) s->maximumLOD = ShaderLODNUM;
}

}  // namespace skald
