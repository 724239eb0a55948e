// Logger and LoggerHelper.
#include "core/logger.h"

#include <ctime>
#include <deque>

#include "engine/application.h"
#include "engine/log.h"
#include "engine/web_request.h"
#include "media/settings/setting.h"
#include "util/config.h"

namespace skald {
namespace {

// Writes log lines to the engine log and uploads errors in batches. AddError appends a report to a
// bounded list; CheckReportError, ticked by LoggerHelper each second, calls SendBatch on each
// fifth tick while no upload is open, and PollUpload, run from Update, either clears the batch or
// returns it to the front of the list. All of that state sits in one struct behind one mutex,
// which is released before a request is sent. LoggerHelper also turns engine errors into reports
// and lets other threads queue lines for the main thread.
struct LoggerState {
  std::mutex mutex;                     // guards everything below
  std::deque<std::string> m_errorList;  // trimmed at the front when over its bound
  Logger::Context context;
  bool m_canTakeError = true;
  int counter = 0;
  size_t dropped = 0;
  std::unique_ptr<engine::WebRequest> upload;
  std::vector<std::string> in_flight;  // the batch being uploaded, kept until it is delivered
};

LoggerState& state() {
  static LoggerState* s = new LoggerState();  // usable from any thread until the very end
  return *s;
}

size_t MaxPending() {
  double v = Config::GetNumber("report.max_pending", 1000);
  // A bound below 1 becomes 1, so the newest report is kept even with a setting of 0; fractions
  // are cut, 2.9 to 2.
  return v < 1 ? 1 : static_cast<size_t>(v);
}

std::string LocalTimeText() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// Keeps the list within its bound by dropping the oldest reports.
void TrimLocked(LoggerState& s) {
  // The caller holds s.mutex, so nothing reached from MaxPending may call AddError or another
  // locking method. With a bound of 1000, a list of 1003 loses its 3 oldest reports and `dropped`
  // rises by 3.
  size_t cap = MaxPending();
  if (s.m_errorList.size() <= cap) return;
  size_t extra = s.m_errorList.size() - cap;
  s.m_errorList.erase(s.m_errorList.begin(), s.m_errorList.begin() + static_cast<long>(extra));
  s.dropped += extra;
}

}  // namespace

void Logger::WriteInfo(const std::string& message) {
  engine::EngineLog::Info(LocalTimeText() + " -- " + message);
}

void Logger::LogObject(std::string_view o) {
  engine::EngineLog::Info(o);
}

void Logger::WriteError(const std::string& message) {
  engine::EngineLog::Error(message);
  Context c = context();
  AddError(text::Format(
      "clientversion:{0} uid: {1} device:{2} ip:{3} platname:{4} platChannel:{5} "
      "scenename:{6} debug_build_ver:{7} \n {8} ",
      c.clientVerstion, c.loginUid,
      engine::SystemInfo::deviceModel() + "/" + engine::SystemInfo::deviceUniqueIdentifier(),
      c.localIP, c.platName, c.platChannel, c.sceneName, c.DEBUG_BUILD_VER, message));
}

void Logger::AddError(std::string error) {
  if (error.empty()) return;
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.m_errorList.push_back(std::move(error));
  TrimLocked(s);
}

void Logger::LogStackTrace(std::string_view str) {
  std::string out(str);
  out += "\r\n";
  std::string trace = engine::EngineLog::StackTrace(1);
  size_t pos = 0;
  while (pos < trace.size()) {
    size_t nl = trace.find('\n', pos);
    if (nl == std::string::npos) nl = trace.size();
    std::string_view line(trace.data() + pos, nl - pos);
    // Cuts at the first space: "a.cpp:12 Foo::Bar" becomes file "a.cpp:12" and method "Foo::Bar".
    // A line without a space is all file, with an empty method.
    size_t space = line.find(' ');
    std::string file(line.substr(0, space));
    std::string method(space == std::string_view::npos ? std::string_view{}
                                                       : line.substr(space + 1));
    out += text::Format("{0} {1}\r\n", file, method);
    pos = nl + 1;
  }
  WriteError(out);
}

std::string Logger::useMemory() {
  return std::to_string(engine::Application::allocatedMemory() / 1048576) + " mb";
}

Logger::Context Logger::context() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.context;
}

void Logger::SetContext(std::string Context::*field, std::string value) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.context.*field = std::move(value);
}

std::vector<std::string> Logger::PendingReports() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return {s.m_errorList.begin(), s.m_errorList.end()};
}

bool Logger::uploadInFlight() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.upload != nullptr;
}

void Logger::CheckReportError() {
  auto& s = state();
  bool send = false;
  {
    std::lock_guard lock(s.mutex);
    ++s.counter;
    // At one call a second this allows an attempt about every five seconds. Unless SendBatch
    // resets it, the counter runs on to 1001 and wraps to 0.
    send = s.counter % 5 == 0 && s.m_canTakeError;
    if (!send && s.counter > 1000) s.counter = 0;
  }
  if (send) SendBatch();
}

