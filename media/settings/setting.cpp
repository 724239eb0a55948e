// Start values of the run's server addresses.
#include "media/settings/setting.h"

#include "util/config.h"

namespace skald {

void Setting::LoadFromConfig() {
  REPORT_ERROR_URL = Config::Get("report.url");
}

}  // namespace skald
