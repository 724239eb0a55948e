// The background updater.
#include "update/assetbundle_background_updater.h"

#include <algorithm>
#include <cmath>

#include "core/game_utility.h"
#include "core/logger.h"
#include "engine/application.h"
#include "engine/player_prefs.h"
#include "media/settings/setting.h"
#include "resources/asset_bundle_utility.h"
#include "update/assetbundle_updater.h"
#include "util/hash.h"
#include "util/safe_file.h"

namespace skald {
namespace {

// Adds the bundles now stored to the installed list on disk, so the next check does not
// fetch them again once the background record is gone.
bool ClaimInstalled(const BundleList& host, const std::vector<std::string>& stored) {
  std::string path = AssetBundleUtility::GetPersistentDataPath("res_map.txt");
  BundleList installed = ReadInstalledFileList();
  for (const std::string& name : stored) {
    // A stored name that the host list does not know is passed over, since there is no md5 or size
    // to claim for it.
    if (const FileListEntry* entry = host.Find(name)) installed.Set(*entry);
  }
  std::string error;
  // The bundles are flushed before the list is replaced, so that the list does not get to the disk
  // ahead of the files it names.
  SyncFolder(AssetBundleUtility::GetPersistentDataPath());
  if (!files::AtomicWrite(path, installed.ToText(), &error)) {
    Logger::LogError("Update: cannot store the installed list: {0}", error);
    return false;
  }
  return true;
}

}  // namespace

bool AssetbundleBackgroundUpdater::StartCheckBackgroundUpdate(const std::string& version) {
  // IsDownloading_ alone is not enough here: it is false while paused and while a failed pass
  // waits out its delay. running_ covers those times.
  if (IsDownloading_ || running_ || !needDownloadList_.empty() ||
      engine::PlayerPrefs::GetInt(AssetbundleUpdater::kBackgroundDoneKey, 0) == 1) {
    return false;
  }
  serverResVersion = version;
  // Set before the routine starts, because Check clears it on its early exits. Set afterwards, it
  // could stay true with nothing running.
  running_ = true;
  routine_ = StartCoroutine(Check());
  return true;
}

void AssetbundleBackgroundUpdater::pause() {
  IsDownloading_ = false;
  isPause_ = true;
}

void AssetbundleBackgroundUpdater::resume() {
  // Only a pass that is under way has anything to resume.
  if (running_) IsDownloading_ = true;
  isPause_ = false;
}

void AssetbundleBackgroundUpdater::StopDownloads() {
  // The routine is stopped first. Check waits for IsDownloading_ to fall, so clearing the flag
  // while the routine lives would let it carry on with another pass.
  if (!routine_.null()) StopCoroutine(routine_);
  routine_ = {};
  downloadingRequest_.clear();
  IsDownloading_ = false;
  running_ = false;
  if (record_.dirty()) record_.Flush();
}

engine::Routine AssetbundleBackgroundUpdater::Check() {
  if (engine::PlayerPrefs::GetInt(AssetbundleUpdater::kBackgroundDoneKey, 0) == 1) {
    running_ = false;
    co_return;
  }
  pref_map_ = ParseProgressRecord(record_.Load());
  hostList_ = CurrentHostFileList();
  for (const FileListEntry& entry : hostList_.entries()) {
    if (entry.flag != 1) continue;
    // Name and md5 must both match: a bundle recorded with md5 "a1" is fetched again once the host
    // list gives it "b2".
    if (auto it = pref_map_.find(entry.name); it != pref_map_.end() && it->second == entry.md5) {
      continue;
    }
    needDownloadList_.push_back(entry.name);
  }
  int64_t total = 0;
  for (size_t i = needDownloadList_.size(); i-- > 0;) {
    if (needDownloadList_[i].empty()) {
      needDownloadList_.erase(needDownloadList_.begin() + static_cast<ptrdiff_t>(i));
      continue;
    }
    if (const FileListEntry* entry = hostList_.Find(needDownloadList_[i])) total += entry->size;
  }
  // The bytes are summed before the division, while Pump divides per file. Two files of 1536 bytes
  // give 3 here but add 1 + 1 = 2 when stored, so percent stops at 67 until the end of Check sets
  // it to 100.
  downloadSize_ = static_cast<int>(std::min<int64_t>(total / 1024, INT32_MAX));
  if (needDownloadList_.empty()) {
    running_ = false;
    co_return;
  }
  double delay = kFirstRetryDelay;
  // Each turn is one pass. Update pumps it frame by frame, and this routine only waits for its end
  // and decides whether another is needed.
  for (;;) {
    downloadingRequest_.clear();
    IsDownloading_ = !isPause_;
    hasError_ = false;
    ++passes_;
    // A pause also clears IsDownloading_, so isPause_ is tested too. Without it, a pause would
    // look like the end of the pass, and the next turn would drop the downloads in flight.
    co_await engine::WaitUntil{[this] { return !IsDownloading_ && !isPause_; }};
    if (needDownloadList_.empty()) break;
    // A failed pass waits before the next, longer each time, so a server that is down is
    // not asked again every frame.
    co_await engine::WaitRealSeconds{delay};
    // The waits run 1, 2, 4, 8, 16, 32 and then 60 seconds, as doubling 32 would pass the limit.
    delay = std::min(delay * 2, kMaxRetryDelay);
    co_await engine::WaitUntil{[this] { return !isPause_; }};
  }
  record_.Clear(true);
  engine::PlayerPrefs::SetInt(AssetbundleUpdater::kBackgroundDoneKey, 1);
  ClaimInstalled(hostList_, DownLoadedList_);
  if (!engine::PlayerPrefs::Save()) Logger::LogError("Update: cannot save the background state");
  running_ = false;
  finished_ = true;
  percent = 100;
  GetUpdateHost().CallGlobal("BackgroundDownloadFinish", "");
}

void AssetbundleBackgroundUpdater::Update() {
  if (IsDownloading_) Pump();
}

// The name goes back on the list for the next pass. The caller still has to erase the item from
// downloadingRequest_, and hasError_ keeps Pump from starting anything more in this pass.
void AssetbundleBackgroundUpdater::Fail(InFlight& item, UpdateErrorCode code,
                                        const std::string& why) {
  Logger::LogError("Update: background download of {0} failed: {1}", item.name, why);
  errorCode_ = code;
  hasError_ = true;
  needDownloadList_.push_back(item.name);
}

void AssetbundleBackgroundUpdater::Pump() {
  const double now = engine::Time::unscaledTime();
  // Walked from the back, so erasing an item does not shift those still to be visited.
  for (size_t i = downloadingRequest_.size(); i-- > 0;) {
    InFlight& item = downloadingRequest_[i];
    UpdateDownload* d = item.fetch.download.get();
    bool finished = true;
    if (d && !d->IsDone()) {
      if (!d->hasRequest()) {
        Fail(item, UpdateErrorCode::DOWNLOAD_FAILED, "the request is gone");
      } else if (uint64_t bytes = d->downloadedBytes(); bytes > item.lastBytes) {
        item.lastBytes = bytes;
        item.lastProgressTime = now;
        finished = false;
      } else if (now - item.lastProgressTime > Time_OUT) {
        Fail(item, UpdateErrorCode::TIME_OUT, "no progress");
      } else {
        finished = false;
      }
    } else {
      const FileListEntry* entry = hostList_.Find(item.name);
      FetchFailure failure = CompleteBundleFetch(item.fetch, item.name, entry);
      if (failure.code != UpdateErrorCode::NONE) {
        Fail(item, failure.code, failure.why);
      } else {
        DownLoadedList_.push_back(item.name);
        storedKB_ += entry->size / 1024;
        record_.Append(entry->name, entry->md5);
      }
    }
    if (finished) {
      downloadingRequest_.erase(downloadingRequest_.begin() + static_cast<ptrdiff_t>(i));
    }
  }

  // After an error nothing new is started, but downloads already in flight run to their end, so
  // the pass closes only when they are done.
  if (!hasError_) {
    const std::string base = Setting::SERVER_RESOURCE_ADDR + "v" + serverResVersion + "/";
    while (static_cast<int>(downloadingRequest_.size()) < MAX_DOWNLOAD_NUM &&
           !needDownloadList_.empty()) {
      std::string name = std::move(needDownloadList_.back());
      needDownloadList_.pop_back();
      const FileListEntry* entry = hostList_.Find(name);
      InFlight item{name, {}, 0, now};
      FetchFailure failure;
      if (!StartBundleFetch(GetUpdateHost(), name, base + name, entry, true, &item.fetch,
                            &failure)) {
        Logger::LogError("Update: cannot start the background download of {0}: {1}", name,
                         failure.why);
        errorCode_ = failure.code;
        hasError_ = true;
        // The name was copied into the item, so it is still whole here and can go back for the
        // next pass. The unsent item is dropped.
        needDownloadList_.push_back(std::move(name));
        break;
      }
      downloadingRequest_.push_back(std::move(item));
    }
    peakInFlight_ = std::max(peakInFlight_, static_cast<int>(downloadingRequest_.size()));
  }
  // This is what Check waits for. Whether the pass succeeded is read from needDownloadList_, which
  // is empty only if nothing failed or was left unstarted.
  if (downloadingRequest_.empty()) IsDownloading_ = false;
  if (record_.dirty() &&
      (!IsDownloading_ || now - lastRecordFlush_ >= AssetbundleUpdater::kRecordFlushSeconds)) {
    lastRecordFlush_ = now;
    // The files first: the record claims them.
    SyncFolder(AssetBundleUtility::GetPersistentDataPath());
    if (!record_.Flush()) Logger::LogError("Update: cannot save the background download record");
  }

  int64_t done = storedKB_;
  for (const InFlight& item : downloadingRequest_) {
    const FileListEntry* entry = hostList_.Find(item.name);
    if (entry && item.fetch.download) {
      done += static_cast<int64_t>(item.fetch.download->Progress() *
                                   static_cast<float>(entry->size / 1024));
    }
  }
  if (downloadSize_ > 0) {
    // Rounded up, so any whole kilobyte shows: 1 of 1000 gives 1 percent, not 0.
    percent = static_cast<float>(
        std::min(100.0, std::ceil(static_cast<double>(done) / downloadSize_ * 100.0)));
  } else {
    // Under one kilobyte in all: count the files instead.
    size_t total = DownLoadedList_.size() + needDownloadList_.size() + downloadingRequest_.size();
    // One file stored out of three gives 34, and no files at all give 100 instead of a division by
    // zero.
    percent = total ? std::ceil(100.0f * static_cast<float>(DownLoadedList_.size()) /
                                static_cast<float>(total))
                    : 100.0f;
  }
}

}  // namespace skald
