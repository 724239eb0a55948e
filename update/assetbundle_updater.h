// The foreground update: the target version, the server's file list, the choice of bundles,
// the size prompt, downloads at most 15 at a time with stall time-outs and retries, and the
// finishing step that stores the new list and version and restarts the client.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/game_object.h"
#include "update/bundle_part.h"
#include "update/file_list.h"
#include "update/progress_record.h"
#include "update/update_host.h"

namespace skald {

class AssetbundleUpdater : public engine::Behaviour {
 public:
  using DeleSetText = std::function<void(const std::string& txt)>;
  using DeleSetPrg = std::function<void(float val)>;
  using DeleSetVis = std::function<void(bool vis)>;

  static constexpr int MAX_DOWNLOAD_NUM = 15;
  static constexpr const char* kProgressKey = "localversion_map";
  static constexpr const char* kBackgroundDoneKey = "backgroundDownloaded";
  static constexpr const char* kBackgroundProgressKey = "backgroundlocalversion_map";
  // Automatic passes before the user is asked; attempts of a finishing write per prompt.
  static constexpr int kPassesBeforePrompt = 5;
  static constexpr int kWriteAttemptsBeforePrompt = 5;
  static constexpr double kRecordFlushSeconds = 0.5;

  float Time_OUT = 20;
  std::string appVersionPath;
  std::string clientResVersion;
  std::string serverResVersion;
  DeleSetText cbSetText;
  DeleSetPrg cbSetPrg;
  DeleSetVis cbSetVis;
  // False: each finished bundle is read back to compute its MD5 instead of hashing the bytes
  // as they arrive (only for comparing the two).
  bool md5WhileReceiving = true;

  void StartR();
  void SetDeleSetText(DeleSetText cb) { cbSetText = std::move(cb); }
  void SetDeleSetPrg(DeleSetPrg cb) { cbSetPrg = std::move(cb); }
  void SetDeleSetVis(DeleSetVis cb) { cbSetVis = std::move(cb); }
  bool isNeedUpdate() const { return true; }
  void GetTargetVersion(const std::string& file);
  // Starts the check and download; a second call while one runs is ignored.
  void StartCheckUpdate();
  void clearAssetBundles();
  engine::Routine coClearAssetBundles();

  // State, for the launcher screen, tools and tests.
  int totalFileNum() const { return totalFileNum_; }
  int totalDownloadCount() const { return totalDownloadCount_; }
  double downloadSize() const { return downloadSize_; }
  bool isDownloading() const { return isDownloading_; }
  bool hasError() const { return hasError_; }
  int retry() const { return retry_; }
  UpdateErrorCode errorCode() const { return errorCode_; }
  const std::vector<std::string>& needDownloadList() const { return needDownloadList_; }
  const std::vector<std::string>& DownLoadedList() const { return DownLoadedList_; }
  int inFlight() const { return static_cast<int>(downloadingRequest_.size()); }
  // Most downloads seen in flight at once, and bytes downloaded and stored, in this updater.
  int peakInFlight() const { return peakInFlight_; }
  uint64_t storedBytes() const { return storedBytes_; }
  // Done and total kilobytes of the last progress report.
  int64_t doneKB() const { return doneKB_; }
  bool checkRunning() const { return checkRunning_; }
  bool checkStarted() const { return checkStarted_; }
  const std::string& pref_str() const { return record_.text(); }
  // Seconds the last finishing step spent flushing the downloaded files to the disk.
  double finishFlushSeconds() const { return finishFlushSeconds_; }

  // Stops the pump and drops the downloads in flight (the clearing does this to both
  // updaters before it deletes their files).
  void StopDownloads();

  ~AssetbundleUpdater() override;

  // The download pump (each frame; public so benchmarks can time one step).
  void Update() override;

 private:
  struct InFlight {
    std::string name;
    BundleFetch fetch;
    uint64_t lastBytes = 0;
    double lastProgressTime = 0;
  };

  engine::Routine TryGetTargetVersion(std::string file);
  engine::Routine GetHostManifest(const char* name, bool isInternal);
  engine::Routine CheckIfNeededUpdate(bool isInternal);
  engine::Routine CheckGameUpdate(bool isInternal);
  engine::Routine StartUpdate();
  // Asks the user (write-failed prompt) until the download folder has room for what is left.
  engine::Routine EnsureFreeSpace();
  engine::Routine UpdateFinish(bool restart);
  // Shows "LauncherMain.ShowCheck" now; the routine ends once the script set the flag field.
  engine::Routine Prompt(const std::string& title, const std::string& message,
                         const std::string& button, const char* flag);
  engine::Routine WaitForAnswer(const char* flag);
  engine::Routine Restart();

  // One look at the downloads: the finished ones stored or failed, free slots refilled. Each
  // frame also checks the running ones for stalls and reports progress; between frames (a
  // download ended while the loop waits for the next frame) only the finished ones count.
  void Pump(bool frame);
  // Refills from the moment a download ends while a pass runs, not only once a frame.
  void ListenForCompletions(bool on);
  void ReportProgress();
  void Fail(InFlight& item, UpdateErrorCode code, const std::string& why);
  // A finished fetch's outcome: stored, or failed.
  void Completed(InFlight& item, const FetchFailure& failure);
  // The bundles being finished whose outcome is known (with `wait`, all of them) dealt with.
  void CollectFinishing(bool wait);
  void Stored(const std::string& name, uint64_t bytes);
  // Whether a stored copy of `entry` is already in the download folder.
  bool AlreadyStored(const FileListEntry& entry) const;
  void SetText(const std::string& text);
  void SetPrg(float val);
  void SetVis(bool vis);

  int totalFileNum_ = 0;
  int totalDownloadCount_ = 0;
  double downloadSize_ = 0;  // kilobytes
  bool isDownloading_ = false;
  bool hasError_ = false;
  int retry_ = 0;
  UpdateErrorCode errorCode_ = UpdateErrorCode::NONE;
  std::vector<std::string> needDownloadList_;
  std::vector<std::string> DownLoadedList_;
  std::vector<InFlight> downloadingRequest_;
  // Downloads done whose bundle is being checked and put in place on the helper thread; they
  // no longer hold a download slot.
  std::vector<InFlight> finishing_;
  std::optional<std::string> host_map_;
  BundleList hostList_;
  BundleList localList_;
  ProgressRecord record_{kProgressKey};
  bool backgroundDone_ = false;
  bool checkRunning_ = false;
  bool checkStarted_ = false;
  int peakInFlight_ = 0;
  uint64_t storedBytes_ = 0;
  int64_t doneKB_ = 0;
  int64_t storedKB_ = 0;
  double lastRecordFlush_ = 0;
  double finishFlushSeconds_ = 0;
  int completionListener_ = 0;
  bool reportPending_ = false;  // stored between frames, not yet reported
  engine::RoutineHandle checkRoutine_;
};

// The file list that describes what is installed once `host` is: the server's entries,
// except background bundles that are not stored yet, which keep their installed entry (or
// are left out when nothing of that name is installed).
// Background bundles stored by the background updater (its record) count as installed.
BundleList InstalledListAfterUpdate(const BundleList& host, const BundleList& local,
                                    bool backgroundDone);

}  // namespace skald
