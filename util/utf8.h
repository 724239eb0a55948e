// UTF-8 and UTF-16 conversions shared by every layer. Malformed input never throws: a byte
// that does not start a well-formed sequence (overlong forms, surrogates and values past
// U+10FFFF are not well formed) reads as U+FFFD, and so does an unpaired UTF-16 surrogate.
#pragma once

#include <string>
#include <string_view>

namespace skald::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// True when the whole text is well-formed UTF-8.
bool IsValid(std::string_view text);
// The code point starting at `*pos`; advances `*pos` past it (one byte for a malformed one).
char32_t Next(std::string_view text, size_t* pos);
void Append(std::string& out, char32_t code_point);

std::u32string Decode(std::string_view text);
std::string Encode(std::u32string_view code_points);
std::u16string ToUtf16(std::string_view text);
std::string FromUtf16(std::u16string_view units);

}  // namespace skald::utf8
