// The send-message mechanism: any thread names a scene object, a method and a string; the
// main thread delivers the call to that object's receivers at the next frame.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace skald::engine {

class Runtime;

// Implemented by components that accept sent messages.
class MessageReceiver {
 public:
  virtual ~MessageReceiver() = default;
  // True when this receiver took `method` (including refusing it with its own error line).
  virtual bool ReceiveMessage(std::string_view method, const std::string& argument) = 0;
};

// Any thread. Queues the call; it is delivered on the main thread, never inside this call.
// False (with an error line) when the queue is full, so a caller never floods the frame loop.
bool SendMessage(std::string_view object, std::string_view method, std::string_view argument);
// Any thread. Runs `task` on the main thread at the next delivery; same bound as above.
bool PostToMainThread(std::function<void()> task);

// Main thread. Delivers everything queued before this call, in order; returns how many ran.
// A message for an object that does not exist or that no receiver takes is an error line.
size_t DeliverPendingMessages();
// Messages waiting for delivery (any thread).
size_t PendingMessageCount();
// Drops what is queued (tests, end of run).
void ClearPendingMessages();

inline constexpr size_t kMaxPendingMessages = 4096;

// Delivers the queue once per frame, before the per-frame updates, while it lives.
class MessagePump {
 public:
  explicit MessagePump(Runtime& runtime);
  ~MessagePump();
  MessagePump(const MessagePump&) = delete;
  MessagePump& operator=(const MessagePump&) = delete;

 private:
  Runtime& runtime_;
  int hook_ = 0;
};

}  // namespace skald::engine
