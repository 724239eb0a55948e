// AES-256-CBC under the derived key: known vectors, agreement with OpenSSL called directly,
// the settings for IV and salt, and every refusal.
#include "util/aes.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <functional>
#include <random>

#include "util/base64.h"
#include "util/config.h"
#include "util/hash.h"

namespace skald {
namespace {

const char kDefaultIv[] = "Qm3tXa9pLw2ZcV7nHs5dEg==";
const char kDefaultSalt[] = "Tn8vYb1qKr6WfJ4xUo0sMa==";

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> out(n);
  for (auto& b : out) b = static_cast<uint8_t>(gen());
  return out;
}

std::vector<uint8_t> Decoded(const char* b64) {
  return base64::Decode(b64).value();
}

// AES-256-CBC with PKCS#7 straight through EVP, for comparison.
std::vector<uint8_t> ReferenceEncrypt(const std::vector<uint8_t>& plain, const AESUtil::Key& key,
                                      const std::vector<uint8_t>& iv) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::vector<uint8_t> out(plain.size() + 16);
  int n1 = 0, n2 = 0;
  EXPECT_EQ(EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv.data()), 1);
  EXPECT_EQ(EVP_EncryptUpdate(ctx, out.data(), &n1, plain.data(), static_cast<int>(plain.size())),
            1);
  EXPECT_EQ(EVP_EncryptFinal_ex(ctx, out.data() + n1, &n2), 1);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

TEST(AesKeyTest, DerivedKeyMatchesKnownValues) {
  struct Case {
    std::string key_text;
    std::string hex;
  };
  const Case cases[] = {
      {"test", "a6f8c3fd332878e741a09865aa4e5ca15785c3355d2390b092f79b0e5842a6a6"},
      {"密钥 key", "f0ee85bd7e5973c8288744e7bb9c93615f253d9151d6f716330b20c9626ecd63"},
  };
  for (const auto& c : cases) {
    auto key = AESUtil::DeriveKey(c.key_text, Decoded(kDefaultSalt));
    ASSERT_TRUE(key) << c.key_text;
    EXPECT_EQ(HashUtil::ToHexString(*key), c.hex) << c.key_text;
  }
  // The salt takes part.
  EXPECT_NE(AESUtil::DeriveKey("test", Decoded(kDefaultIv)),
            AESUtil::DeriveKey("test", Decoded(kDefaultSalt)));
}

TEST(AesTest, KnownCipherText) {
  std::string error;
  EXPECT_EQ(AESUtil::AESEncrypt("hello", "test", &error), "Zaw46JRpw9eZt+k8MtT2gA==") << error;
  EXPECT_EQ(AESUtil::AESDecrypt("Zaw46JRpw9eZt+k8MtT2gA==", "test", &error), "hello") << error;
}

TEST(AesTest, BytesAgreeWithOpenSslAndRoundTrip) {
  struct Case {
    size_t plain;
    size_t cipher;
  };
  const Case cases[] = {{1, 16}, {15, 16}, {16, 32}, {17, 32}, {1000, 1008}, {65536, 65552}};
  const auto key = AESUtil::DeriveKey("pass", Decoded(kDefaultSalt)).value();
  for (const auto& c : cases) {
    const auto plain = RandomBytes(c.plain, static_cast<uint32_t>(c.plain));
    std::string error;
    auto cipher = AESUtil::AESEncrypt(plain, "pass", &error);
    ASSERT_TRUE(cipher) << error;
    EXPECT_EQ(cipher->size(), c.cipher) << c.plain;
    EXPECT_EQ(*cipher, ReferenceEncrypt(plain, key, Decoded(kDefaultIv))) << c.plain;
    EXPECT_EQ(AESUtil::AESDecrypt(*cipher, "pass", &error), plain) << c.plain << " " << error;
  }
}

TEST(AesTest, TextsRoundTrip) {
  const std::string texts[] = {
      "a",
      "你好，世界",
      "emoji \xF0\x9F\x98\x80 and tab\t and line\nbreak",
      std::string("embedded\0nul", 12),
      std::string(5000, 'x'),
  };
  for (const auto& text : texts) {
    std::string error;
    auto cipher = AESUtil::AESEncrypt(text, "钥匙", &error);
    ASSERT_TRUE(cipher) << error;
    EXPECT_TRUE(base64::Decode(*cipher)) << *cipher;
    EXPECT_EQ(AESUtil::AESDecrypt(*cipher, "钥匙", &error), text) << error;
  }
}

