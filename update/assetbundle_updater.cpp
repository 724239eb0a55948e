// The foreground update flow.
#include "update/assetbundle_updater.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <utility>

#include "core/game_utility.h"
#include "core/logger.h"
#include "engine/application.h"
#include "engine/player_prefs.h"
#include "engine/web_request.h"
#include "media/lang/language_manager.h"
#include "media/settings/setting.h"
#include "resources/asset_bundle_utility.h"
#include "update/assetbundle_background_updater.h"
#include "update/release_signature.h"
#include "util/hash.h"
#include "util/safe_file.h"

namespace skald {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Body caps in bytes. A version text may take 4 KB and a file list 64 MB (64 shifted left by 20 is
// 67108864).
constexpr uint64_t kMaxVersionBytes = 4096;
constexpr uint64_t kMaxFileListBytes = 64ull << 20;
constexpr const char* kResMapName = "res_map.txt";
constexpr const char* kVersionFileName = "res_version_tiko.bytes";

int64_t ElapsedMs(SteadyClock::time_point since) {
  // The steady clock does not follow changes to the system time, so a clock set back during an
  // update cannot give a negative duration. Fractions are cut: 1.9 ms reads as 1.
  return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - since).count();
}

std::string T(const char* key) {
  return LanguageManager::get(key);
}

// A GET of `url` with a body cap; done when the routine returns. Null when no request could
// be made.
engine::Routine Fetch(const std::string& url, uint64_t maxBytes,
                      std::unique_ptr<engine::WebRequest>* out) {
  // The address is held by reference across the wait, so the caller must keep it alive until this
  // routine returns. The callers here keep it in a local of their own routine.
  auto request = engine::WebRequest::Get(url);
  request->SetMaxBodyBytes(maxBytes);
  if (!request->Send()) co_return;
  co_await *request;
  *out = std::move(request);
}

// A GET of `url` with a body cap, sent; null when no request could be made.
std::unique_ptr<engine::WebRequest> StartGet(const std::string& url, uint64_t maxBytes) {
  auto request = engine::WebRequest::Get(url);
  request->SetMaxBodyBytes(maxBytes);
  // Returns without waiting, which lets the signature travel alongside the file list. The caller
  // has to wait for the request before reading it.
  if (!request->Send()) return nullptr;
  return request;
}

// Why a finished request cannot be used, or "" when it can.
std::string RequestFailure(const engine::WebRequest* request) {
  if (!request) return "no request could be made";
  // The transport error is looked at before the status. After that only 200 to 299 pass, so a 304
  // is a failure here as much as a 404.
  if (!request->error().empty()) return request->error();
  long code = request->responseCode();
  if (code < 200 || code >= 300) return "HTTP status " + std::to_string(code);
  return {};
}

// Why a list fetched for `version` may not be used under the configured release key, or ""
// when it may (or when no key is configured).
std::string SignatureFailure(const ReleaseKey& release, const std::string& version,
                             std::string_view list, const engine::WebRequest* signature) {
  if (!release.configured) return {};
  // A key that is configured but cannot be read refuses the list. Treating it like a missing
  // setting would quietly switch the check off.
  if (!release.key) {
    return std::string("the release public key (setting ") + kReleaseKeySetting +
           ") cannot be used: " + release.error;
  }
  // Tested before the general failure so that a release published without its signature gets a
  // message of its own.
  if (signature && signature->IsDone() && signature->responseCode() == 404) {
    return std::string("the signature ") + kSignatureFileName + " is missing (HTTP 404)";
  }
  // A null signature ends here too, as "no request could be made", so the text below is read only
  // from a usable answer.
  if (std::string why = RequestFailure(signature); !why.empty()) {
    return std::string("the signature ") + kSignatureFileName + " cannot be fetched: " + why;
  }
  return CheckReleaseSignature(*release.key, version, list, signature->text());
}

}  // namespace

