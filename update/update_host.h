// What the update needs from the subsystems beside it: the script host, the bundle manager's
// file lists, downloads and clean-up, the restart and the channel's version. One process-wide
// host; the boot installs the one bound to the real managers, tests may install their own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/routine.h"
#include "update/file_list.h"

namespace skald {

// Takes a download's body as it arrives (a bundle written to disk as it comes).
class DownloadReceiver {
 public:
  virtual ~DownloadReceiver() = default;
  // The body about to come starts at byte `from` of the file: 0 for the whole file, the
  // offset of a partial answer otherwise. False (with `error`) refuses it.
  virtual bool Begin(uint64_t from, std::string* error) = 0;
  virtual bool Write(std::span<const uint8_t> bytes, std::string* error) = 0;
  // The server has no bytes after the offset asked for (416): what is kept cannot be its.
  virtual void RangeRefused() = 0;
};

// One bundle download in flight (the bundle manager's web requester, or the update's own).
class UpdateDownload {
 public:
  virtual ~UpdateDownload() = default;
  // Before Start: hands the body to `receiver` as it arrives instead of keeping it in
  // bytes(), and with `offset` > 0 asks only for the bytes from there on (a Range request;
  // the server may send the whole file instead). False, changing nothing, for a download
  // that cannot; it keeps the body in bytes(). The receiver must outlive the download.
  virtual bool StreamTo(DownloadReceiver* receiver, uint64_t offset) {
    (void)receiver;
    (void)offset;
    return false;
  }
  // Sends the request; false when none could be made.
  virtual bool Start() = 0;
  virtual bool IsDone() const = 0;
  // False once the underlying request is gone (released or never made).
  virtual bool hasRequest() const = 0;
  // Bytes received by this download (for a resumed one, not counting what was kept).
  virtual uint64_t downloadedBytes() const = 0;
  // Of the whole file, what was kept included.
  virtual float Progress() const = 0;
  // Empty when the transfer succeeded with a 2xx status.
  virtual std::string error() const = 0;
  // The body, for a download that does not stream.
  virtual const std::vector<uint8_t>& bytes() const = 0;
  virtual const std::string& url() const = 0;
};

class UpdateHost {
 public:
  virtual ~UpdateHost() = default;

  // Runs a Lua snippet; script errors are logged by the script host and go no further.
  virtual void DoString(const std::string& chunk) = 0;
  // The script value at a dotted path ("LauncherMain.IEnumerator") when it is a string.
  virtual std::optional<std::string> GetString(const std::string& path) = 0;
  // Calls the script global `name` with one string; false when there is no such function.
  virtual bool CallGlobal(const std::string& name, const std::string& arg) = 0;

  // The installed file list (the bundle manager's local_res_map).
  virtual BundleList LocalFileList() = 0;
  // Publishes the server list just fetched (the bundle manager's host_res_map).
  virtual void SetHostFileList(const BundleList& list) = 0;
  // A download of `url` whose body may not exceed `maxBytes`.
  virtual std::unique_ptr<UpdateDownload> NewDownload(const std::string& name,
                                                      const std::string& url,
                                                      uint64_t maxBytes) = 0;

  // The bundle manager's clean-up routine.
  virtual engine::Routine Cleanup() = 0;
  // Restarts Lua and the SDK, clears the UI root and its packages and loads scene 0.
  virtual void RestartClient() = 0;
  // ChannelManager.appVersion.
  virtual void SetAppVersion(const std::string& version) = 0;
};

// The host in use: the installed one, else a default that reads the installed list from
// disk, downloads with the engine's web requests and has no script host.
UpdateHost& GetUpdateHost();
void SetUpdateHost(std::unique_ptr<UpdateHost> host);

// The server list of the current run, in file order (what host_res_map holds), shared by the
// foreground and the background updater.
const BundleList& CurrentHostFileList();
void SetCurrentHostFileList(BundleList list);

// The update's own download over the engine's web requests; it can stream and resume.
std::unique_ptr<UpdateDownload> NewWebDownload(const std::string& url, uint64_t maxBytes);

// The installed list read from disk: the persistent "res_map.txt", else the package's.
BundleList ReadInstalledFileList();

}  // namespace skald
