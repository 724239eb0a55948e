// Script binding of SimpleHttp. The callback gets the finished request as a response copy
// (status, error, body as text and bytes), or nil on a time-out or a refused request; the
// request itself goes with its scene object.
#include <cmath>

#include "scripting/lua_class.h"
#include "update/lua_simple_http.h"
#include "update/simple_http.h"

namespace skald::lua {

// Lets scripts start HTTP requests and read the outcome. Post and Get fill in defaults for what
// the script left out, wrap its callback and hand over to SimpleHttp. When the request ends, the
// wrapper copies status, error and body into an HttpResponse, because SimpleHttp frees the request
// right after the callback returns. RegisterSimpleHttp must run before a script can use either
// type.
struct HttpResponse {
  int64_t status = 0;
  std::string error;
  std::vector<uint8_t> bytes;
  bool succeeded = false;
};

namespace {

using Callback = std::function<void(std::optional<HttpResponse>)>;

// A missing or empty callback becomes a null function, which SimpleHttp skips; wrapping it would
// give a callable that throws when the request ends.
HttpInfo::Callback Wrap(std::optional<Callback> cb) {
  if (!cb || !*cb) return nullptr;
  Callback fn = std::move(*cb);
  return [fn](engine::WebRequest* r) {
    if (!r) return fn(std::nullopt);
    HttpResponse out;
    out.status = r->responseCode();
    out.error = r->error();
    out.bytes = r->data();
    out.succeeded = r->succeeded();
    fn(out);
  };
}
float TimeOut(std::optional<float> t) {
  float v = t.value_or(10);
  // Arguments are evaluated before the call, so a bad value such as 0, -1 or NaN throws before a
  // scene object or request exists.
  if (!std::isfinite(v) || v <= 0) throw std::invalid_argument("a time-out is more than 0 seconds");
  return v;
}

SimpleHttp* Post(std::string url, std::optional<std::map<std::string, std::string>> headers,
                 std::optional<std::vector<uint8_t>> body, std::optional<Callback> cb,
                 std::optional<float> timeOut) {
  return SimpleHttp::HttpPost(url, headers.value_or(std::map<std::string, std::string>{}),
                              std::move(body), Wrap(std::move(cb)), TimeOut(timeOut));
}
SimpleHttp* Get(std::string url, std::optional<std::map<std::string, std::string>> headers,
                std::optional<Callback> cb, std::optional<float> timeOut) {
  return SimpleHttp::HttpGet(url, headers.value_or(std::map<std::string, std::string>{}),
                             Wrap(std::move(cb)), TimeOut(timeOut));
}
// Copies byte for byte with no encoding check, so embedded zero bytes stay in the string.
std::string Text(HttpResponse& r) {
  return std::string(r.bytes.begin(), r.bytes.end());
}

}  // namespace

void RegisterSimpleHttp() {
  Class<HttpResponse>("SimpleHttp.Response")
      .ReadOnlyField<&HttpResponse::status>("status")
      .ReadOnlyField<&HttpResponse::error>("error")
      .ReadOnlyField<&HttpResponse::bytes>("bytes")
      .ReadOnlyField<&HttpResponse::succeeded>("succeeded")
      .Property<&Text>("text");
  Class<SimpleHttp>("SimpleHttp")
      .Base<engine::Behaviour>()
      .Function<&Post>("HttpPost")
      .Function<&Get>("HttpGet");
}

}  // namespace skald::lua