BundleList InstalledListAfterUpdate(const BundleList& host, const BundleList& local,
                                    bool backgroundDone) {
  // Take a host list with plain bundle a and background bundle b of md5 "2". If b is not yet
  // stored but the local list has it with "1", the result holds a and the old b. If the local list
  // lacks b, only a is returned. With b recorded under "2", or the background download done, both
  // host entries are taken.
  BundleList out;
  auto backgroundStored = ParseProgressRecord(
      engine::PlayerPrefs::GetString(AssetbundleUpdater::kBackgroundProgressKey, ""));
  for (const FileListEntry& entry : host.entries()) {
    bool pending = entry.background() && !backgroundDone;
    if (pending) {
      auto it = backgroundStored.find(entry.name);
      // A record with another md5 belongs to an older build of the bundle and does not count as
      // stored.
      pending = it == backgroundStored.end() || it->second != entry.md5;
    }
    if (!pending) {
      out.Add(entry);
    } else if (const FileListEntry* installed = local.Find(entry.name)) {
      out.Add(*installed);
    }
  }
  return out;
}

void AssetbundleUpdater::StartR() {
  // UpdateFinish writes the version to this path, so this method has to run before a check gets
  // that far.
  appVersionPath = AssetBundleUtility::GetPersistentDataPath(kVersionFileName);
  SetText(T("temp1"));
}

void AssetbundleUpdater::SetText(const std::string& text) {
  if (cbSetText) cbSetText(text);
}
void AssetbundleUpdater::SetPrg(float val) {
  if (cbSetPrg) cbSetPrg(val);
}
void AssetbundleUpdater::SetVis(bool vis) {
  if (cbSetVis) cbSetVis(vis);
}

void AssetbundleUpdater::GetTargetVersion(const std::string& file) {
  StartCoroutine(TryGetTargetVersion(file));
}

void AssetbundleUpdater::StartCheckUpdate() {
  if (checkStarted_) {
    Logger::Log("AssetbundleUpdater: a check is already running; ignored");
    return;
  }
  checkStarted_ = true;
  checkRoutine_ = StartCoroutine(CheckGameUpdate(false));
}

void AssetbundleUpdater::clearAssetBundles() {
  StartCoroutine(coClearAssetBundles());
}

engine::Routine AssetbundleUpdater::Prompt(const std::string& title, const std::string& message,
                                           const std::string& button, const char* flag) {
  // This is a plain function, not a coroutine: the Lua calls run at once, and only the returned
  // routine waits. The texts are therefore used up before the first wait.
  UpdateHost& host = GetUpdateHost();
  std::string field = std::string("LauncherMain.") + flag;
  // A value left from an earlier prompt must not answer this one.
  host.DoString(field + " = nil");
  // The texts are quoted as Lua literals, but the flag goes in as it is, so it must be a plain Lua
  // name. It must also outlive the wait, as only its pointer is passed on; the callers use string
  // literals.
  host.DoString("LauncherMain.ShowCheck(" + LuaStringLiteral(title, '\'') + "," +
                LuaStringLiteral(message, '\'') + "," + LuaStringLiteral(button, '\'') + ",'" +
                flag + "')");
  return WaitForAnswer(flag);
}

// Texts are not parameters of the waiting routine: it keeps nothing the caller built.
// (Only trivially destructible captures in the wait: GCC 12 destroys others twice.)
engine::Routine AssetbundleUpdater::WaitForAnswer(const char* flag) {
  auto answered = [flag] {
    // Any value in the field counts as the answer. What it holds is not looked at, so a prompt can
    // only be followed by a retry or by going on.
    return GetUpdateHost().GetString(std::string("LauncherMain.") + flag).has_value();
  };
  // A host that answers at once does not cost a frame.
  if (answered()) co_return;
  co_await engine::WaitUntil{answered};
}

