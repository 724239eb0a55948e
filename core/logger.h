// Logging for the whole framework: information lines with a time stamp, and errors, each of
// which also becomes a pending error report (with a header naming client, user, device and
// place) that the upload pump posts in batches. Callable from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/singleton.h"
#include "engine/log.h"
#include "util/text.h"

namespace skald {

class Logger {
 public:
  // Formats `s` with `p` ("{0}" placeholders); with no arguments `s` is used unchanged.
  template <class... Args>
  static void Log(std::string_view s, const Args&... p) {
    WriteInfo(text::Format(s, p...));
  }
  // Writes the text unchanged, without a time stamp.
  static void LogObject(std::string_view o);
  template <class... Args>
  static void LogError(std::string_view s, const Args&... p) {
    WriteError(text::Format(s, p...));
  }
  template <class... Args>
  static void Assert(bool condition, std::string_view s, const Args&... p) {
    if (!condition) WriteError(text::Format("Assert failed! Message:\n" + std::string(s), p...));
  }
  // An error with the current call stack appended, one "file method\r\n" line a frame.
  static void LogStackTrace(std::string_view str);
  // Hands the line to the main thread (LoggerHelper's per-frame drain).
  template <class... Args>
  static void LogToMainThread(std::string_view s, const Args&... p);
  template <class... Args>
  static void LogErrorToMainThread(std::string_view s, const Args&... p);

  // The upload pump: every fifth call sends the pending reports as one batch, when no upload is
  // in flight and a report address is set.
  static void CheckReportError();
  static void Watch() {}
  static const char* useTime() { return nullptr; }
  // Allocated memory in whole mebibytes, as "<n> mb".
  static std::string useMemory();

  // Report context, shown in every report made afterwards.
  struct Context {
    std::string clientVerstion;
    std::string loginUid;
    std::string localIP;
    std::string platName;
    std::string sceneName = "Launch";
    std::string DEBUG_BUILD_VER = "KAP_ALPHA_1";
    std::string platChannel = "outnet";
  };
  static Context context();
  static void SetContext(std::string Context::*field, std::string value);

  // Pending reports, oldest first (a copy).
  static std::vector<std::string> PendingReports();
  static bool uploadInFlight();
  // Checks the upload in flight; called each frame by LoggerHelper.
  static void PollUpload();
  // Drops the upload in flight and every pending report (end of run, tests).
  static void Reset();

 private:
  static void WriteInfo(const std::string& message);
  static void WriteError(const std::string& message);
  static void AddError(std::string error);
  static void SendBatch();
};

// Engine log hook and the queue that carries lines from other threads to the main thread.
class LoggerHelper : public MonoSingleton<LoggerHelper> {
 public:
  enum class LOG_TYPE { LOG = 0, LOG_ERR = 1 };
  struct log_info {
    LOG_TYPE type;
    std::string msg;
  };

  // Any thread.
  static void LogToMainThread(LOG_TYPE type, std::string msg);
  void LogHandler(const std::string& condition, const std::string& stackTrace,
                  engine::LogType type);
  void Dispose() override;

 protected:
  void Init() override;
  void Update() override;
  void OnDestroy() override;

 private:
  static std::mutex& listLock();
  static std::vector<log_info>& logList();
  std::vector<log_info> tmpLogList;
  int hook_id_ = 0;
  engine::RoutineHandle tick_;
};

template <class... Args>
void Logger::LogToMainThread(std::string_view s, const Args&... p) {
  LoggerHelper::LogToMainThread(LoggerHelper::LOG_TYPE::LOG, text::Format(s, p...));
}

template <class... Args>
void Logger::LogErrorToMainThread(std::string_view s, const Args&... p) {
  LoggerHelper::LogToMainThread(LoggerHelper::LOG_TYPE::LOG_ERR, text::Format(s, p...));
}

}  // namespace skald
