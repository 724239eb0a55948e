// One HTTP request per call, with a time-out and a single completion callback: each request
// runs on its own short-lived scene object, which is destroyed when the request completes or
// times out.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/game_object.h"
#include "engine/web_request.h"

namespace skald {

enum class HTTP_TYPE : int32_t { GET = 0, POST = 1 };

struct HttpInfo {
  using Callback = std::function<void(engine::WebRequest* request)>;

  std::string url;
  HTTP_TYPE type = HTTP_TYPE::POST;
  std::map<std::string, std::string> formData;  // sent as request headers
  std::optional<std::vector<uint8_t>> byteData;
  float timeOut = 10;
  // Called once: with the finished request (status, error, body), or with null on time-out
  // or when the request was refused.
  Callback callbackDel;
};

class SimpleHttp : public engine::Behaviour {
 public:
  // Bodies larger than this fail the request (setting "http.max_body_bytes").
  static constexpr double kDefaultMaxBodyBytes = 16.0 * 1024 * 1024;

  static SimpleHttp* HttpPost(const std::string& url, std::map<std::string, std::string> formData,
                              std::optional<std::vector<uint8_t>> byteData,
                              HttpInfo::Callback callback, float timeOut = 10);
  // A GET of `url` with the headers; no body.
  static SimpleHttp* HttpGet(const std::string& url, std::map<std::string, std::string> formData,
                             HttpInfo::Callback callback, float timeOut = 10);
  // A new object that survives scene loads, with a SimpleHttp on it.
  static SimpleHttp* newInstance();

  void StartHttp(std::unique_ptr<HttpInfo> info);
  void Complete();

 protected:
  void Update() override;

 private:
  engine::Routine Run();
  void Finish();

  std::unique_ptr<HttpInfo> m_info;
  std::unique_ptr<engine::WebRequest> m_www;
  double m_during = 0;
  double started_ = 0;
};

}  // namespace skald
