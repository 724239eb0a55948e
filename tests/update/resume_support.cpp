// Test support of the resume and full-disk tests.
#include "tests/update/resume_support.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>

#include "update/bundle_part.h"

namespace skald::testing {

bool WatchedDownload::StreamTo(DownloadReceiver* receiver, uint64_t offset) {
  // Set before the inner call, since that call can come back through Begin and Write, which pass
  // everything on to this receiver.
  receiver_ = receiver;
  return inner_->StreamTo(this, offset);
}

bool WatchedDownload::Begin(uint64_t from, std::string* error) {
  offset_ = from;
  return receiver_->Begin(from, error);
}

bool WatchedDownload::Write(std::span<const uint8_t> bytes, std::string* error) {
  bool ok = receiver_->Write(bytes, error);
  // The position advances even when the write fails, but the hook runs only after a successful
  // one, with the absolute position: from 1000, 200 bytes give 1200.
  offset_ += bytes.size();
  if (ok && onWrite_) onWrite_(offset_);
  return ok;
}

std::unique_ptr<UpdateDownload> HookedHost::NewDownload(const std::string& name,
                                                        const std::string& url, uint64_t maxBytes) {
  if (beforeDownload) beforeDownload(name);
  auto download = inner.NewDownload(name, url, maxBytes);
  return wrap ? wrap(name, std::move(download)) : std::move(download);
}

SmallDisk::SmallDisk(std::string folder, uint64_t bytes, bool mount) : folder_(std::move(folder)) {
  std::filesystem::create_directories(folder_);
  // Private mounts of a namespace of our own: nothing leaks to the machine, and the mount
  // goes when the process ends, however it ends.
  std::string options = "size=" + std::to_string(bytes);
  // The order matters: a namespace of our own, then private propagation, then the tmpfs, so the
  // mount cannot spread outside. A failure at any step falls back to the simulation.
  mounted_ = mount && unshare(CLONE_NEWNS) == 0 &&
             ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
             ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  if (!mounted_) SimulateDiskSpaceForTesting(bytes);
}

SmallDisk::~SmallDisk() {
  // The filler goes while the tmpfs is still attached, as its path would lead elsewhere
  // afterwards.
  Unfill();
  if (mounted_) {
    umount2(folder_.c_str(), MNT_DETACH);
  } else {
    SimulateDiskSpaceForTesting(std::nullopt);
  }
}

void SmallDisk::Resize(uint64_t bytes) {
  if (!mounted_) {
    SimulateDiskSpaceForTesting(bytes);
    return;
  }
  std::string options = "size=" + std::to_string(bytes);
  EXPECT_EQ(
      mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_NOSUID | MS_NODEV, options.c_str()),
      0);
}

void SmallDisk::FillLeaving(uint64_t bytes) {
  if (!mounted_) {
    SimulateDiskSpaceForTesting(bytes);
    return;
  }
  std::optional<uint64_t> free = FreeDiskBytes(folder_);
  ASSERT_TRUE(free);
  // Strictly more must be free, or the subtraction would wrap or give length 0, which
  // posix_fallocate refuses. With 6 MiB free and 1 MiB to leave, the filler takes 5 MiB.
  ASSERT_GT(*free, bytes);
  filler_ = folder_ + "/filler.bin";
  int fd = open(filler_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  // Reserves real blocks; merely setting the file's length would leave a hole that takes no room.
  EXPECT_EQ(posix_fallocate(fd, 0, static_cast<off_t>(*free - bytes)), 0);
  close(fd);
}

void SmallDisk::Unfill() {
  if (!mounted_) {
    SimulateDiskSpaceForTesting(uint64_t{1} << 40);
    return;
  }
  if (!filler_.empty()) std::filesystem::remove(filler_);
  filler_.clear();
}

}  // namespace skald::testing
