// SHA-1 and MD5 through OpenSSL's EVP digests; files and streams are hashed in chunks.
#include "util/hash.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include "util/openssl_error.h"

namespace skald {
namespace {

// Computes SHA-1 and MD5 as hex text by feeding an IncrementalHash, in one piece for memory and
// chunk by chunk for streams and files. A failure is kept in failure_, turns later updates into
// no-ops and comes out at Final, so callers need not check each Update. Final then restarts the
// hasher for the next input. The HashUtil methods choose the algorithm and the kind of source.
constexpr size_t kChunkSize = 256 * 1024;

// Fetched once: the implicit per-call lookup of EVP_sha1() costs more than hashing a short
// text. Never freed; it lives as long as the process.
const EVP_MD* FetchedDigest(IncrementalHash::Algorithm algorithm) {
  // Initialisation of a static local is thread-safe and happens once. A failed fetch therefore
  // stays null for the life of the process, and Start reports the algorithm as unavailable.
  static EVP_MD* const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
  static EVP_MD* const sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  return algorithm == IncrementalHash::Algorithm::kMd5 ? md5 : sha1;
}

const char* AlgorithmName(IncrementalHash::Algorithm algorithm) {
  return algorithm == IncrementalHash::Algorithm::kMd5 ? "MD5" : "SHA-1";
}

std::span<const uint8_t> AsBytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::string DigestOf(IncrementalHash::Algorithm algorithm, std::span<const uint8_t> data) {
  IncrementalHash hash(algorithm);
  hash.Update(data);
  // No real digest is empty, so "" can stand for failure without ambiguity.
  return hash.Final().value_or(std::string());
}

std::optional<std::string> DigestOfStream(IncrementalHash::Algorithm algorithm, std::istream& in,
                                          std::string* error) {
  // A stream that is already at its end passes this test; the loop below then does not run and the
  // result is the digest of no bytes.
  if (!in.good() && !in.eof()) {
    if (error) *error = "the stream is in a failed state";
    return std::nullopt;
  }
  IncrementalHash hash(algorithm);
  std::vector<char> buf(kChunkSize);
  try {
    while (in.good()) {
      in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
      // The last read usually falls short and sets the fail bit, yet its bytes count, hence
      // gcount. A 600 KiB stream arrives as 256, 256 and 88 KiB.
      hash.Update(std::string_view(buf.data(), static_cast<size_t>(in.gcount())));
    }
  } catch (const std::exception& e) {  // a caller may have enabled stream exceptions
    if (error) *error = std::string("reading the stream failed: ") + e.what();
    return std::nullopt;
  }
  // The fail bit is normal at the end of the data, so only the bad bit is taken as a read error.
  if (in.bad()) {
    if (error) *error = "reading the stream failed";
    return std::nullopt;
  }
  return hash.Final(error);
}

struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

std::optional<std::string> DigestOfFile(IncrementalHash::Algorithm algorithm,
                                        const std::string& path, std::string* error) {
  // Cleared so that the message cannot show an error left by an earlier call.
  errno = 0;
  std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  IncrementalHash hash(algorithm);
  std::vector<uint8_t> buf(kChunkSize);
  for (;;) {
    size_t n = std::fread(buf.data(), 1, buf.size(), file.get());
    hash.Update(std::span<const uint8_t>(buf.data(), n));
    // A short read means end of file or an error, and ferror below tells which. A file of exactly
    // 256 KiB takes a second read of 0 bytes to end the loop.
    if (n < buf.size()) break;
  }
  if (std::ferror(file.get())) {
    if (error) *error = "cannot read " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  return hash.Final(error);
}

}  // namespace

void IncrementalHash::CtxFree::operator()(evp_md_ctx_st* ctx) const {
  EVP_MD_CTX_free(ctx);
}

IncrementalHash::IncrementalHash(Algorithm algorithm)
    : algorithm_(algorithm), ctx_(EVP_MD_CTX_new()) {
  Start();
}

IncrementalHash::~IncrementalHash() = default;
IncrementalHash::IncrementalHash(IncrementalHash&&) noexcept = default;
IncrementalHash& IncrementalHash::operator=(IncrementalHash&&) noexcept = default;

// Clears the recorded failure and sets up the existing context again, so one hasher can serve many
// inputs, even after a failed one.
void IncrementalHash::Start() {
  failure_.clear();
  const EVP_MD* md = FetchedDigest(algorithm_);
  if (!ctx_ || !md || EVP_DigestInit_ex(ctx_.get(), md, nullptr) != 1) {
    failure_ = std::string(AlgorithmName(algorithm_)) + " is unavailable: " + TakeOpenSslError();
  }
}

void IncrementalHash::Update(std::span<const uint8_t> bytes) {
  // A move leaves ctx_ null; recording a failure here makes the next line return before the null
  // context is used.
  if (!ctx_) failure_ = "the hasher was moved from";
  if (!failure_.empty() || bytes.empty()) return;
  if (EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()) != 1) {
    failure_ = std::string(AlgorithmName(algorithm_)) + " update failed: " + TakeOpenSslError();
  }
}

void IncrementalHash::Update(std::string_view bytes) {
  Update(AsBytes(bytes));
}

std::optional<std::string> IncrementalHash::Final(std::string* error) {
  std::optional<std::string> result;
  if (!ctx_) failure_ = "the hasher was moved from";
  if (failure_.empty()) {
    // The buffer fits any digest OpenSSL offers; `size` receives the real length, 20 bytes for
    // SHA-1 and 16 for MD5.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(ctx_.get(), digest, &size) == 1) {
      result = HashUtil::ToHexString(std::span<const uint8_t>(digest, size));
    } else {
      failure_ = std::string(AlgorithmName(algorithm_)) + " final failed: " + TakeOpenSslError();
    }
  }
  // The message must be copied before Start, which clears failure_.
  if (!result && error) *error = failure_;
  if (ctx_) Start();
  return result;
}

std::string HashUtil::Get(std::string_view s) {
  return Get(AsBytes(s));
}

std::string HashUtil::Get(std::span<const uint8_t> data) {
  return DigestOf(IncrementalHash::Algorithm::kSha1, data);
}

std::optional<std::string> HashUtil::Get(std::istream& fs, std::string* error) {
  return DigestOfStream(IncrementalHash::Algorithm::kSha1, fs, error);
}

std::optional<std::string> HashUtil::GetHashByFilePath(const std::string& path,
                                                       std::string* error) {
  return DigestOfFile(IncrementalHash::Algorithm::kSha1, path, error);
}

std::string HashUtil::GetMd5(std::string_view s) {
  return GetMd5(AsBytes(s));
}

std::string HashUtil::GetMd5(std::span<const uint8_t> data) {
  return DigestOf(IncrementalHash::Algorithm::kMd5, data);
}

std::optional<std::string> HashUtil::GetMd5ByFilePath(const std::string& path, std::string* error) {
  return DigestOfFile(IncrementalHash::Algorithm::kMd5, path, error);
}

std::string HashUtil::ToHexString(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(bytes.size() * 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    // The high half of the byte comes first: 0xA7 becomes "a7".
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  return out;
}

}  // namespace skald
