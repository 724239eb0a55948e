// AES-256-CBC through OpenSSL's EVP interface, with the PBKDF1-style key derivation.
#include "util/aes.h"
#include "util/utf8.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "util/base64.h"
#include "util/config.h"
#include "util/openssl_error.h"

namespace skald {
namespace {

// Encrypts and decrypts through one path: Crypt rejects empty input, reads the IV and salt
// settings, gets the key from a one-entry cache or derives it, and RunCipher does the work. The
// text forms wrap the byte forms with Base64 and a UTF-8 check. Failures travel up as nullopt,
// with the message written where the failure is found. The key cache is shared by all threads and
// guarded by its mutex.
constexpr size_t kBlockSize = 16;
constexpr int kIterations = 100;
// EVP takes int lengths; bigger inputs go through in pieces of this size.
constexpr size_t kMaxPiece = size_t{1} << 30;

constexpr char kEmptyPlain[] = "明文不得为空";
constexpr char kEmptyCipher[] = "密文不得为空";
constexpr char kEmptyKey[] = "密钥不得为空";

using Block = std::array<uint8_t, kBlockSize>;

// Lets unique_ptr release the context on every return path.
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// Fetched once and kept for the process: the implicit lookup behind EVP_sha1() and
// EVP_aes_256_cbc() would cost more than the hashing of the key derivation itself.
const EVP_MD* Sha1() {
  // A failed fetch is kept as well: the pointer then stays null for the process, which is why
  // DeriveKey tests it.
  static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  return md;
}
const EVP_CIPHER* Aes256Cbc() {
  static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
  return cipher;
}

// T appears only in the return type, so callers must name it. A null error just drops the message.
template <class T>
std::optional<T> Fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return std::nullopt;
}

std::optional<Block> BlockSetting(std::string_view key, std::string_view fallback,
                                  std::string* error) {
  std::string text = Config::Get(key, fallback);
  auto bytes = base64::Decode(text);
  // The size is checked because the copy below fills a fixed 16-byte block. Sixteen bytes are 24
  // Base64 characters, the last group carrying two pads.
  if (!bytes || bytes->size() != kBlockSize) {
    return Fail<Block>(error, "setting " + std::string(key) + " is not Base64 of 16 bytes");
  }
  Block out;
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

std::optional<Block> ConfiguredIv(std::string* error) {
  return BlockSetting("aes.iv", "Qm3tXa9pLw2ZcV7nHs5dEg==", error);
}
std::optional<Block> ConfiguredSalt(std::string* error) {
  return BlockSetting("aes.salt", "Tn8vYb1qKr6WfJ4xUo0sMa==", error);
}

// The last derived key: repeated calls with one pass text skip the 100 digests.
struct KeyCache {
  // Guards all the fields below, which must change together so that a key is never paired with
  // another text or salt.
  std::mutex mutex;
  bool valid = false;
  std::string key_text;
  Block salt{};
  AESUtil::Key key{};
};

KeyCache& Cache() {
  static KeyCache cache;
  return cache;
}

std::optional<AESUtil::Key> ConfiguredKey(std::string_view key_text, std::string* error) {
  // Read on every call, so a changed salt setting misses the cache instead of returning the old
  // key.
  auto salt = ConfiguredSalt(error);
  if (!salt) return std::nullopt;
  KeyCache& cache = Cache();
  {
    std::lock_guard lock(cache.mutex);
    // The key is copied out while the lock is still held.
    if (cache.valid && cache.salt == *salt && cache.key_text == key_text) return cache.key;
  }
  // Runs outside the lock so that hashing does not block other threads. Two threads may derive at
  // once; each returns its own key and the later store stays cached.
  auto key = AESUtil::DeriveKey(key_text, *salt, error);
  if (!key) return std::nullopt;
  std::lock_guard lock(cache.mutex);
  cache.valid = true;
  cache.key_text.assign(key_text);
  cache.salt = *salt;
  cache.key = *key;
  return key;
}

// Runs the whole input through the cipher. On failure the partial output is wiped.
std::optional<std::vector<uint8_t>> RunCipher(bool encrypt, std::span<const uint8_t> input,
                                              const AESUtil::Key& key, const Block& iv,
                                              std::string* error) {
  const char* what = encrypt ? "AES encryption failed: " : "AES decryption failed: ";
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  const EVP_CIPHER* cipher = Aes256Cbc();
  if (!ctx || !cipher ||
      EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), iv.data(), encrypt ? 1 : 0) != 1) {
    return Fail<std::vector<uint8_t>>(error, what + TakeOpenSslError());
  }
  // Padding adds 1 to 16 bytes, so one spare block is enough: 20 bytes of input get a 36-byte
  // buffer and encrypt to 32, while 16 bytes also become 32.
  std::vector<uint8_t> out(input.size() + kBlockSize);
  size_t written = 0;
  bool ok = true;
  // The context carries the chaining state between pieces, so cutting the input does not change
  // the result.
  for (size_t pos = 0; ok && pos < input.size(); pos += kMaxPiece) {
    const size_t piece = std::min(kMaxPiece, input.size() - pos);
    int n = 0;
    ok = EVP_CipherUpdate(ctx.get(), out.data() + written, &n, input.data() + pos,
                          static_cast<int>(piece)) == 1;
    written += static_cast<size_t>(n);
  }
  int n = 0;
  // Writes the padded last block when encrypting; when decrypting, checks the padding and strips
  // it. A wrong key usually shows only here, after earlier blocks have been written.
  ok = ok && EVP_CipherFinal_ex(ctx.get(), out.data() + written, &n) == 1;
  if (!ok) {
    OPENSSL_cleanse(out.data(), out.size());
    return Fail<std::vector<uint8_t>>(error, what + TakeOpenSslError());
  }
  // Cuts the buffer to what was produced: for 20 bytes encrypted, 16 from the update and 16 from
  // the final call.
  out.resize(written + static_cast<size_t>(n));
  return out;
}