engine::Routine AssetbundleUpdater::TryGetTargetVersion(std::string file) {
  // The file name is taken by value because GetTargetVersion returns while this routine is still
  // running. The loop ends only with a usable version, and each failure asks the player before the
  // next try.
  for (;;) {
    std::string url = Setting::SERVER_RESOURCE_ADDR + file;
    std::unique_ptr<engine::WebRequest> request;
    co_await Fetch(url, kMaxVersionBytes, &request);
    std::string why = RequestFailure(request.get());
    std::optional<std::string> version;
    if (why.empty()) {
      // The version becomes part of later addresses, as "v" + version + "/", so a text unfit for
      // that is treated like a failed request.
      version = CleanTargetVersion(request->text());
      if (!version) why = "the version text is empty or not usable in an address";
    }
    if (version) {
      // Stored before Lua is told, because the script may go straight on to a check, which builds
      // its addresses from this field.
      serverResVersion = *version;
      GetUpdateHost().DoString(std::string("LauncherMain.GetTargetVersionSuccess(") +
                               LuaStringLiteral(*version, '"') + ")");
      co_return;
    }
    Logger::LogError("Update: cannot get the target version from {0}: {1}", url, why);
    // Dropped before the prompt, which can stay open for as long as the player likes.
    request.reset();
    co_await Prompt(T("temp2"), T("temp3"), T("temp4"), "IEnumerator");
  }
}

engine::Routine AssetbundleUpdater::GetHostManifest(const char* name, bool isInternal) {
  for (;;) {
    std::string folder = Setting::SERVER_RESOURCE_ADDR + "v" + serverResVersion + "/";
    std::string url = folder + name;
    // Read at each attempt: a key put right before the retry counts.
    ReleaseKey release = ConfiguredReleaseKey();
    std::unique_ptr<engine::WebRequest> signature;
    // Without a usable key no signature is requested: SignatureFailure then either accepts the
    // list or refuses it without looking at one.
    if (release.key) signature = StartGet(folder + kSignatureFileName, kMaxSignatureFileBytes);
    std::unique_ptr<engine::WebRequest> request;
    co_await Fetch(url, kMaxFileListBytes, &request);
    // Waited for even when the list itself failed, so no signature request is left running into
    // the next attempt.
    if (signature) co_await *signature;
    std::string why = RequestFailure(request.get());
    if (why.empty()) {
      why = SignatureFailure(release, serverResVersion, request->text(), signature.get());
      if (!why.empty()) why = "refused, " + why;
    }
    if (why.empty()) {
      std::string body(request->text());
      std::string parse_error;
      // Parsed into a new list: the one in force stays whole unless this one is sound.
      if (auto list = ParseFileList(body, FileListMode::kServer, &parse_error)) {
        // The parsed list, its raw text and the two shared copies change together, with no wait
        // between them. The raw text is kept for UpdateFinish, which may write it to disk
        // unchanged.
        hostList_ = std::move(*list);
        host_map_ = std::move(body);
        SetCurrentHostFileList(hostList_);
        GetUpdateHost().SetHostFileList(hostList_);
        co_return;
      }
      why = "malformed file list, " + parse_error;
    }
    Logger::LogError("Update: cannot get the file list {0}: {1}", url, why);
    request.reset();
    signature.reset();
    // An internal caller gets no prompt and no retry. The list that was in force before, which may
    // be empty, stays as it was.
    if (isInternal) co_return;
    co_await Prompt(T("temp2"), text::Format(T("temp5"), serverResVersion), T("temp4"),
                    "IEnumeratorResMap");
  }
}

bool AssetbundleUpdater::AlreadyStored(const FileListEntry& entry) const {
  std::string path = AssetBundleUtility::GetPersistentDataPath(entry.name);
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return false;
  auto size = std::filesystem::file_size(path, ec);
  // The size is compared first because it is cheap, while the md5 reads the whole file. A partly
  // written bundle normally fails here already.
  if (ec || size != static_cast<uint64_t>(entry.size)) return false;
  auto md5 = HashUtil::GetMd5ByFilePath(path);
  return md5 && text::EqualsIgnoreAsciiCase(*md5, entry.md5);
}