TEST(AesTest, EmptyInputOrKeyIsRefusedWithItsText) {
  const std::vector<uint8_t> none;
  const std::vector<uint8_t> some = {1, 2, 3};
  const std::vector<uint8_t> block(16, 7);
  struct Case {
    const char* name;
    std::function<bool(std::string*)> call;
    std::string message;
  };
  const Case cases[] = {
      {"encrypt bytes, empty", [&](auto* e) { return !!AESUtil::AESEncrypt(none, "k", e); },
       "明文不得为空"},
      {"encrypt bytes, both empty", [&](auto* e) { return !!AESUtil::AESEncrypt(none, "", e); },
       "明文不得为空"},
      {"encrypt bytes, no key", [&](auto* e) { return !!AESUtil::AESEncrypt(some, "", e); },
       "密钥不得为空"},
      {"decrypt bytes, empty", [&](auto* e) { return !!AESUtil::AESDecrypt(none, "k", e); },
       "密文不得为空"},
      {"decrypt bytes, no key", [&](auto* e) { return !!AESUtil::AESDecrypt(block, "", e); },
       "密钥不得为空"},
      {"encrypt text, empty", [&](auto* e) { return !!AESUtil::AESEncrypt("", "k", e); },
       "明文不得为空"},
      {"encrypt text, no key", [&](auto* e) { return !!AESUtil::AESEncrypt("a", "", e); },
       "密钥不得为空"},
      {"decrypt text, empty", [&](auto* e) { return !!AESUtil::AESDecrypt("", "k", e); },
       "密文不得为空"},
      {"decrypt text, no key",
       [&](auto* e) { return !!AESUtil::AESDecrypt("Zaw46JRpw9eZt+k8MtT2gA==", "", e); },
       "密钥不得为空"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(c.call(&error)) << c.name;
    EXPECT_EQ(error, c.message) << c.name;
  }
}

TEST(AesTest, WrongKeyAndDamagedCipherAreRefused) {
  const std::vector<uint8_t> plain(16, 'p');  // the last cipher block is all padding
  const auto cipher = AESUtil::AESEncrypt(plain, "right").value();
  ASSERT_EQ(cipher.size(), 32u);
  std::string error;
  for (const char* wrong : {"wrong", "Right", "righ", "right "}) {
    EXPECT_EQ(AESUtil::AESDecrypt(cipher, wrong, &error), std::nullopt) << wrong;
    EXPECT_FALSE(error.empty());
  }
  // A flipped bit in the block before the padding block always breaks the padding.
  for (size_t i = 0; i < 16; ++i) {
    auto damaged = cipher;
    damaged[i] ^= 0x01;
    error.clear();
    EXPECT_EQ(AESUtil::AESDecrypt(damaged, "right", &error), std::nullopt) << i;
    EXPECT_FALSE(error.empty()) << i;
  }
  for (size_t cut : {1, 16, 31}) {
    std::vector<uint8_t> truncated(cipher.begin(), cipher.end() - static_cast<ptrdiff_t>(cut));
    EXPECT_EQ(AESUtil::AESDecrypt(truncated, "right", &error), std::nullopt) << cut;
  }

  const std::string text = AESUtil::AESEncrypt("secret message", "right").value();
  for (const char* wrong : {"wrong", "Right", "righ", "right ", "x", "0"}) {
    error.clear();
    EXPECT_EQ(AESUtil::AESDecrypt(text, wrong, &error), std::nullopt) << wrong;
    EXPECT_FALSE(error.empty()) << wrong;
  }
}

TEST(AesTest, TextDecryptionRefusesBadBase64AndNonUtf8Plain) {
  std::string error;
  for (const char* bad : {"Zaw46JRpw9eZt+k8MtT2gA=", "Zaw46JRpw9eZt+k8MtT2gA==\n", "not base64!"}) {
    error.clear();
    EXPECT_EQ(AESUtil::AESDecrypt(bad, "test", &error), std::nullopt) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
  const std::vector<uint8_t> latin1 = {'c', 'a', 'f', 0xE9};
  const std::string cipher = base64::Encode(AESUtil::AESEncrypt(latin1, "k").value());
  EXPECT_EQ(AESUtil::AESDecrypt(cipher, "k", &error), std::nullopt);
  EXPECT_FALSE(error.empty());
}

TEST(AesTest, IvAndSaltComeFromTheSettings) {
  const std::vector<uint8_t> plain = {'h', 'e', 'l', 'l', 'o'};
  const auto with_defaults = AESUtil::AESEncrypt(plain, "test").value();

  // The defaults are what an unset setting means.
  Config::Set("aes.iv", kDefaultIv);
  Config::Set("aes.salt", kDefaultSalt);
  EXPECT_EQ(AESUtil::AESEncrypt(plain, "test"), with_defaults);

  const char kOtherIv[] = "AAECAwQFBgcICQoLDA0ODw==";
  Config::Set("aes.iv", kOtherIv);
  auto with_iv = AESUtil::AESEncrypt(plain, "test").value();
  EXPECT_NE(with_iv, with_defaults);
  EXPECT_EQ(with_iv,
            ReferenceEncrypt(plain, AESUtil::DeriveKey("test", Decoded(kDefaultSalt)).value(),
                             Decoded(kOtherIv)));
  EXPECT_EQ(AESUtil::AESDecrypt(with_iv, "test"), plain);
  Config::Set("aes.iv", kDefaultIv);

  // A new salt must not be served the key cached under the old one.
  const char kOtherSalt[] = "/////////////////////w==";
  Config::Set("aes.salt", kOtherSalt);
  auto with_salt = AESUtil::AESEncrypt(plain, "test").value();
  EXPECT_NE(with_salt, with_defaults);
  EXPECT_EQ(with_salt,
            ReferenceEncrypt(plain, AESUtil::DeriveKey("test", Decoded(kOtherSalt)).value(),
                             Decoded(kDefaultIv)));
  EXPECT_EQ(AESUtil::AESDecrypt(with_defaults, "test"), std::nullopt);
  Config::Set("aes.salt", kDefaultSalt);
  EXPECT_EQ(AESUtil::AESDecrypt(with_defaults, "test"), plain);

  for (const char* setting : {"aes.iv", "aes.salt"}) {
    for (const char* bad : {"", "not base64", "AAECAwQFBgc=", "AAECAwQFBgcICQoLDA0ODxA="}) {
      Config::Set(setting, bad);
      std::string error;
      EXPECT_EQ(AESUtil::AESEncrypt(plain, "test", &error), std::nullopt) << setting << bad;
      EXPECT_NE(error.find(setting), std::string::npos) << error;
      EXPECT_EQ(AESUtil::AESDecrypt(with_defaults, "test", &error), std::nullopt) << setting;
    }
    Config::Set(setting, std::string(setting) == "aes.iv" ? kDefaultIv : kDefaultSalt);
  }
}

}  // namespace
}  // namespace skald
