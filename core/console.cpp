// The on-screen console.
#include "core/console.h"

#include "engine/log.h"

namespace skald {

void fpsPrint::Awake() {
  if (s_instance && s_instance.get() != this) {
    engine::EngineLog::Error("multi instance!");
    refused_ = true;
    SetEnabled(false);
    return;
  }
  s_instance = this;
}

void fpsPrint::OnDestroy() {
  if (!refused_ && s_instance.get() == this) s_instance.reset();
}

}  // namespace skald