engine::Routine AssetbundleUpdater::CheckIfNeededUpdate(bool isInternal) {
  // Everything below compares against hostList_, so the list has to be fetched first.
  co_await GetHostManifest(kResMapName, isInternal);
  // Parts of bundles that changed on the server since (another md5) are never appended to.
  if (int stale =
          BundlePart::RemoveStaleParts(AssetBundleUtility::GetPersistentDataPath(), hostList_)) {
    Logger::Log("Update: removed {0} partial downloads of bundles that changed", stale);
  }
  auto progress = ParseProgressRecord(record_.Load());
  backgroundDone_ = engine::PlayerPrefs::GetInt(kBackgroundDoneKey, 0) == 1;
  localList_ = GetUpdateHost().LocalFileList();
  for (const FileListEntry& entry : hostList_.entries()) {
    // Until the background download is marked done, its bundles are left to it. Afterwards they
    // are checked here like the others, so later changes to them come with the foreground update.
    if (!backgroundDone_ && entry.background()) continue;
    // The tests go from cheap to costly: the progress record, then the installed list, and only
    // then a hash of the file on disk.
    if (auto it = progress.find(entry.name); it != progress.end() && it->second == entry.md5) {
      continue;
    }
    if (const FileListEntry* local = localList_.Find(entry.name);
        local && local->md5 == entry.md5) {
      continue;
    }
    // Stored by a run that was stopped before it could record it.
    if (AlreadyStored(entry)) {
      record_.Append(entry.name, entry.md5);
      continue;
    }
    needDownloadList_.push_back(entry.name);
  }
  // Saved now so that bundles just found by their md5 need not be hashed again if this run is
  // stopped.
  if (record_.dirty() && !record_.Flush()) {
    Logger::LogError("Update: cannot save the download record");
  }
  // Pump takes names from the back, so these are moved there and the last one moved starts first.
  // With all three listed the order is launcher, login, lua, then the rest. One that needs no
  // download is skipped, not added.
  for (const char* first :
       {"lua.assetbundle", "uipackages.login.assetbundle", "lua.launcher.assetbundle"}) {
    auto it = std::find(needDownloadList_.begin(), needDownloadList_.end(), first);
    if (it == needDownloadList_.end()) continue;
    needDownloadList_.erase(it);
    needDownloadList_.push_back(first);
  }
  totalFileNum_ = static_cast<int>(needDownloadList_.size());
}

engine::Routine AssetbundleUpdater::CheckGameUpdate(bool isInternal) {
  checkRunning_ = true;
  co_await CheckIfNeededUpdate(isInternal);
  int64_t total = 0;
  for (size_t i = needDownloadList_.size(); i-- > 0;) {
    if (needDownloadList_[i].empty()) {
      needDownloadList_.erase(needDownloadList_.begin() + static_cast<ptrdiff_t>(i));
      continue;
    }
    if (const FileListEntry* entry = hostList_.Find(needDownloadList_[i])) total += entry->size;
  }
  // Kept with its fraction, unlike the per-file counts: one file of 1536 bytes gives 1.5.
  downloadSize_ = static_cast<double>(total) / 1024.0;
  if (needDownloadList_.empty()) {
    // With nothing to fetch the list and the version are still written, but the client is not
    // restarted.
    co_await UpdateFinish(false);
    checkRunning_ = false;
    co_return;
  }
  co_await Prompt(T("temp6"), text::Format(T("temp7"), KBSizeToString(downloadSize_)), T("temp8"),
                  "IEnumerator");
  // Asked after the player agrees and before the first request, so a full disk is reported before
  // any traffic is spent.
  co_await EnsureFreeSpace();
  SetText(T("temp9"));
  SetPrg(0);
  SetVis(true);
  totalDownloadCount_ = static_cast<int>(needDownloadList_.size());
  Logger::Log("{0} resources to update...", totalDownloadCount_);
  auto start = SteadyClock::now();
  co_await StartUpdate();
  Logger::Log("Update use {0}ms", ElapsedMs(start));
  // The counted progress can end short of full because each file is cut to whole kilobytes. A
  // single 1536-byte file ends at 1 / 1.5, about 0.67, so the bar is filled here.
  SetPrg(1);
  start = SteadyClock::now();
  co_await UpdateFinish(true);
  Logger::Log("UpdateFinish use {0}ms", ElapsedMs(start));
  checkRunning_ = false;
}

