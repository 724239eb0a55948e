// Cost of the cipher, digest and pack-transform helpers against raw OpenSSL and memcpy.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench/support/ratio.h"
#include "util/aes.h"
#include "util/base64.h"
#include "util/hash.h"
#include "util/pack_transform.h"

namespace skald {
namespace {

// Each benchmark prepares its input outside the measured lambdas, then gives bench::MeasureRatio a
// baseline first and the project's helper second. For the ciphers and digests the baseline is a
// direct OpenSSL call on the same input, and for the pack transform it is a memcpy of the same
// size. The key derivation is the exception: its baseline is a whole small encryption through the
// helper.
constexpr size_t kMiB = size_t{1} << 20;
const char kPass[] = "bench pass";

std::vector<uint8_t> RandomBytes(size_t n) {
  // The fixed seed gives the same bytes in every run, which keeps results comparable.
  std::mt19937 gen(42);
  std::vector<uint8_t> out(n);
  for (auto& b : out) b = static_cast<uint8_t>(gen());
  return out;
}

// Lets unique_ptr release the OpenSSL context, which needs its own free function.
struct CtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// What a caller holding the derived key would write: one EVP pass into a fresh result.
std::vector<uint8_t> RawCipher(bool encrypt, const std::vector<uint8_t>& in,
                               const AESUtil::Key& key, const std::vector<uint8_t>& iv) {
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  // CBC padding adds 1 to 16 bytes, so one extra block is enough: 1,048,576 bytes of plaintext
  // become 1,048,592.
  std::vector<uint8_t> out(in.size() + 16);
  int n1 = 0, n2 = 0;
  EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data(), encrypt);
  EVP_CipherUpdate(ctx.get(), out.data(), &n1, in.data(), static_cast<int>(in.size()));
  // Writes behind what the update produced. Encrypting 1 MiB, the update gives n1 = 1,048,576 and
  // this call adds the padding block, n2 = 16; decrypting that result, it checks and strips the
  // padding and gives n2 = 0.
  EVP_CipherFinal_ex(ctx.get(), out.data() + n1, &n2);
  // Cuts the buffer to the bytes really written, since the spare block is not always used.
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

void BM_AesEncrypt1MiB(benchmark::State& state) {
  const auto plain = RandomBytes(kMiB);
  const auto iv = base64::Decode("Qm3tXa9pLw2ZcV7nHs5dEg==").value();
  const auto salt = base64::Decode("Tn8vYb1qKr6WfJ4xUo0sMa==").value();
  // Derived before the measurement, so the baseline pays for the cipher pass alone.
  const auto key = AESUtil::DeriveKey(kPass, salt).value();
  bench::MeasureRatio(
      state, [&] { benchmark::DoNotOptimize(RawCipher(true, plain, key, iv)); },
      [&] { benchmark::DoNotOptimize(AESUtil::AESEncrypt(plain, kPass)); });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMiB));
}
BENCHMARK(BM_AesEncrypt1MiB);

void BM_AesDecrypt1MiB(benchmark::State& state) {
  // The input comes from the helper's own encryption, made once and outside the measurement.
  const auto cipher = AESUtil::AESEncrypt(RandomBytes(kMiB), kPass).value();
  const auto iv = base64::Decode("Qm3tXa9pLw2ZcV7nHs5dEg==").value();
  const auto salt = base64::Decode("Tn8vYb1qKr6WfJ4xUo0sMa==").value();
  const auto key = AESUtil::DeriveKey(kPass, salt).value();
  bench::MeasureRatio(
      state, [&] { benchmark::DoNotOptimize(RawCipher(false, cipher, key, iv)); },
      [&] { benchmark::DoNotOptimize(AESUtil::AESDecrypt(cipher, kPass)); });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMiB));
}
BENCHMARK(BM_AesDecrypt1MiB);

// The derivation alone, for scale: what the key cache saves per call.
void BM_AesDeriveKey(benchmark::State& state) {
  const auto salt = base64::Decode("Tn8vYb1qKr6WfJ4xUo0sMa==").value();
  // A single block's worth of plaintext keeps the cipher's share of the baseline small.
  const auto plain = RandomBytes(16);
  bench::MeasureRatio(
      state, [&] { benchmark::DoNotOptimize(AESUtil::AESEncrypt(plain, kPass)); },
      [&] { benchmark::DoNotOptimize(AESUtil::DeriveKey(kPass, salt)); });
}
BENCHMARK(BM_AesDeriveKey);

std::string RawDigest(const EVP_MD* md, const std::vector<uint8_t>& data) {
  // Sized for the largest digest OpenSSL has; size then receives the real length, 20 bytes for
  // SHA-1 and 16 for MD5, and only those are turned into hex.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), digest, &size, md, nullptr);
  // The conversion to text counts in the baseline too, as GetMd5 also returns text.
  return HashUtil::ToHexString(std::span<const uint8_t>(digest, size));
}

void BM_Sha1_1MiB(benchmark::State& state) {
  const auto data = RandomBytes(kMiB);
  bench::MeasureRatio(
      state, [&] { benchmark::DoNotOptimize(RawDigest(EVP_sha1(), data)); },
      [&] { benchmark::DoNotOptimize(HashUtil::Get(data)); });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMiB));
}
BENCHMARK(BM_Sha1_1MiB);

void BM_Md5_1MiB(benchmark::State& state) {
  const auto data = RandomBytes(kMiB);
  bench::MeasureRatio(
      state, [&] { benchmark::DoNotOptimize(RawDigest(EVP_md5(), data)); },
      [&] { benchmark::DoNotOptimize(HashUtil::GetMd5(data)); });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMiB));
}
BENCHMARK(BM_Md5_1MiB);

void BM_PackTransform16MiB(benchmark::State& state) {
  auto bytes = RandomBytes(16 * kMiB);
  // Allocated up front, so the baseline measures the copy and no allocation.
  std::vector<uint8_t> copy(bytes.size());
  bench::MeasureRatio(
      state,
      [&] {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        // A compiler barrier, there to keep the copy from being dropped although nothing reads it.
        benchmark::ClobberMemory();
      },
      [&] {
        // The same buffer goes in at each call and is not refilled in between.
        PackTool::SimpleEncrypt(bytes);
        benchmark::ClobberMemory();
      });
}
// Fixed count: the subject takes nanoseconds, so the automatic count would make the memcpy
// baseline run for hours.
BENCHMARK(BM_PackTransform16MiB)->Iterations(1000);

}  // namespace
}  // namespace skald

BENCHMARK_MAIN();
