// The background download: bundles flagged for it are fetched during play, two at a time,
// silently, with pause and resume and a percentage for the scripts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/game_object.h"
#include "update/bundle_part.h"
#include "update/file_list.h"
#include "update/progress_record.h"
#include "update/update_host.h"

namespace skald {

class AssetbundleBackgroundUpdater : public engine::Behaviour {
 public:
  static constexpr int MAX_DOWNLOAD_NUM = 2;
  // Waits between failed passes: doubling from the first, never above the last.
  static constexpr double kFirstRetryDelay = 1.0;
  static constexpr double kMaxRetryDelay = 60.0;

  float Time_OUT = 20;
  float percent = 0;
  std::string serverResVersion;

  // False, doing nothing, while downloading, while bundles are still listed, or once the
  // background download has finished; otherwise starts the check and answers true.
  bool StartCheckBackgroundUpdate(const std::string& version);
  void pause();
  void resume();
  bool IsDownloading() const { return IsDownloading_; }
  bool isPause() const { return isPause_; }
  const std::unordered_map<std::string, std::string>& pref_map() const { return pref_map_; }
  const std::string& pref_str() const { return record_.text(); }

  bool hasError() const { return hasError_; }
  UpdateErrorCode errorCode() const { return errorCode_; }
  int downloadSize() const { return downloadSize_; }
  const std::vector<std::string>& needDownloadList() const { return needDownloadList_; }
  const std::vector<std::string>& DownLoadedList() const { return DownLoadedList_; }
  int inFlight() const { return static_cast<int>(downloadingRequest_.size()); }
  int peakInFlight() const { return peakInFlight_; }
  int passes() const { return passes_; }
  bool finished() const { return finished_; }
  // A check or its passes are under way.
  bool running() const { return running_; }

  // Stops the pump and drops the downloads in flight.
  void StopDownloads();

 protected:
  void Update() override;

 private:
  struct InFlight {
    std::string name;
    BundleFetch fetch;
    uint64_t lastBytes = 0;
    double lastProgressTime = 0;
  };

  engine::Routine Check();
  void Pump();
  void Fail(InFlight& item, UpdateErrorCode code, const std::string& why);

  bool IsDownloading_ = false;
  bool isPause_ = false;
  bool hasError_ = false;
  bool running_ = false;
  bool finished_ = false;
  UpdateErrorCode errorCode_ = UpdateErrorCode::NONE;
  std::vector<std::string> needDownloadList_;
  std::vector<std::string> DownLoadedList_;
  std::vector<InFlight> downloadingRequest_;
  int downloadSize_ = 0;  // whole kilobytes
  int64_t storedKB_ = 0;
  double lastRecordFlush_ = 0;
  std::unordered_map<std::string, std::string> pref_map_;
  ProgressRecord record_{"backgroundlocalversion_map"};
  BundleList hostList_;
  int peakInFlight_ = 0;
  int passes_ = 0;
  engine::RoutineHandle routine_;
};

}  // namespace skald
