// Web requests on libcurl's multi interface; local files are read in slices from Poll so that
// neither kind completes inside Send and no frame reads a whole large file.
#include "engine/web_request.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include "engine/log.h"
#include "engine/runtime.h"
#include "util/config.h"
#include "util/text.h"

namespace skald::engine {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr double kDefaultStallSeconds = 30;
constexpr double kDefaultMaxBodyBytes = 512.0 * 1024 * 1024;
constexpr size_t kLocalSliceBytes = 1 << 20;    // per local file and Poll
// Eight full slices of 1 MiB use up this budget of 8 MiB, and files that get no share wait for a
// later Poll.
constexpr size_t kLocalBudgetBytes = 8 << 20;   // all local files together, per Poll
constexpr int64_t kMaxReserveBytes = 16 << 20;  // trust a Content-Length this far only
// A pause between polls up to this length still counts as idle time; a longer one is credited back
// to the requests in Poll.
constexpr auto kPollGapForgiven = std::chrono::milliseconds(500);
constexpr float kBelowOne = 0.99999994f;     // largest float under 1: 1 means done
constexpr size_t kMaxResponseHeaders = 100;  // kept per head; a server may send more
constexpr size_t kMaxResponseHeaderBytes = 8192;

bool IsTokenChar(unsigned char c) {
  return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool IsSchemeChar(unsigned char c) {
  return std::isalnum(c) || c == '+' || c == '-' || c == '.';
}

// Carriage return and line feed count as control characters, so a checked value cannot start a new
// line in the request head. Bytes from 0x80 up pass, which lets UTF-8 text through.
bool HasControl(std::string_view s, bool allow_tab) {
  return std::any_of(s.begin(), s.end(), [allow_tab](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && !(allow_tab && c == '\t')) || c == 0x7f;
  });
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && text::ToLowerAscii(a) == text::ToLowerAscii(b);
}

// The server's reason phrase is outside input: printable ASCII only, bounded.
std::string CleanReason(std::string_view reason) {
  std::string out;
  for (char ch : text::Trim(reason)) {
    if (out.size() >= 64) break;
    auto c = static_cast<unsigned char>(ch);
    out += (c >= 0x20 && c < 0x7f) ? ch : '?';
  }
  return out;
}

// An unreadable file and an empty one both give an empty string; the caller cannot tell them
// apart.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

// Hands a finished transfer's handle back for the next request (or frees it).
void ReleaseEasy(CURL* easy);

// Working state of one sent request: created in Send, dropped in Finish or with the request. It
// owns the curl handle, the header list and the file descriptor, and curl holds pointers into it
// while the handle is in use.
struct WebRequest::Transfer {
  CURLM* multi = nullptr;  // set once the handle is in the multi set
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  char error_buffer[CURL_ERROR_SIZE] = {};
  // Starts at creation, so time spent resolving and connecting counts toward the stall timeout
  // too.
  SteadyClock::time_point last_activity = SteadyClock::now();
  // The upload total OnProgress saw last; a change in it is what counts as activity.
  curl_off_t uploaded = 0;
  long status = 0;           // status of the latest response head
  std::string reason;        // and its reason phrase
  std::string own_error;     // failure decided by our callbacks; curl only sees "write error"
  bool head_done = false;    // the latest head has ended
  bool sink_taking = false;  // the body of the final head goes to the request's sink
  std::string path;          // local file
  int fd = -1;
  std::vector<uint8_t> buffer;  // a local file's slice on its way to the sink
  std::string failure;          // Kind::Failed: reported at the next Poll

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() { Close(); }

  // Called while the request still points at this transfer: removing a handle from the multi
  // set runs its callbacks one last time.
  void Close() {
    // Each resource is cleared as it is given up, so the second Close from the destructor finds
    // nothing left to do.
    if (easy) {
      if (multi) curl_multi_remove_handle(multi, easy);
      ReleaseEasy(easy);
      easy = nullptr;
      multi = nullptr;
    }
    // Must follow ReleaseEasy: curl uses the list in place without copying it, so the handle has
    // to let go of it first.
    if (headers) curl_slist_free_all(std::exchange(headers, nullptr));
    if (fd >= 0) close(std::exchange(fd, -1));
  }
};

// Process-wide state of the requests in flight. Main thread only.
struct WebRequestRegistry {
  CURLM* multi = nullptr;
  std::string system_ca_path;    // the TLS library's default CA folder, as curl reports it
  std::string system_ca_bundle;  // its default CA file
  // Not owned, and in no lasting order, because Remove fills a gap with the last entry. A request
  // takes itself out in Finish or in its destructor, so no pointer here outlives its request.
  std::vector<WebRequest*> active;
  size_t network_count = 0;
  size_t immediate_count = 0;  // local files and set-up failures: work for the next Poll
  // Counts each removal, aborted and destroyed requests included. Poll compares it with the value
  // at its own start, so requests that left between two polls are not part of its result.
  int completed = 0;
  SteadyClock::time_point last_poll_end = SteadyClock::now();
  std::vector<std::pair<int, std::function<void()>>> listeners;
  // Handles of finished transfers, reset: a new request reuses one instead of making it anew.
  std::vector<CURL*> spare_easy;
  // Ids begin at 1 because AddCompletionListener returns 0 for an empty function.
  int next_listener = 1;
  bool notifying = false;  // listeners are running

