// The engine's log: lines from any thread go to the sinks (terminal, file, captures); entries
// written on the main thread also reach the hooks, with a stack trace for error kinds.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace skald::engine {

enum class LogType { Error = 0, Assert = 1, Warning = 2, Log = 3, Exception = 4 };

const char* LogTypeName(LogType type);

class EngineLog {
 public:
  using Hook = std::function<void(const std::string& condition, const std::string& stackTrace,
                                  LogType type)>;
  using Sink = std::function<void(LogType type, std::string_view text)>;

  // Callable from any thread.
  static void Write(LogType type, std::string_view text);
  static void Info(std::string_view text) { Write(LogType::Log, text); }
  static void Error(std::string_view text) { Write(LogType::Error, text); }
  static void Warning(std::string_view text) { Write(LogType::Warning, text); }
  static void Exception(std::string_view text) { Write(LogType::Exception, text); }

  // Main-thread entry hooks. Returns an id for RemoveHook.
  static int AddHook(Hook hook);
  static void RemoveHook(int id);

  // Sinks see every line from every thread, serialised. Returns an id for RemoveSink.
  static int AddSink(Sink sink);
  static void RemoveSink(int id);

  // The terminal sink (standard output) is on by default.
  static void SetTerminal(bool on);
  // Appends every line to `path` as well; false when it cannot be opened.
  static bool OpenFile(const std::string& path);
  static void CloseFile();

  // The thread that runs the frame loop; hooks run only for its entries.
  static void SetMainThread();
  static bool IsMainThread();

  // The current call stack, one frame a line ("file function"), innermost first.
  static std::string StackTrace(int skip = 0);
};

}  // namespace skald::engine
