// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks) for bytes and texts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace skald::base64 {

std::string Encode(std::span<const uint8_t> bytes);
std::string Encode(std::string_view bytes);

// Strict decode: the length must be a multiple of 4, "=" may only pad the last group, and
// blanks or line breaks are refused. nullopt for anything else; "" decodes to no bytes.
std::optional<std::vector<uint8_t>> Decode(std::string_view text);

}  // namespace skald::base64
