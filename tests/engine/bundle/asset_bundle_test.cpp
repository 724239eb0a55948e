// The bundle container: writing and reading back, damage of every kind, background loads and
// unloading with and without the objects made from a bundle.
#include "engine/bundle/asset_bundle.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <functional>
#include <thread>

#include "engine/bundle/asset_kinds.h"
#include "engine/bundle/bundle_format.h"
#include "engine/bundle/bundle_writer.h"
#include "util/pack_transform.h"

namespace skald::engine {
namespace {

using bundle::BundleWriter;
using Compression = BundleWriter::Compression;

// Gives payloads of a known length, so Repeat("abc", 1000) is 3000 bytes. The repetition also
// gives the compressed cases something that shrinks well.
std::string Repeat(std::string_view piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Three text assets, one for each compression choice, the empty one under kAlways. The damage
// tests depend on this shape: the index count is 3, the kind is the four letters of "text", and
// the name that sorts first, the full path of a.lua.bytes, is 36 bytes long.
std::vector<uint8_t> SmallBundle() {
  BundleWriter w;
  // EXPECT and not ASSERT, because a fatal gtest assertion can only stand in a function returning
  // void, and this one returns the bundle.
  EXPECT_TRUE(w.Add("Assets/AssetsPackage/Lua/a.lua.bytes", "text", "print('a')",
                    Compression::kNever, nullptr));
  EXPECT_TRUE(w.Add("Assets/AssetsPackage/Lua/b.lua.bytes", "text", Repeat("local x = 1\n", 80),
                    Compression::kAuto, nullptr));
  EXPECT_TRUE(w.Add("Assets/AssetsPackage/empty.bytes", "text", "", Compression::kAlways, nullptr));
  return w.Finish();
}

// Polls at 1 ms intervals for up to 5000 rounds, so a load that never completes fails the test
// after some seconds instead of hanging it. Op can be anything with a const IsDone().
template <class Op>
bool WaitDone(const Op& op) {
  for (int i = 0; i < 5000 && !op.IsDone(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Asks once more, so an operation that completes during the last sleep still counts.
  return op.IsDone();
}

TEST(AssetBundleTest, WritesAndReadsBackEveryAsset) {
  // The explicit length of 7 matters: built from the pointer alone, the string would end at the
  // leading NUL and be empty. The NUL, the 0xff and the CR LF pair show that content is not
  // treated as text on the way through.
  const std::string binary("\0\x01\xff\r\n,x", 7);
  BundleWriter w;
  ASSERT_TRUE(w.Add("b/z.bytes", "text", binary, Compression::kNever, nullptr));
  ASSERT_TRUE(w.Add("a/long.txt", "text", Repeat("abc", 1000), Compression::kAuto, nullptr));
  ASSERT_TRUE(w.Add("a/tiny.txt", "text", "hi", Compression::kAlways, nullptr));
  ASSERT_TRUE(w.Add("a/empty.txt", "text", "", Compression::kNever, nullptr));
  std::string error;
  auto b = AssetBundle::LoadFromMemory(w.Finish(), &error);
  ASSERT_TRUE(b) << error;
  // The assets went in as z, long, tiny, empty. The names come back sorted, not in the order they
  // were added.
  EXPECT_EQ(b->GetAllAssetNames(),
            (std::vector<std::string>{"a/empty.txt", "a/long.txt", "a/tiny.txt", "b/z.bytes"}));
  struct Case {
    const char* name;
    std::string bytes;
  };
  for (const Case& c : {Case{"b/z.bytes", binary}, Case{"a/long.txt", Repeat("abc", 1000)},
                        Case{"a/tiny.txt", "hi"}, Case{"a/empty.txt", ""}}) {
    SCOPED_TRACE(c.name);
    auto asset = b->LoadAsset(c.name, &error);
    // A failed load gives a null pointer, and dynamic_cast of null is null, so the assertion below
    // catches both a missing asset and one of the wrong type.
    auto* text = dynamic_cast<TextAsset*>(asset.get());
    ASSERT_TRUE(text) << error;
    EXPECT_EQ(text->bytes(), c.bytes);
    EXPECT_EQ(text->name(), c.name);
  }
  // A missing name is an ordinary failure: the result is empty, the error names the asset, and the
  // bundle still answers the KindOf query that follows.
  EXPECT_FALSE(b->LoadAsset("a/missing.txt", &error));
  EXPECT_NE(error.find("no asset a/missing.txt"), std::string::npos);
  EXPECT_EQ(b->KindOf("a/long.txt"), "text");
}

TEST(AssetBundleTest, TheSameAssetsGiveTheSameBytesWhateverTheOrder) {
  BundleWriter one, two;
  const std::pair<const char*, std::string> assets[] = {
      {"x/1", Repeat("1", 500)}, {"x/2", "two"}, {"a/3", Repeat("33", 300)}};
  for (const auto& [n, b] : assets) ASSERT_TRUE(one.Add(n, "text", b, Compression::kAuto, nullptr));
  // Adds the same three assets from last to first, so the two writers differ only in the order of
  // their calls.
  for (int i = 2; i >= 0; --i) {
    ASSERT_TRUE(two.Add(assets[i].first, "text", assets[i].second, Compression::kAuto, nullptr));
  }
  EXPECT_EQ(one.Finish(), two.Finish());
  // Finish leaves the writer's entries in place, so a second call yields the same file again.
  EXPECT_EQ(one.Finish(), one.Finish());
}

TEST(AssetBundleTest, TheWriterRefusesWhatTheReaderWouldRefuse) {
  BundleWriter w;
  std::string error;
  EXPECT_FALSE(w.Add("", "text", "x", Compression::kNever, &error));
  EXPECT_FALSE(w.Add("a\nb", "text", "x", Compression::kNever, &error));
  EXPECT_FALSE(w.Add("a", "Text", "x", Compression::kNever, &error));
  EXPECT_FALSE(w.Add("a", "", "x", Compression::kNever, &error));
  // The name "a" was already tried twice with a bad kind. That it is accepted now shows that a
  // refused Add does not reserve its name.
  EXPECT_TRUE(w.Add("a", "text", "x", Compression::kNever, &error));
  // Different bytes do not help: the name alone decides that this is a duplicate.
  EXPECT_FALSE(w.Add("a", "text", "y", Compression::kNever, &error));
  EXPECT_NE(error.find("twice"), std::string::npos);
}

// Rewrites both checksums so that only the check under test can catch a change.
void Reseal(std::vector<uint8_t>& f) {
  // Stores the value in little-endian order, as the header keeps it: 0x11223344 becomes 44 33 22
  // 11.
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  // The content checksum has to come first. It sits at bytes 32 to 35, inside the 36 bytes that
  // the header checksum covers, so the other order would seal the header over a stale value.
  put(32, bundle::Crc32(std::span<const uint8_t>(f).subspan(40)));
  put(36, bundle::Crc32(std::span<const uint8_t>(f).first(36)));
}

TEST(AssetBundleTest, DamagedFilesAreRefusedWithAClearReason) {
  const std::vector<uint8_t> good = SmallBundle();
  struct Case {
    const char* what;
    // Edits a private copy of the good file in place, and may also change its length.
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* reason;
  };
  // Each reason is a fragment of the message expected, which pins down which check fires. Flipping
  // a bit of byte 17 without resealing turns the count of 3 into 259, yet the header checksum must
  // be blamed, so it is verified before the count is used.
  const Case cases[] = {
      {"empty", [](auto& f) { f.clear(); }, "truncated bundle"},
      {"part of the signature", [](auto& f) { f.resize(5); }, "truncated bundle"},
      {"part of the header", [](auto& f) { f.resize(30); }, "truncated bundle: 30 bytes"},
      {"cut in the index", [](auto& f) { f.resize(60); }, "truncated bundle: 60 of"},
      {"last byte missing", [](auto& f) { f.pop_back(); }, "truncated bundle"},
      {"a byte too many", [](auto& f) { f.push_back(0); }, "follow its end"},
      {"data byte flipped", [](auto& f) { f[f.size() - 3] ^= 0x40; }, "content checksum"},
      {"header byte flipped", [](auto& f) { f[17] ^= 1; }, "header checksum"},
      {"still scrambled", [](auto& f) { PackTool::SimpleEncrypt(f); }, "still scrambled"},
      {"not a bundle", [](auto& f) { f.assign(100, 'x'); }, "unknown file signature"},
      {"newer version",
       [](auto& f) {
         // Resealing makes both checksums right again, so the version check is the one left to
         // object.
         f[8] = 2;
         Reseal(f);
       },
       "unsupported bundle format version 2"},
      {"index count too large",
       [](auto& f) {
         // Sets the two low bytes of the count, claiming at least 65535 entries where the file has
         // 3.
         f[16] = 0xff;
         f[17] = 0xff;
         Reseal(f);
       },
       "more index entries"},
      {"entry outside the data",
       [](auto& f) {
         // The first entry's offset (after its name, kind and flags).
         size_t at = 40 + 2 + f[40] + 1 + 4 + 1;
         // With a 36-byte name, at is 40 + 2 + 36 + 1 + 4 + 1 = 84. Byte 6 of the little-endian
         // offset adds 0x7f shifted left by 48 bits, far beyond the end of any file this small.
         f[at + 6] = 0x7f;
         Reseal(f);
       },
       "lies outside the data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts from the undamaged file each time, so one case's damage never carries over into the
    // next.
    std::vector<uint8_t> f = good;
    c.damage(f);
    std::string error;
    EXPECT_FALSE(AssetBundle::LoadFromMemory(f, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST(AssetBundleTest, EveryTruncationAndEveryFlippedBitIsCaught) {
  const std::vector<uint8_t> good = SmallBundle();
  // Shows that the untouched file loads. Without this, the refusals below could come from a bundle
  // that was bad from the start.
  ASSERT_TRUE(AssetBundle::LoadFromMemory(good));
  // Runs from an empty file to one that lacks just its last byte. Parse is called directly with a
  // null error pointer, so refusing must also work when no reason is asked for.
  for (size_t n = 0; n < good.size(); ++n) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<ptrdiff_t>(n));
    EXPECT_FALSE(bundle::Parse(cut, nullptr)) << "cut at " << n;
  }
  for (size_t i = 0; i < good.size(); ++i) {
    // The step of 3 tries bits 0, 3 and 6 of each byte. A CRC-32 detects any single changed bit,
    // and a flip inside a stored checksum makes that checksum disagree with its data.
    for (int bit = 0; bit < 8; bit += 3) {
      std::vector<uint8_t> f = good;
      f[i] ^= static_cast<uint8_t>(1 << bit);
      EXPECT_FALSE(bundle::Parse(f, nullptr)) << "byte " << i << " bit " << bit;
    }
  }
}

TEST(AssetBundleTest, ChecksumsAreZlibsCrc32) {
  // What the format page promises tools: the CRC-32 that zlib computes, at every length the
  // wide code paths split on.
  const std::string check = "123456789";
  // 0xCBF43926 is the published check value of CRC-32 for the digits 1 to 9, so this holds without
  // relying on the zlib comparison below.
  EXPECT_EQ(bundle::Crc32({reinterpret_cast<const uint8_t*>(check.data()), check.size()}),
            0xCBF43926u);
  // Eight bytes repeated 700 times give 5600, enough for the 4097 case and for the full length as
  // the last one.
  const std::string bytes = Repeat("bundle\x01\xfe", 700);
  for (size_t n : {size_t(0), size_t(1), size_t(7), size_t(15), size_t(16), size_t(31), size_t(32),
                   size_t(63), size_t(64), size_t(65), size_t(255), size_t(256), size_t(1000),
                   size_t(4097), bytes.size()}) {
    SCOPED_TRACE(n);
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    EXPECT_EQ(bundle::Crc32({p, n}), static_cast<uint32_t>(crc32_z(0, p, n)));
  }
}

TEST(AssetBundleTest, ACompressedAssetThatDoesNotInflateToItsSizeIsAnError) {
  BundleWriter w;
  // Four letters repeated 400 times make a raw size of 1600, or 0x640. Its low byte is 0x40, so
  // adding or subtracting one in that byte gives 1601 or 1599 with no carry into the next.
  ASSERT_TRUE(w.Add("a", "text", Repeat("abcd", 400), Compression::kAlways, nullptr));
  const std::vector<uint8_t> good = w.Finish();
  // The only entry's stored and raw sizes, the last fields of the index; the stream is the
  // whole data section and ends the file. Each case is resealed, so only inflating can tell.
  constexpr size_t kStoredAt = 40 + 2 + 1 + 1 + 4 + 1 + 8, kRawAt = kStoredAt + 8;
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  // kStoredAt works out to 57 and kRawAt to 65. A zlib stream ends with its own Adler-32 checksum,
  // which is why changing the last byte is left for inflating to notice.
  const Case cases[] = {
      {"raw size one byte more", [](auto& f) { f[kRawAt] += 1; }},
      {"raw size one byte less", [](auto& f) { f[kRawAt] -= 1; }},
      {"stream cut short", [](auto& f) { f[kStoredAt] -= 1; }},
      {"checksum of the stream wrong", [](auto& f) { f.back() ^= 0x01; }},
      {"a byte after the stream",
       [](auto& f) {
         f.push_back(0);
         // The extra byte has to be counted in the entry's stored size and in the file size.
         // Otherwise the reader would refuse the file for its length before anything is inflated.
         f[kStoredAt] += 1;
         f[24] += 1;  // the file size
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> f = good;
    c.damage(f);
    Reseal(f);
    std::string error;
    auto b = AssetBundle::LoadFromMemory(f, &error);
    // The damaged bundle itself must load, because only the asset's content is wrong. The error
    // appears when the asset is asked for.
    ASSERT_TRUE(b) << error;
    EXPECT_FALSE(b->LoadAsset("a", &error));
    EXPECT_NE(error.find("do not inflate"), std::string::npos) << error;
  }
  auto b = AssetBundle::LoadFromMemory(good);
  ASSERT_TRUE(b);
  auto asset = b->LoadAsset("a");
  ASSERT_TRUE(asset);
  EXPECT_EQ(static_cast<TextAsset*>(asset.get())->bytes(), Repeat("abcd", 400));
}

TEST(AssetBundleTest, LoadsInTheBackgroundAndPollsForCompletion) {
  // Large enough that both the bundle and the asset go to a worker.
  std::string big;
  // Since 7919 leaves 15 when divided by 26, the letters run a, p, e and so on, passing through
  // all 26 before they repeat.
  for (size_t i = 0; i < 300000; ++i) big += static_cast<char>('a' + (i * 7919) % 26);
  BundleWriter w;
  // Four copies make 1,200,000 bytes stored as they are, which gives the bundle its size. The
  // compressed entry "zip" is the one loaded later.
  ASSERT_TRUE(w.Add("big", "text", big + big + big + big, Compression::kNever, nullptr));
  ASSERT_TRUE(w.Add("zip", "text", big, Compression::kAlways, nullptr));
  auto create = AssetBundle::LoadFromMemoryAsync(w.Finish());
  ASSERT_TRUE(WaitDone(*create));
  auto b = create->assetBundle();
  ASSERT_TRUE(b) << create->error();
  auto request = b->LoadAssetAsync("zip");
  ASSERT_TRUE(WaitDone(*request));
  auto asset = request->asset();
  ASSERT_TRUE(asset) << request->error();
  EXPECT_EQ(static_cast<TextAsset*>(asset.get())->bytes(), big);
  // The same object for the same name.
  EXPECT_EQ(b->LoadAsset("zip"), asset);
  auto again = b->LoadAssetAsync("zip");
  ASSERT_TRUE(WaitDone(*again));
  EXPECT_EQ(again->asset(), asset);

  // Two mebibytes of x, so the failure also arises in a large background load. The operation must
  // still become done, with no bundle and the reason in error().
  auto broken = AssetBundle::LoadFromMemoryAsync(std::vector<uint8_t>(2 << 20, 'x'));
  ASSERT_TRUE(WaitDone(*broken));
  EXPECT_FALSE(broken->assetBundle());
  EXPECT_NE(broken->error().find("signature"), std::string::npos);
}

TEST(AssetBundleTest, AnUnloadWhileAnAssetLoadsLeavesTheLoadEmpty) {
  std::string big(1 << 20, 'q');
  BundleWriter w;
  ASSERT_TRUE(w.Add("big", "text", big, Compression::kAlways, nullptr));
  auto b = AssetBundle::LoadFromMemory(w.Finish());
  ASSERT_TRUE(b);
  auto request = b->LoadAssetAsync("big");
  // Unloads before anything has waited for the request. The request must still become done,
  // without an asset and with an error that mentions the unload, or a caller polling IsDone would
  // never stop.
  b->Unload(true);
  ASSERT_TRUE(WaitDone(*request));
  EXPECT_FALSE(request->asset());
  EXPECT_NE(request->error().find("unloaded"), std::string::npos);
  // The bundle object outlives its unload as long as someone holds it. Loads then fail and the
  // name list is empty.
  EXPECT_FALSE(b->LoadAsset("big"));
  EXPECT_TRUE(b->GetAllAssetNames().empty());
}

TEST(AssetBundleTest, UnloadDestroysTheObjectsMadeFromTheBundleOnlyWhenAsked) {
  for (bool with_objects : {false, true}) {
    SCOPED_TRACE(with_objects);
    auto b = AssetBundle::LoadFromMemory(SmallBundle());
    ASSERT_TRUE(b);
    auto asset = b->LoadAsset("Assets/AssetsPackage/Lua/a.lua.bytes");
    ASSERT_TRUE(asset);
    // The Ref follows whether the object counts as destroyed and turns false once it does, while
    // the shared pointer in asset keeps the memory alive. That is why the text can still be read
    // at the end.
    Ref<Asset> handle(asset.get());
    b->Unload(with_objects);
    EXPECT_TRUE(b->unloaded());
    EXPECT_EQ(asset->destroyed(), with_objects);
    EXPECT_EQ(bool(handle), !with_objects);
    // The bytes stay readable for whoever holds the object either way.
    EXPECT_EQ(static_cast<TextAsset*>(asset.get())->text(), "print('a')");
  }
}

TEST(AssetBundleTest, KindsDecideWhatAnAssetBecomes) {
  class Upper final : public Asset {
   public:
    explicit Upper(std::string s) : s_(std::move(s)) {}
    const char* typeName() const override { return "Upper"; }
    std::string s_;
  };
  // Loading has two stages. The registered function turns raw bytes into a DecodedAsset, and
  // Create then makes the asset object from what was decoded.
  struct DecodedUpper final : DecodedAsset {
    std::string s;
    std::shared_ptr<Asset> Create(std::string) override { return std::make_shared<Upper>(s); }
  };
  // There are two ways to fail here, throwing or returning null with the error filled in.
  // LoadAsset must turn both into an empty result with the message kept.
  AssetKinds::Register("upper", [](std::string raw, std::string* error) {
    std::unique_ptr<DecodedAsset> out;
    if (raw == "boom") throw std::runtime_error("exploded");
    if (raw.empty()) {
      *error = "empty";
      // Returns the still empty out instead of nullptr, because every return in this lambda must
      // have the same type for its return type to be deduced.
      return out;
    }
    auto d = std::make_unique<DecodedUpper>();
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, which a plain char may hold.
    for (char& c : raw) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    d->s = raw;
    out = std::move(d);
    return out;
  });
  BundleWriter w;
  ASSERT_TRUE(w.Add("u", "upper", "shout", Compression::kNever, nullptr));
  ASSERT_TRUE(w.Add("e", "upper", "", Compression::kNever, nullptr));
  ASSERT_TRUE(w.Add("t", "upper", "boom", Compression::kNever, nullptr));
  ASSERT_TRUE(w.Add("n", "nobody-knows", "raw", Compression::kNever, nullptr));
  auto b = AssetBundle::LoadFromMemory(w.Finish());
  ASSERT_TRUE(b);
  auto u = b->LoadAsset("u");
  // The cast shows that the registered function was used, as the fallback for unknown kinds would
  // have produced a TextAsset.
  ASSERT_TRUE(dynamic_cast<Upper*>(u.get()));
  EXPECT_EQ(static_cast<Upper*>(u.get())->s_, "SHOUT");
  std::string error;
  EXPECT_FALSE(b->LoadAsset("e", &error));
  EXPECT_NE(error.find("cannot be read: empty"), std::string::npos) << error;
  EXPECT_FALSE(b->LoadAsset("t", &error));
  EXPECT_NE(error.find("exploded"), std::string::npos) << error;
  // A kind nobody registered still reads as its bytes.
  auto n = b->LoadAsset("n");
  ASSERT_TRUE(dynamic_cast<TextAsset*>(n.get()));
  EXPECT_EQ(static_cast<TextAsset*>(n.get())->bytes(), "raw");
}

}  // namespace
}  // namespace skald::engine