  static WebRequestRegistry& Get() {
    // Never destroyed: a request may outlive static destruction of this unit.
    static WebRequestRegistry* registry = std::make_unique<WebRequestRegistry>().release();
    return *registry;
  }

  // The multi handle doubles as the "started" flag: the first network request starts curl, and one
  // sent after Shutdown starts it again.
  bool EnsureCurl() {
    if (multi) return true;
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      EngineLog::Error("WebRequest: cannot start the network library");
      return false;
    }
    multi = curl_multi_init();
    if (!multi) {
      // Balances the successful curl_global_init above, so a later attempt begins from a clean
      // state.
      curl_global_cleanup();
      EngineLog::Error("WebRequest: cannot start the network library");
      return false;
    }
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    system_ca_path = info && info->capath ? info->capath : "";
    system_ca_bundle = info && info->cainfo ? info->cainfo : "";
    return true;
  }

  // The request's kind_ must be final by now: Remove lowers the counter that kind_ names, and a
  // change in between would leave both counts wrong.
  void Add(WebRequest* r) {
    r->active_index_ = active.size();
    active.push_back(r);
    if (r->kind_ == WebRequest::Kind::Network) {
      ++network_count;
    } else {
      ++immediate_count;
    }
  }

  void Remove(WebRequest* r) {
    size_t i = r->active_index_;
    // The index check turns a call for a request that is not in the list into a no-op, without
    // touching the counters.
    if (i >= active.size() || active[i] != r) return;
    // Constant-time removal: taking A out of [A, B, C] moves C to index 0, tells C its new index
    // and drops the last slot, giving [C, B]. Loops that finish requests therefore walk from the
    // back, where the entry moved in has been visited already.
    active[i] = active.back();
    active[i]->active_index_ = i;
    active.pop_back();
    if (r->kind_ == WebRequest::Kind::Network) {
      --network_count;
    } else {
      --immediate_count;
    }
    ++completed;
  }

  CURL* TakeEasy() {
    if (spare_easy.empty()) return curl_easy_init();
    CURL* e = spare_easy.back();
    spare_easy.pop_back();
    return e;
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* user);
  static size_t OnBody(char* data, size_t size, size_t count, void* user);
  static int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow);

  bool StartNetwork(WebRequest* r, std::string* failure);
  void CompleteNetwork(WebRequest* r, CURLcode result);
  void ReadLocal(WebRequest* r, size_t* budget);
};

void ReleaseEasy(CURL* easy) {
  constexpr size_t kMaxSpareHandles = 32;
  auto& registry = WebRequestRegistry::Get();
  // At most 32 handles are kept. Without a multi handle there is no running session to keep one
  // for, so it is freed at once.
  if (!registry.multi || registry.spare_easy.size() >= kMaxSpareHandles) {
    curl_easy_cleanup(easy);
    return;
  }
  // Every option back to its default: nothing of the last request carries over.
  curl_easy_reset(easy);
  registry.spare_easy.push_back(easy);
}

