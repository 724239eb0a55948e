// Web requesters.
#include "resources/resource_web_requester.h"

#include "engine/application.h"
#include "resources/asset_bundle_manager.h"
#include "util/pack_transform.h"
#include "util/text.h"

namespace skald {
namespace {

// Carries one web request at a time from Init through Start, repeated Update calls and reading to
// Dispose. Start creates and sends the engine request, Update latches its completion into isOver,
// and the readers then serve the body as it came, with the pack transform applied, or as a bundle.
// The transformed bytes and the bundle are made on first use and kept behind a flag, so only Init
// or Dispose lets them be made anew. Recycle does not dispose, so the owner calls Dispose first.
const std::vector<uint8_t>& NoBytes() {
  static const std::vector<uint8_t> none;
  return none;
}

}  // namespace

ResourceWebRequester* ResourceWebRequester::Get() {
  return OperationPool<ResourceWebRequester>::Of().Get();
}

void ResourceWebRequester::Recycle(ResourceWebRequester* requester) {
  OperationPool<ResourceWebRequester>::Of().Recycle(requester);
}

int32_t ResourceWebRequester::sequence() {
  return OperationPool<ResourceWebRequester>::Of().sequence;
}

void ResourceWebRequester::Init(std::string name, std::string url, bool noCache) {
  assetbundleName_ = std::move(name);
  url_ = std::move(url);
  noCache_ = noCache;
  www_.reset();
  isOver = false;
  start_error_.clear();
  transformed_.clear();
  transformed_ready_ = false;
  bundle_.reset();
  bundle_tried_ = false;
  timeout = engine::Time::realtimeSinceStartup();
  dprogress = 0;
}

void ResourceWebRequester::Start() {
  // A second Start changes nothing, and a request cancelled before it was sent stays unsent,
  // because Cancel has set isOver.
  if (www_ || isOver) return;
  timeout = engine::Time::realtimeSinceStartup();
  if (url_.empty()) {
    start_error_ = "no address to request for " + assetbundleName_;
    isOver = true;
    return;
  }
  www_ = engine::WebRequest::Get(url_);
  if (!www_->Send()) {
    start_error_ = "the request for " + url_ + " could not be sent";
    isOver = true;
  }
}

void ResourceWebRequester::Update() {
  if (isOver) return;
  // Without a request it is not started yet, so it cannot be done.
  if (!www_) return;
  // A request that fails is done at once: its error ends the wait.
  if (www_->IsDone()) isOver = true;
}

float ResourceWebRequester::Progress() const {
  if (isOver) return 1.0f;
  if (!www_) return 0.0f;
  return www_->Progress();
}

std::optional<std::string> ResourceWebRequester::error() const {
  if (!start_error_.empty()) return start_error_;
  if (www_ && www_->IsDone() && !www_->error().empty()) return www_->error();
  return std::nullopt;
}

const std::vector<uint8_t>& ResourceWebRequester::bytes() const {
  return www_ ? www_->data() : NoBytes();
}

// The view points into the request's own buffer, so it must not be used after Init, Dispose or
// TakeEncryptBytes.
std::string_view ResourceWebRequester::text() const {
  const auto& b = bytes();
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

std::vector<uint8_t>& ResourceWebRequester::EncryptBytes() {
  if (!transformed_ready_) {
    transformed_ = bytes();
    PackTool::SimpleEncrypt(transformed_);
    transformed_ready_ = true;
  }
  return transformed_;
}

// Leaves transformed_ready_ set after the move, so a later EncryptBytes returns an empty vector
// instead of transforming again.
std::vector<uint8_t> ResourceWebRequester::TakeEncryptBytes() {
  if (!transformed_ready_ && www_ && www_->IsDone()) {
    // The body moves instead of being copied: a bundle file can be megabytes.
    transformed_ = www_->TakeData();
    PackTool::SimpleEncrypt(transformed_);
    transformed_ready_ = true;
  }
  EncryptBytes();
  return std::move(transformed_);
}

std::shared_ptr<engine::AssetBundle> ResourceWebRequester::assetbundle() {
  if (bundle_tried_) return bundle_;
  // Set before the attempt, so a failure is remembered too: a call made too early can leave null
  // for the rest of this use.
  bundle_tried_ = true;
  const bool packed = text::EndsWith(url_, ".assetbundle");
  if (packed && bytes().empty()) return nullptr;
  std::vector<uint8_t> file = packed ? EncryptBytes() : bytes();
  std::string why;
  bundle_ = engine::AssetBundle::LoadFromMemory(std::move(file), &why);
  if (!bundle_)
    Logger::LogError("Bundle {0} from {1} cannot be loaded: {2}", assetbundleName_, url_, why);
  return bundle_;
}

void ResourceWebRequester::Cancel(const std::string& why) {
  if (www_ && !www_->IsDone()) www_->Abort();
  // Checked after Abort, so an error the engine request already reports is kept; otherwise `why`
  // goes into start_error_, which error() reads first.
  if (!www_ || www_->error().empty()) start_error_ = why;
  isOver = true;
}

void ResourceWebRequester::Dispose() {
  // The instance is checked first, so a late Dispose does not call on a manager that no longer
  // exists.
  if (registered && AssetBundleManager::HasInstance()) {
    AssetBundleManager::Instance()->Withdraw(this);
  }
  registered = false;
  www_.reset();
  isOver = false;
  start_error_.clear();
  transformed_.clear();
  transformed_.shrink_to_fit();
  transformed_ready_ = false;
  bundle_.reset();
  bundle_tried_ = false;
}

}  // namespace skald
