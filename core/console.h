// The on-screen console that testers switch on in released builds. It lives on "Boot".
#pragma once

#include "engine/game_object.h"

namespace skald {

class fpsPrint : public engine::Behaviour {
 public:
  static fpsPrint* instance() { return s_instance.get(); }

 protected:
  void Awake() override;
  void OnDestroy() override;

 private:
  static inline engine::Ref<fpsPrint> s_instance;
  bool refused_ = false;
};

}  // namespace skald
