// The HTTP client.
#include "update/simple_http.h"

#include <algorithm>
#include <exception>

#include "core/logger.h"
#include "engine/application.h"
#include "engine/log.h"
#include "util/config.h"

namespace skald {
namespace {

// Runs single HTTP requests, each on a scene object of its own. HttpPost and HttpGet pack their
// arguments into an HttpInfo, and StartHttp builds the request, sends it and starts a coroutine
// that waits for it. Either that coroutine reaches Complete or Update sees the time-out first;
// both give the callback its one call and destroy the object. Callbacks run inside Guarded, which
// logs whatever they throw so that the cleanup after it still happens.
template <class F>
void Guarded(const char* what, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    Logger::LogError("{0}{1}\n{2}", what, e.what(), engine::EngineLog::StackTrace());
  } catch (...) {
    Logger::LogError("{0}{1}\n{2}", what, "unknown exception", engine::EngineLog::StackTrace());
  }
}

// The returned pointer is not owned by the caller. If a header is refused, the callback has
// already run and the object is already marked for destruction when this returns.
SimpleHttp* Launch(std::unique_ptr<HttpInfo> info) {
  SimpleHttp* http = SimpleHttp::newInstance();
  http->StartHttp(std::move(info));
  return http;
}

}  // namespace

SimpleHttp* SimpleHttp::newInstance() {
  engine::GameObject* go = engine::GameObject::Create("");
  engine::GameObject::DontDestroyOnLoad(go);
  return go->AddComponent<SimpleHttp>();
}

SimpleHttp* SimpleHttp::HttpPost(const std::string& url,
                                 std::map<std::string, std::string> formData,
                                 std::optional<std::vector<uint8_t>> byteData,
                                 HttpInfo::Callback callback, float timeOut) {
  auto info = std::make_unique<HttpInfo>();
  info->url = url;
  info->type = HTTP_TYPE::POST;
  info->formData = std::move(formData);
  info->byteData = std::move(byteData);
  info->callbackDel = std::move(callback);
  info->timeOut = timeOut;
  return Launch(std::move(info));
}

SimpleHttp* SimpleHttp::HttpGet(const std::string& url, std::map<std::string, std::string> formData,
                                HttpInfo::Callback callback, float timeOut) {
  auto info = std::make_unique<HttpInfo>();
  info->url = url;
  info->type = HTTP_TYPE::GET;
  info->formData = std::move(formData);
  info->callbackDel = std::move(callback);
  info->timeOut = timeOut;
  return Launch(std::move(info));
}

void SimpleHttp::StartHttp(std::unique_ptr<HttpInfo> info) {
  if (!info) return;
  m_info = std::move(info);
  // POST with a body; everything else (a GET, a POST without body) goes as a GET.
  bool post = m_info->type == HTTP_TYPE::POST && m_info->byteData.has_value();
  // An empty but present body still makes a POST; only an absent one turns it into a GET.
  m_www = post ? engine::WebRequest::Post(m_info->url, *m_info->byteData, "")
               : engine::WebRequest::Get(m_info->url);
  // A negative setting is raised to 0 first, because converting a negative double to an unsigned
  // integer is undefined.
  m_www->SetMaxBodyBytes(static_cast<uint64_t>(
      std::max(0.0, Config::GetNumber("http.max_body_bytes", kDefaultMaxBodyBytes))));
  for (const auto& [name, value] : m_info->formData) {
    // Outside text must not add headers of its own.
    if (!m_www->SetRequestHeader(name, value)) {
      Logger::LogError("SimpleHttp: the header '{0}' is refused (not a token, or CR/LF in it)",
                       name);
      // Nothing has been sent and no coroutine runs yet, so dropping the request is enough. The
      // callback is moved out before m_info, its owner, is freed.
      m_www.reset();
      auto callback = std::move(m_info->callbackDel);
      m_info.reset();
      Guarded("http complete callback got exception ", [&] {
        if (callback) callback(nullptr);
      });
      engine::GameObject::Destroy(gameObject());
      return;
    }
  }
  m_during = 0;
  // Taken before Send, so the time-out covers the whole request.
  started_ = engine::Time::realtimeSinceStartup();
  m_www->Send();
  StartCoroutine(Run());
}

engine::Routine SimpleHttp::Run() {
  co_await *m_www;
  Complete();
}

void SimpleHttp::Complete() {
  Guarded("http complete callback got exception ", [&] {
    if (m_info && m_info->callbackDel) {
      // Moved out and cleared before the call, so the callback cannot be run a second time through
      // m_info.
      auto callback = std::move(m_info->callbackDel);
      m_info->callbackDel = nullptr;
      // The pointer is valid only during this call, as m_www is reset just below; a callback that
      // needs the data later must copy it.
      callback(m_www.get());
    }
    m_info.reset();
    m_www.reset();
  });
  engine::GameObject::Destroy(gameObject());
}

void SimpleHttp::Update() {
  // Both are null once the request has ended, which keeps the time-out from firing after
  // completion.
  if (!m_info || !m_www) return;
  // Measured on the monotonic clock from the start, not summed from frame deltas.
  m_during = engine::Time::realtimeSinceStartup() - started_;
  // Checked once per frame: with a start at 100.0 and a timeOut of 10, the first frame at 110.0 or
  // later ends the request.
  if (m_during < m_info->timeOut) return;
  Guarded("http timeout callback got exception ", [&] {
    m_www.reset();  // aborts the request
    auto callback = std::move(m_info->callbackDel);
    m_info.reset();
    if (callback) callback(nullptr);
  });
  // Run still waits on the request that was just freed, so it must be stopped before it could
  // resume into Complete.
  StopAllCoroutines();
  engine::GameObject::Destroy(gameObject());
}

}  // namespace skald