namespace {

std::string CurlFailure(CURLcode result, const char* detail_buffer, double timeout) {
  // The error buffer stays empty when curl has no details to add; the general text for the code
  // stands in then.
  std::string detail = detail_buffer && *detail_buffer ? detail_buffer : curl_easy_strerror(result);
  switch (result) {
    case CURLE_OPERATION_TIMEDOUT:
      return "timed out after " + text::ToText(timeout) + " s";
    case CURLE_PARTIAL_FILE:
      return "body shorter than announced";
    case CURLE_PEER_FAILED_VERIFICATION:
      return "certificate refused: " + detail;
    case CURLE_SSL_CACERT_BADFILE:
      return "cannot use CA file: " + detail;
    case CURLE_COULDNT_CONNECT:
      return "cannot connect: " + detail;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "cannot resolve host: " + detail;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "invalid address: " + detail;
    default:
      return std::string(curl_easy_strerror(result)) + ": " + detail;
  }
}

// The sink's callbacks run inside C callbacks: nothing may escape them.
bool SinkBegin(const WebRequest::BodySink& sink, long status, bool* take, std::string* error) {
  try {
    *take = sink.begin(status, error);
  } catch (const std::exception& e) {
    *error = std::string("the body sink failed: ") + e.what();
  } catch (...) {
    *error = "the body sink failed";
  }
  // An error overrides the sink's answer. Returning true with `take` false is no failure: the sink
  // declined the body, and it is collected in data_ instead.
  if (!error->empty()) *take = false;
  return error->empty();
}

bool SinkWrite(const WebRequest::BodySink& sink, std::span<const uint8_t> bytes,
               std::string* error) {
  bool ok = false;
  try {
    ok = sink.write(bytes, error);
  } catch (const std::exception& e) {
    *error = std::string("the body sink failed: ") + e.what();
  } catch (...) {
    *error = "the body sink failed";
  }
  // Success needs both a true result and no error text. A sink that returns false silently gets a
  // standard message, so a failure always has a reason.
  if (ok && error->empty()) return true;
  if (error->empty()) *error = "the body sink refused the data";
  return false;
}

}  // namespace

// Curl calls this once for each header line, including the status line and the blank line that
// ends a head. Returning anything but `length` stops the transfer; own_error is set first so that
// CompleteNetwork can report the real reason.
size_t WebRequestRegistry::OnHeader(char* data, size_t size, size_t count, void* user) {
  size_t length = size * count;
  auto* r = static_cast<WebRequest*>(user);
  WebRequest::Transfer& t = *r->transfer_;
  t.last_activity = SteadyClock::now();
  std::string_view line(data, length);
  if (text::StartsWith(line, "HTTP/")) {
    // "HTTP/1.1 404 Not Found": a new response head (redirects and 1xx bring several).
    auto space = line.find(' ');
    std::string_view rest = space == std::string_view::npos ? "" : line.substr(space + 1);
    long status = 0;
    size_t i = 0;
    // Reads up to three digits: "404 Not Found" gives 4, 40, 404 and leaves " Not Found" for the
    // reason. A status line without a reason, as in HTTP/2, leaves it empty.
    while (i < rest.size() && i < 3 && std::isdigit(static_cast<unsigned char>(rest[i]))) {
      status = status * 10 + (rest[i] - '0');
      ++i;
    }
    t.status = status;
    t.reason = CleanReason(rest.substr(i));
    t.head_done = false;
    t.sink_taking = false;
    // Drops what an earlier head left behind, so after a redirect the size and headers are those
    // of the latest response.
    r->announced_ = -1;
    r->response_headers_.clear();
  } else if (text::Trim(line).empty()) {
    // End of a head. Trailers after a chunked body end the same way; they change nothing.
    if (t.head_done) return length;
    t.head_done = true;
    curl_off_t length_announced = -1;
    curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length_announced);
    // Interim 1xx heads stop here: they set no size and do not reach the sink, since the real head
    // is still to come.
    if (t.status >= 200) {
      r->announced_ = length_announced;
      bool redirect = t.status >= 300 && t.status < 400;  // its body is not kept
      // Refuses an oversized body before its first byte arrives. An unknown length is -1 and must
      // be excluded before the cast, which would turn it into a huge number; OnBody then enforces
      // the limit by counting.
      if (!redirect && length_announced >= 0 &&
          static_cast<uint64_t>(length_announced) > r->max_body_bytes_) {
        t.own_error = "body larger than " + text::ToText(r->max_body_bytes_) + " bytes";
        return 0;
      }
      // The sink is asked about error statuses from 400 up as well, so it can decline an error
      // page and leave that text to data_.
      if (!redirect && r->sink_.begin) {
        std::string error;
        if (!SinkBegin(r->sink_, t.status, &t.sink_taking, &error)) {
          t.own_error = std::move(error);
          return 0;
        }
      }
    }
  } else if (!t.head_done && r->response_headers_.size() < kMaxResponseHeaders) {
    // A line without a name before the colon, or one over the size limit, is dropped while the
    // transfer goes on. The split is at the first colon, so a value such as "host:80" stays whole.
    auto colon = line.find(':');
    if (colon != std::string_view::npos && colon > 0 && line.size() <= kMaxResponseHeaderBytes) {
      r->response_headers_.emplace_back(std::string(text::Trim(line.substr(0, colon))),
                                        std::string(text::Trim(line.substr(colon + 1))));
    }
  }
  return length;
}

