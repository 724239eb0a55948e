// StreamBuffer and StreamBufferPool.
#include "net/stream_buffer.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/logger.h"

namespace skald::CustomDataStruct {
namespace {

// Both pools are keyed by exact size, so a request for 100 bytes is never served with a 128-byte
// array. The two locks are independent, and no function here holds both.
struct Pools {
  std::mutex bufferLock;  // guards bufferPool and bufferCount
  // Arrays in here are already zeroed, are never empty and have exactly their key as size. A list
  // emptied by GetBuffer keeps its entry.
  std::unordered_map<size_t, std::vector<ByteArray>> bufferPool;
  int bufferCount = 0;
  // Sum of the sizes of the pooled arrays, also under bufferLock; it must change together with
  // bufferCount.
  size_t bufferBytes = 0;
  // Whether the last change left the pool full; read without the lock only to skip zeroing
  // an array that would be refused anyway. The decision itself is made under the lock.
  std::atomic<bool> bufferFull{false};
  std::mutex streamLock;  // guards streamPool and streamCount
  std::unordered_map<size_t, std::vector<std::unique_ptr<StreamBuffer>>> streamPool;
  int streamCount = 0;
};

// Built on first use, which the language makes thread-safe, so callers do not depend on the order
// of static initialisation.
Pools& pools() {
  static Pools p;
  return p;
}

// Negatives go first, as they would become huge once unsigned. The sum is then made in size_t:
// offset 2147483647 plus length 1 is 2147483648 and fails, where int would overflow. Length 0 at
// offset == size passes.
bool InRange(int offset, int length, size_t size) {
  return offset >= 0 && length >= 0 && static_cast<size_t>(offset) + length <= size;
}

}  // namespace

// The stream is given the address of mBuffer, and reader and writer that of mMemStream, so the
// object must stay where it was built; the pool passes it around by unique_ptr. A negative size
// counts as 0.
StreamBuffer::StreamBuffer(int bufferSize, bool canWrite, bool canRead)
    : mBuffer(static_cast<size_t>(bufferSize > 0 ? bufferSize : 0)),
      mMemStream(&mBuffer),
      mBinaryReader(&mMemStream),
      mBinaryWriter(&mMemStream) {
  mMemStream.canWrite = canWrite;
  mMemStream.canRead = canRead;
}

void StreamBuffer::ResetStream() {
  if (!mMemStream.closed) mMemStream.SetPosition(0);
}

void StreamBuffer::ClearBuffer() {
  std::memset(mBuffer.data(), 0, mBuffer.size());
}

bool StreamBuffer::CopyFrom(std::span<const uint8_t> src, int srcOffset, int dstOffset,
                            int length) {
  // Both ranges are checked before any byte moves, so a refused copy leaves the destination
  // untouched.
  if (!InRange(srcOffset, length, src.size()) || !InRange(dstOffset, length, mBuffer.size())) {
    Logger::LogError("StreamBuffer.CopyFrom: {0} bytes from {1} of {2} to {3} of {4}", length,
                     srcOffset, src.size(), dstOffset, mBuffer.size());
    return false;
  }
  // memmove, because the source may be a view of this very buffer. Length 0 is skipped since an
  // empty span may have a null data pointer.
  if (length) std::memmove(mBuffer.data() + dstOffset, src.data() + srcOffset, length);
  return true;
}

bool StreamBuffer::CopyTo(int srcOffset, std::span<uint8_t> dst, int dstOffset, int length) const {
  if (!InRange(srcOffset, length, mBuffer.size()) || !InRange(dstOffset, length, dst.size())) {
    Logger::LogError("StreamBuffer.CopyTo: {0} bytes from {1} of {2} to {3} of {4}", length,
                     srcOffset, mBuffer.size(), dstOffset, dst.size());
    return false;
  }
  if (length) std::memmove(dst.data() + dstOffset, mBuffer.data() + srcOffset, length);
  return true;
}

ByteArray StreamBuffer::ToArray() const {
  return ToArray(0, size());
}

ByteArray StreamBuffer::ToArray(int start, int length) const {
  if (!InRange(start, length, mBuffer.size())) {
    Logger::LogError("StreamBuffer.ToArray: {0} bytes from {1} of {2}", length, start,
                     mBuffer.size());
    return {};
  }
  // The array comes from the pool at exactly the requested length, and the caller may return it
  // with RecycleBuffer. For length 0 GetBuffer logs an error and gives an empty array, which the
  // next line tolerates.
  ByteArray out = StreamBufferPool::GetBuffer(length);
  if (!out.empty()) std::memcpy(out.data(), mBuffer.data() + start, out.size());
  return out;
}

// Readies a used stream for its next owner. closed is cleared before the rewind; ResetStream
// likewise sets the position only on an open stream.
void StreamBuffer::Reopen(bool canWrite, bool canRead) {
  mMemStream.closed = false;
  mMemStream.canWrite = canWrite;
  mMemStream.canRead = canRead;
  mMemStream.SetPosition(0);
}

ByteArray StreamBufferPool::GetBuffer(int expectedSize) {
  if (expectedSize <= 0) {
    Logger::LogError("expectedSize must > 0!");
    return {};
  }
  auto& p = pools();
  {
    std::lock_guard lock(p.bufferLock);
    auto it = p.bufferPool.find(static_cast<size_t>(expectedSize));
    if (it != p.bufferPool.end() && !it->second.empty()) {
      ByteArray out = std::move(it->second.back());
      it->second.pop_back();
      --p.bufferCount;
      p.bufferBytes -= out.size();
      // An array has just left, so there may be room again; without this, recyclers would keep
      // taking the extra locked check.
      p.bufferFull.store(false, std::memory_order_relaxed);
      return out;
    }
  }
  // Allocated after the lock is released. The constructor zeroes the array, so new and pooled ones
  // look alike to the caller.
  return ByteArray(static_cast<size_t>(expectedSize));
}

ByteArray StreamBufferPool::GetBuffer(const StreamBuffer& streamBuffer) {
  return streamBuffer.ToArray();
}

ByteArray StreamBufferPool::GetBuffer(const StreamBuffer& streamBuffer, int start, int length) {
  return streamBuffer.ToArray(start, length);
}

ByteArray StreamBufferPool::DeepCopy(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return {};
  ByteArray out = GetBuffer(static_cast<int>(bytes.size()));
  // The sizes differ when the length did not fit an int: 2147483648 bytes turn negative in the
  // cast, GetBuffer returns an empty array, and copying into it would write out of bounds.
  if (out.size() == bytes.size()) std::memcpy(out.data(), bytes.data(), bytes.size());
  return out;
}

void StreamBufferPool::RecycleBuffer(ByteArray buffer) {
  if (buffer.empty()) return;
  auto& p = pools();
  const size_t length = buffer.size();
  // Call with bufferLock held. The count is tested before the add, so an add at exactly
  // BUFFER_POOL_SIZE still goes in; the byte cap may be reached but not passed.
  auto full = [&] {
    return p.bufferCount > BUFFER_POOL_SIZE || p.bufferBytes + length > MAX_POOLED_BYTES;
  };
  // The flag is only a hint: it may be out of date, or set by a large array while this smaller one
  // still fits. So the real test is repeated under the lock before giving up.
  if (p.bufferFull.load(std::memory_order_relaxed)) {
    std::lock_guard lock(p.bufferLock);
    if (full()) return;
  }
  // Zeroed outside the lock so that threads recycling at once do not queue behind memset.
  std::memset(buffer.data(), 0, length);
  std::lock_guard lock(p.bufferLock);
  // Tested again because other threads may have filled the pool during the memset. A refused array
  // is simply freed on return.
  if (full()) {
    p.bufferFull.store(true, std::memory_order_relaxed);
    return;
  }
  p.bufferPool[length].push_back(std::move(buffer));
  ++p.bufferCount;
  p.bufferBytes += length;
}

void StreamBufferPool::RecycleBuffers(std::vector<ByteArray>& buffers) {
  // Read once and remembered: the loop below must know whether this batch was zeroed, and the flag
  // can change in between.
  auto& p = pools();
  // Zeroed outside the lock unless the pool looks full (then most would be refused).
  const bool zeroed = !p.bufferFull.load(std::memory_order_relaxed);
  if (zeroed) {
    for (ByteArray& b : buffers) std::memset(b.data(), 0, b.size());
  }
  std::lock_guard lock(p.bufferLock);
  for (ByteArray& b : buffers) {
    const size_t length = b.size();
    if (length == 0) continue;
    if (p.bufferCount > BUFFER_POOL_SIZE || p.bufferBytes + length > MAX_POOLED_BYTES) {
      p.bufferFull.store(true, std::memory_order_relaxed);
      // The first refusal ends the batch: the remaining arrays, even smaller ones that would fit,
      // are freed by the clear below.
      break;
    }
    // Keeps the rule that pooled arrays are zero when the early pass was skipped; here it runs
    // under the lock, but only for arrays that are accepted.
    if (!zeroed) std::memset(b.data(), 0, length);
    p.bufferPool[length].push_back(std::move(b));
    ++p.bufferCount;
    p.bufferBytes += length;
  }
  buffers.clear();
}

std::unique_ptr<StreamBuffer> StreamBufferPool::GetStream(int expectedSize, bool canWrite,
                                                          bool canRead) {
  if (expectedSize <= 0) {
    Logger::LogError("expectedSize must > 0!");
    return nullptr;
  }
  auto& p = pools();
  std::unique_ptr<StreamBuffer> out;
  {
    std::lock_guard lock(p.streamLock);
    auto it = p.streamPool.find(static_cast<size_t>(expectedSize));
    if (it != p.streamPool.end() && !it->second.empty()) {
      out = std::move(it->second.back());
      it->second.pop_back();
      --p.streamCount;
    }
  }
  // A new stream gets its flags from the constructor. A pooled one still carries its last owner's,
  // so it goes through Reopen.
  if (!out) return std::make_unique<StreamBuffer>(expectedSize, canWrite, canRead);
  out->Reopen(canWrite, canRead);
  return out;
}

void StreamBufferPool::RecycleStream(std::unique_ptr<StreamBuffer> stream) {
  // A stream of size 0 could never be handed out again, as GetStream refuses such requests.
  if (!stream || stream->size() == 0) return;
  stream->ClearBuffer();
  // Clears a closed state and rewinds; the flags are kept as they are because GetStream sets them
  // for the next owner.
  stream->Reopen(stream->canWrite(), stream->canRead());
  auto& p = pools();
  std::lock_guard lock(p.streamLock);
  // Read before the push below, which moves the stream away and leaves the pointer null.
  const auto length = static_cast<size_t>(stream->size());
  p.streamPool[length].push_back(std::move(stream));
  ++p.streamCount;
}

// The lock is needed because the counter is a plain int. The result is a snapshot that other
// threads may outdate at once.
int StreamBufferPool::bufferCount() {
  auto& p = pools();
  std::lock_guard lock(p.bufferLock);
  return p.bufferCount;
}

size_t StreamBufferPool::pooledBytes() {
  auto& p = pools();
  std::lock_guard lock(p.bufferLock);
  return p.bufferBytes;
}

int StreamBufferPool::streamCount() {
  auto& p = pools();
  std::lock_guard lock(p.streamLock);
  return p.streamCount;
}

}  // namespace skald::CustomDataStruct
