// AES-256-CBC with PKCS#7 padding under a key derived from a pass text, for byte arrays and
// for texts (UTF-8 in, Base64 out). The initialisation vector and the key-derivation salt are
// the settings "aes.iv" and "aes.salt" (Base64 of 16 bytes each).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace skald {

class AESUtil {
 public:
  static constexpr size_t kKeySize = 32;
  using Key = std::array<uint8_t, kKeySize>;

  // Every operation answers nullopt on failure and, when `error` is given, sets it to one
  // line saying why (the fixed texts for empty input or key, the cipher's message otherwise).
  static std::optional<std::vector<uint8_t>> AESEncrypt(std::span<const uint8_t> EncryptByte,
                                                        std::string_view EncryptKey,
                                                        std::string* error = nullptr);
  // A wrong key or damaged cipher bytes fail; no partial plain text is ever returned. (Without
  // an authentication tag a wrong key passes the padding check about once in 256 tries; the
  // text form also requires the plain bytes to be UTF-8.)
  static std::optional<std::vector<uint8_t>> AESDecrypt(std::span<const uint8_t> DecryptByte,
                                                        std::string_view DecryptKey,
                                                        std::string* error = nullptr);
  // UTF-8 text in, Base64 cipher text out.
  static std::optional<std::string> AESEncrypt(std::string_view EncryptString,
                                               std::string_view EncryptKey,
                                               std::string* error = nullptr);
  // Base64 cipher text in, UTF-8 text out; invalid Base64 or plain bytes that are not UTF-8
  // fail.
  static std::optional<std::string> AESDecrypt(std::string_view DecryptString,
                                               std::string_view DecryptKey,
                                               std::string* error = nullptr);

  // The 32-byte key for `key_text` and `salt`: PBKDF1 with SHA-1 and 100 iterations, extended
  // past the hash length by hashing the decimal block number followed by the base digest.
  static std::optional<Key> DeriveKey(std::string_view key_text, std::span<const uint8_t> salt,
                                      std::string* error = nullptr);
};

}  // namespace skald
