// A position over a fixed byte array with little-endian typed readers and writers, as the
// scripts use them on a StreamBuffer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace skald::CustomDataStruct {

using ByteArray = std::vector<uint8_t>;

// Reads and writes stop at the array's end; the array never grows.
class MemoryStream {
 public:
  explicit MemoryStream(ByteArray* buffer) : buffer_(buffer) {}

  int64_t Length() const { return static_cast<int64_t>(buffer_->size()); }
  int64_t Position() const { return position_; }
  // False (with an error line) outside 0..Length().
  bool SetPosition(int64_t position);
  // Copies up to `out.size()` bytes from the position; returns how many.
  size_t Read(std::span<uint8_t> out);
  // All or nothing: false (with an error line) when the bytes do not fit before the end.
  bool Write(std::span<const uint8_t> in);

  bool canRead = true;
  bool canWrite = true;
  bool closed = false;

 private:
  ByteArray* buffer_;
  int64_t position_ = 0;
};

class BinaryReader {
 public:
  explicit BinaryReader(MemoryStream* stream) : stream_(stream) {}

  std::optional<uint8_t> ReadByte();
  std::optional<bool> ReadBoolean();
  std::optional<int16_t> ReadInt16();
  std::optional<uint16_t> ReadUInt16();
  std::optional<int32_t> ReadInt32();
  std::optional<uint32_t> ReadUInt32();
  std::optional<int64_t> ReadInt64();
  std::optional<uint64_t> ReadUInt64();
  std::optional<float> ReadSingle();
  std::optional<double> ReadDouble();
  // Up to `count` bytes (fewer at the end of the stream).
  std::optional<ByteArray> ReadBytes(int count);
  // A 7-bit-encoded length followed by that many UTF-8 bytes.
  std::optional<std::string> ReadString();

 private:
  bool ReadExact(void* out, size_t n);
  template <class T>
  std::optional<T> Get() {
    T v{};
    if (!ReadExact(&v, sizeof v)) return std::nullopt;
    return v;
  }
  MemoryStream* stream_;
};

class BinaryWriter {
 public:
  explicit BinaryWriter(MemoryStream* stream) : stream_(stream) {}

  bool WriteByte(uint8_t v) { return Put(&v, 1); }
  bool WriteBoolean(bool v) { return WriteByte(v ? 1 : 0); }
  bool WriteInt16(int16_t v) { return Put(&v, sizeof v); }
  bool WriteUInt16(uint16_t v) { return Put(&v, sizeof v); }
  bool WriteInt32(int32_t v) { return Put(&v, sizeof v); }
  bool WriteUInt32(uint32_t v) { return Put(&v, sizeof v); }
  bool WriteInt64(int64_t v) { return Put(&v, sizeof v); }
  bool WriteUInt64(uint64_t v) { return Put(&v, sizeof v); }
  bool WriteSingle(float v) { return Put(&v, sizeof v); }
  bool WriteDouble(double v) { return Put(&v, sizeof v); }
  bool WriteBytes(std::span<const uint8_t> bytes);
  bool WriteString(const std::string& s);

 private:
  // Little-endian on every host.
  bool Put(const void* value, size_t n);
  MemoryStream* stream_;
};

}  // namespace skald::CustomDataStruct
