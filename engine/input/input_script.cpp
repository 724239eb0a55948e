// Timed input scripts.
#include "engine/input/input_script.h"

#include <cmath>
#include <cstdint>
#include <memory>

#include "engine/application.h"
#include "engine/input/input.h"
#include "engine/runtime.h"
#include "util/text.h"

namespace skald::engine {

// Parses line by line into events in file order and gives up at the first bad line, so a caller
// gets a whole script or none. The accepted order is what lets ApplyUntil walk the events with a
// single index.
std::optional<InputScript> InputScript::Parse(std::string_view text, std::string* error) {
  InputScript script;
  int line_no = 0;
  double last = 0;
  for (const std::string& raw : text::Split(text, "\n")) {
    ++line_no;
    std::string_view line = raw;
    // A '#' starts a comment anywhere in the line, so no name can contain one.
    if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    line = text::Trim(line);
    if (line.empty()) continue;
    std::vector<std::string> words;
    for (const std::string& w : text::Split(line, " ")) {
      // Empty parts are dropped, so runs of spaces and tabs count as one separator.
      for (const std::string& part : text::Split(w, "\t")) {
        if (!part.empty()) words.push_back(part);
      }
    }
    auto fail = [&](const std::string& why) {
      if (error) *error = "input script line " + std::to_string(line_no) + ": " + why;
      return std::nullopt;
    };
    Event e;
    // Written as !(time >= 0) so that NaN is refused along with negative times.
    if (!text::ParseDouble(words[0], &e.time) || !(e.time >= 0) || e.time > 1e9) {
      return fail("'" + words[0] + "' is not a time in seconds");
    }
    // Equal times pass, and such events are applied in file order.
    if (e.time < last) return fail("times must not decrease");
    last = e.time;
    // From here on words[1] and words[2] exist; each verb checks its own exact count before
    // reading further.
    if (words.size() < 3) return fail("expected '<seconds> <axis|press|down|up> <name> ...'");
    const std::string& verb = words[1];
    e.name = words[2];
    if (verb == "pointer") {
      const std::string& action = words[2];
      e.name.clear();
      int64_t id = 0;
      double x = 0, y = 0;
      if (words.size() != 6 || (action != "down" && action != "move" && action != "up")) {
        return fail("pointer takes down, move or up, a pointer id and a screen position");
      }
      // The range check comes before the id is narrowed to int below.
      if (!text::ParseInt(words[3], &id) || id < -3 || id > 1000) {
        return fail("'" + words[3] + "' is not a pointer id (touches 0 and up, mouse -1 to -3)");
      }
      if (!text::ParseDouble(words[4], &x) || !text::ParseDouble(words[5], &y) ||
          !std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e6 || std::fabs(y) > 1e6) {
        return fail("a pointer position is two numbers of screen pixels");
      }
      e.kind = action == "down"   ? Event::Kind::PointerDown
               : action == "move" ? Event::Kind::PointerMove
                                  : Event::Kind::PointerUp;
      e.pointerId = static_cast<int>(id);
      e.x = static_cast<float>(x);
      e.y = static_cast<float>(y);
    } else if (verb == "axis") {
      double v = 0;
      if (words.size() != 4 || !text::ParseDouble(words[3], &v) || v < -1 || v > 1) {
        return fail("axis takes a name and a value from -1 to 1");
      }
      e.kind = Event::Kind::Axis;
      e.value = static_cast<float>(v);
    } else if (verb == "press" || verb == "down" || verb == "up") {
      if (words.size() != 3) return fail(verb + " takes one button name");
      e.kind = verb == "press"  ? Event::Kind::Press
               : verb == "down" ? Event::Kind::Down
                                : Event::Kind::Up;
    } else {
      return fail("unknown event '" + verb + "' (axis, press, down, up or pointer)");
    }
    script.events_.push_back(std::move(e));
  }
  return script;
}

size_t InputScript::ApplyUntil(double time) {
  size_t applied = 0;
  // The tolerance absorbs rounding in summed frame times: ten steps of 0.1 add up to
  // 0.9999999999999999, and an event at 1.0 is still due then.
  while (next_ < events_.size() && events_[next_].time <= time + 1e-9) {
    // The index moves on before the event is applied, so no event is applied twice.
    const Event& e = events_[next_++];
    switch (e.kind) {
      case Event::Kind::Axis:
        Input::SetAxis(e.name, e.value);
        break;
      case Event::Kind::Down:
        Input::PressButton(e.name);
        break;
      case Event::Kind::Up:
        Input::ReleaseButton(e.name);
        break;
      // The button is no longer held when game code runs, but both edges were counted, so
      // GetButtonDown and GetButtonUp still report them.
      case Event::Kind::Press:
        Input::PressButton(e.name);
        Input::ReleaseButton(e.name);
        break;
      case Event::Kind::PointerDown:
      case Event::Kind::PointerMove:
      case Event::Kind::PointerUp:
        if (pointer_sink_) pointer_sink_(e);
        break;
    }
    ++applied;
  }
  return applied;
}

// The script is moved in, so a pointer sink has to be set before this call.
int InputScript::Play(Runtime& runtime, InputScript script) {
  // Shared ownership keeps the script alive as long as the hook, and copies of the hook advance
  // one common position.
  auto playing = std::make_shared<InputScript>(std::move(script));
  return runtime.AddHook(Runtime::Phase::BeforeUpdate,
                         [playing] { playing->ApplyUntil(Time::time()); });
}

}  // namespace skald::engine
