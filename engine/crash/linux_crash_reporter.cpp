// Linux crash reports: handlers for fatal signals and std::terminate that write the report with
// only async-signal-safe calls into a temporary file, then rename it into place.
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/application.h"
#include "engine/crash/crash_reporter.h"

namespace skald::engine {
namespace {

// Turns a fatal signal or a call of std::terminate into a text report on disk, and hands reports
// back to a later run. Init copies the folder and application id into fixed global buffers;
// EnableExceptionHandler refuses to work before that and then installs OnFatalSignal and
// OnTerminate, which both go through WriteReport. A flag that is never cleared lets one attempt
// per process through. TakeCrashReports recognises finished reports by the name WriteReport gives
// them.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kPathMax = 4096;

// Everything the handlers read is prepared before they can run.
char g_folder[kPathMax];
// Room for 127 characters and the terminator; Init refuses longer ids.
char g_app_id[128];
std::atomic<bool> g_writing{false};

// Small writers usable inside a signal handler.
struct Out {
  int fd;
  void Text(const char* s) {
    size_t n = std::strlen(s);
    while (n > 0) {
      // write may take fewer bytes than asked, so the loop resumes after the accepted part. An
      // error drops the rest of the text.
      ssize_t w = ::write(fd, s, n);
      if (w <= 0) return;
      s += w;
      n -= static_cast<size_t>(w);
    }
  }
  void Number(unsigned long long v) {
    // The largest 64-bit value has 20 digits, so 24 bytes hold it with its terminator. Digits come
    // out lowest first, hence the filling from the end.
    char buf[24];
    char* p = buf + sizeof buf;
    *--p = '\0';
    // Testing after the first digit makes zero print as "0".
    do {
      *--p = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    Text(p);
  }
};

// Appends `s` to the fixed buffer `dst` of `cap` bytes.
void Append(char* dst, size_t cap, const char* s) {
  // dst must already be terminated. Text that does not fit is cut, with one byte always kept for
  // the terminator.
  size_t len = std::strlen(dst);
  while (*s && len + 1 < cap) dst[len++] = *s++;
  dst[len] = '\0';
}

// Formats like Out::Number, but into a buffer, because the path has to exist before a file is
// open.
void AppendNumber(char* dst, size_t cap, unsigned long long v) {
  char buf[24];
  char* p = buf + sizeof buf;
  *--p = '\0';
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  Append(dst, cap, p);
}

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "signal";
  }
}

// Writes one report; `reason` and `detail` are plain texts. Only the first caller writes.
void WriteReport(const char* reason, const char* detail) {
  // exchange sets the flag and returns its old value in one step, so of two threads crashing
  // together just one goes on.
  if (g_writing.exchange(true)) return;
  unsigned long long now = static_cast<unsigned long long>(::time(nullptr));
  unsigned long long pid = static_cast<unsigned long long>(::getpid());
  char final_path[kPathMax] = {};
  Append(final_path, sizeof final_path, g_folder);
  Append(final_path, sizeof final_path, "/crash-");
  AppendNumber(final_path, sizeof final_path, now);
  Append(final_path, sizeof final_path, "-");
  AppendNumber(final_path, sizeof final_path, pid);
  // At time 1000 in process 42 the report is written as crash-1000-42.tmp and renamed to
  // crash-1000-42.txt. The reader wants .txt, so it skips a half-written report.
  char temp_path[kPathMax] = {};
  Append(temp_path, sizeof temp_path, final_path);
  Append(temp_path, sizeof temp_path, ".tmp");
  Append(final_path, sizeof final_path, ".txt");

  // Mode 0600 limits the file to its owner, and O_CLOEXEC keeps the descriptor out of programs
  // started meanwhile.
  int fd = ::open(temp_path, O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  Out out{fd};
  out.Text("Crash report\napp: ");
  out.Text(g_app_id);
  out.Text("\ntime: ");
  out.Number(now);
  out.Text("\nprocess: ");
  out.Number(pid);
  out.Text("\nreason: ");
  out.Text(reason);
  if (detail && *detail) {
    out.Text(": ");
    out.Text(detail);
  }
  out.Text("\nbacktrace:\n");
  void* frames[64];
  // At most 64 frames are recorded. backtrace_symbols_fd writes straight to the descriptor,
  // whereas backtrace_symbols would call malloc, which may be unusable after a crash.
  int n = ::backtrace(frames, 64);
  ::backtrace_symbols_fd(frames, n, fd);
  ::fsync(fd);
  ::close(fd);
  ::rename(temp_path, final_path);
}

void OnFatalSignal(int sig, siginfo_t*, void*) {
  WriteReport("fatal signal", SignalName(sig));
  // SA_RESETHAND restored the default action: a fault re-runs and ends the process, a raised
  // signal is re-raised and delivered once this handler returns.
  ::raise(sig);
}

// Runs as ordinary code rather than in a signal handler, so it may use strings and exceptions.
void OnTerminate() {
  std::string what = "no active exception";
  if (std::exception_ptr current = std::current_exception()) {
    try {
      // Rethrowing is the standard way to reach the type and text behind an exception_ptr.
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
      what = "an exception that is not a std::exception";
    }
  }
  WriteReport("unhandled exception", what.c_str());
  // abort raises SIGABRT. If OnFatalSignal handles it, WriteReport returns at once because the
  // flag is set, and the exception's report stays the only one.
  std::abort();
}

class LinuxCrashReporter final : public CrashReporter {
 public:
  bool Init(const std::string& appId, const std::string& folder, std::string* error) override {
    if (appId.empty() || folder.empty()) {
      if (error) *error = "the crash reporter needs an application id and a folder";
      return false;
    }
    // The 64 spare bytes cover what WriteReport appends: 7 for "/crash-", up to 20 digits, a dash,
    // up to 20 digits, 4 for the suffix and a terminator, 53 in all.
    if (folder.size() + 64 >= kPathMax || appId.size() >= sizeof g_app_id) {
      if (error) *error = "the crash report folder or application id is too long";
      return false;
    }
    std::error_code ec;
    // The error code is tested, not the return value, which is also false when the folder already
    // exists.
    std::filesystem::create_directories(folder, ec);
    if (ec) {
      if (error) *error = "cannot create the crash report folder " + folder + ": " + ec.message();
      return false;
    }
    // The handlers may be live already; they read these buffers only while writing.
    std::strncpy(g_folder, folder.c_str(), sizeof g_folder - 1);
    // strncpy fills the rest with zeros, so a shorter id fully replaces a longer one from an
    // earlier Init.
    std::strncpy(g_app_id, appId.c_str(), sizeof g_app_id - 1);
    inited_ = true;
    return true;
  }

  bool EnableExceptionHandler(std::string* error) override {
    if (!inited_) {
      if (error) *error = "the crash reporter is not initialised";
      return false;
    }
    if (enabled_) return true;
    // The first backtrace loads the unwinder; do it now, not inside a handler.
    void* frame[1];
    ::backtrace(frame, 1);
    // After a stack overflow the normal stack has no room for a handler. The buffer is static
    // because it must outlive this call; sigaltstack applies to the calling thread only.
    static char alt_stack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = alt_stack;
    ss.ss_size = sizeof alt_stack;
    ::sigaltstack(&ss, nullptr);
    for (int sig : kFatalSignals) {
      struct sigaction current {};
      if (::sigaction(sig, nullptr, &current) != 0) continue;
      // With SA_SIGINFO set the other handler field is the one in use, so sa_handler is compared
      // only without it. An ignored signal also counts as taken.
      bool is_default = !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL;
      if (!is_default) continue;
      struct sigaction action {};
      action.sa_sigaction = OnFatalSignal;
      // SA_SIGINFO selects the three-argument handler and SA_ONSTACK runs it on the alternate
      // stack.
      action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
      sigemptyset(&action.sa_mask);
      if (::sigaction(sig, &action, nullptr) == 0) handled_.push_back(sig);
    }
    std::set_terminate(OnTerminate);
    enabled_ = true;
    return true;
  }

  bool enabled() const override { return enabled_; }
  std::vector<int> handledSignals() const override { return handled_; }

 private:
  bool inited_ = false;
  bool enabled_ = false;
  std::vector<int> handled_;
};

}  // namespace

CrashReporter& Crashes() {
  static LinuxCrashReporter reporter;
  return reporter;
}

std::string DefaultCrashFolder() {
  return (std::filesystem::path(Application::persistentDataPath()) / "CrashReports").string();
}

std::vector<std::string> TakeCrashReports(const std::string& folder) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  std::error_code ec;
  // A missing folder sets ec and ends the loop at once, so the result is empty and nothing is
  // thrown.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    std::string name = p.filename().string();
    if (name.rfind("crash-", 0) == 0 && p.extension() == ".txt") files.push_back(p);
  }
  // Names begin with the time in seconds, whose digit count is the same for present-day times, so
  // path order is age order.
  std::sort(files.begin(), files.end());
  std::vector<std::string> reports;
  for (const fs::path& p : files) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in.is_open() || in.bad()) continue;  // left for the next start
    reports.push_back(text.str());
    in.close();
    fs::remove(p, ec);
  }
  return reports;
}

}  // namespace skald::engine
