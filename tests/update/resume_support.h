// Test support of the resume and full-disk tests: a host whose downloads the test can watch
// or precede, and a small disk for the download folder.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tests/update/update_fixture.h"
#include "update/update_host.h"

namespace skald::testing {

// A download whose streamed bytes pass `onWrite` (with the file offset reached) after they
// reached the real receiver.
class WatchedDownload final : public UpdateDownload, private DownloadReceiver {
 public:
  WatchedDownload(std::unique_ptr<UpdateDownload> inner, std::function<void(uint64_t)> onWrite)
      : inner_(std::move(inner)), onWrite_(std::move(onWrite)) {}

  bool StreamTo(DownloadReceiver* receiver, uint64_t offset) override;
  bool Start() override { return inner_->Start(); }
  bool IsDone() const override { return inner_->IsDone(); }
  bool hasRequest() const override { return inner_->hasRequest(); }
  uint64_t downloadedBytes() const override { return inner_->downloadedBytes(); }
  float Progress() const override { return inner_->Progress(); }
  std::string error() const override { return inner_->error(); }
  const std::vector<uint8_t>& bytes() const override { return inner_->bytes(); }
  const std::string& url() const override { return inner_->url(); }

 private:
  bool Begin(uint64_t from, std::string* error) override;
  bool Write(std::span<const uint8_t> bytes, std::string* error) override;
  void RangeRefused() override { receiver_->RangeRefused(); }

  std::unique_ptr<UpdateDownload> inner_;
  std::function<void(uint64_t)> onWrite_;
  DownloadReceiver* receiver_ = nullptr;
  uint64_t offset_ = 0;
};

// The recording host, with a hook before each download is made and one around it.
class HookedHost final : public UpdateHost {
 public:
  void DoString(const std::string& chunk) override { inner.DoString(chunk); }
  std::optional<std::string> GetString(const std::string& path) override {
    return inner.GetString(path);
  }
  bool CallGlobal(const std::string& name, const std::string& arg) override {
    return inner.CallGlobal(name, arg);
  }
  BundleList LocalFileList() override { return inner.LocalFileList(); }
  void SetHostFileList(const BundleList& list) override { inner.SetHostFileList(list); }
  std::unique_ptr<UpdateDownload> NewDownload(const std::string& name, const std::string& url,
                                              uint64_t maxBytes) override;
  engine::Routine Cleanup() override { return inner.Cleanup(); }
  void RestartClient() override { inner.RestartClient(); }
  void SetAppVersion(const std::string& version) override { inner.SetAppVersion(version); }

  RecordingHost inner;
  std::function<void(const std::string& name)> beforeDownload;
  std::function<std::unique_ptr<UpdateDownload>(const std::string& name,
                                                std::unique_ptr<UpdateDownload>)>
      wrap;
};

// A disk of a given size under `folder`: a tmpfs mounted in a mount namespace of this process
// (gone with the process) where the machine allows it, else the file layer's simulation.
// Make it before any thread of the test runs: a namespace cannot be entered otherwise.
class SmallDisk {
 public:
  // `mount` false: the simulation even where a tmpfs could be mounted.
  SmallDisk(std::string folder, uint64_t bytes, bool mount = true);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool real() const { return mounted_; }
  void Resize(uint64_t bytes);
  // Another program takes all but `bytes` of what is free; Unfill gives it back.
  void FillLeaving(uint64_t bytes);
  void Unfill();

 private:
  std::string folder_;
  bool mounted_ = false;
  std::string filler_;
};

}  // namespace skald::testing
