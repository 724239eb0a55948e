// MemoryStream, BinaryReader and BinaryWriter.
#include "net/binary_stream.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/logger.h"

namespace skald::CustomDataStruct {
namespace {

// Moves typed values between native variables and a fixed byte array that holds them
// little-endian. BinaryReader and BinaryWriter keep no position of their own: their calls go
// through the MemoryStream they were given and advance its position, so a reader and a writer on
// one stream continue where the other stopped. Numbers are swapped on big-endian hosts by a
// reversal that serves both directions, while raw bytes and string contents pass unchanged.
void ToLittleEndian(uint8_t* bytes, size_t n) {
  if constexpr (std::endian::native == std::endian::big) std::reverse(bytes, bytes + n);
}

}  // namespace

bool MemoryStream::SetPosition(int64_t position) {
  if (closed) {
    Logger::LogError("MemoryStream: the stream is closed");
    return false;
  }
  // The end itself is a valid position: reads there return 0 bytes and only empty writes succeed.
  if (position < 0 || position > Length()) {
    Logger::LogError("MemoryStream: position {0} is outside 0..{1}", position, Length());
    return false;
  }
  position_ = position;
  return true;
}

size_t MemoryStream::Read(std::span<uint8_t> out) {
  if (closed || !canRead) {
    Logger::LogError("MemoryStream: the stream cannot be read");
    return 0;
  }
  size_t n = std::min(out.size(), static_cast<size_t>(Length() - position_));
  // An empty span or vector may have a null data pointer, which memcpy must not get even for 0
  // bytes.
  if (n) std::memcpy(out.data(), buffer_->data() + position_, n);
  position_ += static_cast<int64_t>(n);
  return n;
}

bool MemoryStream::Write(std::span<const uint8_t> in) {
  if (closed || !canWrite) {
    Logger::LogError("MemoryStream: the stream cannot be written");
    return false;
  }
  // Comparing with the room left, instead of adding to the position, rules out overflow. At
  // position 6 of 8, 2 bytes fit and 3 are refused.
  if (in.size() > static_cast<size_t>(Length() - position_)) {
    Logger::LogError("MemoryStream: {0} bytes do not fit at position {1} of {2}", in.size(),
                     position_, Length());
    return false;
  }
  if (!in.empty()) std::memcpy(buffer_->data() + position_, in.data(), in.size());
  position_ += static_cast<int64_t>(in.size());
  return true;
}

bool BinaryReader::ReadExact(void* out, size_t n) {
  int64_t start = stream_->Position();
  // Checked before reading, so a value cut off by the end consumes nothing: an int32 with 3 bytes
  // left fails and the position stays put.
  if (stream_->Length() - start < static_cast<int64_t>(n)) {
    Logger::LogError("BinaryReader: {0} bytes wanted at position {1} of {2}", n, start,
                     stream_->Length());
    return false;
  }
  auto* bytes = static_cast<uint8_t*>(out);
  if (stream_->Read({bytes, n}) != n) return false;
  ToLittleEndian(bytes, n);
  return true;
}

std::optional<uint8_t> BinaryReader::ReadByte() {
  return Get<uint8_t>();
}
std::optional<bool> BinaryReader::ReadBoolean() {
  auto b = ReadByte();
  if (!b) return std::nullopt;
  return *b != 0;
}
std::optional<int16_t> BinaryReader::ReadInt16() {
  return Get<int16_t>();
}
std::optional<uint16_t> BinaryReader::ReadUInt16() {
  return Get<uint16_t>();
}
std::optional<int32_t> BinaryReader::ReadInt32() {
  return Get<int32_t>();
}
std::optional<uint32_t> BinaryReader::ReadUInt32() {
  return Get<uint32_t>();
}
std::optional<int64_t> BinaryReader::ReadInt64() {
  return Get<int64_t>();
}
std::optional<uint64_t> BinaryReader::ReadUInt64() {
  return Get<uint64_t>();
}
std::optional<float> BinaryReader::ReadSingle() {
  return Get<float>();
}
std::optional<double> BinaryReader::ReadDouble() {
  return Get<double>();
}

std::optional<ByteArray> BinaryReader::ReadBytes(int count) {
  if (count < 0) {
    Logger::LogError("BinaryReader: a negative count {0}", count);
    return std::nullopt;
  }
  int64_t left = stream_->Length() - stream_->Position();
  // Clamped before allocating, so a huge count costs no more than what is left: 10 asked with 4
  // left gives 4.
  ByteArray out(static_cast<size_t>(std::min<int64_t>(count, left)));
  if (stream_->Read(out) != out.size()) return std::nullopt;
  return out;
}

std::optional<std::string> BinaryReader::ReadString() {
  uint32_t length = 0;
  for (int shift = 0;; shift += 7) {
    if (shift > 28) {
      Logger::LogError("BinaryReader: a string length of more than 5 bytes");
      return std::nullopt;
    }
    auto b = ReadByte();
    if (!b) return std::nullopt;
    // The lowest 7 bits come first and the top bit means another byte follows: 0xAC 0x02 gives 44
    // + (2 << 7) = 300.
    length |= static_cast<uint32_t>(*b & 0x7f) << shift;
    if (!(*b & 0x80)) break;
  }
  // Tested before the string is allocated, so a corrupt length cannot demand gigabytes. The prefix
  // bytes stay consumed on this failure.
  if (length > static_cast<uint64_t>(stream_->Length() - stream_->Position())) {
    Logger::LogError("BinaryReader: a string of {0} bytes runs past the end", length);
    return std::nullopt;
  }
  std::string s(length, '\0');
  if (stream_->Read({reinterpret_cast<uint8_t*>(s.data()), s.size()}) != s.size())
    return std::nullopt;
  return s;
}

bool BinaryWriter::Put(const void* value, size_t n) {
  // Room for the widest value, so n must not exceed 8. Swapping this copy leaves the caller's
  // value intact.
  uint8_t bytes[8];
  std::memcpy(bytes, value, n);
  ToLittleEndian(bytes, n);
  return stream_->Write({bytes, n});
}

bool BinaryWriter::WriteBytes(std::span<const uint8_t> bytes) {
  return stream_->Write(bytes);
}

bool BinaryWriter::WriteString(const std::string& s) {
  if (s.size() > INT32_MAX) {
    Logger::LogError("BinaryWriter: a string of {0} bytes is too long", s.size());
    return false;
  }
  // A size up to INT32_MAX has 31 bits, which five 7-bit groups hold.
  uint8_t prefix[5];
  size_t n = 0;
  for (auto v = static_cast<uint32_t>(s.size());; v >>= 7) {
    prefix[n++] = static_cast<uint8_t>((v & 0x7f) | (v >= 0x80 ? 0x80 : 0));
    if (v < 0x80) break;
  }
  // All or nothing, like every other write.
  if (n + s.size() > static_cast<size_t>(stream_->Length() - stream_->Position())) {
    Logger::LogError("BinaryWriter: a string of {0} bytes does not fit", s.size());
    return false;
  }
  return stream_->Write({prefix, n}) &&
         stream_->Write({reinterpret_cast<const uint8_t*>(s.data()), s.size()});
}

}  // namespace skald::CustomDataStruct
