// One web request for a file: a bundle or a text file from the package, the persistent folder
// or a server. Pooled: Get, Init, Start (by the bundle manager's queue or by the owner), wait
// until done, read, then Dispose and Recycle.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bundle/asset_bundle.h"
#include "engine/web_request.h"
#include "resources/resource_async_operation.h"

namespace skald {

class ResourceWebRequester final : public ResourceAsyncOperation {
 public:
  static constexpr const char* kTypeName = "ResourceWebRequester";
  explicit ResourceWebRequester(PoolKey) {}

  static ResourceWebRequester* Get();
  static void Recycle(ResourceWebRequester* requester);
  // Number of requesters ever created.
  static int32_t sequence();

  // Fresh state for a new use: no request, not done, no bytes, and the stall fields restarted.
  void Init(std::string name, std::string url, bool noCache);
  // Sends a GET for url(); a request that cannot be made leaves it done with an error.
  void Start();
  void Update() override;
  bool IsDone() const override { return isOver; }
  // 1 when done; 0 without a request; otherwise the download progress.
  float Progress() const override;

  // The request's error text, or nullopt when it has none.
  std::optional<std::string> error() const;
  // The downloaded bytes (empty before any arrive).
  const std::vector<uint8_t>& bytes() const;
  std::string_view text() const;
  // The downloaded bytes with the pack transform undone: transformed once per request, however
  // often this is read.
  std::vector<uint8_t>& EncryptBytes();
  // A bundle loaded at once from the bytes (transformed when url() ends in ".assetbundle"),
  // made once per request; null with an error line when the bytes are not a bundle.
  std::shared_ptr<engine::AssetBundle> assetbundle();
  // Releases the request and its bytes. A registered request still waiting in the manager's
  // queue or in flight is withdrawn from the manager.
  void Dispose() override;

  bool noCache() const { return noCache_; }
  const std::string& assetbundleName() const { return assetbundleName_; }
  const std::string& url() const { return url_; }
  engine::WebRequest* www() const { return www_.get(); }

  // Engine time of Start (seconds, unscaled); stall watchers overwrite it with the time of the
  // last progress they saw.
  double timeout = 0;
  // The last progress a stall watcher saw; the requester itself only resets it in Init.
  float dprogress = 0;

  // Ends it now with `why` as its error (the request in flight is aborted).
  void Cancel(const std::string& why);

  // The bundle manager's bookkeeping.
  bool registered = false;
  // Moves the transformed bytes out (for the manager's bundle creation); bytes(), text() and
  // EncryptBytes() are empty afterwards.
  std::vector<uint8_t> TakeEncryptBytes();

 private:
  std::unique_ptr<engine::WebRequest> www_;
  bool isOver = false;
  bool noCache_ = true;
  std::string assetbundleName_;
  std::string url_;
  std::string start_error_;
  std::vector<uint8_t> transformed_;
  bool transformed_ready_ = false;
  std::shared_ptr<engine::AssetBundle> bundle_;
  bool bundle_tried_ = false;
};

}  // namespace skald
