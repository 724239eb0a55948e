// Bundle part files, free space and the fetch of one bundle.
#include "update/bundle_part.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unordered_set>

#include "core/logger.h"
#include "resources/asset_bundle_utility.h"
#include "util/hash.h"
#include "util/text.h"

namespace skald {
namespace {

namespace fs = std::filesystem;

// Stores one bundle at a time through a part file beside its final path, so the final name appears
// only after size and MD5 match the list. A fetch opens the part, counts the bytes kept from an
// earlier try, and lets the download stream the rest into it; finishing then checks, starts the
// writeback and renames. With hashing on, the digest runs along with the writes, and the check and
// rename can move to the helper thread and be polled. A download that cannot stream keeps its body
// in memory and is checked and stored whole. Failures are sorted into download and write errors,
// and short parts stay on disk for resuming.
constexpr size_t kReadChunk = 256 * 1024;
constexpr std::string_view kPartSuffix = ".part";

// One process-wide budget shared by Write and FreeDiskBytes; nullopt means the real disk is used.
std::optional<uint64_t>& SimulatedFree() {
  static std::optional<uint64_t> bytes;
  return bytes;
}

bool IsHex32(std::string_view s) {
  if (s.size() != 32) return false;
  for (char c : s) {
    // The cast matters: isxdigit is undefined for negative char values.
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// "x.<32 hex>.part": a part file's name, whoever it belongs to.
bool LooksLikePart(std::string_view file) {
  if (!file.ends_with(kPartSuffix)) return false;
  file.remove_suffix(kPartSuffix.size());
  // Demands at least one character before the dot. "a.<32 hex>" has 34 characters, so the dot is
  // looked for at index 1; ".<32 hex>" has 33 and is refused.
  return file.size() > 33 && file[file.size() - 33] == '.' &&
         IsHex32(file.substr(file.size() - 32));
}

std::string Errno(int e) {
  return std::strerror(e);
}

}  // namespace

BundlePart::BundlePart(std::string finalPath, std::string partPath, FileListEntry entry,
                       bool hashing)
    : finalPath_(std::move(finalPath)),
      partPath_(std::move(partPath)),
      entry_(std::move(entry)),
      hashing_(hashing) {}

// Closes the descriptor but leaves the part file, which is what a later Open resumes from.
BundlePart::~BundlePart() {
  if (fd_ >= 0) ::close(fd_);
}

// The digest is part of the name, so bytes kept for one version of a bundle are never continued
// with those of another. Lower-casing gives a digest the same part whichever case the list uses;
// text that is not 32 hex digits is hashed into a tag instead.
std::string BundlePart::PartPath(const std::string& path, const std::string& md5) {
  std::string tag = IsHex32(md5) ? text::ToLowerAscii(md5) : HashUtil::GetMd5(md5);
  return path + "." + tag + std::string(kPartSuffix);
}

// Looks at the size only and hashes nothing, so the answer is an estimate: Open may still find the
// bytes unusable. With 80 bytes listed, a part of 50 counts as 50 and one of 100 as 0.
uint64_t BundlePart::KeptBytes(const std::string& path, const FileListEntry& entry) {
  struct stat st {};
  if (::stat(PartPath(path, entry.md5).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  uint64_t size = static_cast<uint64_t>(st.st_size);
  // A longer part is emptied when opened: nothing of it counts.
  return size <= static_cast<uint64_t>(entry.size) ? size : 0;
}

// Deletes the part files under `folder` that belong to no entry of `list`, and returns how many
// went. Other files are left alone. Names are compared relative to `folder`, in the form the list
// uses.
int BundlePart::RemoveStaleParts(const std::string& folder, const BundleList& list) {
  std::unordered_set<std::string> keep;
  for (const FileListEntry& e : list.entries()) keep.insert(PartPath(e.name, e.md5));
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return 0;
  // Gathered first and deleted after the walk, because removing files during a directory iteration
  // may or may not show in it.
  std::vector<fs::path> stale;
  for (fs::recursive_directory_iterator
           it(folder, fs::directory_options::skip_permission_denied, ec),
       end;
       !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec) || !LooksLikePart(it->path().filename().string())) continue;
    std::string relative = it->path().lexically_relative(folder).generic_string();
    // A bundle may itself be named like a part; it is not one.
    if (list.Find(relative) || keep.count(relative)) continue;
    stale.push_back(it->path());
  }
  int removed = 0;
  for (const fs::path& p : stale) removed += fs::remove(p, ec) ? 1 : 0;
  return removed;
}

// Leaves the part in one of three states: empty, holding a prefix to resume, or complete with its
// MD5 already verified. Bytes that cannot be used are emptied rather than reported; null is
// returned only when the file cannot be opened, emptied or positioned.
std::unique_ptr<BundlePart> BundlePart::Open(const std::string& path, const FileListEntry& entry,
                                             bool md5WhileReceiving, std::string* error) {
  std::unique_ptr<BundlePart> part(
      new BundlePart(path, PartPath(path, entry.md5), entry, md5WhileReceiving));
  // No O_TRUNC: the bytes of an earlier attempt must survive the open.
  part->fd_ = ::open(part->partPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  // The folder is made only when missing, not looked at for every bundle.
  if (part->fd_ < 0 && errno == ENOENT) {
    std::error_code ec;
    fs::path target(path);
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    part->fd_ = ::open(part->partPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  }
  if (part->fd_ < 0) {
    if (error) *error = "cannot open " + part->partPath_ + ": " + Errno(errno);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(part->fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (error) *error = part->partPath_ + " is not a regular file";
    return nullptr;
  }
  const uint64_t listed = static_cast<uint64_t>(entry.size);
  uint64_t have = static_cast<uint64_t>(st.st_size);
  // More bytes than listed cannot be a prefix of the file, so the part is emptied below.
  bool usable = have <= listed;
  if (usable && have > 0 && md5WhileReceiving) {
    // The kept bytes are read once, so the digest can go on as the rest arrives.
    std::vector<uint8_t> buf(kReadChunk);
    uint64_t done = 0;
    while (usable && done < have) {
      ssize_t n = ::pread(part->fd_, buf.data(), std::min<uint64_t>(buf.size(), have - done),
                          static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      // Zero means the file ended before the size fstat gave; the digest would then not match
      // `have`, so the part is started afresh.
      if (n <= 0) {
        usable = false;
        break;
      }
      part->md5_.Update(std::span<const uint8_t>(buf.data(), static_cast<size_t>(n)));
      done += static_cast<uint64_t>(n);
    }
  }
  part->size_ = have;
  if (usable && have > 0 && have == listed) {
    // Whole already (stopped between the last write and the rename): check it now.
    std::optional<std::string> md5 =
        md5WhileReceiving ? part->md5_.Final() : HashUtil::GetMd5ByFilePath(part->partPath_);
    // Final has started the digest over, so from here `complete_` alone records the result, and
    // Finish must not hash again.
    part->complete_ = md5 && text::EqualsIgnoreAsciiCase(*md5, entry.md5);
    usable = part->complete_;
  }
  if (!usable && !part->Truncate()) {
    if (error) *error = "cannot empty " + part->partPath_ + ": " + Errno(errno);
    return nullptr;
  }
  // pread does not move the file offset, so it still stands at 0; without this seek the next write
  // would overwrite the kept bytes.
  if (part->size_ > 0 && ::lseek(part->fd_, 0, SEEK_END) < 0) {
    if (error) *error = "cannot seek in " + part->partPath_ + ": " + Errno(errno);
    return nullptr;
  }
  // Fixed from here on: kept() is the byte the download asks to resume from, while `size_` grows
  // with each write.
  part->kept_ = part->size_;
  return part;
}

// File, offset, digest and size go back to zero together. If the offset stayed behind, the next
// write would leave a hole of zeros at the front. A recorded fault is not cleared, so the part
// still refuses further data.
bool BundlePart::Truncate() {
  if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) < 0) return false;
  md5_.Reset();
  size_ = 0;
  complete_ = false;
  return true;
}

// The fault sticks for the life of the object: Begin and Write repeat its text, and a new attempt
// needs a new Open.
void BundlePart::SetFault(Fault fault, std::string text, std::string* error) {
  fault_ = fault;
  faultText_ = std::move(text);
  if (error) *error = faultText_;
}

// Settles where the body starts before any of it is written. With 400 bytes kept, an answer from
// byte 400 continues, one from 0 empties the part and takes the whole file, and one from 300 is a
// content fault.
bool BundlePart::Begin(uint64_t from, std::string* error) {
  if (fault_ != Fault::kNone) {
    if (error) *error = faultText_;
    return false;
  }
  if (from == size_) return true;
  if (from == 0) {
    // The whole file again (a server that ignores ranges): what was kept goes.
    if (!Truncate()) {
      SetFault(Fault::kWrite, "cannot empty " + partPath_ + ": " + Errno(errno), error);
      return false;
    }
    return true;
  }
  // The message is built before Truncate sets `size_` to 0, so it names the count that was really
  // kept.
  SetFault(Fault::kContent,
           "the server resumed at byte " + std::to_string(from) + " where " +
               std::to_string(size_) + " are kept",
           error);
  Truncate();
  return false;
}

bool BundlePart::Write(std::span<const uint8_t> bytes, std::string* error) {
  if (fault_ != Fault::kNone) {
    if (error) *error = faultText_;
    return false;
  }
  // Checked before anything is written. With 1000 bytes listed and 900 stored, a piece of 200 is
  // refused whole, and the part is emptied because its content cannot be the listed file.
  if (size_ + bytes.size() > static_cast<uint64_t>(entry_.size)) {
    SetFault(Fault::kContent,
             "the server sends more than the listed " + std::to_string(entry_.size) + " bytes",
             error);
    Truncate();
    return false;
  }
  auto& simulated = SimulatedFree();
  if (simulated && *simulated < bytes.size()) {
    // A write fault, unlike a content fault, does not empty the part: what was stored is still a
    // good prefix once there is room.
    SetFault(Fault::kWrite, "cannot write " + partPath_ + ": " + Errno(ENOSPC), error);
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than offered, so the loop goes on from where it stopped.
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so it is reported as a full disk.
      int e = n < 0 ? errno : ENOSPC;
      SetFault(Fault::kWrite, "cannot write " + partPath_ + ": " + Errno(e), error);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  if (simulated) *simulated -= bytes.size();
  // Hashed only once the whole piece is in the file, so digest and `size_` describe the same
  // bytes.
  if (hashing_) md5_.Update(bytes);
  size_ += bytes.size();
  return true;
}

void BundlePart::RangeRefused() {
  // The server has nothing after what is kept: that cannot be the listed file's start.
  Truncate();
}

// The blocking way to finish: checks the size, then the MD5, then renames the part over the final
// path. A write fault comes first, so that a full disk is not reported as a short download.
BundlePart::Outcome BundlePart::Finish(std::string* why) {
  if (fault_ == Fault::kWrite) {
    if (why) *why = faultText_;
    return Outcome::kWriteFailed;
  }
  const uint64_t listed = static_cast<uint64_t>(entry_.size);
  // A short part is kept: 600 of 1000 bytes lets the next attempt resume at 600.
  if (size_ != listed) {
    if (why) {
      *why =
          "received " + std::to_string(size_) + " bytes, the list says " + std::to_string(listed);
    }
    if (size_ > listed) Truncate();
    return Outcome::kMismatch;
  }
  if (!complete_) {
    std::string error;
    std::optional<std::string> md5 =
        hashing_ ? md5_.Final(&error) : HashUtil::GetMd5ByFilePath(partPath_, &error);
    if (!md5) {
      if (why) *why = "cannot compute the md5 of " + partPath_ + ": " + error;
      return Outcome::kWriteFailed;
    }
    // All bytes are there but wrong, and nothing tells which, so the part is deleted and the next
    // attempt starts at byte 0.
    if (!text::EqualsIgnoreAsciiCase(*md5, entry_.md5)) {
      if (why) *why = "the md5 differs from the list's";
      ::close(std::exchange(fd_, -1));
      ::unlink(partPath_.c_str());
      return Outcome::kMismatch;
    }
    complete_ = true;
  }
  if (fd_ >= 0) {
    // The disk starts on these bytes now, not all at once when the list is about to claim them.
    StartWritebackAndClose(::fcntl(fd_, F_DUPFD_CLOEXEC, 0));
  }
  if (fd_ >= 0 && ::close(std::exchange(fd_, -1)) != 0) {
    if (why) *why = "cannot close " + partPath_ + ": " + Errno(errno);
    return Outcome::kWriteFailed;
  }
  // rename replaces an existing bundle in one step, so readers find either the old file or the new
  // one.
  if (::rename(partPath_.c_str(), finalPath_.c_str()) != 0) {
    if (why) *why = "cannot rename " + partPath_ + ": " + Errno(errno);
    return Outcome::kWriteFailed;
  }
  return Outcome::kStored;
}

// Returns nullopt when the helper thread took the file over; FinishResult then gives the outcome.
// Anything with a verdict needing no fresh streamed digest (a fault, a wrong size, a part already
// verified, hashing off) is settled here by Finish.
std::optional<BundlePart::Outcome> BundlePart::StartFinish(std::string* why) {
  if (fault_ != Fault::kNone || size_ != static_cast<uint64_t>(entry_.size) || complete_ ||
      !hashing_ || fd_ < 0) {
    return Finish(why);
  }
  // The descriptor now belongs to the digest; leaving -1 behind keeps the destructor from closing
  // it a second time.
  md5_.FinishFile(std::exchange(fd_, -1), partPath_, finalPath_, entry_.md5);
  return std::nullopt;
}

// Valid after StartFinish returned nullopt. Without `wait` it returns nullopt while the helper is
// still working; with it, the call blocks until the file is done.
std::optional<BundlePart::Outcome> BundlePart::FinishResult(bool wait, std::string* why) {
  FileCheck check = md5_.FinishResult(wait);
  switch (check.outcome) {
    case FileCheck::Outcome::kPending:
      return std::nullopt;
    case FileCheck::Outcome::kStored:
      complete_ = true;
      return Outcome::kStored;
    case FileCheck::Outcome::kMismatch:
      if (why) *why = check.why;
      return Outcome::kMismatch;
    case FileCheck::Outcome::kWriteFailed:
      break;
  }
  if (why) *why = check.why;
  return Outcome::kWriteFailed;
}

// nullopt means the free space could not be found out, which is different from 0 bytes free.
std::optional<uint64_t> FreeDiskBytes(const std::string& folder) {
  if (SimulatedFree()) return *SimulatedFree();
  fs::path p(folder);
  std::error_code ec;
  // The download folder may not exist yet, so the nearest existing parent is asked. The root is
  // its own parent, which ends the climb.
  while (!p.empty() && !fs::exists(p, ec)) {
    fs::path parent = p.parent_path();
    if (parent == p) break;
    p = parent;
  }
  struct statvfs st {};
  if (p.empty() || ::statvfs(p.c_str(), &st) != 0) return std::nullopt;
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
  // bytes give 4,096,000. Widening first avoids overflow where the fields are 32 bits.
  return static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
}

// Sums listed sizes less what the parts already hold: 1000 bytes listed with 400 kept adds 600.
// Names absent from the list add nothing, and a name given twice counts twice. KeptBytes never
// exceeds the listed size, so the subtraction cannot wrap.
uint64_t BytesStillToFetch(const BundleList& list, const std::vector<std::string>& names) {
  uint64_t total = 0;
  for (const std::string& name : names) {
    const FileListEntry* entry = list.Find(name);
    if (!entry) continue;
    std::string path = AssetBundleUtility::GetPersistentDataPath(name);
    uint64_t kept = path.empty() ? 0 : BundlePart::KeptBytes(path, *entry);
    total += static_cast<uint64_t>(entry->size) - kept;
  }
  return total;
}

void SimulateDiskSpaceForTesting(std::optional<uint64_t> bytes) {
  SimulatedFree() = bytes;
}

// Sets up the part, then the download, and starts it. True with no download means that the kept
// part was already whole and only needs finishing. On false, `failure` tells whether the disk or
// the download was at fault.
bool StartBundleFetch(UpdateHost& host, const std::string& name, const std::string& url,
                      const FileListEntry* entry, bool md5WhileReceiving, BundleFetch* fetch,
                      FetchFailure* failure) {
  // The download goes before the part, here and on a failed start, because it was handed a raw
  // pointer to the part.
  fetch->download.reset();
  fetch->part.reset();
  if (entry) {
    std::string path = AssetBundleUtility::GetPersistentDataPath(name);
    std::string error = "there is no download folder";
    if (!path.empty()) fetch->part = BundlePart::Open(path, *entry, md5WhileReceiving, &error);
    if (!fetch->part) {
      *failure = {UpdateErrorCode::WRITE_FAILED, error};
      return false;
    }
    if (fetch->part->complete()) return true;
  }
  const uint64_t cap = entry ? static_cast<uint64_t>(entry->size) : 0;
  fetch->download = host.NewDownload(name, url, cap);
  if (!fetch->download) {
    fetch->part.reset();
    *failure = {UpdateErrorCode::DOWNLOAD_FAILED, "the host made no download"};
    return false;
  }
  // Must come before Start, so that the request can ask for the bytes after those kept and the
  // body has somewhere to go.
  if (fetch->part && !fetch->download->StreamTo(fetch->part.get(), fetch->part->kept())) {
    // Kept in memory instead; a part with bytes stays for a later resume.
    if (fetch->part->kept() == 0) ::unlink(fetch->part->path().c_str());
    fetch->part.reset();
  }
  if (!fetch->download->Start()) {
    fetch->download.reset();
    fetch->part.reset();
    *failure = {UpdateErrorCode::DOWNLOAD_FAILED, "the request could not be made"};
    return false;
  }
  if (fetch->part && fetch->part->kept() > 0) {
    Logger::Log("resume download {0} from byte {1} of {2}", name, fetch->part->kept(), entry->size);
  }
  return true;
}

namespace {

// An empty failure stands for success. A mismatch counts as a download failure, since fetching
// again can cure it; the rest are write failures.
FetchFailure PartFailure(BundlePart::Outcome outcome, std::string why) {
  switch (outcome) {
    case BundlePart::Outcome::kStored:
      return {};
    case BundlePart::Outcome::kMismatch:
      return {UpdateErrorCode::DOWNLOAD_FAILED, std::move(why)};
    case BundlePart::Outcome::kWriteFailed:
      break;
  }
  return {UpdateErrorCode::WRITE_FAILED, std::move(why)};
}

// Before the part is finished: the download's own failure, if any.
std::optional<FetchFailure> DownloadFailure(const BundleFetch& fetch) {
  UpdateDownload* d = fetch.download.get();
  if (!d) return std::nullopt;
  std::string error = d->error();
  if (error.empty()) return std::nullopt;
  // The part's own write fault outranks the download's error, or a full disk would pass for a
  // network failure.
  if (fetch.part && fetch.part->fault() == BundlePart::Fault::kWrite) {
    return FetchFailure{UpdateErrorCode::WRITE_FAILED, fetch.part->faultText()};
  }
  return FetchFailure{UpdateErrorCode::DOWNLOAD_FAILED, error};
}

}  // namespace

// Finishes without blocking where it can: nullopt means the helper thread has the file and
// PollBundleFetch must be called for the outcome. Unlisted bundles, failed downloads and bodies
// held in memory go to the synchronous path and have their answer at once.
std::optional<FetchFailure> StartCompleteBundleFetch(BundleFetch& fetch, const std::string& name,
                                                     const FileListEntry* entry) {
  if (!entry || !fetch.part || DownloadFailure(fetch)) {
    return CompleteBundleFetch(fetch, name, entry);
  }
  std::string why;
  std::optional<BundlePart::Outcome> outcome = fetch.part->StartFinish(&why);
  if (!outcome) return std::nullopt;
  return PartFailure(*outcome, std::move(why));
}

// Keep `fetch` and its part until this gives a value; nullopt means the helper is not done, and
// `wait` rules that out.
std::optional<FetchFailure> PollBundleFetch(BundleFetch& fetch, bool wait) {
  if (!fetch.part) return FetchFailure{UpdateErrorCode::DOWNLOAD_FAILED, "no part"};
  std::string why;
  std::optional<BundlePart::Outcome> outcome = fetch.part->FinishResult(wait, &why);
  if (!outcome) return std::nullopt;
  return PartFailure(*outcome, std::move(why));
}

// Finishes on the calling thread, hashing included when the digest was not kept up during the
// download. The download's error is looked at before the part, so a broken transfer is reported
// with its own cause and not just as a wrong size.
FetchFailure CompleteBundleFetch(BundleFetch& fetch, const std::string& name,
                                 const FileListEntry* entry) {
  if (!entry) return {UpdateErrorCode::DOWNLOAD_FAILED, "not in the file list"};
  UpdateDownload* d = fetch.download.get();
  if (d) {
    if (std::string error = d->error(); !error.empty()) {
      if (fetch.part && fetch.part->fault() == BundlePart::Fault::kWrite) {
        return {UpdateErrorCode::WRITE_FAILED, fetch.part->faultText()};
      }
      return {UpdateErrorCode::DOWNLOAD_FAILED, error};
    }
  }
  if (fetch.part) {
    std::string why;
    // Each outcome returns, so the code below runs only for a fetch without a part.
    switch (fetch.part->Finish(&why)) {
      case BundlePart::Outcome::kStored:
        return {};
      case BundlePart::Outcome::kMismatch:
        return {UpdateErrorCode::DOWNLOAD_FAILED, why};
      case BundlePart::Outcome::kWriteFailed:
        return {UpdateErrorCode::WRITE_FAILED, why};
    }
  }
  if (!d) return {UpdateErrorCode::DOWNLOAD_FAILED, "no download"};
  // A download that kept its body in memory.
  const auto& bytes = d->bytes();
  // The size is compared first: it is cheap, and its message says more than a differing MD5 would.
  if (bytes.size() != static_cast<uint64_t>(entry->size)) {
    return {UpdateErrorCode::DOWNLOAD_FAILED, "received " + std::to_string(bytes.size()) +
                                                  " bytes, the list says " +
                                                  std::to_string(entry->size)};
  }
  if (!text::EqualsIgnoreAsciiCase(HashUtil::GetMd5(std::span<const uint8_t>(bytes)), entry->md5)) {
    return {UpdateErrorCode::DOWNLOAD_FAILED, "the md5 differs from the list's"};
  }
  std::string path = AssetBundleUtility::GetPersistentDataPath(name);
  std::string error = "there is no download folder";
  if (path.empty() ||
      !StoreBundleFile(path,
                       std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                       &error)) {
    return {UpdateErrorCode::WRITE_FAILED, "cannot store: " + error};
  }
  // A part an earlier streaming attempt left has served its turn.
  ::unlink(BundlePart::PartPath(path, entry->md5).c_str());
  return {};
}

}  // namespace skald
