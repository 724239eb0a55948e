// Send-message queue and its delivery.
#include "engine/sendmessage/send_message.h"

#include <deque>
#include <exception>
#include <mutex>

#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/runtime.h"

namespace skald::engine {
namespace {

// Holds one queue shared by the whole process, into which callers put closures under a lock. A
// sent message becomes a closure that looks up its target by name when it runs, so the object need
// not exist at the time of sending. Delivery takes the queued batch out and runs it in order,
// normally driven by a pump that hooks the frame loop before updates.
std::mutex g_lock;
std::deque<std::function<void()>> g_queue;

bool Enqueue(std::function<void()> task) {
  {
    // The lock ends with this inner block, so the error line below is written without holding it.
    // At 4096 waiting tasks the new one is dropped and the older ones stay.
    std::lock_guard lock(g_lock);
    if (g_queue.size() < kMaxPendingMessages) {
      g_queue.push_back(std::move(task));
      return true;
    }
  }
  EngineLog::Error("SendMessage: the main-thread queue is full; a message was dropped");
  return false;
}

void Deliver(const std::string& object, const std::string& method, const std::string& argument) {
  GameObject* target = GameObject::Find(object);
  if (!target) {
    EngineLog::Error("SendMessage: no object named '" + object + "' for " + method);
    return;
  }
  bool taken = false;
  for (Component* c : target->GetComponents<Component>()) {
    auto* receiver = dynamic_cast<MessageReceiver*>(c);
    if (!receiver) continue;
    if (receiver->ReceiveMessage(method, argument)) taken = true;
    if (Object::Resolve(target->id()) == nullptr) break;  // the receiver destroyed its object
  }
  if (!taken) EngineLog::Error("SendMessage: '" + object + "' has no receiver for " + method);
}

}  // namespace

bool SendMessage(std::string_view object, std::string_view method, std::string_view argument) {
  // Owned copies are needed because the views may dangle before delivery.
  return Enqueue([o = std::string(object), m = std::string(method), a = std::string(argument)] {
    Deliver(o, m, a);
  });
}

bool PostToMainThread(std::function<void()> task) {
  // Calling an empty function would throw at delivery, so it is refused here, without an error
  // line.
  if (!task) return false;
  return Enqueue(std::move(task));
}

size_t DeliverPendingMessages() {
  std::deque<std::function<void()>> batch;
  {
    // Tasks run after the lock is released, so they may queue more; those wait for the next
    // delivery.
    std::lock_guard lock(g_lock);
    batch.swap(g_queue);
  }
  for (auto& task : batch) GuardedCall("SendMessage", task);
  return batch.size();
}

size_t PendingMessageCount() {
  std::lock_guard lock(g_lock);
  return g_queue.size();
}

void ClearPendingMessages() {
  std::lock_guard lock(g_lock);
  g_queue.clear();
}

MessagePump::MessagePump(Runtime& runtime) : runtime_(runtime) {
  hook_ = runtime_.AddHook(Runtime::Phase::BeforeUpdate, [] { DeliverPendingMessages(); });
}

MessagePump::~MessagePump() {
  runtime_.RemoveHook(hook_);
}

}  // namespace skald::engine
