// Engine log: serialised sinks for every thread, hooks for main-thread entries.
#include "engine/log.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace skald::engine {
namespace {

// Sends log lines to the terminal, an optional file and registered sinks, then to hooks on the
// main thread. One process-wide state holds the outputs; its mutex serialises the first three and
// is released before the hooks run. Hooks get copies of the text, plus a demangled call stack for
// errors, asserts and exceptions.
struct LogState {
  std::mutex mutex;  // guards sinks, file and the terminal
  std::vector<std::pair<int, EngineLog::Sink>> sinks;
  std::vector<std::pair<int, EngineLog::Hook>> hooks;  // main thread only
  std::ofstream file;
  bool terminal = true;
  int next_id = 1;
  // Starts as the thread that first touches the log, since that call builds the state;
  // SetMainThread replaces it.
  std::thread::id main_thread = std::this_thread::get_id();
};

LogState& state() {
  static LogState* s = new LogState();  // lives past static destructors of other units
  return *s;
}

const char* Prefix(LogType type) {
  switch (type) {
    case LogType::Error:
      return "[error] ";
    case LogType::Assert:
      return "[assert] ";
    case LogType::Warning:
      return "[warning] ";
    case LogType::Exception:
      return "[exception] ";
    case LogType::Log:
      return "";
  }
  return "";
}

bool IsErrorKind(LogType t) {
  return t == LogType::Error || t == LogType::Assert || t == LogType::Exception;
}

}  // namespace

const char* LogTypeName(LogType type) {
  switch (type) {
    case LogType::Error:
      return "Error";
    case LogType::Assert:
      return "Assert";
    case LogType::Warning:
      return "Warning";
    case LogType::Log:
      return "Log";
    case LogType::Exception:
      return "Exception";
  }
  return "Log";
}

void EngineLog::Write(LogType type, std::string_view text) {
  auto& s = state();
  {
    std::lock_guard lock(s.mutex);
    if (s.terminal) {
      std::string line = std::string(Prefix(type)) + std::string(text) + "\n";
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fflush(stdout);
    }
    if (s.file.is_open()) {
      s.file << Prefix(type) << text << '\n';
      s.file.flush();
    }
    // Sinks run with the mutex held, and it is not recursive: a sink must not call Write, AddSink
    // or RemoveSink.
    for (auto& [id, sink] : s.sinks) sink(type, text);
  }
  // The lock is released here, so a hook may itself write; that entry reaches the hooks again, so
  // a hook that always writes would recurse without end.
  if (!IsMainThread() || s.hooks.empty()) return;
  std::string condition(text);
  // Skipping 1 drops Write's own frame, so the trace starts at its caller.
  std::string trace = IsErrorKind(type) ? StackTrace(1) : std::string();
  // Copy: a hook may add or remove hooks.
  auto hooks = s.hooks;
  // A hook removed during this loop still runs for this entry; an added one waits for the next.
  for (auto& [id, hook] : hooks) hook(condition, trace, type);
}

int EngineLog::AddHook(Hook hook) {
  auto& s = state();
  int id = s.next_id++;
  s.hooks.emplace_back(id, std::move(hook));
  return id;
}

void EngineLog::RemoveHook(int id) {
  auto& hooks = state().hooks;
  std::erase_if(hooks, [id](auto& h) { return h.first == id; });
}

int EngineLog::AddSink(Sink sink) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  int id = s.next_id++;
  s.sinks.emplace_back(id, std::move(sink));
  return id;
}

void EngineLog::RemoveSink(int id) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  std::erase_if(s.sinks, [id](auto& h) { return h.first == id; });
}

void EngineLog::SetTerminal(bool on) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.terminal = on;
}

bool EngineLog::OpenFile(const std::string& path) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  // Opening a stream that already has a file fails, so the old one is closed first; if the new
  // path then fails, no file is logged to.
  s.file.close();
  s.file.open(path, std::ios::app);
  return s.file.is_open();
}

void EngineLog::CloseFile() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.file.close();
}

void EngineLog::SetMainThread() {
  state().main_thread = std::this_thread::get_id();
}

bool EngineLog::IsMainThread() {
  return state().main_thread == std::this_thread::get_id();
}

std::string EngineLog::StackTrace(int skip) {
  void* frames[48];
  int n = backtrace(frames, 48);
  // The strings live in the same block as the pointer array, so one free releases both.
  std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames, n), &std::free);
  if (!symbols) return {};
  std::string out;
  for (int i = 1 + skip; i < n; ++i) {
    // "binary(mangled+offset) [address]": show the demangled function when there is one.
    std::string line = symbols.get()[i];
    auto open = line.find('(');
    auto plus = line.find('+', open);
    std::string file = open == std::string::npos ? line : line.substr(0, open);
    std::string function;
    // For "app(_Z3foov+0x1a)", open is 3 and plus is 11, so the 7 characters between give "foo()".
    // "app(+0x1a)" has no name and leaves function empty.
    if (open != std::string::npos && plus != std::string::npos && plus > open + 1) {
      std::string mangled = line.substr(open + 1, plus - open - 1);
      int status = 0;
      std::unique_ptr<char, decltype(&std::free)> demangled(
          abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), &std::free);
      // Plain C names such as "main" do not demangle and are shown as they are.
      function = status == 0 && demangled ? demangled.get() : mangled;
    }
    out += file;
    out += ' ';
    out += function;
    out += '\n';
  }
  return out;
}

}  // namespace skald::engine
