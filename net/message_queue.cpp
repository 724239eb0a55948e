// MessageQueue and SendMessageQueue.
#include "net/message_queue.h"

namespace skald::Networks {
namespace {

ByteArray& BytesOf(Message& m) {
  return m.bytes;
}
ByteArray& BytesOf(ByteArray& a) {
  return a;
}

template <class T>
void MoveAll(std::mutex& mutex, std::vector<T>& from, std::vector<T>& to) {
  std::lock_guard lock(mutex);
  if (to.empty()) {
    to.swap(from);  // the common case: no copy, and both keep their capacity over time
    return;
  }
  for (auto& item : from) to.push_back(std::move(item));
  from.clear();
}

// Takes the items out under the lock and recycles them outside it: the pool has a lock of its
// own and no thread holds two at once.
template <class T>
size_t RecycleAll(std::mutex& mutex, std::vector<T>& list) {
  std::vector<T> held;
  {
    std::lock_guard lock(mutex);
    held.swap(list);
  }
  for (auto& item : held)
    CustomDataStruct::StreamBufferPool::RecycleBuffer(std::move(BytesOf(item)));
  return held.size();
}

}  // namespace

void MessageQueue::Add(Message item) {
  std::lock_guard lock(mMutex);
  mMessageList.push_back(std::move(item));
}

void MessageQueue::AddAll(std::vector<Message>& items) {
  MoveAll(mMutex, items, mMessageList);
}

void MessageQueue::MoveTo(std::vector<Message>& list) {
  MoveAll(mMutex, mMessageList, list);
}

bool MessageQueue::Empty() {
  std::lock_guard lock(mMutex);
  return mMessageList.empty();
}

size_t MessageQueue::Clear() {
  return RecycleAll(mMutex, mMessageList);
}

void MessageQueue::Dispose() {
  {
    std::lock_guard lock(mMutex);
    if (disposedValue) return;
    disposedValue = true;
  }
  Clear();
}

void SendMessageQueue::Add(ByteArray item) {
  std::lock_guard lock(mMutex);
  mMessageList.push_back(std::move(item));
}

void SendMessageQueue::MoveTo(std::vector<ByteArray>& list) {
  MoveAll(mMutex, mMessageList, list);
}

bool SendMessageQueue::Empty() {
  std::lock_guard lock(mMutex);
  return mMessageList.empty();
}

size_t SendMessageQueue::Clear() {
  return RecycleAll(mMutex, mMessageList);
}

void SendMessageQueue::Dispose() {
  {
    std::lock_guard lock(mMutex);
    if (disposedValue) return;
    disposedValue = true;
  }
  Clear();
}

}  // namespace skald::Networks