void Logger::SendBatch() {
  auto& s = state();
  std::string body;
  {
    std::lock_guard lock(s.mutex);
    if (s.m_errorList.empty()) return;
    // Without an address the reports stay pending (bounded) instead of being thrown away.
    if (Setting::REPORT_ERROR_URL.empty()) return;
    // Closes the gate: no further batch starts until PollUpload sees this one finish or the start
    // fails below.
    s.m_canTakeError = false;
    s.counter = 0;
    // The count goes first because the lost reports were older than the ones kept; it travels as
    // one more entry of the batch.
    if (s.dropped > 0) {
      s.m_errorList.insert(s.m_errorList.begin(),
                           std::to_string(s.dropped) + " older reports were dropped");
      s.dropped = 0;
    }
    for (const auto& e : s.m_errorList) {
      body += e;
      body += " | \n";
    }
    s.in_flight.assign(std::make_move_iterator(s.m_errorList.begin()),
                       std::make_move_iterator(s.m_errorList.end()));
    s.m_errorList.clear();
  }
  auto request =
      engine::WebRequest::Post(Setting::REPORT_ERROR_URL, body, "text/plain; charset=utf-8");
  // Runs without the lock, so other threads can add reports meanwhile; they land in the emptied
  // m_errorList.
  bool started = request && request->Send();
  std::lock_guard lock(s.mutex);
  if (started) {
    s.upload = std::move(request);
    return;
  }
  // Could not even start: put the batch back in front.
  s.m_errorList.insert(s.m_errorList.begin(), s.in_flight.begin(), s.in_flight.end());
  s.in_flight.clear();
  TrimLocked(s);
  s.m_canTakeError = true;
}

void Logger::PollUpload() {
  auto& s = state();
  std::unique_ptr<engine::WebRequest> finished;
  std::string error;
  {
    std::lock_guard lock(s.mutex);
    if (!s.upload || !s.upload->IsDone()) return;
    // Moved to a local declared outside the locked block, so the request is destroyed after the
    // mutex is released.
    finished = std::move(s.upload);
    if (finished->succeeded()) {
      s.in_flight.clear();
    } else {
      // A failed batch goes back in front of what arrived meanwhile, within the bound.
      error = finished->error();
      s.m_errorList.insert(s.m_errorList.begin(), s.in_flight.begin(), s.in_flight.end());
      s.in_flight.clear();
      TrimLocked(s);
    }
    s.m_canTakeError = true;
  }
  // Not an error report itself: that would feed the next batch with upload failures.
  if (!error.empty()) engine::EngineLog::Warning("error report upload failed: " + error);
}

void Logger::Reset() {
  auto& s = state();
  // Declared before the lock: locals are destroyed in reverse order, so the request goes after the
  // mutex is free. The context is left as it is.
  std::unique_ptr<engine::WebRequest> upload;
  std::lock_guard lock(s.mutex);
  upload = std::move(s.upload);
  s.m_errorList.clear();
  s.in_flight.clear();
  s.m_canTakeError = true;
  s.counter = 0;
  s.dropped = 0;
}

// ---- LoggerHelper ----

namespace {
// Set while LogHandler reports, so an error line logged by that work on the same thread does not
// enter it again and recurse. Being per thread, it does not mute errors from other threads.
thread_local bool t_in_hook = false;
}

std::mutex& LoggerHelper::listLock() {
  static std::mutex* m = new std::mutex();
  return *m;
}

std::vector<LoggerHelper::log_info>& LoggerHelper::logList() {
  static auto* list = [] {
    auto* l = new std::vector<log_info>();
    l->reserve(100);
    return l;
  }();
  return *list;
}

void LoggerHelper::Init() {
  tmpLogList.reserve(100);
  if (!engine::Application::isEditor()) {
    hook_id_ = engine::EngineLog::AddHook([this](const std::string& c, const std::string& t,
                                                 engine::LogType k) { LogHandler(c, t, k); });
  }
  // "CheckReport": first after one second, then every second; it drives the upload pump.
  tick_ = StartCoroutine([]() -> engine::Routine {
    co_await engine::WaitRealSeconds{1.0};
    while (true) {
      Logger::CheckReportError();
      co_await engine::WaitRealSeconds{1.0};
    }
  }());
}

void LoggerHelper::LogHandler(const std::string& condition, const std::string& stackTrace,
                              engine::LogType type) {
  if (engine::Application::isEditor() || t_in_hook) return;
  if (type != engine::LogType::Error && type != engine::LogType::Assert &&
      type != engine::LogType::Exception) {
    return;
  }
  t_in_hook = true;
  Logger::LogError(condition + " \n" + stackTrace);
  t_in_hook = false;
}

// Only queues the line; Update writes it on its next run, and Dispose discards it if it comes
// first.
void LoggerHelper::LogToMainThread(LOG_TYPE type, std::string msg) {
  std::lock_guard lock(listLock());
  logList().push_back({type, std::move(msg)});
}

void LoggerHelper::Update() {
  {
    std::lock_guard lock(listLock());
    if (!logList().empty()) {
      tmpLogList.clear();
      // Swapping the buffers lets the logging below run without listLock, so a line that leads to
      // LogToMainThread cannot deadlock.
      tmpLogList.swap(logList());
      logList().reserve(100);
    }
  }
  for (auto& entry : tmpLogList) {
    if (entry.type == LOG_TYPE::LOG_ERR) {
      Logger::LogError(entry.msg);
    } else {
      Logger::Log(entry.msg);
    }
  }
  tmpLogList.clear();
  Logger::PollUpload();
}

void LoggerHelper::Dispose() {
  {
    std::lock_guard lock(listLock());
    logList().clear();
  }
  tmpLogList.clear();
}

void LoggerHelper::OnDestroy() {
  if (hook_id_) engine::EngineLog::RemoveHook(hook_id_);
  hook_id_ = 0;
  // A refused duplicate must not wipe the reports and upload that the live instance still uses, as
  // that state is shared.
  if (!refused()) Logger::Reset();
}

}  // namespace skald
