// Small render set-up components: shader references kept with an object, a cap on one
// shader's level of detail, and a sprite atlas made reachable from an object.
#pragma once

#include <memory>
#include <vector>

#include "engine/game_object.h"
#include "engine/render/shader.h"
#include "engine/render/sprite.h"

namespace skald {

class ShaderHanger : public engine::Behaviour {
 public:
  std::vector<engine::Shader*> shaders;
};

class SetShaderLOD : public engine::Behaviour {
 public:
  int32_t ShaderLODNUM = 500;
  engine::Shader* shader() const { return thisShader.get(); }

 protected:
  void OnEnable() override;
  void Update() override;

 private:
  engine::Ref<engine::Shader> thisShader;
};

class SpriteAtlasBinder : public engine::Behaviour {
 public:
  std::shared_ptr<engine::SpriteAtlas> binderAtlas;
  engine::SpriteAtlas* GetAtlas() const { return binderAtlas.get(); }
};

}  // namespace skald
