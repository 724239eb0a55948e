// The server addresses in use for this run: the resource server base and the error-report
// address. Kept in memory only; main thread.
#pragma once

#include <string>

namespace skald {

class Setting {
 public:
  // Base of every resource-server address; set by the launcher script (setResUrl).
  static inline std::string SERVER_RESOURCE_ADDR;
  // Where error reports are posted; its start value is the setting "report.url".
  static inline std::string REPORT_ERROR_URL;

  // Takes the configured start values (called once at program start).
  static void LoadFromConfig();
};

}  // namespace skald
