// Masks for secrets that must never reach a log in clear: access tokens, keys, passwords.
#pragma once

#include <string>
#include <string_view>

namespace skald::SDK {

// "***" and the length: enough to tell an empty token from a present one.
std::string MaskSecret(std::string_view secret);
// A login message "channel user id|access token|user id" with the token masked. Without the
// separators the whole text may be a token, so all of it is masked.
std::string MaskLoginMessage(std::string_view message);

}  // namespace skald::SDK
