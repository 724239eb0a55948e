// A downloaded bundle's MD5 computed on a helper thread while its bytes arrive, and its check,
// writeback start and rename into place done from there, so none costs the frame loop's
// thread. The helper only hashes copies of the pieces it is given and works on the files
// handed to it (whose owners wait for it before they go); it touches no other state.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace skald {

// What the helper made of a file handed over by BundleDigest::FinishFile.
struct FileCheck {
  enum class Outcome { kPending, kStored, kMismatch, kWriteFailed };
  Outcome outcome = Outcome::kPending;
  std::string why;  // for kMismatch and kWriteFailed
};

class BundleDigest {
 public:
  BundleDigest();
  // Waits for the pieces still being hashed, and for a file handed over to be finished.
  ~BundleDigest();
  BundleDigest(const BundleDigest&) = delete;
  BundleDigest& operator=(const BundleDigest&) = delete;

  // Takes a copy of `bytes`; pieces are hashed in the order given. Small pieces are gathered
  // and handed over together (one wake of the helper, not one per piece). Waits only when
  // much is still to hash.
  void Update(std::span<const uint8_t> bytes);
  // Waits for the pieces given so far; the MD5 of them as lower-case hex, then starts over.
  // nullopt (with `error`) when hashing failed or could not finish.
  std::optional<std::string> Final(std::string* error = nullptr);
  // Forgets what was given so far and starts over.
  void Reset();

  // Hands `fd` (written file `from`) over: once the pieces are hashed, the helper compares the
  // MD5 with `md5` (hex, either case). Equal: it starts the writeback, closes `fd` and renames
  // `from` over `to`; else it closes `fd` and deletes `from`. Nothing more may be given
  // afterwards. Takes ownership of `fd`.
  void FinishFile(int fd, std::string from, std::string to, std::string md5);
  // The outcome of FinishFile; kPending while the helper is at it, unless `wait`.
  FileCheck FinishResult(bool wait);

  struct State;

 private:
  // Hands the gathered pieces to the helper.
  void Submit();

  std::shared_ptr<State> state_;
  std::vector<uint8_t> gathered_;
};

// Starts writing out what was written through `fd` (without waiting for the disk) on the
// helper thread, which then closes it: the flush before a file list claims the bundles finds
// less to write. Takes ownership of `fd`.
void StartWritebackAndClose(int fd);

}  // namespace skald
