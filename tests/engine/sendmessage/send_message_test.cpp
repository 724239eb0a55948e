// The send-message queue: calls from any thread reach named objects on the main thread.
#include "engine/sendmessage/send_message.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/runtime.h"

namespace skald::engine {
namespace {

// Queues messages for named objects and checks who receives them, on which thread and in what
// order. Recorder notes the calls it accepts and can destroy its own object while handling one.
// Messages wait in a shared queue until a MessagePump delivers them during a runtime Step, or
// until a test calls DeliverPendingMessages itself. Delivery failures appear as error log lines,
// which the fixture's sink collects.
struct Recorder : Behaviour, MessageReceiver {
  std::vector<std::string> got;
  std::vector<std::thread::id> threads;
  bool destroy_on_message = false;
  bool ReceiveMessage(std::string_view method, const std::string& argument) override {
    // False tells the delivery that this receiver does not take the method, which ends in an error
    // line if no other one does.
    if (method == "Unknown") return false;
    got.push_back(std::string(method) + "(" + argument + ")");
    threads.push_back(std::this_thread::get_id());
    if (destroy_on_message) GameObject::Destroy(gameObject());
    return true;
  }
};

struct SendMessageTest : ::testing::Test {
  Runtime rt;
  std::vector<std::string> errors;
  int sink = 0;
  void SetUp() override {
    EngineLog::SetTerminal(false);
    // The queue outlives a single test, so leftovers from an earlier one are dropped first.
    ClearPendingMessages();
    sink = EngineLog::AddSink([this](LogType t, std::string_view s) {
      if (t == LogType::Error) errors.emplace_back(s);
    });
  }
  void TearDown() override { EngineLog::RemoveSink(sink); }
};

TEST_F(SendMessageTest, CallsFromOtherThreadsArriveInOrderOnTheMainThreadAtTheNextFrame) {
  auto* r = GameObject::Create("SDKManager")->AddComponent<Recorder>();
  MessagePump pump(rt);
  std::thread worker([] {
    for (int i = 0; i < 50; ++i) SendMessage("SDKManager", "OnLoginSuccess", std::to_string(i));
  });
  // Joining before the next send fixes the order: the worker's 50 messages are queued ahead of the
  // main thread's.
  worker.join();
  SendMessage("SDKManager", "OnPaymentCallback", "main");
  EXPECT_TRUE(r->got.empty());  // never inside the call
  rt.Step();
  ASSERT_EQ(r->got.size(), 51u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(r->got[i], "OnLoginSuccess(" + std::to_string(i) + ")");
  EXPECT_EQ(r->got.back(), "OnPaymentCallback(main)");
  for (auto id : r->threads) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_TRUE(errors.empty());
}

TEST_F(SendMessageTest, AMissingObjectOrAMethodNoReceiverTakesIsAnErrorLine) {
  GameObject::Create("SDKManager")->AddComponent<Recorder>();
  GameObject::Create("Plain");
  SendMessage("Nobody", "OnLoginSuccess", "x");
  SendMessage("Plain", "OnLoginSuccess", "x");
  SendMessage("SDKManager", "Unknown", "x");
  // The result counts messages taken from the queue, including those that found no receiver.
  EXPECT_EQ(DeliverPendingMessages(), 3u);
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_NE(errors[0].find("no object named 'Nobody'"), std::string::npos);
  EXPECT_NE(errors[1].find("'Plain' has no receiver for OnLoginSuccess"), std::string::npos);
  EXPECT_NE(errors[2].find("'SDKManager' has no receiver for Unknown"), std::string::npos);
}

TEST_F(SendMessageTest, AReceiverThatDestroysItsObjectEndsThatDelivery) {
  auto* go = GameObject::Create("Target");
  auto* first = go->AddComponent<Recorder>();
  auto* second = go->AddComponent<Recorder>();
  first->destroy_on_message = true;
  SendMessage("Target", "Go", "1");
  SendMessage("Target", "Go", "2");  // the object is gone by then
  DeliverPendingMessages();
  EXPECT_EQ(first->got.size(), 1u);
  // Both components sit on the same object, but once the first has destroyed it the second must
  // not be called, even for the message in progress.
  EXPECT_TRUE(second->got.empty());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("no object named 'Target'"), std::string::npos);
}

TEST_F(SendMessageTest, TheQueueIsBoundedAndThePumpStopsWithItsOwner) {
  // No pump exists yet, so nothing drains the queue while it fills up.
  for (size_t i = 0; i < kMaxPendingMessages; ++i) ASSERT_TRUE(PostToMainThread([] {}));
  // A full queue refuses the message with false and one error line, and what was already queued
  // stays.
  EXPECT_FALSE(SendMessage("X", "Y", "Z"));
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(PendingMessageCount(), kMaxPendingMessages);
  // Makes room again, so the task below is accepted and is the only one the pump finds.
  ClearPendingMessages();

  int ran = 0;
  {
    MessagePump pump(rt);
    PostToMainThread([&] { ++ran; });
    rt.Step();
  }
  // The pump has gone out of scope, so this Step runs nothing: ran stays at 1 and the task remains
  // queued.
  PostToMainThread([&] { ++ran; });
  rt.Step();
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(PendingMessageCount(), 1u);
}

}  // namespace
}  // namespace skald::engine
