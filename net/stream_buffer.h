// The shared, thread-safe pool of packet byte arrays and fixed-size stream buffers. Arrays are
// pooled by exact length and move in and out by value, so ownership is always plain.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "net/binary_stream.h"

namespace skald::CustomDataStruct {

// A fixed array with a memory stream, reader and writer over it. Owned by one thread at a time.
class StreamBuffer {
 public:
  StreamBuffer(int bufferSize, bool canWrite, bool canRead);
  StreamBuffer(const StreamBuffer&) = delete;
  StreamBuffer& operator=(const StreamBuffer&) = delete;

  int size() const { return static_cast<int>(mBuffer.size()); }
  ByteArray& GetBuffer() { return mBuffer; }
  const ByteArray& GetBuffer() const { return mBuffer; }
  MemoryStream& memStream() { return mMemStream; }
  BinaryReader& binaryReader() { return mBinaryReader; }
  BinaryWriter& binaryWriter() { return mBinaryWriter; }
  bool canRead() const { return mMemStream.canRead; }
  bool canWrite() const { return mMemStream.canWrite; }

  int64_t Position() const { return mMemStream.Position(); }
  bool SetPosition(int64_t position) { return mMemStream.SetPosition(position); }
  void ResetStream();
  void ClearBuffer();
  // Copies `length` bytes of `src` from `srcOffset` to `dstOffset` of this buffer; `src` may be
  // this buffer itself (overlap is fine). False (with an error line) when out of range.
  bool CopyFrom(std::span<const uint8_t> src, int srcOffset, int dstOffset, int length);
  // Copies `length` bytes from `srcOffset` of this buffer into `dst` at `dstOffset`.
  bool CopyTo(int srcOffset, std::span<uint8_t> dst, int dstOffset, int length) const;
  // A pooled array holding a copy of the whole buffer, or of `length` bytes from `start`
  // (empty, with an error line, when out of range).
  ByteArray ToArray() const;
  ByteArray ToArray(int start, int length) const;
  // Closes the stream: reads and writes fail until the pool hands the buffer out again.
  void Dispose() { mMemStream.closed = true; }

 private:
  friend class StreamBufferPool;
  void Reopen(bool canWrite, bool canRead);

  ByteArray mBuffer;
  MemoryStream mMemStream;
  BinaryReader mBinaryReader;
  BinaryWriter mBinaryWriter;
};

class StreamBufferPool {
 public:
  static constexpr int BUFFER_POOL_SIZE = 500;
  // Arrays are also refused once the pool would hold more bytes than this, so that large
  // bodies (inflated packets) cannot pin hundreds of megabytes.
  static constexpr size_t MAX_POOLED_BYTES = size_t{64} << 20;

  // A zeroed array of exactly `expectedSize` bytes, from the pool when one of that length is
  // there. Empty (with the error line "expectedSize must > 0!") when `expectedSize` <= 0.
  static ByteArray GetBuffer(int expectedSize);
  static ByteArray GetBuffer(const StreamBuffer& streamBuffer);
  static ByteArray GetBuffer(const StreamBuffer& streamBuffer, int start, int length);
  // Empty for empty, else a pooled copy.
  static ByteArray DeepCopy(std::span<const uint8_t> bytes);
  // Takes the array back, zeroed; ignored when empty, when more than BUFFER_POOL_SIZE arrays
  // are already pooled (so the pool holds at most 501), or past MAX_POOLED_BYTES.
  static void RecycleBuffer(ByteArray buffer);
  // RecycleBuffer for each array, taking the pool's lock once; leaves `buffers` empty.
  static void RecycleBuffers(std::vector<ByteArray>& buffers);

  // A stream buffer of exactly `expectedSize` bytes with the given flags; null (with the error
  // line) when `expectedSize` <= 0.
  static std::unique_ptr<StreamBuffer> GetStream(int expectedSize, bool canWrite, bool canRead);
  // Takes the buffer back zeroed and rewound; ignored for null or zero size. No upper limit.
  static void RecycleStream(std::unique_ptr<StreamBuffer> stream);

  // Pooled items right now.
  static int bufferCount();
  static int streamCount();
  static size_t pooledBytes();
};

}  // namespace skald::CustomDataStruct
