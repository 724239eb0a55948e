// Ed25519 keys, signing and verification: the published test vectors, round trips through
// PEM, and the key texts that must be refused.
#include "util/ed25519.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "util/base64.h"

namespace skald {
namespace {

std::vector<uint8_t> FromHex(std::string_view hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

std::string Pem(const char* label, std::vector<uint8_t> der) {
  std::string b64 = base64::Encode(der);
  std::string out = std::string("-----BEGIN ") + label + "-----\n";
  for (size_t i = 0; i < b64.size(); i += 64) out += b64.substr(i, 64) + "\n";
  return out + "-----END " + label + "-----\n";
}

// The key's seed and public half wrapped as PKCS #8 and SubjectPublicKeyInfo.
std::string PrivatePemOfSeed(std::string_view seedHex) {
  auto der = FromHex("302e020100300506032b657004220420");
  auto seed = FromHex(seedHex);
  der.insert(der.end(), seed.begin(), seed.end());
  return Pem("PRIVATE KEY", der);
}
std::string PublicPemOf(std::string_view publicHex) {
  auto der = FromHex("302a300506032b6570032100");
  auto key = FromHex(publicHex);
  der.insert(der.end(), key.begin(), key.end());
  return Pem("PUBLIC KEY", der);
}

TEST(Ed25519Test, PublishedVectorsSignAndVerify) {
  struct Case {
    const char* seed;
    const char* publicKey;
    const char* message;
    const char* signature;
  };
  const Case cases[] = {
      {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf"
       "9b46bd25bf5f0595bbe24655141438e7a100b"},
      {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f"
       "11d8c387b2eaeb4302aeeb00d291612bb0c00"},
  };
  for (const Case& c : cases) {
    std::string error;
    auto priv = Ed25519Key::PrivateFromPem(PrivatePemOfSeed(c.seed), &error);
    ASSERT_TRUE(priv) << error;
    auto pub = Ed25519Key::PublicFromPem(PublicPemOf(c.publicKey), &error);
    ASSERT_TRUE(pub) << error;
    EXPECT_EQ(priv->PublicPem(), pub->PublicPem());
    auto message = FromHex(c.message);
    auto signature = priv->Sign(message);
    ASSERT_TRUE(signature);
    EXPECT_EQ(*signature, FromHex(c.signature));
    EXPECT_TRUE(pub->Verify(message, *signature));
    // One bit anywhere in the message or the signature.
    message.push_back(0);
    EXPECT_FALSE(pub->Verify(message, *signature));
    message.pop_back();
    for (size_t i : {size_t(0), size_t(31), size_t(63)}) {
      auto bad = *signature;
      bad[i] ^= 1;
      EXPECT_FALSE(pub->Verify(message, bad)) << i;
    }
  }
}

TEST(Ed25519Test, GeneratedKeysRoundTripThroughPem) {
  auto key = Ed25519Key::Generate();
  ASSERT_TRUE(key);
  auto other = Ed25519Key::Generate();
  ASSERT_TRUE(other);
  std::string privatePem = key->PrivatePem();
  std::string publicPem = key->PublicPem();
  EXPECT_NE(privatePem.find("-----BEGIN PRIVATE KEY-----"), std::string::npos);
  EXPECT_NE(publicPem.find("-----BEGIN PUBLIC KEY-----"), std::string::npos);
  auto reread = Ed25519Key::PrivateFromPem(privatePem);
  ASSERT_TRUE(reread);
  EXPECT_TRUE(reread->hasPrivate());

  // A setting holds the public key on one line, its line breaks turned into blanks.
  std::string oneLine = publicPem;
  for (char& c : oneLine) {
    if (c == '\n') c = ' ';
  }
  auto pub = Ed25519Key::PublicFromPem(oneLine);
  ASSERT_TRUE(pub);
  EXPECT_FALSE(pub->hasPrivate());
  EXPECT_EQ(pub->PrivatePem(), "");
  EXPECT_FALSE(pub->Sign(std::string_view("x")));

  const std::string message = "1.1.0\nb.assetbundle,0f3c,1024,0\n";
  auto signature = reread->Sign(message);
  ASSERT_TRUE(signature);
  EXPECT_EQ(signature->size(), Ed25519Key::kSignatureBytes);
  EXPECT_TRUE(pub->Verify(message, *signature));
  EXPECT_FALSE(pub->Verify("1.1.1\nb.assetbundle,0f3c,1024,0\n", *signature));
  EXPECT_FALSE(pub->Verify(message, std::span(*signature).first(63)));
  auto otherPub = Ed25519Key::PublicFromPem(other->PublicPem());
  ASSERT_TRUE(otherPub);
  EXPECT_FALSE(otherPub->Verify(message, *signature));
}

TEST(Ed25519Test, KeyTextsThatAreRefused) {
  auto key = Ed25519Key::Generate();
  ASSERT_TRUE(key);
  EVP_PKEY* ec = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  ASSERT_NE(ec, nullptr);
  std::string ecPublic, encryptedPrivate;
  {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, ec);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    ecPublic.assign(data, static_cast<size_t>(n));
    BIO_free(bio);
    EVP_PKEY* ed = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    bio = BIO_new(BIO_s_mem());
    char pass[] = "secret";
    PEM_write_bio_PrivateKey(bio, ed, EVP_aes_128_cbc(), nullptr, 0, nullptr, pass);
    n = BIO_get_mem_data(bio, &data);
    encryptedPrivate.assign(data, static_cast<size_t>(n));
    BIO_free(bio);
    EVP_PKEY_free(ed);
  }
  EVP_PKEY_free(ec);
  std::string pub = key->PublicPem();
  std::string truncated = pub.substr(0, pub.find("-----END"));
  std::string garbled = pub;
  garbled[30] = '*';

  struct Case {
    const char* what;
    std::string text;
    const char* error;
  };
  const Case publicCases[] = {
      {"a private key", key->PrivatePem(), "private key, not a public key"},
      {"another key type", ecPublic, "not an Ed25519 key"},
      {"no end line", truncated, "END PUBLIC KEY"},
      {"a character outside base64", garbled, "malformed"},
      {"plain text", "hello", "BEGIN PUBLIC KEY"},
      {"empty", "", "BEGIN PUBLIC KEY"},
  };
  for (const Case& c : publicCases) {
    std::string error;
    EXPECT_FALSE(Ed25519Key::PublicFromPem(c.text, &error)) << c.what;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
  }
  const Case privateCases[] = {
      {"an encrypted key (never prompted for)", encryptedPrivate, "unencrypted"},
      {"a public key", pub, "unencrypted"},
      {"empty", "", "unencrypted"},
  };
  for (const Case& c : privateCases) {
    std::string error;
    EXPECT_FALSE(Ed25519Key::PrivateFromPem(c.text, &error)) << c.what;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
  }
}

}  // namespace
}  // namespace skald
