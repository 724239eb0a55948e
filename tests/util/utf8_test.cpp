// UTF-8 validation and conversions.
#include "util/utf8.h"

#include <gtest/gtest.h>

namespace skald::utf8 {
namespace {

TEST(Utf8Test, ValidityTable) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"\xE6\xAD\xA3\xE5\x9C\xA8", true},  // 正在
      {"\xF0\x9F\x98\x80", true},          // U+1F600
      {"\xEF\xBF\xBD", true},              // U+FFFD itself
      {"\xC0\xAF", false},                 // overlong
      {"\xED\xA0\x80", false},             // a surrogate
      {"\xF4\x90\x80\x80", false},         // past U+10FFFF
      {"\xE6\xAD", false},                 // cut short
      {"\x80", false},                     // a lone continuation byte
      {"\xFF", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsValid(c.text), c.valid) << ::testing::PrintToString(c.text);
}

TEST(Utf8Test, MalformedBytesReadAsReplacementAndConversionsRoundTrip) {
  EXPECT_EQ(Decode("a\xFF"
                   "b"),
            (std::u32string{U'a', kReplacement, U'b'}));
  EXPECT_EQ(Decode("\xE6\xAD"), (std::u32string{kReplacement, kReplacement}));
  std::string text = "h\xC3\xA9\xE6\xAD\xA3\xF0\x9F\x98\x80";
  EXPECT_EQ(Encode(Decode(text)), text);
  std::u16string units = ToUtf16(text);
  EXPECT_EQ(units, (std::u16string{u'h', 0xE9, 0x6B63, 0xD83D, 0xDE00}));
  EXPECT_EQ(FromUtf16(units), text);
  EXPECT_EQ(FromUtf16(std::u16string{0xD83D, u'x'}), "\xEF\xBF\xBDx");  // unpaired surrogate
}

}  // namespace
}  // namespace skald::utf8
