// SHA-1 and MD5 digests of texts, bytes, streams and files as lower-case hexadecimal text,
// and an incremental hasher for data that arrives in pieces.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace skald {

// Feeds bytes piece by piece and yields the digest at the end; movable, not copyable.
class IncrementalHash {
 public:
  enum class Algorithm { kMd5, kSha1 };

  explicit IncrementalHash(Algorithm algorithm);
  ~IncrementalHash();
  IncrementalHash(IncrementalHash&&) noexcept;
  IncrementalHash& operator=(IncrementalHash&&) noexcept;

  Algorithm algorithm() const { return algorithm_; }
  void Update(std::span<const uint8_t> bytes);
  void Update(std::string_view bytes);
  // The digest of everything fed since construction or the last Final, as lower-case hex;
  // the hasher then starts over. nullopt (with `error`) when the digest library failed at
  // any step since the start, so a failure is never reported as the digest of less data.
  std::optional<std::string> Final(std::string* error = nullptr);

 private:
  struct CtxFree {
    void operator()(evp_md_ctx_st* ctx) const;
  };
  void Start();

  Algorithm algorithm_;
  std::unique_ptr<evp_md_ctx_st, CtxFree> ctx_;
  std::string failure_;
};

class HashUtil {
 public:
  // SHA-1 as 40 lower-case hex characters. The in-memory forms answer "" only when the
  // digest library itself fails.
  static std::string Get(std::string_view s);
  static std::string Get(std::span<const uint8_t> data);
  // Reads `fs` to its end in chunks. nullopt with `error` when the stream was already failed
  // or a read fails.
  static std::optional<std::string> Get(std::istream& fs, std::string* error = nullptr);
  // nullopt with `error` (path and cause) for a missing or unreadable file.
  static std::optional<std::string> GetHashByFilePath(const std::string& path,
                                                      std::string* error = nullptr);

  // MD5 as 32 lower-case hex characters, with the same failure rules as the SHA-1 forms.
  static std::string GetMd5(std::string_view s);
  static std::string GetMd5(std::span<const uint8_t> data);
  static std::optional<std::string> GetMd5ByFilePath(const std::string& path,
                                                     std::string* error = nullptr);

  // Two lower-case hex digits per byte; "" for no bytes.
  static std::string ToHexString(std::span<const uint8_t> bytes);
};

}  // namespace skald
