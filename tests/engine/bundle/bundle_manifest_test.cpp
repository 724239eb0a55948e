// The manifest object: its text form and the dependency queries.
#include "engine/bundle/bundle_manifest.h"

#include <gtest/gtest.h>

namespace skald::engine {
namespace {

// A hash with the same value in every byte, so two of them built from different values differ
// everywhere and are easy to tell apart in a failure.
Hash128 H(uint8_t b) {
  Hash128 h;
  h.bytes.fill(b);
  return h;
}

std::unique_ptr<AssetBundleManifest> Make(std::vector<AssetBundleManifest::Bundle> bundles) {
  return std::make_unique<AssetBundleManifest>("AssetBundleManifest", std::move(bundles));
}

TEST(BundleManifestTest, TextFormRoundTrips) {
  std::vector<AssetBundleManifest::Bundle> bundles = {
      {"ui.login.assetbundle", H(1), "", {"ui.common.assetbundle", "fonts.assetbundle"}},
      {"ui.common.assetbundle", H(2), "hd", {}},
      {"fonts.assetbundle", H(0xab), "", {}},
  };
  // Two of the bundles have an empty variant and two have no dependencies, so the text form must
  // carry those empty parts as well as the filled ones.
  std::string text = AssetBundleManifest::ToText(bundles);
  std::string error;
  auto back = AssetBundleManifest::ParseText(text, &error);
  ASSERT_TRUE(back) << error;
  // Fatal, because the loop below indexes three entries.
  ASSERT_EQ(back->size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ((*back)[i].name, bundles[i].name);
    EXPECT_EQ((*back)[i].hash, bundles[i].hash);
    EXPECT_EQ((*back)[i].variant, bundles[i].variant);
    EXPECT_EQ((*back)[i].dependencies, bundles[i].dependencies);
  }
  // CR LF line ends read the same.
  std::string crlf;
  // Puts a CR before every line feed and leaves the other characters as they are.
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_TRUE(AssetBundleManifest::ParseText(crlf, &error)) << error;
}

TEST(BundleManifestTest, MalformedTextIsRefused) {
  // Thirty-two hex digits make a valid hash, so the cases that use it fail for their own reason
  // and not for "bad hash".
  const std::string hash(32, 'a');
  struct Case {
    std::string text;
    const char* reason;
  };
  // A line needs a name, a hash and a variant field, with "-" standing in the last place here.
  // Fields are split at single spaces, so two spaces in a row leave an empty field between them
  // and the line is refused.
  const Case cases[] = {
      {"", "bad first line"},
      {"skald-manifest 2\n", "bad first line"},
      {"skald-manifest 1\na.assetbundle " + hash + "\n", "too few fields"},
      {"skald-manifest 1\na.assetbundle xyz -\n", "bad hash"},
      {"skald-manifest 1\na " + hash + " -\na " + hash + " -\n", "listed twice"},
      {"skald-manifest 1\na  " + hash + " -\n", "empty field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    EXPECT_FALSE(AssetBundleManifest::ParseText(c.text, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST(BundleManifestTest, DependencyQueries) {
  // a -> b -> d, a -> c -> d (a diamond), and a cycle x -> y -> x.
  auto m = Make({{"a", H(1), "", {"b", "c"}},
                 {"b", H(2), "", {"d"}},
                 {"c", H(3), "", {"d", "a"}},
                 {"d", H(4), "", {}},
                 {"x", H(5), "v", {"y"}},
                 {"y", H(6), "", {"x", "ghost"}}});
  // The nearest come first: b and c are the direct ones, then b adds d. When c is visited, d is
  // already listed and a is the start, so neither is added. Going depth first would have given b,
  // d, c.
  EXPECT_EQ(m->GetAllDependencies("a"), (std::vector<std::string>{"b", "c", "d"}));
  // From c come d and a, then a adds b. The way back to c is dropped, so a bundle in a cycle never
  // lists itself.
  EXPECT_EQ(m->GetAllDependencies("c"), (std::vector<std::string>{"d", "a", "b"}));
  // The name ghost has no entry of its own but is still reported, since y depends on it.
  EXPECT_EQ(m->GetAllDependencies("x"), (std::vector<std::string>{"y", "ghost"}));
  EXPECT_EQ(m->GetDirectDependencies("a"), (std::vector<std::string>{"b", "c"}));
  EXPECT_TRUE(m->GetAllDependencies("d").empty());
  EXPECT_TRUE(m->GetAllDependencies("unknown").empty());
  EXPECT_EQ(m->GetAssetBundleHash("c"), H(3));
  // An unknown name yields an invalid hash instead of an error, so callers have to test isValid().
  EXPECT_FALSE(m->GetAssetBundleHash("unknown").isValid());
  EXPECT_EQ(m->GetAllAssetBundlesWithVariant(), (std::vector<std::string>{"x"}));
  // Counts the six listed bundles. The name ghost occurs only as a dependency and is not one of
  // them.
  EXPECT_EQ(m->GetAllAssetBundles().size(), 6u);
}

TEST(BundleManifestTest, HashText) {
  auto h = Hash128::Parse("00112233445566778899AABBCCDDEEFF");
  ASSERT_TRUE(h);
  // Parsing accepts upper-case digits while printing uses lower case, so text may change in a
  // round trip though the value does not.
  EXPECT_EQ(h->ToString(), "00112233445566778899aabbccddeeff");
  EXPECT_FALSE(Hash128::Parse("0011"));
  std::string notHex(32, '0');
  // The length is right and only the last digit is wrong, so the parser has to check every digit
  // to refuse this.
  notHex.back() = 'g';
  EXPECT_FALSE(Hash128::Parse(notHex));
}

}  // namespace
}  // namespace skald::engine
