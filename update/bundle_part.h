// A bundle on its way to the disk: written as it arrives into "<name>.<md5>.part" beside its
// final name, with its MD5 computed on the way, resumed after a cut-off with a Range request,
// and renamed over the final name once its size and MD5 are the list's. Also the free-space
// count before a pass, and the start and end of one bundle's fetch shared by both updaters.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "update/bundle_digest.h"
#include "update/file_list.h"
#include "update/update_host.h"

namespace skald {

class BundlePart final : public DownloadReceiver {
 public:
  // Why a part stopped taking bytes: the disk refused them, or the server's answer cannot be
  // the listed file (then the part is emptied, so the next attempt starts from zero).
  enum class Fault { kNone, kWrite, kContent };
  enum class Outcome { kStored, kMismatch, kWriteFailed };

  // The part of `entry`, to be stored as `path` at last. What it keeps from an earlier
  // attempt is read once to hash it; a part longer than the list's size, or whole with
  // another MD5, is emptied. With `md5WhileReceiving` false the MD5 is instead computed by
  // reading the finished file back (only for comparisons). Null with `error` when the part
  // file cannot be opened or created.
  static std::unique_ptr<BundlePart> Open(const std::string& path, const FileListEntry& entry,
                                          bool md5WhileReceiving, std::string* error);
  ~BundlePart() override;
  BundlePart(const BundlePart&) = delete;
  BundlePart& operator=(const BundlePart&) = delete;

  // "<path>.<md5>.part": the listed md5 in lower case when it is 32 hex digits, else the MD5
  // of its text (a list's md5 is outside input and must not shape a path).
  static std::string PartPath(const std::string& path, const std::string& md5);
  // Bytes the part of `entry` keeps on disk, at most its listed size (0 without one).
  static uint64_t KeptBytes(const std::string& path, const FileListEntry& entry);
  // Deletes the part files under `folder` that belong to no entry of `list` (a bundle that
  // changed on the server meanwhile, or is no longer listed); the count deleted.
  static int RemoveStaleParts(const std::string& folder, const BundleList& list);

  const std::string& path() const { return partPath_; }
  // Bytes on disk when opened, and now.
  uint64_t kept() const { return kept_; }
  uint64_t size() const { return size_; }
  // Whole and of the listed MD5 already when opened: nothing left to fetch.
  bool complete() const { return complete_; }
  Fault fault() const { return fault_; }
  const std::string& faultText() const { return faultText_; }

  bool Begin(uint64_t from, std::string* error) override;
  bool Write(std::span<const uint8_t> bytes, std::string* error) override;
  void RangeRefused() override;

  // Checks size and MD5 and renames the part over the final path. Too few bytes keep the
  // part for a resume; another MD5 deletes it.
  Outcome Finish(std::string* why);
  // Finish with the MD5 check, the writeback and the rename on the helper thread, so the
  // caller's thread does not wait for them: nullopt while they run (see FinishResult). A part
  // that did not hash its bytes as they came, or whose size is wrong, finishes at once.
  std::optional<Outcome> StartFinish(std::string* why);
  // The outcome of StartFinish; nullopt while it runs, unless `wait`.
  std::optional<Outcome> FinishResult(bool wait, std::string* why);

 private:
  BundlePart(std::string finalPath, std::string partPath, FileListEntry entry, bool hashing);
  bool Truncate();
  void SetFault(Fault fault, std::string text, std::string* error);

  std::string finalPath_;
  std::string partPath_;
  FileListEntry entry_;
  bool hashing_;
  int fd_ = -1;
  uint64_t kept_ = 0;
  uint64_t size_ = 0;
  bool complete_ = false;
  Fault fault_ = Fault::kNone;
  std::string faultText_;
  BundleDigest md5_;
};

// Free bytes for an unprivileged writer in the file system holding `folder` (or its nearest
// existing parent); nullopt when it cannot be asked.
std::optional<uint64_t> FreeDiskBytes(const std::string& folder);
// The bytes still to fetch for `names`: each listed size less what its part keeps.
uint64_t BytesStillToFetch(const BundleList& list, const std::vector<std::string>& names);

// For tests on machines where no small disk can be mounted: while set, the disk under the
// download folder reads as having `bytes` free, and part writes beyond what is left fail as
// on a full disk. nullopt: the real disk.
void SimulateDiskSpaceForTesting(std::optional<uint64_t> bytes);

// One bundle's fetch: its part file (null for a download that keeps the body in memory, or
// for an entry not in the list) and the host's download (null when the part was already
// whole). The part is declared first so it outlives the download writing into it.
struct BundleFetch {
  std::unique_ptr<BundlePart> part;
  std::unique_ptr<UpdateDownload> download;
};

struct FetchFailure {
  UpdateErrorCode code = UpdateErrorCode::NONE;
  std::string why;
};

// Opens the part of `entry`, asks the host for the download of `url` and starts it (with a
// Range request when the part keeps bytes). False with `failure` set when it cannot start.
bool StartBundleFetch(UpdateHost& host, const std::string& name, const std::string& url,
                      const FileListEntry* entry, bool md5WhileReceiving, BundleFetch* fetch,
                      FetchFailure* failure);
// A fetch whose download is done (or was not needed): checks size and MD5 and stores the
// bundle. Empty `why` when stored; otherwise the code and cause.
FetchFailure CompleteBundleFetch(BundleFetch& fetch, const std::string& name,
                                 const FileListEntry* entry);
// The same in two steps: a part's check and rename may run on the helper thread meanwhile.
// nullopt while they do; then PollBundleFetch gives the outcome (nullopt while pending,
// unless `wait`).
std::optional<FetchFailure> StartCompleteBundleFetch(BundleFetch& fetch, const std::string& name,
                                                     const FileListEntry* entry);
std::optional<FetchFailure> PollBundleFetch(BundleFetch& fetch, bool wait);

}  // namespace skald
