// Running programs from tests: a shell command line, or the built `skald` program.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace skald::testing {

struct CommandResult {
  int status = -1;     // the exit status; -1 when the program did not exit normally
  std::string output;  // standard output and standard error, interleaved
};

CommandResult RunShell(const std::string& command);
// Runs the built `skald` with `args` (a shell-quoted argument text).
CommandResult RunSkald(const std::string& args);

// Starts the built `skald` with `args`, standard input closed and both output streams in the
// file `log`; the child's pid, or -1.
pid_t SpawnSkald(const std::vector<std::string>& args, const std::string& log);
// Waits for `pid`: its exit code, or -1 when it did not exit normally.
int WaitExit(pid_t pid);
// SpawnSkald, then WaitExit.
int RunSkaldLogged(const std::vector<std::string>& args, const std::string& log);
// What a log file holds so far; "" when there is none yet.
std::string LogText(const std::string& path);

// `skald serve ROOT --port 0` as a child process, its request lines in a file.
class SkaldServe {
 public:
  SkaldServe(std::string root, std::string log) : root_(std::move(root)), log_(std::move(log)) {}
  ~SkaldServe() { Stop(); }
  SkaldServe(const SkaldServe&) = delete;
  SkaldServe& operator=(const SkaldServe&) = delete;

  // Starts it and waits (up to 10 s) for the line that gives its port.
  bool Start();
  void Stop();
  std::string Url(const std::string& path) const;
  // Requests so far for exactly `path`.
  int Count(const std::string& path) const;
  // "<path> <status> <bytes>" per request, as nginx's log has them.
  std::vector<std::string> AccessLog() const;

 private:
  std::string root_, log_;
  pid_t pid_ = -1;
  int port_ = -1;
};

}  // namespace skald::testing
