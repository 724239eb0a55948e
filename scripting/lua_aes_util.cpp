// Script bindings of AESUtil and HashUtil (util cannot see Lua, so their lists live here).
// Byte arrays are Lua strings; a failure is nil and one error line.
#include "core/logger.h"
#include "scripting/lua_bindings.h"
#include "scripting/lua_class.h"
#include "util/aes.h"
#include "util/hash.h"

namespace skald::lua {
namespace {

// Lets scripts encrypt, decrypt and hash by converting between Lua strings and the byte spans and
// vectors the utilities take. Encrypt and Decrypt choose a text or a byte path by an optional
// third argument, and both paths send their result through Reported, which logs a failure. The
// file hashes log their own failures, while the in-memory hashes have no failure result.
// RegisterUtilTypes binds the wrappers to their script names, and nothing is kept between calls.
std::span<const uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Returns the result unchanged and logs only when it is empty. `error` has to stay a reference:
// callers fill it inside a sibling argument of the same call, and argument evaluation order is
// unspecified, so a copy could be taken before the message is written.
template <class T>
std::optional<T> Reported(const char* what, std::optional<T> result, const std::string& error) {
  if (!result) Logger::LogError("AESUtil.{0} failed: {1}", what, error);
  return result;
}

// Texts: UTF-8 in, Base64 out, and back.
std::optional<std::string> EncryptText(std::string text, std::string key) {
  std::string error;
  return Reported("AESEncrypt", AESUtil::AESEncrypt(std::string_view(text), key, &error), error);
}
std::optional<std::string> DecryptText(std::string text, std::string key) {
  std::string error;
  return Reported("AESDecrypt", AESUtil::AESDecrypt(std::string_view(text), key, &error), error);
}
// Byte arrays both ways.
std::optional<std::vector<uint8_t>> EncryptBytes(std::vector<uint8_t> bytes, std::string key) {
  std::string error;
  return Reported("AESEncrypt", AESUtil::AESEncrypt(std::span<const uint8_t>(bytes), key, &error),
                  error);
}
std::optional<std::vector<uint8_t>> DecryptBytes(std::vector<uint8_t> bytes, std::string key) {
  std::string error;
  return Reported("AESDecrypt", AESUtil::AESDecrypt(std::span<const uint8_t>(bytes), key, &error),
                  error);
}
// AESEncrypt(text, key) and AESEncrypt(bytes, key, true) for raw bytes out.
std::optional<std::string> Encrypt(std::string input, std::string key, std::optional<bool> raw) {
  // A missing or false flag takes the text path; only an explicit true gives raw bytes.
  if (!raw.value_or(false)) return EncryptText(std::move(input), std::move(key));
  // Copied by length, not up to a terminator, so zero bytes in the input survive.
  auto out = EncryptBytes(std::vector<uint8_t>(input.begin(), input.end()), std::move(key));
  if (!out) return std::nullopt;
  return std::string(out->begin(), out->end());
}
// Mirrors Encrypt, so the flag must match the one used to encrypt: the default path expects
// Base64, the raw path the bytes themselves.
std::optional<std::string> Decrypt(std::string input, std::string key, std::optional<bool> raw) {
  if (!raw.value_or(false)) return DecryptText(std::move(input), std::move(key));
  auto out = DecryptBytes(std::vector<uint8_t>(input.begin(), input.end()), std::move(key));
  if (!out) return std::nullopt;
  return std::string(out->begin(), out->end());
}

std::string Sha1(std::string_view s) {
  // The span only borrows the string's characters, which outlive this call.
  return HashUtil::Get(Bytes(s));
}
std::string Md5(std::string_view s) {
  return HashUtil::GetMd5(Bytes(s));
}
std::optional<std::string> Sha1File(std::string path) {
  std::string error;
  auto r = HashUtil::GetHashByFilePath(path, &error);
  if (!r) Logger::LogError("HashUtil.GetHashByFilePath failed: {0}", error);
  return r;
}
std::optional<std::string> Md5File(std::string path) {
  std::string error;
  auto r = HashUtil::GetMd5ByFilePath(path, &error);
  if (!r) Logger::LogError("HashUtil.GetMd5ByFilePath failed: {0}", error);
  return r;
}
std::string Hex(std::string_view s) {
  return HashUtil::ToHexString(Bytes(s));
}

}  // namespace

void RegisterUtilTypes() {
  Class<AESUtil>("AESUtil").Function<&Encrypt>("AESEncrypt").Function<&Decrypt>("AESDecrypt");
  Class<HashUtil>("HashUtil")
      .Function<&Sha1>("Get")
      .Function<&Md5>("GetMd5")
      .Function<&Sha1File>("GetHashByFilePath")
      .Function<&Md5File>("GetMd5ByFilePath")
      .Function<&Hex>("ToHexString");
}

}  // namespace skald::lua
