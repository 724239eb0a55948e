// A downloaded bundle's MD5 computed on a helper thread while its bytes arrive, and the disk's
// writeback of a stored bundle started from there, so neither costs the frame loop's thread.
// The helper only hashes copies of the pieces it is given and asks the kernel to start
// writing files out; it touches no other state of the program.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace skald {

class BundleDigest {
 public:
  BundleDigest();
  // Waits for the pieces still being hashed.
  ~BundleDigest();
  BundleDigest(const BundleDigest&) = delete;
  BundleDigest& operator=(const BundleDigest&) = delete;

  // Hands over a copy of `bytes`; pieces are hashed in the order given. Waits only when much
  // is still to hash.
  void Update(std::span<const uint8_t> bytes);
  // Waits for the pieces given so far; the MD5 of them as lower-case hex, then starts over.
  // nullopt (with `error`) when hashing failed or could not finish.
  std::optional<std::string> Final(std::string* error = nullptr);
  // Forgets what was given so far and starts over.
  void Reset();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Starts writing out what was written through `fd` (without waiting for the disk) on the
// helper thread, which then closes it: the flush before a file list claims the bundles finds
// less to write. Takes ownership of `fd`.
void StartWritebackAndClose(int fd);

}  // namespace skald