engine::Routine AssetbundleUpdater::EnsureFreeSpace() {
  const std::string folder = AssetBundleUtility::GetPersistentDataPath();
  for (;;) {
    // Worked out again on each turn, since the player may have made room while the prompt was
    // open. Exactly enough space is accepted.
    uint64_t needed = BytesStillToFetch(hostList_, needDownloadList_);
    std::optional<uint64_t> free = FreeDiskBytes(folder);
    // A disk that cannot be asked is found out by the writes.
    if (!free || *free >= needed) co_return;
    Logger::LogError("Update: not enough free space in {0}: {1} bytes to fetch, {2} free", folder,
                     needed, *free);
    errorCode_ = UpdateErrorCode::WRITE_FAILED;
    co_await Prompt(T("temp14"), T("temp11"), T("temp4"), "IEnumerator");
  }
}

engine::Routine AssetbundleUpdater::StartUpdate() {
  for (;;) {
    downloadingRequest_.clear();
    finishing_.clear();
    // The flags are set before the first Pump, which may already end the pass if no download can
    // be started. Set after it, they would hide that result.
    isDownloading_ = true;
    hasError_ = false;
    ListenForCompletions(true);
    // The first downloads start now, not at the next frame's pump.
    Pump(false);
    co_await engine::WaitUntil{[this] { return !isDownloading_; }};
    if (needDownloadList_.empty()) co_return;
    // Failed passes repeat at once and without a message until the limit is reached. With a limit
    // of 3, the first two go round again and the third prompts, after which the count starts over.
    if (++retry_ < kPassesBeforePrompt) continue;
    std::string message = T("temp10");
    // The code is that of the last failure in the pass, so with mixed failures only that one
    // decides the message. Other codes keep the general text.
    if (errorCode_ == UpdateErrorCode::WRITE_FAILED) message = T("temp11");
    if (errorCode_ == UpdateErrorCode::DOWNLOAD_FAILED) message = T("temp12");
    if (errorCode_ == UpdateErrorCode::TIME_OUT) message = T("temp13");
    co_await Prompt(T("temp14"), message, T("temp4"), "IEnumerator");
    retry_ = 0;
  }
}

AssetbundleUpdater::~AssetbundleUpdater() {
  // The listener holds a pointer to this object and must not be called once it is gone.
  ListenForCompletions(false);
}

void AssetbundleUpdater::ListenForCompletions(bool on) {
  // A handle of 0 means no listener is registered. Asking for the state already in force does
  // nothing, so callers need not track it and no second listener can be added.
  if (on == (completionListener_ != 0)) return;
  if (!on) {
    engine::WebRequests::RemoveCompletionListener(std::exchange(completionListener_, 0));
    return;
  }
  completionListener_ = engine::WebRequests::AddCompletionListener([this] {
    // Pump may end the pass and remove this very listener while it is being called, so WebRequests
    // has to allow removal from inside a callback.
    if (isDownloading_ && isActiveAndEnabled()) Pump(false);
  });
}

void AssetbundleUpdater::Update() {
  if (isDownloading_) {
    Pump(true);
  } else if (reportPending_) {
    // The pass ended between frames: its last state is still to be shown.
    reportPending_ = false;
    ReportProgress();
  }
}

