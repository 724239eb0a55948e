// The crash reporter: once enabled, a fatal signal or an unhandled C++ exception writes a report
// with a backtrace into a folder, and the next start picks the reports up for upload.
#pragma once

#include <csignal>
#include <string>
#include <vector>

namespace skald::engine {

class CrashReporter {
 public:
  virtual ~CrashReporter() = default;
  // Names the application in every report and sets the folder reports go to. False with
  // `error` set when either is empty.
  virtual bool Init(const std::string& appId, const std::string& folder, std::string* error) = 0;
  // Installs the handlers. False with `error` set before Init. A signal that already has a
  // handler (a runtime that uses it for itself, a sanitizer) keeps it: reports for it come
  // through that handler's own chaining, or not at all.
  virtual bool EnableExceptionHandler(std::string* error) = 0;
  virtual bool enabled() const = 0;
  // The fatal signals this reporter handles now.
  virtual std::vector<int> handledSignals() const = 0;
};

// The process-wide reporter of this platform (signals and std::terminate on Linux).
CrashReporter& Crashes();

// The folder under the persistent data where reports are written.
std::string DefaultCrashFolder();

// Reports left in `folder` by earlier runs, oldest first; each file is removed once read.
std::vector<std::string> TakeCrashReports(const std::string& folder);

}  // namespace skald::engine
