// Crash reporting switch and the hand-over of earlier runs' reports.
#include "platform/vigil_run.h"

#include "core/logger.h"
#include "engine/crash/crash_reporter.h"
#include "util/config.h"

namespace skald::SDK {
namespace {
// The length is tested first, then each character: "0123abcdef" passes, "0123ABCDEF" fails on its
// capitals.
bool IsAppId(const std::string& id) {
  if (id.size() != 10) return false;
  for (char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}
}  // namespace

bool SwitchOnCrashReporting() {
  engine::CrashReporter& reporter = engine::Crashes();
  // Login and a VigilRun component may both come here; the later one gets true without a second
  // Init.
  if (reporter.enabled()) return true;
  std::string id = Config::Get(kCrashAppIdSetting);
  if (!IsAppId(id)) {
    Logger::LogError("Crash reporting stays off: the setting {0} is {1}", kCrashAppIdSetting,
                     id.empty() ? "not set" : "not 10 lowercase hexadecimal characters");
    return false;
  }
  std::string error;
  // The handler is enabled only after Init has succeeded, and `error` holds the text of whichever
  // step failed.
  if (!reporter.Init(id, engine::DefaultCrashFolder(), &error) ||
      !reporter.EnableExceptionHandler(&error)) {
    Logger::LogError("Crash reporting stays off: {0}", error);
    return false;
  }
  return true;
}

size_t ForwardCrashReports() {
  std::vector<std::string> reports = engine::TakeCrashReports(engine::DefaultCrashFolder());
  // Writing each report as an error line is the whole hand-over.
  for (const std::string& r : reports) Logger::LogError("Crash in an earlier run:\n{0}", r);
  return reports.size();
}

void VigilRun::OnEnable() {
  if (switched_) return;
  // Set before the attempt, so enabling the component again does not retry.
  switched_ = true;
  SwitchOnCrashReporting();
}

}  // namespace skald::SDK
