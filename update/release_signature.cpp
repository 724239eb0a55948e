// Signed releases.
#include "update/release_signature.h"

#include "util/base64.h"
#include "util/config.h"
#include "util/safe_file.h"
#include "util/text.h"

namespace skald {
namespace {

// Builds and checks the signature over a release's version and file list. ConfiguredReleaseKey
// turns the setting into a key or an error; CheckReleaseSignature then parses the signature file,
// rebuilds the signed message and verifies it with that key. Signer and checker must build the
// message through the same function, since one differing byte makes verification fail. Failures
// come back as text, not as exceptions.
constexpr size_t kMaxKeyFileBytes = 64 * 1024;

}  // namespace

// The line feed marks where the version ends: without it, "1.2" with list "3a" and "1.23" with
// list "a" would give the same bytes.
std::string ReleaseSignedMessage(std::string_view version, std::string_view list) {
  std::string message;
  message.reserve(version.size() + 1 + list.size());
  message.append(version);
  message += '\n';
  message.append(list);
  return message;
}

std::string SignatureFileText(std::span<const uint8_t> signature) {
  return base64::Encode(signature) + "\n";
}

std::optional<std::vector<uint8_t>> ParseSignatureFile(std::string_view text, std::string* error) {
  // Only the end is trimmed, which covers the line feed SignatureFileText adds and a CR/LF from an
  // editor.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                           text.back() == '\t')) {
    text.remove_suffix(1);
  }
  auto bytes = base64::Decode(text);
  if (!bytes) {
    if (error) *error = "not base64 text";
    return std::nullopt;
  }
  if (bytes->size() != Ed25519Key::kSignatureBytes) {
    if (error) {
      *error = std::to_string(bytes->size()) + " bytes where a signature has " +
               std::to_string(Ed25519Key::kSignatureBytes);
    }
    return std::nullopt;
  }
  return bytes;
}

ReleaseKey ConfiguredReleaseKey() {
  ReleaseKey out;
  std::string value(text::Trim(Config::Get(kReleaseKeySetting)));
  if (value.empty()) return out;
  // Set before anything can fail, so a caller can tell an unusable key (configured, no key, an
  // error) from a setting left empty.
  out.configured = true;
  std::string pem = value;
  // Without a PEM header the value is taken as a file path.
  if (value.find("-----BEGIN") == std::string::npos) {
    std::string why;
    auto file = files::ReadAll(value, &why);
    if (!file) {
      out.error = "cannot read " + value + ": " + (why.empty() ? "no such file" : why);
      return out;
    }
    if (file->size() > kMaxKeyFileBytes) {
      out.error = value + " is too large for a key file";
      return out;
    }
    pem = std::move(*file);
  }
  std::string why;
  out.key = Ed25519Key::PublicFromPem(pem, &why);
  if (!out.key) out.error = why;
  return out;
}

std::string CheckReleaseSignature(const Ed25519Key& key, std::string_view version,
                                  std::string_view list, std::string_view signatureFile) {
  std::string why;
  auto signature = ParseSignatureFile(signatureFile, &why);
  if (!signature)
    return "the signature " + std::string(kSignatureFileName) + " is malformed: " + why;
  // Verifies over the version the caller passes in, so that must be the target version and not one
  // read from the list.
  if (!key.Verify(ReleaseSignedMessage(version, list), *signature)) {
    return "the signature " + std::string(kSignatureFileName) + " does not verify for version " +
           std::string(version) + " with the release key";
  }
  return {};
}

}  // namespace skald
