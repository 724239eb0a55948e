// `skald run --input FILE`: feeds the input axes and buttons from a timed input script
// (engine/input/input_script.h) while the client runs; its pointer lines press, move and
// release through the UI's event injector, as fingers and the mouse would.
#include <optional>
#include <string>
#include <vector>

#include "engine/input/input_script.h"
#include "engine/runtime.h"
#include "engine/ui/event_system.h"
#include "tools/run_options.h"
#include "util/safe_file.h"

namespace skald::tools {
namespace {

std::optional<engine::InputScript>& pending() {
  static std::optional<engine::InputScript> s;
  return s;
}

bool Apply(const std::vector<std::string>& values, std::string* error) {
  if (values.size() != 1 || values[0].empty()) {
    *error = "expects an input script file";
    return false;
  }
  if (pending()) {
    *error = "give one input script";
    return false;
  }
  std::string read_error;
  std::optional<std::string> text = files::ReadAll(values[0], &read_error);
  if (!text) {
    *error = "cannot read '" + values[0] + "'" + (read_error.empty() ? "" : ": " + read_error);
    return false;
  }
  pending() = engine::InputScript::Parse(*text, error);
  if (!pending()) return false;
  pending()->SetPointerSink([](const engine::InputScript::Event& e) {
    engine::EventSystem& events = engine::EventSystem::current();
    engine::Vec2 at{e.x, e.y};
    switch (e.kind) {
      case engine::InputScript::Event::Kind::PointerDown:
        events.Press(e.pointerId, at);
        break;
      case engine::InputScript::Event::Kind::PointerMove:
        events.Move(e.pointerId, at);
        break;
      default:
        events.Release(e.pointerId, at);
        break;
    }
  });
  return true;
}

RegisterRunOption option(
    {"--input", "FILE",
     "timed inputs: '<seconds> axis NAME V', '<seconds> press|down|up NAME' and "
     "'<seconds> pointer down|move|up ID X Y'",
     Apply});

RegisterRunHooks hooks({[](engine::Runtime& rt) {
                          if (pending()) engine::InputScript::Play(rt, std::move(*pending()));
                          pending().reset();
                        },
                        nullptr});

}  // namespace
}  // namespace skald::tools
