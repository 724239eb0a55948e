// Release signing for the content builder: `skald content keygen`, the signing key of
// `skald content build --sign` and the signature file it serves beside the list.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/ed25519.h"

namespace skald::tools {

// `skald content keygen KEY [--force]`: the process exit code.
int ContentKeygenMain(const std::vector<std::string>& args);

// The private key in the PEM file at `path`; nullopt with `error` (one sentence).
std::optional<Ed25519Key> LoadSigningKey(const std::string& path, std::string* error);

// The text of "res_map.txt.sig" for the list `list` of version `version`.
std::optional<std::string> ReleaseSignatureText(const Ed25519Key& key, std::string_view version,
                                                std::string_view list, std::string* error);

}  // namespace skald::tools