size_t WebRequestRegistry::OnBody(char* data, size_t size, size_t count, void* user) {
  size_t length = size * count;
  auto* r = static_cast<WebRequest*>(user);
  WebRequest::Transfer& t = *r->transfer_;
  t.last_activity = SteadyClock::now();
  // Checked before storing, so received_ stays within the limit: with a limit of 10 and 8 bytes
  // received, a chunk of 2 fits and a chunk of 3 ends the transfer. The limit is at most 2^62, so
  // the sum cannot wrap.
  if (r->received_ + length > r->max_body_bytes_) {
    t.own_error = "body larger than " + text::ToText(r->max_body_bytes_) + " bytes";
    return 0;  // anything but `length` stops the transfer
  }
  r->received_ += length;
  if (t.sink_taking) {
    std::string error;
    if (!SinkWrite(r->sink_, {reinterpret_cast<const uint8_t*>(data), length}, &error)) {
      t.own_error = std::move(error);
      return 0;
    }
    return length;
  }
  // Runs for the first chunk, while nothing is allocated yet. An announced 100 MiB reserves 16
  // MiB, and the vector grows from there as bytes really arrive, so a false length costs little
  // memory.
  if (r->data_.capacity() == 0 && r->announced_ > 0) {
    r->data_.reserve(static_cast<size_t>(std::min(r->announced_, kMaxReserveBytes)));
  }
  r->data_.insert(r->data_.end(), data, data + length);
  return length;
}

int WebRequestRegistry::OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t,
                                   curl_off_t ulnow) {
  // Bytes going out count as activity too: a large upload is not a stall.
  WebRequest::Transfer& t = *static_cast<WebRequest*>(user)->transfer_;
  // Curl calls this regularly even when nothing moves, so a call alone proves no activity. Without
  // the comparison the stall timeout could not fire.
  if (ulnow != t.uploaded) {
    t.uploaded = ulnow;
    t.last_activity = SteadyClock::now();
  }
  return 0;
}

// Sets up the handle and adds it to the multi set; no data moves until Poll. On false, Send marks
// the request as failed and the next Poll reports `failure`. A handle taken before the failure
// stays in the transfer, whose Close gives it back.
bool WebRequestRegistry::StartNetwork(WebRequest* r, std::string* failure) {
  if (HasControl(r->url_, false) || r->url_.find(' ') != std::string::npos) {
    *failure = "invalid address: " + CleanReason(r->url_);
    return false;
  }
  if (HasControl(r->content_type_, true)) {
    *failure = "invalid content type";
    return false;
  }
  if (!EnsureCurl()) {
    *failure = "cannot start the network library";
    return false;
  }
  WebRequest::Transfer& t = *r->transfer_;
  t.easy = TakeEasy();
  if (!t.easy) {
    *failure = "cannot start the transfer";
    return false;
  }
  CURL* e = t.easy;
  curl_easy_setopt(e, CURLOPT_URL, r->url_.c_str());
  // Poll reads this pointer back to find the request of a finished handle. The callbacks get the
  // same raw pointer, so the request must stay at its address until Close.
  curl_easy_setopt(e, CURLOPT_PRIVATE, r);
  // Keeps curl from using signals for its timeouts, which would disturb other threads of the
  // process.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error_buffer);
  // A server must not redirect us onto the disk or another protocol.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_USERAGENT, "skald");
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &WebRequestRegistry::OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, r);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &WebRequestRegistry::OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, r);
  // Progress callbacks are off by default; without this line OnProgress would not run and a long
  // upload would look stalled.
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &WebRequestRegistry::OnProgress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, r);
  if (r->timeout_ > 0) {
    // Zero means "no limit" to curl, so a tiny timeout must not round down to it: 0.0004 s gives
    // 0.4, rounds to 0 and is raised to 1 ms. A timeout_ of 0 or less sets no total limit.
    long ms = std::max(1L, std::lround(r->timeout_ * 1000));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, ms);
  }

  // An extra CA adds to the system's store, it never replaces it.
  std::string ca_file = Config::Get("web.ca_file");
  if (!ca_file.empty()) {
    curl_easy_setopt(e, CURLOPT_CAINFO, ca_file.c_str());
    // A CA folder and a CA file can be used side by side, but there is room for one file only. If
    // the system has a file instead of a folder, both files are joined in memory.
    if (!system_ca_path.empty()) {
      curl_easy_setopt(e, CURLOPT_CAPATH, system_ca_path.c_str());
    } else if (!system_ca_bundle.empty()) {
      // The line break keeps the two apart when the first file does not end with one; an END and a
      // BEGIN marker on one line would not parse.
      std::string pem = ReadWholeFile(system_ca_bundle) + "\n" + ReadWholeFile(ca_file);
      // Curl must take its own copy, because `pem` is gone at the end of this block.
      curl_blob blob{pem.data(), pem.size(), CURL_BLOB_COPY};
      curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
    }
  }

  bool has_content_type = false;
  for (const auto& [name, value] : r->headers_) {
    // "Name;" is curl's way to send a header with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    t.headers = curl_slist_append(t.headers, line.c_str());
    // Remembers a Content-Type set by SetRequestHeader; it wins over the one given to Post, and no
    // second line is added below.
    has_content_type = has_content_type || EqualsNoCase(name, "Content-Type");
  }
  if (r->method_ == "POST") {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    // The explicit size lets the body contain zero bytes; curl would otherwise measure it as a C
    // string.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r->body_.size()));
    // The data pointer of an empty vector may be null, and curl takes a null here as a wish to
    // read the body through a callback. A pointer to an empty text avoids that.
    const void* fields = r->body_.empty() ? static_cast<const void*>("") : r->body_.data();
    // Curl does not copy the body: body_ must stay unchanged until the transfer is closed.
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, fields);
    if (!has_content_type) {
      std::string type =
          r->content_type_.empty() ? "application/x-www-form-urlencoded" : r->content_type_;
      t.headers = curl_slist_append(t.headers, ("Content-Type: " + type).c_str());
    }
    // No waiting for "100 Continue" from servers that never send it.
    t.headers = curl_slist_append(t.headers, "Expect:");
  }
  if (t.headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);

  if (curl_multi_add_handle(multi, e) != CURLM_OK) {
    *failure = "cannot start the transfer";
    return false;
  }
  // Set after the handle was added successfully, so Close does not try to remove a handle that is
  // not in the set.
  t.multi = multi;
  return true;
}

