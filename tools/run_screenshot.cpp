// `skald run --screenshot FRAME OUT.png`: writes the composed picture of frame FRAME (scene
// layers under UI layers, engine/frame_capture.h) to a PNG.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/application.h"
#include "engine/frame_capture.h"
#include "engine/runtime.h"
#include "tools/run_options.h"
#include "util/text.h"

namespace skald::tools {
namespace {

struct Shot {
  int64_t frame;
  std::string path;
  bool written = false;
};

std::vector<Shot>& shots() {
  static std::vector<Shot> s;
  return s;
}

bool Apply(const std::vector<std::string>& values, std::string* error) {
  int64_t frame = 0;
  if (values.size() != 2 || !text::ParseInt(values[0], &frame) || frame < 1) {
    *error = "expects a frame number of 1 or more and a file name";
    return false;
  }
  if (values[1].empty()) {
    *error = "expects a file name";
    return false;
  }
  shots().push_back({frame, values[1]});
  return true;
}

RegisterRunOption option{{"--screenshot", "FRAME OUT.png",
                          "write frame FRAME (1 is the first) to a PNG; repeatable", Apply}};

RegisterRunHooks hooks{{
    [](engine::Runtime& runtime) {
      if (shots().empty()) return;
      // Registered before any scene object exists, so it runs after the frame's UI work only
      // if painting brings the UI up to date itself (the UI layers rebuild what is dirty).
      runtime.AddHook(engine::Runtime::Phase::EndOfFrame, [] {
        for (Shot& shot : shots()) {
          if (shot.written || engine::Time::frameCount() != shot.frame) continue;
          shot.written = true;
          std::string error;
          if (!engine::FrameCapture::WritePng(shot.path, &error)) {
            FailRun("--screenshot: cannot write '" + shot.path + "': " + error);
          }
        }
      });
    },
    [](engine::Runtime&) {
      for (const Shot& shot : shots()) {
        if (!shot.written) {
          FailRun("--screenshot: the run ended before frame " + std::to_string(shot.frame));
        }
      }
    },
}};

}  // namespace
}  // namespace skald::tools
