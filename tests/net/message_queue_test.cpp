// KelSemaphore and the message queues.
#include "net/message_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "net/kel_semaphore.h"

namespace skald {
namespace {

using namespace Networks;
using CustomDataStruct::StreamBufferPool;

// Checks that units produced on one thread all reach a waiter on another, and that a wait for
// several units lasts until the whole count is there. The queue test follows pooled arrays from
// GetBuffer into the two queues and back through Clear, with the pool's own counter as the
// evidence.
TEST(KelSemaphoreTest, NoWakeUpIsLostBetweenProducerAndWaiter) {
  KelSemaphore sem;
  constexpr int kRounds = 20000;
  std::atomic<int> taken{0};
  std::thread waiter([&] {
    for (int i = 0; i < kRounds; ++i) {
      sem.WaitResource(1);
      ++taken;
    }
  });
  for (int i = 0; i < kRounds; ++i) sem.ProduceResrouce(1);
  waiter.join();  // hangs if a wake-up was lost
  EXPECT_EQ(taken, kRounds);
  EXPECT_EQ(sem.resource(), 0);
}

TEST(KelSemaphoreTest, WaitsForTheWholeCount) {
  KelSemaphore sem;
  std::atomic<bool> through{false};
  std::thread waiter([&] {
    sem.WaitResource(3);
    through = true;
  });
  sem.ProduceResrouce(2);
  sem.ProduceResrouce(0);   // nothing
  sem.ProduceResrouce(-4);  // nothing
  // Only 2 of the 3 units exist here, so this holds whether or not the waiter thread has started.
  EXPECT_FALSE(through);
  sem.ProduceResrouce(1);
  waiter.join();
  EXPECT_TRUE(through);
  EXPECT_EQ(sem.resource(), 0);
}

TEST(MessageQueueTest, MovesInOrderAndReturnsHeldArraysOnClearAndOnceOnDispose) {
  MessageQueue q(10);
  SendMessageQueue s(10);
  EXPECT_TRUE(q.Empty());
  q.Add({1, 3, StreamBufferPool::GetBuffer(3)});
  q.Add({20001, 0, {}});
  q.Add({2, 4, StreamBufferPool::GetBuffer(4)});
  // Starts with one element, so the size of 4 below shows that MoveTo appends its 3 messages and
  // keeps what was there.
  std::vector<Message> out{{9, 0, {}}};
  q.MoveTo(out);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[1].msgId, 1);
  EXPECT_EQ(out[3].msgId, 2);
  EXPECT_TRUE(q.Empty());

  q.Add({3, 5, StreamBufferPool::GetBuffer(5)});
  s.Add(StreamBufferPool::GetBuffer(6));
  s.Add(StreamBufferPool::GetBuffer(7));
  // Read after all three arrays have left the pool, so only what the two Clear calls hand back can
  // raise it.
  const int before = StreamBufferPool::bufferCount();
  EXPECT_EQ(q.Clear(), 1u);
  EXPECT_EQ(s.Clear(), 2u);
  EXPECT_EQ(StreamBufferPool::bufferCount(), before + 3);

  s.Dispose();
  s.Add(StreamBufferPool::GetBuffer(8));  // a disposed queue stays usable
  EXPECT_FALSE(s.Empty());
  s.Dispose();  // once only: this one does nothing
  EXPECT_FALSE(s.Empty());
  EXPECT_EQ(s.Clear(), 1u);
}

}  // namespace
}  // namespace skald
