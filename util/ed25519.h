// Ed25519 signatures on OpenSSL's libcrypto: key pairs in PEM, signing and verification.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct evp_pkey_st;

namespace skald {

// A key as OpenSSL holds it; movable, not copyable.
class Ed25519Key {
 public:
  static constexpr size_t kSignatureBytes = 64;

  // A new private key from the system's random source; nullopt with `error` on failure.
  static std::optional<Ed25519Key> Generate(std::string* error = nullptr);
  // A public key: PEM ("-----BEGIN PUBLIC KEY-----"), also when its lines were joined into
  // one with blanks (as a one-line setting holds it). Other key types are refused.
  static std::optional<Ed25519Key> PublicFromPem(std::string_view pem,
                                                 std::string* error = nullptr);
  // An unencrypted private key in PEM (PKCS #8). Encrypted keys are refused, never prompted
  // for.
  static std::optional<Ed25519Key> PrivateFromPem(std::string_view pem,
                                                  std::string* error = nullptr);

  ~Ed25519Key();
  Ed25519Key(Ed25519Key&&) noexcept;
  Ed25519Key& operator=(Ed25519Key&&) noexcept;

  bool hasPrivate() const { return private_; }
  // PEM texts; "" when OpenSSL fails (or, for the private one, when this key has none).
  std::string PrivatePem() const;
  std::string PublicPem() const;

  // The 64-byte signature of `message`; nullopt without a private key or when OpenSSL fails.
  std::optional<std::vector<uint8_t>> Sign(std::span<const uint8_t> message,
                                           std::string* error = nullptr) const;
  std::optional<std::vector<uint8_t>> Sign(std::string_view message,
                                           std::string* error = nullptr) const;
  // True only for a valid signature of exactly these bytes under this key.
  bool Verify(std::span<const uint8_t> message, std::span<const uint8_t> signature) const;
  bool Verify(std::string_view message, std::span<const uint8_t> signature) const;

 private:
  struct Free {
    void operator()(evp_pkey_st* key) const;
  };
  Ed25519Key(evp_pkey_st* key, bool hasPrivate) : key_(key), private_(hasPrivate) {}

  std::unique_ptr<evp_pkey_st, Free> key_;
  bool private_ = false;
};

}  // namespace skald
