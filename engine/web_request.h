// Web requests: asynchronous GET and POST of http(s) addresses and local files, driven by the
// frame loop through WebRequests::Poll on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/async_operation.h"

namespace skald::engine {

// Addresses: "http://" and "https://" go to the network; "file://" + path and plain paths
// (no scheme, as the streaming-assets folder is given on this platform) read a file from
// disk, a relative path being relative to the current folder. Local paths are used as they
// are (no percent decoding). Any other scheme fails with "unsupported address".
//
// Local files answer responseCode 200 when read, 404 when missing (no such file or folder)
// and 500 when they exist but cannot be read (permissions, a folder, an I/O error).
//
// Main thread only. Nothing completes inside Send(): results appear through Poll, so callers
// always observe completion by polling IsDone().
class WebRequest : public AsyncOperation {
  struct Key {
    explicit Key() = default;
  };  // only the factories construct

 public:
  static std::unique_ptr<WebRequest> Get(std::string url);
  // An empty content type sends "application/x-www-form-urlencoded".
  static std::unique_ptr<WebRequest> Post(std::string url, std::vector<uint8_t> body,
                                          std::string content_type);
  static std::unique_ptr<WebRequest> Post(std::string url, std::string_view body,
                                          std::string content_type);

  WebRequest(Key, std::string url, std::string method);
  // A request destroyed in flight is taken out of the transfer set first.
  ~WebRequest() override;
  WebRequest(const WebRequest&) = delete;
  WebRequest& operator=(const WebRequest&) = delete;

  // Before Send only. Replaces an earlier value of the same name (names compare without
  // case). False for a name that is not an HTTP token or a value holding CR, LF or NUL.
  bool SetRequestHeader(std::string_view name, std::string_view value);

  // Limits; set them before Send.
  // Whole-request limit in seconds; 0 = none (the default).
  void SetTimeout(double seconds) { timeout_ = seconds > 0 ? seconds : 0; }
  double timeout() const { return timeout_; }
  // Fails the request when no byte moves for this many seconds, connecting included; 0 =
  // none. Default: the setting "web.stall_timeout", else 30.
  void SetStallTimeout(double seconds) { stall_timeout_ = seconds > 0 ? seconds : 0; }
  double stallTimeout() const { return stall_timeout_; }
  // Largest body accepted; a longer one fails the request. Default: the setting
  // "web.max_body_bytes", else 512 MiB.
  void SetMaxBodyBytes(uint64_t bytes) { max_body_bytes_ = bytes; }
  uint64_t maxBodyBytes() const { return max_body_bytes_; }

  // Where a body goes instead of data(), piece by piece as it arrives (a download written to
  // disk as it comes). `begin` sees each final answer's head before its body: the status,
  // and the headers through responseHeader(). It returns true to take that body through
  // `write`, false to leave it in data() as usual (an error page). Setting `*error` in
  // either callback ends the request with that text, and so does `write` returning false.
  // Both run on the main thread inside WebRequests::Poll; the body limit still applies.
  // Local files answer 200 with the whole file (request headers such as Range do not apply).
  struct BodySink {
    std::function<bool(long status, std::string* error)> begin;
    std::function<bool(std::span<const uint8_t> bytes, std::string* error)> write;
  };
  // Before Send only; false afterwards or without both callbacks.
  bool SetBodySink(BodySink sink);

  // Starts the request; false when it was already sent or aborted.
  bool Send();
  // Ends the request with the error "aborted" unless it is already done.
  void Abort();

  bool IsDone() const override { return done_; }
  // Download progress: received / announced length; 0 while the length is unknown, below 1
  // until done, 1 when done.
  float Progress() const override;

  const std::string& url() const { return url_; }
  // A header of the latest answer head (the name compares without case; the value without
  // surrounding blanks); nullopt when it has none such, and for local files.
  std::optional<std::string> responseHeader(std::string_view name) const;
  // The announced length of the answer's body (Content-Length, a local file's size); -1
  // while unknown.
  int64_t contentLength() const { return announced_; }
  // The HTTP status (or the local-file value above); 0 when no response came.
  long responseCode() const { return response_code_; }
  // Empty on success. Otherwise one of: "HTTP <code> <reason>" for a status of 400 or more
  // (the body is still readable), "timed out after <n> s", "timed out: no data for <n> s",
  // "body shorter than announced", "body larger than <n> bytes", "certificate refused: ...",
  // "cannot connect: ...", "cannot resolve host: ...", "file not found: <path>",
  // "aborted", and other transfer failures as "<cause>: <detail>".
  const std::string& error() const { return error_; }
  bool succeeded() const { return done_ && error_.empty(); }

  // The body received so far (final once done); empty for a body taken by the sink.
  const std::vector<uint8_t>& data() const { return data_; }
  // Moves the body out once done (empty before), leaving data() and text() empty: for a
  // caller that keeps the bytes and reads nothing more from the request.
  std::vector<uint8_t> TakeData();
  // The body bytes as text; expected to be UTF-8, not validated.
  std::string_view text() const {
    return {reinterpret_cast<const char*>(data_.data()), data_.size()};
  }
  // Body bytes received so far, those given to the sink included.
  uint64_t downloadedBytes() const { return received_; }

 private:
  friend struct WebRequestRegistry;
  friend class WebRequests;
  struct Transfer;  // the live transfer: curl handle or open file
  enum class Kind { Network, LocalFile, Failed };

  void Finish(std::string error);

  std::string url_;
  std::string method_;
  std::vector<uint8_t> body_;
  std::string content_type_;
  std::vector<std::pair<std::string, std::string>> headers_;
  double timeout_ = 0;
  double stall_timeout_ = 30;
  uint64_t max_body_bytes_ = 0;

  bool sent_ = false;
  bool done_ = false;
  long response_code_ = 0;
  std::string error_;
  std::vector<uint8_t> data_;
  uint64_t received_ = 0;
  BodySink sink_;
  std::vector<std::pair<std::string, std::string>> response_headers_;
  int64_t announced_ = -1;  // Content-Length (file size) of the answer, -1 while unknown

  Kind kind_ = Kind::Network;
  size_t active_index_ = 0;  // position in the registry's in-flight list
  std::unique_ptr<Transfer> transfer_;
};

class WebRequests {
 public:
  // Drives every request in flight: waits at most `max_wait_ms` for network activity (it
  // returns early when something happens, and does not wait while local files are being
  // read), performs transfers and completes the finished requests. With nothing in flight
  // it simply waits `max_wait_ms`. Returns the number of requests completed by this call.
  static int Poll(int max_wait_ms);
  // Aborts every request in flight and releases the network library; safe to call twice.
  // A later Send starts it again.
  static void Shutdown();
  static int InFlight();

  // Calls `listener` at the end of every Poll that completed a request, on the main thread and
  // outside the network library's callbacks, so it may send and destroy requests (an owner
  // that starts the next download as soon as one ends, instead of at its next frame). A Poll
  // made from inside a listener calls none. The id is for RemoveCompletionListener.
  static int AddCompletionListener(std::function<void()> listener);
  static void RemoveCompletionListener(int id);
};

}  // namespace skald::engine