void WebRequestRegistry::CompleteNetwork(WebRequest* r, CURLcode result) {
  WebRequest::Transfer& t = *r->transfer_;
  long code = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
  r->response_code_ = code;
  std::string error;
  // The order matters. A stop from our own callbacks reaches curl as a plain write error, so
  // own_error goes first; the HTTP status is judged when the transfer itself succeeded. The body
  // of a 404 stays available through TakeData.
  if (!t.own_error.empty()) {
    error = t.own_error;
  } else if (result != CURLE_OK) {
    error = CurlFailure(result, t.error_buffer, r->timeout_);
  } else if (code >= 400) {
    error = "HTTP " + std::to_string(code) + (t.reason.empty() ? "" : " " + t.reason);
  }
  // Finish destroys the transfer, so `t` must not be used after it; the same holds after each
  // Finish in ReadLocal.
  r->Finish(std::move(error));
}

// Does one Poll's share of work on a local file: the first call opens and checks it, and each call
// reads up to one slice. Outcomes are given as HTTP codes, so callers can treat files and servers
// alike.
void WebRequestRegistry::ReadLocal(WebRequest* r, size_t* budget) {
  WebRequest::Transfer& t = *r->transfer_;
  if (t.fd < 0) {
    int fd = open(t.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      int err = errno;
      // ENOTDIR means that a parent in the path is not a folder, so the file cannot exist either.
      bool missing = err == ENOENT || err == ENOTDIR;
      r->response_code_ = missing ? 404 : 500;
      r->Finish(missing ? "file not found: " + t.path
                        : "cannot read file: " + t.path + ": " + std::strerror(err));
      return;
    }
    // Stored before the checks below, so that Finish closes the descriptor when one of them fails.
    t.fd = fd;
    struct stat st {};
    // Opening a folder for reading succeeds, so the type has to be checked separately.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      r->response_code_ = 500;
      r->Finish("cannot read file: " + t.path + ": not a regular file");
      return;
    }
    // The code stays 200 if the size limit or the sink ends the request later; the error text is
    // what marks that failure.
    r->response_code_ = 200;
    r->announced_ = st.st_size;
    if (static_cast<uint64_t>(st.st_size) > r->max_body_bytes_) {
      r->Finish("body larger than " + text::ToText(r->max_body_bytes_) + " bytes");
      return;
    }
    if (r->sink_.begin) {
      std::string error;
      if (!SinkBegin(r->sink_, 200, &t.sink_taking, &error)) {
        r->Finish(std::move(error));
        return;
      }
    }
    if (!t.sink_taking) r->data_.reserve(static_cast<size_t>(st.st_size));
  }
  size_t slice = std::min(kLocalSliceBytes, *budget);
  while (slice > 0) {
    // With a sink, the buffer is refilled from its start for each read; otherwise new bytes go
    // behind those already in data_.
    std::vector<uint8_t>& into = t.sink_taking ? t.buffer : r->data_;
    size_t have = t.sink_taking ? 0 : into.size();
    size_t want = slice;
    // One byte past the announced size, so the end of the file shows in the same slice.
    if (r->announced_ >= 0 && static_cast<uint64_t>(r->announced_) >= r->received_) {
      // For 100 announced bytes the first read asks for 101 and gets 100; the second asks for 1,
      // gets 0 and finishes in the same Poll. A file that has grown past its announced size loses
      // this bound and is read in full slices.
      want = std::min<size_t>(want, static_cast<size_t>(r->announced_) - r->received_ + 1);
    }
    into.resize(have + want);
    ssize_t n = read(t.fd, into.data() + have, want);
    // Saved at once, because the resize below may change errno.
    int read_errno = errno;
    // Cuts off the part that read did not fill. A failed read returns -1, which counts as zero new
    // bytes.
    into.resize(have + static_cast<size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0) {
      if (read_errno == EINTR) continue;
      r->response_code_ = 500;
      r->Finish("cannot read file: " + t.path + ": " + std::strerror(read_errno));
      return;
    }
    // The end of the file decides, not the announced size; an empty file succeeds here on its
    // first read.
    if (n == 0) {
      r->Finish({});
      return;
    }
    r->received_ += static_cast<uint64_t>(n);
    // Needed despite the check at opening, since the file may grow while it is being read.
    if (r->received_ > r->max_body_bytes_) {
      r->Finish("body larger than " + text::ToText(r->max_body_bytes_) + " bytes");
      return;
    }
    if (t.sink_taking) {
      std::string error;
      if (!SinkWrite(r->sink_, into, &error)) {
        r->Finish(std::move(error));
        return;
      }
    }
    // When the slice runs out before the end of the file, the request stays active and the next
    // Poll goes on from the descriptor's current offset.
    slice -= static_cast<size_t>(n);
    *budget -= static_cast<size_t>(n);
  }
}

