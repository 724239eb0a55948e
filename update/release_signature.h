// Signed releases: the bytes a release signature covers, the signature file beside the served
// file list, the release key a client is configured with, and the check of a fetched list.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/ed25519.h"

namespace skald {

// The release public key: PEM text (one line is fine) or the path of a PEM file. Unset: lists
// are not signature-checked.
inline constexpr const char* kReleaseKeySetting = "update.release_public_key";
// Served beside "res_map.txt".
inline constexpr const char* kSignatureFileName = "res_map.txt.sig";
inline constexpr uint64_t kMaxSignatureFileBytes = 1024;

// What a release signature covers: the target version text, a line feed, and the list's bytes.
// The list holds every bundle's md5 and size, so this covers the whole release; the version
// in it means a list signed for one version does not verify for another.
std::string ReleaseSignedMessage(std::string_view version, std::string_view list);

// The signature file's text: the 64 bytes in base64 and a line feed.
std::string SignatureFileText(std::span<const uint8_t> signature);
// The signature a file holds: base64 of exactly 64 bytes, trailing blanks and line breaks
// allowed. Nullopt with `error` otherwise.
std::optional<std::vector<uint8_t>> ParseSignatureFile(std::string_view text,
                                                       std::string* error = nullptr);

// The key of the setting as the update check uses it.
struct ReleaseKey {
  bool configured = false;        // the setting is set: a list must verify
  std::optional<Ed25519Key> key;  // when configured and usable
  std::string error;              // when configured and not usable
};
ReleaseKey ConfiguredReleaseKey();

// "" when `signatureFile` is a good signature of `version` and `list` under `key`; otherwise
// why not, as a sentence part ("the signature does not verify ...").
std::string CheckReleaseSignature(const Ed25519Key& key, std::string_view version,
                                  std::string_view list, std::string_view signatureFile);

}  // namespace skald
