// UTF-8 and UTF-16 conversions.
#include "util/utf8.h"

namespace skald::utf8 {

// Converts between UTF-8, UTF-16 and code points, putting U+FFFD in place of malformed input
// instead of stopping. Next reads one code point; IsValid, Decode and ToUtf16 all loop over it and
// so agree on what is malformed, while Encode and FromUtf16 write through Append. Next reads at
// `*pos` unchecked, so callers must keep it below the size, and it advances by at least one byte,
// so their loops end.
char32_t Next(std::string_view s, size_t* pos) {
  size_t i = *pos;
  auto c = static_cast<unsigned char>(s[i]);
  *pos = i + 1;
  if (c < 0x80) return c;
  // The lead byte's high bits give the sequence length; 0 marks a stray continuation byte or a
  // value from F8 up.
  size_t len = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) return kReplacement;
  char32_t v = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (size_t k = 1; k < len; ++k) {
    auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc >> 6) != 0x2) return kReplacement;
    // Each continuation byte adds six bits: E2 82 AC grows from 0x2 to 0x82 to 0x20AC.
    v = (v << 6) | (cc & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  // `kMin` holds the smallest value that needs each length, so C0 80, a two-byte form of 0, is
  // refused. `*pos` then stays one past the lead byte.
  if (v < kMin[len] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return kReplacement;
  *pos = i + len;
  return v;
}

bool IsValid(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t start = pos;
    if (Next(text, &pos) == kReplacement) {
      // A literal U+FFFD (EF BF BD) is well formed; a one-byte advance means it was not.
      if (pos - start != 3) return false;
    }
  }
  return true;
}

void Append(std::string& out, char32_t cp) {
  // Replaced up front, so the output is well-formed UTF-8 for any input value.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::u32string Decode(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) out.push_back(Next(text, &pos));
  return out;
}

std::string Encode(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (char32_t cp : code_points) Append(out, cp);
  return out;
}

std::u16string ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    char32_t cp = Next(text, &pos);
    if (cp >= 0x10000) {
      // The remaining 20 bits split into two halves of ten: U+1F600 leaves 0xF600, giving D83D and
      // DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string FromUtf16(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t u = units[i];
    // A high surrogate without a low one after it falls to the next branch, which consumes that
    // unit alone; the following unit is then read on its own.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      u = kReplacement;
    }
    Append(out, u);
  }
  return out;
}

}  // namespace skald::utf8