// Limits are read from the configuration once per request. A stall timeout of 0 or less turns the
// stall check off. The body limit is clamped before the cast, because converting a negative or too
// large double to an integer is undefined; 0 admits empty bodies only.
WebRequest::WebRequest(Key, std::string url, std::string method)
    : url_(std::move(url)),
      method_(std::move(method)),
      stall_timeout_(std::max(0.0, Config::GetNumber("web.stall_timeout", kDefaultStallSeconds))),
      max_body_bytes_(static_cast<uint64_t>(std::clamp(
          Config::GetNumber("web.max_body_bytes", kDefaultMaxBodyBytes), 0.0, 0x1p62))) {}

// Destroying a request in flight cancels it. Close is called while transfer_ is still set, because
// removing the handle may run callbacks that use it.
WebRequest::~WebRequest() {
  if (!transfer_) return;
  WebRequestRegistry::Get().Remove(this);
  transfer_->Close();
}

std::unique_ptr<WebRequest> WebRequest::Get(std::string url) {
  return std::make_unique<WebRequest>(Key{}, std::move(url), "GET");
}

std::unique_ptr<WebRequest> WebRequest::Post(std::string url, std::vector<uint8_t> body,
                                             std::string content_type) {
  auto r = std::make_unique<WebRequest>(Key{}, std::move(url), "POST");
  r->body_ = std::move(body);
  r->content_type_ = std::move(content_type);
  return r;
}

std::unique_ptr<WebRequest> WebRequest::Post(std::string url, std::string_view body,
                                             std::string content_type) {
  return Post(std::move(url), std::vector<uint8_t>(body.begin(), body.end()),
              std::move(content_type));
}

