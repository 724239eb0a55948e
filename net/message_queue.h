// Locked queues that carry received packets to the main thread and packets to send to the
// send thread. Every byte array they still hold when cleared goes back to the pool.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "net/stream_buffer.h"

namespace skald::Networks {

using CustomDataStruct::ByteArray;

// One received packet: its id, the body length after inflation, and the body (empty for a
// bodiless packet).
struct Message {
  int32_t msgId = 0;
  int32_t msgLen = 0;
  ByteArray bytes;
};

class IMessageQueue {
 public:
  virtual ~IMessageQueue() = default;
  virtual void Add(Message item) = 0;
  // Add for each of `items` in order, under one lock; leaves `items` empty.
  virtual void AddAll(std::vector<Message>& items) = 0;
  // Appends every queued item to `list`, in order, and empties the queue.
  virtual void MoveTo(std::vector<Message>& list) = 0;
  virtual bool Empty() = 0;
  // Returns every held array to the pool; returns how many items were dropped.
  virtual size_t Clear() = 0;
  // Clear(), once; later calls do nothing. The queue stays usable.
  virtual void Dispose() = 0;
};

class ISendMessageQueue {
 public:
  virtual ~ISendMessageQueue() = default;
  virtual void Add(ByteArray item) = 0;
  virtual void MoveTo(std::vector<ByteArray>& list) = 0;
  virtual bool Empty() = 0;
  virtual size_t Clear() = 0;
  virtual void Dispose() = 0;
};

class MessageQueue final : public IMessageQueue {
 public:
  explicit MessageQueue(int capacity) { mMessageList.reserve(static_cast<size_t>(capacity)); }
  ~MessageQueue() override { Clear(); }
  void Add(Message item) override;
  void AddAll(std::vector<Message>& items) override;
  void MoveTo(std::vector<Message>& list) override;
  bool Empty() override;
  size_t Clear() override;
  void Dispose() override;

 private:
  std::mutex mMutex;
  std::vector<Message> mMessageList;
  bool disposedValue = false;
};

class SendMessageQueue final : public ISendMessageQueue {
 public:
  explicit SendMessageQueue(int capacity) { mMessageList.reserve(static_cast<size_t>(capacity)); }
  ~SendMessageQueue() override { Clear(); }
  void Add(ByteArray item) override;
  void MoveTo(std::vector<ByteArray>& list) override;
  bool Empty() override;
  size_t Clear() override;
  void Dispose() override;

 private:
  std::mutex mMutex;
  std::vector<ByteArray> mMessageList;
  bool disposedValue = false;
};

}  // namespace skald::Networks
