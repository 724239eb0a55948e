// Release keys and signatures for the content builder.
#include "tools/content_sign.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "tools/options.h"
#include "update/release_signature.h"
#include "util/safe_file.h"

namespace skald::tools {
namespace {

constexpr const char* kHelp = R"(usage: skald content keygen KEY [--force]

Writes a new Ed25519 key pair for signing releases:
  KEY        the private key (PEM), readable by its owner only: it signs releases with
             `skald content build ... --server DIR --sign KEY`; keep it off the servers
  KEY.pub    the public key (PEM): clients verify releases with it, through the setting
             update.release_public_key (the PEM text, or the path of this file)

  --force    replace an existing KEY (releases signed with the old key stop verifying)
)";

// Failures that go through here exit with 1, while a wrong count of key paths prints the help and
// exits with 2.
int Fail(const std::string& message) {
  std::fprintf(stderr, "skald content keygen: %s\n", message.c_str());
  return 1;
}

// Written aside, flushed and renamed, and never readable by others on the way.
bool WritePrivate(const std::string& path, std::string_view bytes, std::string* error) {
  return files::AtomicWrite(path, bytes, error, {.mode = 0600});
}

std::string OneLine(std::string pem) {
  while (!pem.empty() && pem.back() == '\n') pem.pop_back();
  // Inner line breaks turn into spaces once the trailing ones are gone, so "A\nB\n" becomes "A B"
  // with no space at its end and fits on one settings line.
  for (char& c : pem) {
    if (c == '\n') c = ' ';
  }
  return pem;
}

}  // namespace

int ContentKeygenMain(const std::vector<std::string>& args) {
  Options opts(args);
  if (opts.Flag("--help")) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  const bool force = opts.Flag("--force");
  auto positional = opts.Positional();
  if (!opts.Finish()) return Fail(opts.error());
  if (positional.size() != 1) {
    std::fprintf(stderr, "skald content keygen: expects one key path\n\n%s", kHelp);
    return 2;
  }
  const std::string key_path = positional[0];
  const std::string public_path = key_path + ".pub";
  std::error_code ec;
  // Checked before a key is made, so a refusal leaves the disk as it was. If the check itself
  // fails, `exists` gives false and the run goes on to the write.
  if (!force && std::filesystem::exists(key_path, ec)) {
    return Fail(key_path + " exists; a lost signing key cannot be had again (--force replaces it)");
  }
  std::string error;
  auto key = Ed25519Key::Generate(&error);
  if (!key) return Fail(error);
  std::string private_pem = key->PrivatePem();
  std::string public_pem = key->PublicPem();
  // Both texts are checked before the first write: under --force a failure here leaves the old
  // pair in place.
  if (private_pem.empty() || public_pem.empty()) return Fail("cannot write the key as PEM");
  std::filesystem::path parent = std::filesystem::path(key_path).parent_path();
  // A bare file name has no parent to create. `ec` is not looked at, since a folder that could not
  // be made shows up as a failed write.
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  // The private key goes first. If the public one then fails, KEY is already there and a rerun
  // needs --force.
  if (!WritePrivate(key_path, private_pem, &error)) {
    return Fail("cannot write " + key_path + ": " + error);
  }
  if (!files::AtomicWrite(public_path, public_pem, &error)) {
    return Fail("cannot write " + public_path + ": " + error);
  }
  std::printf(
      "wrote the private key %s (owner only; it signs releases: keep it secret and off the "
      "servers)\nand the public key %s\nclients: %s=%s\n   or: %s=%s\n",
      key_path.c_str(), public_path.c_str(), kReleaseKeySetting, public_path.c_str(),
      kReleaseKeySetting, OneLine(public_pem).c_str());
  return 0;
}

std::optional<Ed25519Key> LoadSigningKey(const std::string& path, std::string* error) {
  std::string why;
  auto pem = files::ReadAll(path, &why);
  // `why` stays empty when the file is merely absent, which the message below turns into its own
  // words. `error` is written without a null test, so callers must pass one.
  if (!pem) {
    *error = "cannot read the signing key " + path + ": " + (why.empty() ? "no such file" : why);
    return std::nullopt;
  }
  auto key = Ed25519Key::PrivateFromPem(*pem, &why);
  if (!key) {
    *error = "the signing key " + path + " cannot be used: " + why;
    return std::nullopt;
  }
  return key;
}

std::optional<std::string> ReleaseSignatureText(const Ed25519Key& key, std::string_view version,
                                                std::string_view list, std::string* error) {
  std::string why;
  // Version and list are signed as one message, so whoever verifies has to rebuild it from the
  // same two values.
  auto signature = key.Sign(ReleaseSignedMessage(version, list), &why);
  if (!signature) {
    *error = "cannot sign the release: " + why;
    return std::nullopt;
  }
  return SignatureFileText(*signature);
}

}  // namespace skald::tools
