// Registry of `skald run` extensions.
#include "tools/run_options.h"

namespace skald::tools {
namespace {
// Keeps the registered options, the hooks and the run's failure text in function-local statics, so
// registrar objects built during static initialisation find their vector ready whichever source
// file is initialised first.
std::vector<RunOption>& options() {
  static std::vector<RunOption> o;
  return o;
}
std::vector<RunHooks>& hooks() {
  static std::vector<RunHooks> h;
  return h;
}
std::string& failure() {
  static std::string f;
  return f;
}
}  // namespace

RegisterRunOption::RegisterRunOption(RunOption option) {
  options().push_back(std::move(option));
}
RegisterRunHooks::RegisterRunHooks(RunHooks h) {
  hooks().push_back(std::move(h));
}
const std::vector<RunOption>& RunOptions() {
  return options();
}
const std::vector<RunHooks>& AllRunHooks() {
  return hooks();
}
void FailRun(std::string message) {
  // The first message wins: later failures are often consequences, and they are dropped.
  if (failure().empty()) failure() = std::move(message);
}
const std::string& RunFailure() {
  return failure();
}

}  // namespace skald::tools
