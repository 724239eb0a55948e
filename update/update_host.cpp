// The update's host seam, its default and the download over the engine's web requests.
#include "update/update_host.h"

#include "core/game_utility.h"
#include "core/logger.h"
#include "engine/scene_manager.h"
#include "engine/web_request.h"
#include "resources/asset_bundle_utility.h"

namespace skald {
namespace {

class WebDownload final : public UpdateDownload {
 public:
  WebDownload(std::string url, uint64_t maxBytes) : url_(std::move(url)), max_(maxBytes) {}

  bool Start() override {
    request_ = engine::WebRequest::Get(url_);
    request_->SetMaxBodyBytes(max_);
    if (!request_->Send()) {
      request_.reset();
      return false;
    }
    return true;
  }
  bool IsDone() const override { return !request_ || request_->IsDone(); }
  bool hasRequest() const override { return request_ != nullptr; }
  uint64_t downloadedBytes() const override { return request_ ? request_->downloadedBytes() : 0; }
  float Progress() const override { return request_ ? request_->Progress() : 0.0f; }
  std::string error() const override {
    if (!request_) return "no request";
    if (!request_->error().empty()) return request_->error();
    long code = request_->responseCode();
    if (code < 200 || code >= 300) return "HTTP status " + std::to_string(code);
    return {};
  }
  const std::vector<uint8_t>& bytes() const override {
    static const std::vector<uint8_t> none;
    return request_ ? request_->data() : none;
  }
  const std::string& url() const override { return url_; }

 private:
  std::string url_;
  uint64_t max_;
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
  if (AssetBundleUtility::CheckPersistentFileExsits("res_map.txt")) {
    text = GameUtility::SafeReadAllText(persistent);
  } else {
    std::string streaming = AssetBundleUtility::GetStreamingAssetsFilePath("res_map.txt");
    text = GameUtility::SafeReadAllText(streaming);
  }
  if (!text) return {};
  return ParseFileList(*text, FileListMode::kInstalled).value_or(BundleList{});
}

}  // namespace skald
