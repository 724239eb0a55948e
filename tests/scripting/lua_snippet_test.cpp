// Outside text carried into Lua snippets: it reaches the script byte for byte and runs nothing.
#include "scripting/lua_snippet.h"

#include <gtest/gtest.h>

#include "tests/scripting/lua_fixture.h"

namespace skald {
namespace {

using SnippetTest = testing::LuaFixture;

// Feeds awkward texts through LuaSnippet and LuaQuote, runs the resulting Lua, and checks that the
// script receives the same bytes and that nothing inside a text executes. A Lua function, Capture,
// stores its arguments in globals, which are compared with the originals after each call. A second
// test pins the exact escaped output, including how control bytes are written.
std::string AllBytes() {
  std::string s;
  // The counter is an int because an unsigned char would wrap after 255 and the loop would never
  // end.
  for (int c = 0; c < 256; ++c) s += static_cast<char>(c);
  return s;
}

TEST_F(SnippetTest, HostileTextsArriveIntactAndRunNothing) {
  const std::string texts[] = {
      "plain",
      "",
      "'); evil = true; --",
      "\"); evil = true; --",
      "\\'); evil = true; --",
      "\\\"); evil = true; --",
      "]] evil = true --[[",
      "line one\nevil = true",
      "carriage\revil = true",
      "both\r\n",
      "tab\there",
      std::string("nul\0inside", 10),
      std::string("\0", 1),
      std::string("\0"
                  "1",
                  2),  // a digit after a zero must not join its escape
      "\\",
      "trailing \\",
      "\\z   skipped?",
      "\\u{41}\\065\\x41",
      "\xff\xfe not UTF-8",
      "{0} {1} placeholders",
      AllBytes(),
      std::string(100000, '\''),
  };
  Run(R"(
    calls = 0
    function Capture(a, b, c)
      captured, second, third = a, b, c
      calls = calls + 1
    end
    LauncherMain = { ShowCheck = function(t, m, b, flag) Capture(t, m, b); flag_seen = flag end }
  )");
  int expected_calls = 0;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    // The same text goes into a single-quoted literal, a double-quoted one, and one whose quotes
    // LuaQuote adds itself, so both kinds of quote must be escaped whichever surrounds the text.
    const std::string snippets[] = {
        LuaSnippet("Capture('{0}')", text),
        LuaSnippet("Capture(\"{0}\")", text),
        "Capture(" + LuaQuote(text) + ")",
    };
    for (const std::string& snippet : snippets) {
      manager()->SafeDoString(snippet);
      ++expected_calls;
      EXPECT_EQ(Global<std::string>("captured"), text);
    }
    // The prompt call carries three texts.
    manager()->SafeDoString(LuaSnippet("LauncherMain.ShowCheck('{0}','{1}','{2}','IEnumerator')",
                                       text, "middle " + text, text + " end"));
    ++expected_calls;
    EXPECT_EQ(Global<std::string>("captured"), text);
    EXPECT_EQ(Global<std::string>("second"), "middle " + text);
    EXPECT_EQ(Global<std::string>("third"), text + " end");
    EXPECT_EQ(Global<std::string>("flag_seen"), "IEnumerator");
  }
  // Each text makes four calls, three here and one through ShowCheck, so 22 texts give 88. A
  // snippet that failed to run, or ran twice, would break the count.
  EXPECT_EQ(Global<int>("calls"), expected_calls);
  EXPECT_EQ(Global<bool>("evil"), std::nullopt);
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(SnippetTest, EscapesAreExact) {
  struct Case {
    std::string in;
    const char* out;
  };
  // Control bytes without a short escape become three decimal digits: 0x1f is 31 and is written
  // \031. The padding matters before a digit: a zero byte followed by '9' gives \0009, whereas \09
  // would read as the single byte 9.
  const Case cases[] = {
      {"a'b\"c", "a\\'b\\\"c"},
      {"\\n", "\\\\n"},
      {"\n\r\t", "\\n\\r\\t"},
      {std::string("\0"
                   "9",
                   2),
       "\\0009"},
      {"\x01\x1f\x7f", "\\001\\031\\127"},
      {"\xc3\xa9", "\xc3\xa9"},  // UTF-8 passes as it is
  };
  for (const Case& c : cases) EXPECT_EQ(LuaEscape(c.in), c.out);
  EXPECT_EQ(LuaQuote("say \"hi\""), "\"say \\\"hi\\\"\"");
  EXPECT_EQ(LuaSnippet("require('{0}')", "Launcher.LauncherMain"),
            "require('Launcher.LauncherMain')");
}

}  // namespace
}  // namespace skald