bool WebRequest::SetRequestHeader(std::string_view name, std::string_view value) {
  if (sent_ || done_ || name.empty()) return false;
  if (!std::all_of(name.begin(), name.end(),
                   [](char c) { return IsTokenChar(static_cast<unsigned char>(c)); })) {
    return false;
  }
  if (HasControl(value, true)) return false;
  // The transfer frames the body itself; a second length would corrupt it.
  if (EqualsNoCase(name, "Content-Length") || EqualsNoCase(name, "Transfer-Encoding")) {
    return false;
  }
  // Setting a name again replaces its value instead of sending two lines: "accept" after "Accept"
  // changes the value and keeps the first spelling.
  for (auto& [n, v] : headers_) {
    if (EqualsNoCase(n, name)) {
      v = value;
      return true;
    }
  }
  headers_.emplace_back(name, value);
  return true;
}

bool WebRequest::SetBodySink(BodySink sink) {
  // Requiring both functions lets the transfer code test `begin` alone to know that a sink is set.
  if (sent_ || done_ || !sink.begin || !sink.write) return false;
  sink_ = std::move(sink);
  return true;
}

std::optional<std::string> WebRequest::responseHeader(std::string_view name) const {
  // The first match wins when a server sends a header several times.
  for (const auto& [n, v] : response_headers_) {
    if (EqualsNoCase(n, name)) return v;
  }
  return std::nullopt;
}

// True means that the request was accepted, not that it could start: an unsupported scheme or a
// failed set-up is reported by the next Poll, so callers have one place to look for results. A
// request can be sent once.
bool WebRequest::Send() {
  if (sent_ || done_) return false;
  sent_ = true;
  transfer_ = std::make_unique<Transfer>();
  auto& registry = WebRequestRegistry::Get();

  std::string_view url = url_;
  auto sep = url.find("://");
  bool has_scheme = sep != std::string_view::npos && sep > 0 &&
                    std::isalpha(static_cast<unsigned char>(url[0])) &&
                    std::all_of(url.begin(), url.begin() + static_cast<ptrdiff_t>(sep),
                                [](char c) { return IsSchemeChar(static_cast<unsigned char>(c)); });
  std::string scheme = has_scheme ? text::ToLowerAscii(url.substr(0, sep)) : "";
  if (scheme == "http" || scheme == "https") {
    kind_ = Kind::Network;
    if (!registry.StartNetwork(this, &transfer_->failure)) kind_ = Kind::Failed;
  } else if (!has_scheme || scheme == "file") {
    kind_ = Kind::LocalFile;
    transfer_->path = std::string(has_scheme ? url.substr(sep + 3) : url);
    // A zero byte would end the path early when it is opened, and a different file would be read.
    if (transfer_->path.empty() || transfer_->path.find('\0') != std::string::npos) {
      kind_ = Kind::Failed;
      transfer_->failure = "invalid address: empty or malformed path";
    }
  } else {
    kind_ = Kind::Failed;
    transfer_->failure = "unsupported address: " + CleanReason(scheme) + "://";
  }
  registry.Add(this);
  return true;
}

void WebRequest::Abort() {
  if (done_) return;
  // A request that was not sent yet is closed for good: a later Send returns false.
  if (!sent_) {
    sent_ = true;
    done_ = true;
    error_ = "aborted";
    return;
  }
  Finish("aborted");
}

// The way out for sent requests, whether they succeed, fail or are aborted. The first call decides
// the result and later ones do nothing. `error` is passed by value, so it survives the transfer it
// may have been moved from.
void WebRequest::Finish(std::string error) {
  if (done_) return;
  if (transfer_) {
    WebRequestRegistry::Get().Remove(this);
    // Closed before the reset: callbacks run by the removal still reach the transfer through
    // transfer_, which reset would already have cleared.
    transfer_->Close();
    transfer_.reset();
  }
  error_ = std::move(error);
  done_ = true;
}

// Empty until the request is done. The bytes are moved out, so a second call returns nothing.
std::vector<uint8_t> WebRequest::TakeData() {
  if (!done_) return {};
  return std::exchange(data_, {});
}

float WebRequest::Progress() const {
  if (done_) return 1.0f;
  // An unknown or zero size shows 0 until the request is done. With 400 announced bytes, 100
  // received give 0.25.
  if (announced_ <= 0) return 0.0f;
  double ratio = static_cast<double>(received_) / static_cast<double>(announced_);
  return std::min(static_cast<float>(ratio), kBelowOne);
}

