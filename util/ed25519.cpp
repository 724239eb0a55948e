// Ed25519 through OpenSSL's EVP interface (one-shot signing, no digest of our own).
#include "util/ed25519.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cctype>

#include "util/base64.h"
#include "util/openssl_error.h"

namespace skald {
namespace {

// Wraps an OpenSSL key that is generated or parsed from PEM and then signs, verifies or is written
// back as PEM. Whichever factory makes the key also sets its private flag, which PrivatePem and
// Sign test before they use the key. Failures come back as nullopt, an empty string or false.
// Where OpenSSL itself failed, its error queue is emptied as well, so a stale error does not turn
// up in a later message.
constexpr std::string_view kPublicBegin = "-----BEGIN PUBLIC KEY-----";
constexpr std::string_view kPublicEnd = "-----END PUBLIC KEY-----";
// The cap also keeps the narrowing casts of sizes to int and long below from losing bits.
constexpr size_t kMaxPemBytes = 64 * 1024;

bool Fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct CtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

std::string BioText(BIO* bio) {
  char* data = nullptr;
  // This points `data` into the BIO's own buffer, so the text must be copied out before the BIO is
  // freed.
  long n = BIO_get_mem_data(bio, &data);
  return n > 0 && data ? std::string(data, static_cast<size_t>(n)) : std::string();
}

// Never asks a terminal for a passphrase.
int NoPassword(char*, int, int, void*) {
  // A negative length tells OpenSSL that no passphrase is available, so an encrypted key fails to
  // load. Passing no callback at all would select OpenSSL's default one, which prompts.
  return -1;
}

}  // namespace

void Ed25519Key::Free::operator()(evp_pkey_st* key) const {
  EVP_PKEY_free(key);
}

Ed25519Key::~Ed25519Key() = default;
Ed25519Key::Ed25519Key(Ed25519Key&&) noexcept = default;
Ed25519Key& Ed25519Key::operator=(Ed25519Key&&) noexcept = default;

std::optional<Ed25519Key> Ed25519Key::Generate(std::string* error) {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (!key) {
    Fail(error, "cannot generate an Ed25519 key: " + TakeOpenSslError());
    return std::nullopt;
  }
  return Ed25519Key(key, true);
}

std::optional<Ed25519Key> Ed25519Key::PublicFromPem(std::string_view pem, std::string* error) {
  if (pem.size() > kMaxPemBytes) {
    Fail(error, "the key text is too long for a public key");
    return std::nullopt;
  }
  auto begin = pem.find(kPublicBegin);
  if (begin == std::string_view::npos) {
    // A private key here would mean it is about to be shipped to every player.
    if (pem.find("PRIVATE KEY-----") != std::string_view::npos) {
      Fail(error, "the text holds a private key, not a public key");
    } else {
      Fail(error, "no \"" + std::string(kPublicBegin) + "\" line");
    }
    return std::nullopt;
  }
  // The search for the end marker starts after the begin marker, so the text between the two is
  // exactly the Base64 body.
  begin += kPublicBegin.size();
  auto end = pem.find(kPublicEnd, begin);
  if (end == std::string_view::npos) {
    Fail(error, "no \"" + std::string(kPublicEnd) + "\" line");
    return std::nullopt;
  }
  std::string body;
  for (char c : pem.substr(begin, end - begin)) {
    // Line breaks and blanks are dropped before decoding: "AB CD" becomes "ABCD". The cast matters
    // because isspace is undefined for negative char values.
    if (!std::isspace(static_cast<unsigned char>(c))) body += c;
  }
  auto der = base64::Decode(body);
  if (!der || der->empty()) {
    Fail(error, "the key's base64 text is malformed");
    return std::nullopt;
  }
  // d2i_PUBKEY moves `p` past the bytes it consumed; the check for trailing bytes below relies on
  // that.
  const unsigned char* p = der->data();
  EVP_PKEY* key = d2i_PUBKEY(nullptr, &p, static_cast<long>(der->size()));
  if (!key) {
    Fail(error, "not a public key: " + TakeOpenSslError());
    return std::nullopt;
  }
  // `out` owns the key from here on, so the refusals below free it on return.
  Ed25519Key out(key, false);
  // The decoder accepts other key types too, such as RSA, so the type needs its own check.
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_ED25519) {
    Fail(error, "the public key is not an Ed25519 key");
    return std::nullopt;
  }
  if (p != der->data() + der->size()) {
    Fail(error, "bytes follow the public key");
    return std::nullopt;
  }
  return out;
}

std::optional<Ed25519Key> Ed25519Key::PrivateFromPem(std::string_view pem, std::string* error) {
  if (pem.size() > kMaxPemBytes) {
    Fail(error, "the key text is too long for a private key");
    return std::nullopt;
  }
  // The BIO reads the caller's text in place and gets an explicit length, so `pem` needs no
  // terminating zero.
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) {
    Fail(error, "out of memory");
    return std::nullopt;
  }
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassword, nullptr);
  if (!key) {
    Fail(error, "not an unencrypted PEM private key: " + TakeOpenSslError());
    return std::nullopt;
  }
  Ed25519Key out(key, true);
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_ED25519) {
    Fail(error, "the private key is not an Ed25519 key");
    return std::nullopt;
  }
  return out;
}

std::string Ed25519Key::PrivatePem() const {
  // A move empties key_ but leaves private_ as it was, so the flag alone does not prove there is a
  // key.
  if (!key_ || !private_) return {};
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  // The null cipher and passphrase arguments make this write the private key unencrypted.
  if (!bio ||
      PEM_write_bio_PrivateKey(bio.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    ERR_clear_error();
    return {};
  }
  return BioText(bio.get());
}

std::string Ed25519Key::PublicPem() const {
  if (!key_) return {};
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PUBKEY(bio.get(), key_.get()) != 1) {
    ERR_clear_error();
    return {};
  }
  return BioText(bio.get());
}

std::optional<std::vector<uint8_t>> Ed25519Key::Sign(std::span<const uint8_t> message,
                                                     std::string* error) const {
  if (!key_ || !private_) {
    Fail(error, "signing needs a private key");
    return std::nullopt;
  }
  std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
  std::vector<uint8_t> signature(kSignatureBytes);
  // `size` goes in as the buffer's capacity and comes back as the number of bytes written.
  size_t size = signature.size();
  // The digest argument must be null: Ed25519 does its own hashing and OpenSSL refuses a separate
  // digest for it.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
      EVP_DigestSign(ctx.get(), signature.data(), &size, message.data(), message.size()) != 1 ||
      size != kSignatureBytes) {
    Fail(error, "cannot sign: " + TakeOpenSslError());
    return std::nullopt;
  }
  return signature;
}

std::optional<std::vector<uint8_t>> Ed25519Key::Sign(std::string_view message,
                                                     std::string* error) const {
  return Sign(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(message.data()), message.size()),
      error);
}

bool Ed25519Key::Verify(std::span<const uint8_t> message,
                        std::span<const uint8_t> signature) const {
  if (!key_ || signature.size() != kSignatureBytes) return false;
  std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
  // Only 1 means a match. A mismatch gives 0 and other errors may be negative, so testing for
  // non-zero would accept some failures.
  bool ok = ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) == 1 &&
            EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(),
                             message.size()) == 1;
  ERR_clear_error();  // a refused signature queues an error nobody reads
  return ok;
}

bool Ed25519Key::Verify(std::string_view message, std::span<const uint8_t> signature) const {
  return Verify(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(message.data()), message.size()),
      signature);
}

}  // namespace skald
