// Composite formatting, splitting and locale-free parsing.
#include "util/text.h"

#include <gtest/gtest.h>

namespace skald::text {
namespace {

TEST(FormatTest, Table) {
  struct Case {
    std::string format;
    std::vector<std::string> args;
    std::string want;
    bool ok;
  };
  const Case cases[] = {
      {"use {0}ms", {"15"}, "use 15ms", true},
      {"{1}-{0}", {"a", "b"}, "b-a", true},
      {"{{literal}} {0}", {"x"}, "{literal} x", true},
      {"no args {0}", {}, "no args {0}", true},  // no arguments: format unchanged
      {"{0,5} {0:X2}", {"7"}, "7 7", true},
      {"{2}", {"a"}, "{2} | a", false},  // missing argument: raw format and arguments
      {"open {0", {"a"}, "open {0 | a", false},
      {"stray } {0}", {"a"}, "stray } {0} | a", false},
      {"{x}", {"a"}, "{x} | a", false},
  };
  for (const auto& c : cases) {
    bool ok = true;
    EXPECT_EQ(FormatList(c.format, c.args, &ok), c.want) << c.format;
    EXPECT_EQ(ok, c.ok) << c.format;
  }
}

TEST(FormatTest, ValuesAsText) {
  EXPECT_EQ(Format("{0} {1} {2} {3}", 12, -3.5, true, "s"), "12 -3.5 True s");
  EXPECT_EQ(Format("{0}", 0.1), "0.1");
}

TEST(TextTest, ParseIgnoresLocaleAndAcceptsBlanks) {
  int64_t i = 0;
  EXPECT_TRUE(ParseInt(" +12 ", &i));
  EXPECT_EQ(i, 12);
  EXPECT_TRUE(ParseInt("-7", &i));
  EXPECT_EQ(i, -7);
  for (const char* bad : {"", " ", "1x", "x1", "1 2", "+"}) EXPECT_FALSE(ParseInt(bad, &i)) << bad;
  double d = 0;
  EXPECT_TRUE(ParseDouble("2.5", &d));
  EXPECT_EQ(d, 2.5);
  EXPECT_FALSE(ParseDouble("2,5", &d));
}

TEST(TextTest, EqualsIgnoreAsciiCaseFoldsLettersOnly) {
  EXPECT_TRUE(EqualsIgnoreAsciiCase("d41D8CD98f00b204", "D41d8cd98F00B204"));
  EXPECT_TRUE(EqualsIgnoreAsciiCase("", ""));
  EXPECT_FALSE(EqualsIgnoreAsciiCase("abc", "abcd"));
  EXPECT_FALSE(EqualsIgnoreAsciiCase("a@", "A`"));  // the neighbours of the letters stay apart
  EXPECT_FALSE(EqualsIgnoreAsciiCase("\xc3\xa9", "\xc3\x89"));  // no folding beyond ASCII
}

TEST(TextTest, SplitKeepsEmptyFields) {
  EXPECT_EQ(Split("a,,b,", ","), (std::vector<std::string>{"a", "", "b", ""}));
  EXPECT_EQ(Split("a\r\nb", "\r\n"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ReplaceAll("a.b.c", ".", "_"), "a_b_c");
  EXPECT_EQ(ReplaceAll("abc", "", "_"), "abc");
}

}  // namespace
}  // namespace skald::text