void AssetbundleUpdater::Fail(InFlight& item, UpdateErrorCode code, const std::string& why) {
  Logger::LogError("Update: download of {0} failed: {1}", item.name, why);
  errorCode_ = code;
  hasError_ = true;
  // Put at the back, from where names are taken, so failed bundles are the first to be tried in
  // the next pass.
  needDownloadList_.push_back(item.name);
}

void AssetbundleUpdater::Completed(InFlight& item, const FetchFailure& failure) {
  if (failure.code != UpdateErrorCode::NONE) {
    Fail(item, failure.code, failure.why);
    return;
  }
  const UpdateDownload* d = item.fetch.download.get();
  // The download is null when the file was already complete from an earlier run and no request was
  // needed, hence the other text.
  Logger::Log("Finish downloading file : " + item.name +
              "\n from url : " + (d ? d->url() : std::string("(kept from before)")));
  if (const FileListEntry* entry = hostList_.Find(item.name)) {
    Stored(item.name, static_cast<uint64_t>(entry->size));
  }
}

void AssetbundleUpdater::CollectFinishing(bool wait) {
  for (size_t i = 0; i < finishing_.size();) {
    std::optional<FetchFailure> failure = PollBundleFetch(finishing_[i].fetch, wait);
    if (!failure) {
      ++i;
      continue;
    }
    // Taken out of the list before it is handled, so the item stays valid after the erase. The
    // index is not advanced, because the next item has moved into this place.
    InFlight item = std::move(finishing_[i]);
    finishing_.erase(finishing_.begin() + static_cast<ptrdiff_t>(i));
    Completed(item, *failure);
  }
}

void AssetbundleUpdater::Stored(const std::string& name, uint64_t bytes) {
  DownLoadedList_.push_back(name);
  storedBytes_ += bytes;
  if (const FileListEntry* entry = hostList_.Find(name); entry && !entry->name.empty()) {
    // Cut to whole kilobytes per file, the same way ReportProgress counts bundles that are not
    // stored yet, so the sum does not jump when a bundle is stored.
    storedKB_ += entry->size / 1024;
    record_.Append(entry->name, entry->md5);
  }
}