int WebRequests::Poll(int max_wait_ms) {
  auto& registry = WebRequestRegistry::Get();
  int completed_before = registry.completed;
  auto now = SteadyClock::now();
  // Time in which nobody polled is not the server's stall: nothing was being read.
  auto gap = now - registry.last_poll_end;
  // After 2 s without a poll, a request last active 2.5 s ago counts as idle for 0.5 s. The cap at
  // `now` covers requests sent during the gap.
  if (gap > kPollGapForgiven) {
    for (WebRequest* r : registry.active) {
      auto& last = r->transfer_->last_activity;
      last = std::min(now, last + gap);
    }
  }

  // Local files and failed set-ups can be handled right now, so waiting for the network would only
  // delay them.
  int wait = registry.immediate_count > 0 ? 0 : std::max(0, max_wait_ms);
  if (registry.network_count > 0) {
    curl_multi_poll(registry.multi, nullptr, 0, wait, nullptr);
    int running = 0;
    curl_multi_perform(registry.multi, &running);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(registry.multi, &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      // The message dies with its handle: copy what is needed first.
      CURLcode result = msg->data.result;
      WebRequest* r = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &r);
      if (r) registry.CompleteNetwork(r, result);
    }
    // Taken again, since the callbacks above may have set last_activity later than the old value.
    now = SteadyClock::now();
    for (size_t i = registry.active.size(); i-- > 0;) {
      WebRequest* r = registry.active[i];
      if (r->kind_ != WebRequest::Kind::Network || r->stall_timeout_ <= 0) continue;
      std::chrono::duration<double> idle = now - r->transfer_->last_activity;
      if (idle.count() > r->stall_timeout_) {
        r->Finish("timed out: no data for " + text::ToText(r->stall_timeout_) + " s");
      }
    }
  } else if (wait > 0) {
    // With nothing to do the wait is still kept, so a loop around Poll does not spin.
    std::this_thread::sleep_for(std::chrono::milliseconds(wait));
  }

  if (registry.immediate_count > 0) {
    size_t budget = kLocalBudgetBytes;
    // Goes from the back, as Finish moves the last entry into the freed slot. Once the budget is
    // spent, the requests nearer the front wait for a later Poll.
    for (size_t i = registry.active.size(); i-- > 0 && budget > 0;) {
      WebRequest* r = registry.active[i];
      if (r->kind_ == WebRequest::Kind::Failed) {
        r->Finish(std::move(r->transfer_->failure));
      } else if (r->kind_ == WebRequest::Kind::LocalFile) {
        registry.ReadLocal(r, &budget);
      }
    }
  }
  const int completed = registry.completed - completed_before;
  // Listeners run once per Poll, however many requests completed. The flag keeps a Poll called
  // from inside a listener from starting them again.
  if (completed > 0 && !registry.notifying && !registry.listeners.empty()) {
    registry.notifying = true;
    // By id: a listener may add or remove listeners, itself included.
    std::vector<int> ids;
    ids.reserve(registry.listeners.size());
    for (const auto& entry : registry.listeners) ids.push_back(entry.first);
    for (int id : ids) {
      auto it = std::find_if(registry.listeners.begin(), registry.listeners.end(),
                             [id](const auto& entry) { return entry.first == id; });
      // Removed by an earlier listener in this round. One added during the round is not in `ids`
      // and first runs in a later one.
      if (it == registry.listeners.end()) continue;
      auto listener = it->second;  // kept alive while it runs
      GuardedCall("WebRequest completion listener", listener);
    }
    registry.notifying = false;
  }
  // Taken after the listeners, so their running time is not counted as a gap between polls.
  registry.last_poll_end = SteadyClock::now();
  return completed;
}

int WebRequests::AddCompletionListener(std::function<void()> listener) {
  auto& registry = WebRequestRegistry::Get();
  if (!listener) return 0;
  int id = registry.next_listener++;
  registry.listeners.emplace_back(id, std::move(listener));
  return id;
}

void WebRequests::RemoveCompletionListener(int id) {
  std::erase_if(WebRequestRegistry::Get().listeners,
                [id](const auto& entry) { return entry.first == id; });
}

// The order is needed: finishing the requests takes their handles out of the multi set and may put
// them on the spare list, which is freed next; the multi handle and curl itself go last.
// Completion listeners stay registered but are not called.
void WebRequests::Shutdown() {
  auto& registry = WebRequestRegistry::Get();
  while (!registry.active.empty()) registry.active.back()->Finish("aborted");
  for (CURL* e : registry.spare_easy) curl_easy_cleanup(e);
  registry.spare_easy.clear();
  if (registry.multi) {
    curl_multi_cleanup(std::exchange(registry.multi, nullptr));
    curl_global_cleanup();
  }
}

// Includes local files and failed set-ups that the next Poll has yet to report.
int WebRequests::InFlight() {
  return static_cast<int>(WebRequestRegistry::Get().active.size());
}

}  // namespace skald::engine