std::optional<std::vector<uint8_t>> Crypt(bool encrypt, std::span<const uint8_t> input,
                                          std::string_view key_text, std::string* error) {
  // Checked before any setting is read, so empty input gets its fixed message even if the IV or
  // salt is unusable.
  if (input.empty()) return Fail<std::vector<uint8_t>>(error, encrypt ? kEmptyPlain : kEmptyCipher);
  if (key_text.empty()) return Fail<std::vector<uint8_t>>(error, kEmptyKey);
  auto iv = ConfiguredIv(error);
  if (!iv) return std::nullopt;
  auto key = ConfiguredKey(key_text, error);
  if (!key) return std::nullopt;
  return RunCipher(encrypt, input, *key, *iv, error);
}

bool IsUtf8(std::span<const uint8_t> s) {
  return utf8::IsValid({reinterpret_cast<const char*>(s.data()), s.size()});
}

std::span<const uint8_t> AsBytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace

std::optional<AESUtil::Key> AESUtil::DeriveKey(std::string_view key_text,
                                               std::span<const uint8_t> salt, std::string* error) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  const EVP_MD* md = Sha1();
  if (!ctx || !md) return Fail<Key>(error, "SHA-1 is unavailable: " + TakeOpenSslError());

  constexpr unsigned kDigestSize = 20;
  uint8_t base[kDigestSize];
  unsigned size = 0;
  // Hashes a followed by b. The output may overlap an input, as in the loop below, because it is
  // written only after both have been absorbed.
  auto digest = [&](std::span<const uint8_t> a, std::span<const uint8_t> b, uint8_t* out) {
    return EVP_DigestInit_ex(ctx.get(), md, nullptr) == 1 &&
           EVP_DigestUpdate(ctx.get(), a.data(), a.size()) == 1 &&
           EVP_DigestUpdate(ctx.get(), b.data(), b.size()) == 1 &&
           EVP_DigestFinal_ex(ctx.get(), out, &size) == 1 && size == kDigestSize;
  };

  bool ok = digest(AsBytes(key_text), salt, base);
  // One digest above and 98 here make 99; the hash that produces the first block is the hundredth.
  for (int i = 1; ok && i < kIterations - 1; ++i) ok = digest(base, {}, base);

  Key key{};
  size_t filled = 0;
  uint8_t block[kDigestSize];
  if (ok) ok = digest(base, {}, block);
  // The 32 bytes come from two blocks. The first gives 20 bytes; then "1" followed by base is
  // hashed, and 12 bytes of that block complete the key.
  for (unsigned k = 1; ok; ++k) {
    const size_t take = std::min<size_t>(kDigestSize, kKeySize - filled);
    std::copy(block, block + take, key.begin() + static_cast<std::ptrdiff_t>(filled));
    filled += take;
    // Leaves before another block is hashed, since the key is full.
    if (filled == kKeySize) break;
    const std::string counter = std::to_string(k);
    ok = digest(AsBytes(counter), base, block);
  }
  // Both buffers hold key material, so they are wiped on success and failure alike.
  OPENSSL_cleanse(base, sizeof base);
  OPENSSL_cleanse(block, sizeof block);
  if (!ok) return Fail<Key>(error, "SHA-1 failed: " + TakeOpenSslError());
  return key;
}

std::optional<std::vector<uint8_t>> AESUtil::AESEncrypt(std::span<const uint8_t> EncryptByte,
                                                        std::string_view EncryptKey,
                                                        std::string* error) {
  return Crypt(true, EncryptByte, EncryptKey, error);
}

std::optional<std::vector<uint8_t>> AESUtil::AESDecrypt(std::span<const uint8_t> DecryptByte,
                                                        std::string_view DecryptKey,
                                                        std::string* error) {
  return Crypt(false, DecryptByte, DecryptKey, error);
}

std::optional<std::string> AESUtil::AESEncrypt(std::string_view EncryptString,
                                               std::string_view EncryptKey, std::string* error) {
  // The span argument selects the byte overload, so this does not call itself.
  auto cipher = AESEncrypt(AsBytes(EncryptString), EncryptKey, error);
  if (!cipher) return std::nullopt;
  return base64::Encode(*cipher);
}

std::optional<std::string> AESUtil::AESDecrypt(std::string_view DecryptString,
                                               std::string_view DecryptKey, std::string* error) {
  // Tested before decoding, because empty text is valid Base64 and would pass that step. The key
  // test likewise comes ahead of any Base64 error.
  if (DecryptString.empty()) return Fail<std::string>(error, kEmptyCipher);
  if (DecryptKey.empty()) return Fail<std::string>(error, kEmptyKey);
  auto cipher = base64::Decode(DecryptString);
  if (!cipher) return Fail<std::string>(error, "the cipher text is not valid Base64");
  auto plain = AESDecrypt(*cipher, DecryptKey, error);
  if (!plain) return std::nullopt;
  if (!IsUtf8(*plain)) {
    // Wipes the rejected plain bytes before their memory is released.
    OPENSSL_cleanse(plain->data(), plain->size());
    return Fail<std::string>(error, "the decrypted bytes are not UTF-8 text (wrong key?)");
  }
  return std::string(plain->begin(), plain->end());
}

}  // namespace skald
