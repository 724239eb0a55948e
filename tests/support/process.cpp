// Running programs from tests.
#include "tests/support/process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/temp_dir.h"

namespace skald::testing {

// Runs programs in two ways: through a shell with the output captured in memory, or by fork and
// exec with the output sent to a log file. SpawnSkald returns at once, and each pid it gives has
// to be reaped through WaitExit. SkaldServe builds on that pair and treats the log as its only
// channel from the child: Start() finds the port there, and Count() and AccessLog() read the
// request lines from it.
CommandResult RunShell(const std::string& command) {
  CommandResult r;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

CommandResult RunSkald(const std::string& args) {
  return RunShell(BinaryPath("skald") + " " + args);
}

pid_t SpawnSkald(const std::vector<std::string>& args, const std::string& log) {
  std::string skald = BinaryPath("skald");
  std::vector<std::string> copy = args;
  // execv wants writable, null-terminated strings, so the pointers go into local copies that
  // outlive the call.
  std::vector<char*> argv{skald.data()};
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  // The parent leaves here with the child's pid, or with -1 when fork failed; what follows runs in
  // the child.
  if (pid != 0) return pid;
  // The exit codes separate the failures: 126 when the log cannot be opened, 127 when the program
  // cannot be run.
  if (!std::freopen(log.c_str(), "w", stdout)) _exit(126);
  dup2(STDOUT_FILENO, STDERR_FILENO);
  std::fclose(stdin);
  execv(skald.c_str(), argv.data());
  _exit(127);
}

int WaitExit(pid_t pid) {
  if (pid <= 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunSkaldLogged(const std::vector<std::string>& args, const std::string& log) {
  return WaitExit(SpawnSkald(args, log));
}

std::string LogText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool SkaldServe::Start() {
  pid_ = SpawnSkald({"serve", root_, "--port", "0"}, log_);
  if (pid_ <= 0) return false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) {
      // "serving ROOT at http://HOST:PORT/"
      if (line.rfind("serving ", 0) == 0 && line.rfind(':') != std::string::npos) {
        port_ = std::atoi(line.c_str() + line.rfind(':') + 1);
        return port_ > 0;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void SkaldServe::Stop() {
  // A pid of 0 or -1 passed to kill would signal a whole group of processes.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  WaitExit(pid_);
  pid_ = -1;
}

std::string SkaldServe::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

int SkaldServe::Count(const std::string& path) const {
  std::ifstream in(log_);
  int n = 0;
  // The space after the path keeps "/a" from also counting "/ab".
  for (std::string line; std::getline(in, line);) n += line.rfind("GET " + path + " ", 0) == 0;
  return n;
}

std::vector<std::string> SkaldServe::AccessLog() const {
  std::vector<std::string> out;
  std::ifstream in(log_);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("GET ", 0) == 0) out.push_back(line.substr(4));
  }
  return out;
}

}  // namespace skald::testing
