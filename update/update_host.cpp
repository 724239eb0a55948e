// The update's host seam, its default and the download over the engine's web requests.
#include "update/update_host.h"

#include <algorithm>
#include <cctype>

#include "core/game_utility.h"
#include "core/logger.h"
#include "engine/scene_manager.h"
#include "engine/web_request.h"
#include "resources/asset_bundle_utility.h"
#include "util/text.h"

namespace skald {
namespace {

// Keeps the process-wide update host and the current server file list in function-local statics,
// and provides a web download that can resume and stream. A download takes its receiver through
// StreamTo before Start. When the head of the answer arrives, Begin checks the status and settles
// the offset, after which body pieces go straight to the receiver. The default host, created on
// first use when none is installed, downloads this way and reads its file list from disk.
constexpr float kBelowOne = 0.99999994f;

// The first byte's offset of "bytes <first>-<last>/<total or *>"; nullopt for anything else.
std::optional<uint64_t> ContentRangeStart(std::string_view value) {
  value = text::Trim(value);
  if (value.size() < 6 || text::ToLowerAscii(value.substr(0, 6)) != "bytes ") return std::nullopt;
  value.remove_prefix(6);
  auto number = [&value](uint64_t* out) {
    size_t i = 0;
    uint64_t n = 0;
    // Nineteen digits always fit in 64 bits, so n cannot overflow. A twentieth digit stays in the
    // text and fails the '-' or '/' check that follows.
    while (i < value.size() && i < 19 && std::isdigit(static_cast<unsigned char>(value[i]))) {
      n = n * 10 + static_cast<uint64_t>(value[i] - '0');
      ++i;
    }
    if (i == 0) return false;
    value.remove_prefix(i);
    *out = n;
    return true;
  };
  uint64_t first = 0, last = 0;
  if (!number(&first) || value.empty() || value[0] != '-') return std::nullopt;
  value.remove_prefix(1);
  if (!number(&last) || last < first || value.empty() || value[0] != '/') return std::nullopt;
  return first;
}

class WebDownload final : public UpdateDownload {
 public:
  WebDownload(std::string url, uint64_t maxBytes) : url_(std::move(url)), max_(maxBytes) {}

  bool StreamTo(DownloadReceiver* receiver, uint64_t offset) override {
    // Refused once a request exists, because Start has by then fixed the Range header and the
    // sink.
    if (request_ || !receiver) return false;
    receiver_ = receiver;
    offset_ = offset;
    return true;
  }
  bool Start() override {
    request_ = engine::WebRequest::Get(url_);
    request_->SetMaxBodyBytes(max_);
    if (receiver_) {
      // An offset of 500 sends "bytes=500-", open at the end. Offset 0 sends no header and so asks
      // for the whole file.
      if (offset_ > 0)
        request_->SetRequestHeader("Range", "bytes=" + std::to_string(offset_) + "-");
      request_->SetBodySink(
          {[this](long status, std::string* error) { return Begin(status, error); },
           [this](std::span<const uint8_t> bytes, std::string* error) {
             return receiver_->Write(bytes, error);
           }});
    }
    if (!request_->Send()) {
      // Dropping the request makes IsDone true and error() "no request", so a caller polling this
      // download does not wait on it.
      request_.reset();
      return false;
    }
    return true;
  }
  bool IsDone() const override { return !request_ || request_->IsDone(); }
  bool hasRequest() const override { return request_ != nullptr; }
  uint64_t downloadedBytes() const override { return request_ ? request_->downloadedBytes() : 0; }
  float Progress() const override {
    if (!request_) return 0.0f;
    // While streaming, the content length covers only this answer, so the kept bytes are added to
    // both sides: from_ 600, length 400 and 100 received give 700/1000 = 0.7.
    if (!receiver_ || request_->IsDone()) return request_->Progress();
    int64_t length = request_->contentLength();
    if (length <= 0) return 0.0f;
    double whole = static_cast<double>(from_) + static_cast<double>(length);
    double have = static_cast<double>(from_) + static_cast<double>(request_->downloadedBytes());
    // The cap holds the value under 1 until the request itself is done, even if every byte is in
    // or the float rounds up.
    return std::min(static_cast<float>(have / whole), kBelowOne);
  }
  std::string error() const override {
    if (!request_) return "no request";
    if (!request_->error().empty()) return request_->error();
    long code = request_->responseCode();
    if (code < 200 || code >= 300) return "HTTP status " + std::to_string(code);
    return {};
  }
  const std::vector<uint8_t>& bytes() const override {
    // Gives the returned reference something lasting to refer to when there is no request.
    static const std::vector<uint8_t> none;
    return request_ ? request_->data() : none;
  }
  const std::string& url() const override { return url_; }