void AssetbundleUpdater::Pump(bool frame) {
  const double now = engine::Time::unscaledTime();
  // Walked from the back so that erasing does not shift the items still to come.
  for (size_t i = downloadingRequest_.size(); i-- > 0;) {
    InFlight& item = downloadingRequest_[i];
    UpdateDownload* d = item.fetch.download.get();
    bool finished = true;
    if (d && !d->IsDone()) {
      if (!frame) {
        finished = false;  // stalls are judged once a frame
      } else if (!d->hasRequest()) {
        Fail(item, UpdateErrorCode::DOWNLOAD_FAILED, "the request is gone");
      } else if (uint64_t bytes = d->downloadedBytes(); bytes > item.lastBytes) {
        // Each new byte restarts the stall clock, so a large bundle on a slow line is not cut off
        // for its total time.
        item.lastBytes = bytes;
        item.lastProgressTime = now;
        finished = false;
      } else if (now - item.lastProgressTime > Time_OUT) {
        Fail(item, UpdateErrorCode::TIME_OUT,
             "no progress for " + text::ToText(static_cast<double>(Time_OUT)) + " s");
      } else {
        finished = false;
      }
    } else {
      const FileListEntry* entry = hostList_.Find(item.name);
      // A value means the fetch is settled, either well (code NONE) or badly. No value means work
      // on it goes on, so the item moves to finishing_ and frees its download slot for the next
      // bundle.
      if (auto failure = StartCompleteBundleFetch(item.fetch, item.name, entry)) {
        Completed(item, *failure);
      } else {
        finishing_.push_back(std::move(item));
      }
    }
    if (finished) {
      downloadingRequest_.erase(downloadingRequest_.begin() + static_cast<ptrdiff_t>(i));
    }
  }
  // Collected before new downloads are started, because a failure found here sets hasError_ and
  // must hold them back.
  CollectFinishing(false);

  if (!hasError_) {
    const std::string base = Setting::SERVER_RESOURCE_ADDR + "v" + serverResVersion + "/";
    UpdateHost& host = GetUpdateHost();
    while (static_cast<int>(downloadingRequest_.size()) < MAX_DOWNLOAD_NUM &&
           !needDownloadList_.empty()) {
      // The name leaves the list while it is in flight. It returns only on a failure, so an empty
      // list at the end of a pass means everything was stored.
      std::string name = std::move(needDownloadList_.back());
      needDownloadList_.pop_back();
      const FileListEntry* entry = hostList_.Find(name);
      InFlight item{name, {}, 0, now};
      FetchFailure failure;
      if (!StartBundleFetch(host, name, base + name, entry, md5WhileReceiving, &item.fetch,
                            &failure)) {
        Logger::LogError("Update: cannot start the download of {0}: {1}", name, failure.why);
        errorCode_ = failure.code;
        hasError_ = true;
        needDownloadList_.push_back(std::move(name));
        break;
      }
      Logger::Log("begin download" + name);
      downloadingRequest_.push_back(std::move(item));
    }
    peakInFlight_ = std::max(peakInFlight_, static_cast<int>(downloadingRequest_.size()));
  }

  if (downloadingRequest_.empty()) {
    // Nothing else to do: the pass ends with the last bundles in place.
    CollectFinishing(true);
    isDownloading_ = false;
    ListenForCompletions(false);
  }
  // Saved at most twice a second and at the end of a pass: a bundle stored but not yet
  // recorded is found on disk (size and md5) by the next check, so a kill loses only the
  // downloads in flight.
  if (record_.dirty() && (!isDownloading_ || now - lastRecordFlush_ >= kRecordFlushSeconds)) {
    lastRecordFlush_ = now;
    if (!record_.Flush()) Logger::LogError("Update: cannot save the download record");
  }
  if (frame) {
    reportPending_ = false;
    ReportProgress();
  } else {
    // Completions can arrive several times in a frame, so they only leave a note, and the next
    // Update reports once for all of them.
    reportPending_ = true;
  }
}

void AssetbundleUpdater::ReportProgress() {
  int64_t done = storedKB_;
  // Bundles being finished count in full, or the bar would fall back between the last byte and the
  // moment they are stored.
  for (const InFlight& item : finishing_) {
    if (const FileListEntry* entry = hostList_.Find(item.name)) done += entry->size / 1024;
  }
  for (const InFlight& item : downloadingRequest_) {
    const FileListEntry* entry = hostList_.Find(item.name);
    if (entry && item.fetch.download) {
      done += static_cast<int64_t>(item.fetch.download->Progress() *
                                   static_cast<float>(entry->size / 1024));
    }
  }
  doneKB_ = done;
  const int stored = static_cast<int>(DownLoadedList_.size());
  double val;
  if (downloadSize_ > 0) {
    // With 4 KB in all, a stored 2 KB bundle and another 2 KB one half received give 2 + 1 = 3, so
    // 0.75.
    val = static_cast<double>(done) / downloadSize_;
  } else {
    // Nothing but empty files: count files instead of dividing by zero.
    val = totalFileNum_ > 0 ? static_cast<double>(stored) / totalFileNum_ : 1.0;
  }
  val = std::clamp(val, 0.0, 1.0);
  SetPrg(static_cast<float>(val));
  if (cbSetText) {
    SetText(DownloadStatusText(T("temp16"), T("temp17"), val, done, downloadSize_, stored,
                               totalFileNum_));
  }
}

