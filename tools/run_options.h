// Extensions of `skald run`: each subsystem's tool file registers its own options (screenshot,
// audio output, input scripts, prompts ...) and hooks, so the run command itself stays small.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace skald::engine {
class Runtime;
}

namespace skald::tools {

struct RunOption {
  const char* name;        // "--screenshot"
  const char* value_name;  // "FRAME OUT.png"; null for a flag. Several words take as many values.
  const char* help;
  // Called with the option's values when it is given; false with `error` set refuses the run.
  std::function<bool(const std::vector<std::string>& values, std::string* error)> apply;
};

// Called after the runtime exists, before scene 0 loads; and after the last frame.
struct RunHooks {
  std::function<void(engine::Runtime&)> start;
  std::function<void(engine::Runtime&)> finish;
};

struct RegisterRunOption {
  explicit RegisterRunOption(RunOption option);
};
struct RegisterRunHooks {
  explicit RegisterRunHooks(RunHooks hooks);
};

const std::vector<RunOption>& RunOptions();
const std::vector<RunHooks>& AllRunHooks();

// Set by a hook or a component to make `skald run` exit non-zero with this message.
void FailRun(std::string message);
const std::string& RunFailure();

}  // namespace skald::tools