 private:
  // The head of the answer: a whole file, the rest of one, or an error page kept in memory.
  bool Begin(long status, std::string* error) {
    // Only a request that sent a Range header tells the receiver that its kept bytes do not fit.
    if (status == 416 && offset_ > 0) {
      receiver_->RangeRefused();
      return false;
    }
    // Leaves the error text unset; error() reports the status unless the request has an error of
    // its own.
    if (status < 200 || status >= 300) return false;
    uint64_t from = 0;
    // The start the server states is passed on, not the offset asked for. Any other 2xx status
    // means the body starts at 0, even after a Range request.
    if (status == 206) {
      auto range = request_->responseHeader("Content-Range");
      auto start = range ? ContentRangeStart(*range) : std::nullopt;
      if (!start) {
        *error = "a partial answer without a usable Content-Range";
        return false;
      }
      from = *start;
    }
    from_ = from;
    return receiver_->Begin(from, error);
  }

  std::string url_;
  uint64_t max_;
  DownloadReceiver* receiver_ = nullptr;
  uint64_t offset_ = 0;
  uint64_t from_ = 0;
  // Last: it goes first, while what its callbacks reach is still there.
  std::unique_ptr<engine::WebRequest> request_;
};

// Used until the boot installs the host bound to the real managers.
class DefaultUpdateHost final : public UpdateHost {
 public:
  void DoString(const std::string&) override {
    Logger::LogError("Update: no script host in this build");
  }
  std::optional<std::string> GetString(const std::string&) override { return std::nullopt; }
  bool CallGlobal(const std::string&, const std::string&) override { return false; }
  BundleList LocalFileList() override { return ReadInstalledFileList(); }
  void SetHostFileList(const BundleList&) override {}
  std::unique_ptr<UpdateDownload> NewDownload(const std::string&, const std::string& url,
                                              uint64_t maxBytes) override {
    return NewWebDownload(url, maxBytes);
  }
  // The co_return makes this a coroutine that ends without doing any work.
  engine::Routine Cleanup() override { co_return; }
  void RestartClient() override { engine::SceneManager::LoadSceneAsync(0); }
  void SetAppVersion(const std::string&) override {}
};

std::unique_ptr<UpdateHost>& hostStore() {
  static std::unique_ptr<UpdateHost> host;
  return host;
}

BundleList& hostListStore() {
  static BundleList list;
  return list;
}

}  // namespace

UpdateHost& GetUpdateHost() {
  auto& host = hostStore();
  // Replacing the host destroys the old one, so a reference returned here must not be kept across
  // SetUpdateHost. Installing null brings the default back on the next call.
  if (!host) host = std::make_unique<DefaultUpdateHost>();
  return *host;
}

void SetUpdateHost(std::unique_ptr<UpdateHost> host) {
  hostStore() = std::move(host);
}

const BundleList& CurrentHostFileList() {
  return hostListStore();
}

void SetCurrentHostFileList(BundleList list) {
  hostListStore() = std::move(list);
}

std::unique_ptr<UpdateDownload> NewWebDownload(const std::string& url, uint64_t maxBytes) {
  return std::make_unique<WebDownload>(url, maxBytes);
}

BundleList ReadInstalledFileList() {
  std::string persistent = AssetBundleUtility::GetPersistentDataPath("res_map.txt");
  std::optional<std::string> text;
  // The package's list is read only when no persistent file exists. A persistent file that yields
  // no text gives an empty list.
  if (AssetBundleUtility::CheckPersistentFileExsits("res_map.txt")) {
    text = GameUtility::SafeReadAllText(persistent);
  } else {
    std::string streaming = AssetBundleUtility::GetStreamingAssetsFilePath("res_map.txt");
    text = GameUtility::SafeReadAllText(streaming);
  }
  if (!text) return {};
  // A list that does not parse also comes back empty, so callers cannot tell it from a missing
  // one.
  return ParseFileList(*text, FileListMode::kInstalled).value_or(BundleList{});
}

}  // namespace skald