engine::Routine AssetbundleUpdater::UpdateFinish(bool restart) {
  SetText(T("temp15"));
  UpdateHost& host = GetUpdateHost();
  std::string listText;
  if (host_map_) {
    BundleList installed = InstalledListAfterUpdate(hostList_, localList_, backgroundDone_);
    // The server's own bytes when they describe the install exactly.
    listText = installed.size() == hostList_.size() ? *host_map_ : installed.ToText();
  }
  int attempts = 0;
  for (;;) {
    std::string error;
    // The bundles reach the disk before the list that claims them.
    auto flushStart = SteadyClock::now();
    bool ok = SyncFolder(AssetBundleUtility::GetPersistentDataPath());
    finishFlushSeconds_ = std::chrono::duration<double>(SteadyClock::now() - flushStart).count();
    if (!ok) error = "cannot flush the downloaded files to the disk";
    // The list first: a run stopped after it finds nothing left to fetch and finishes again.
    if (ok && host_map_) {
      ok = files::AtomicWrite(AssetBundleUtility::GetPersistentDataPath(kResMapName), listText,
                              &error);
    }
    // Written after the list, so the new version is not on disk while the list is still the old
    // one.
    if (ok) ok = files::AtomicWrite(appVersionPath, serverResVersion, &error);
    if (ok) {
      // The record is dropped only once the list on disk has taken over its part. Cleared earlier,
      // a run stopped in between could lose track of what it had stored.
      record_.Clear();
      ok = engine::PlayerPrefs::Save();
      if (!ok) error = "the key-value store cannot save";
    }
    if (ok) break;
    Logger::LogError("Update: cannot finish the update: {0}", error);
    // A failed write is tried again on the next frame, from the flush on. Repeating the steps that
    // worked does no harm, as they write the same content. With a limit of 3, the third failure in
    // a row prompts.
    if (++attempts < kWriteAttemptsBeforePrompt) {
      co_await engine::WaitFrame{};
      continue;
    }
    co_await Prompt(T("temp14"), T("temp11"), T("temp4"), "IEnumerator");
    attempts = 0;
  }
  host_map_.reset();
  host.SetAppVersion(serverResVersion);
  // The version in memory follows only after everything is on disk.
  clientResVersion = serverResVersion;
  if (!restart) {
    host.DoString("LauncherMain.UpdateFinish(false)");
    co_return;
  }
  co_await Restart();
}

engine::Routine AssetbundleUpdater::Restart() {
  // The client is restarted only after the host's cleanup has run to its end.
  co_await GetUpdateHost().Cleanup();
  GetUpdateHost().RestartClient();
}

void AssetbundleUpdater::StopDownloads() {
  // The routine is stopped before isDownloading_ falls, because StartUpdate waits on that flag and
  // would otherwise wake and begin another pass.
  if (!checkRoutine_.null()) StopCoroutine(checkRoutine_);
  checkRoutine_ = {};
  ListenForCompletions(false);
  downloadingRequest_.clear();
  finishing_.clear();
  isDownloading_ = false;
  // Bundles already stored stay on record, so the next check does not fetch them again.
  if (record_.dirty()) record_.Flush();
}

engine::Routine AssetbundleUpdater::coClearAssetBundles() {
  // This routine was started on its own and is not checkRoutine_, so stopping the check does not
  // stop it. The background updaters are halted as well, to keep them from writing into the folder
  // while it is deleted.
  StopDownloads();
  for (engine::GameObject* go : engine::GameObject::All()) {
    for (auto* background : go->GetComponents<AssetbundleBackgroundUpdater>()) {
      background->StopDownloads();
    }
  }
  // The records must go with the files: a name left in them with an unchanged md5 would be skipped
  // by the next check although its bundle is no longer there.
  record_.Clear();
  ProgressRecord(kBackgroundProgressKey).Clear(true);
  // Marked as done so that the next check takes the background bundles into the foreground
  // download, and StartCheckBackgroundUpdate declines to start.
  engine::PlayerPrefs::SetInt(kBackgroundDoneKey, 1);
  engine::PlayerPrefs::Save();
  if (!GameUtility::SafeDeleteDir(AssetBundleUtility::GetPersistentDataPath())) {
    // A half-deleted folder is no state to restart into; the error is logged.
    co_return;
  }
  co_await Restart();
}

}  // namespace skald
