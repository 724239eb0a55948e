// Tests of the max-heap and priority queue: errors with their exact messages, sift rules.
#include "world/max_heap.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace skald {
namespace {

// A key and a tag that the comparison ignores, to see where equal keys end up.
struct Item {
  int key = 0;
  char tag = ' ';
  int CompareTo(const Item& o) const { return key > o.key ? 1 : (key == o.key ? 0 : -1); }
};

std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::out_of_range& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(MaxHeapTest, MisuseRaisesTheExactMessages) {
  MaxHeap<Item> heap;
  EXPECT_EQ(ErrorOf([&] { heap.FindMax(); }), " can dot findMax whenheap is empty");
  EXPECT_EQ(ErrorOf([&] { heap.ExtractMax(); }), " can dot findMax whenheap is empty");
  EXPECT_EQ(ErrorOf([&] { heap.replace({1, 'a'}); }), " can dot findMax whenheap is empty");
  EXPECT_EQ(ErrorOf([&] { heap.parent(0); }), " index-0 don't hace parnt");
  EXPECT_EQ(ErrorOf([&] { heap.parent(-4); }), " index-0 don't hace parnt");
  for (int k : {1, 2, 3}) heap.Add({k, 'x'});
  EXPECT_EQ(ErrorOf([&] { heap.Swap(0, 5); }), "  Index is illegal.");
  EXPECT_EQ(ErrorOf([&] { heap.Swap(-1, 0); }), "  Index is illegal.");
  EXPECT_EQ(ErrorOf([&] { heap.Swap(3, 0); }), "  Index is illegal.");
  EXPECT_EQ(heap.parent(1), 0);
  EXPECT_EQ(heap.parent(2), 0);
  EXPECT_EQ(heap.parent(6), 2);
  EXPECT_EQ(heap.leftChild(2), 5);
  EXPECT_EQ(heap.rightChild(2), 6);
  heap.Swap(0, 2);
  EXPECT_EQ(heap.size(), 3);
}

TEST(MaxHeapTest, EqualElementsStayPutAndTheLeftChildWinsATie) {
  // Sift-up stops at an equal parent: the first of equal keys stays on top.
  MaxHeap<Item> heap;
  heap.Add({5, 'a'});
  heap.Add({5, 'b'});
  heap.Add({5, 'c'});
  EXPECT_EQ(heap.FindMax().tag, 'a');
  // Extracting moves the last (c) to the top; between equal children b and c... c is at the
  // top already and equal to b, so it stays.
  EXPECT_EQ(heap.ExtractMax().tag, 'a');
  EXPECT_EQ(heap.FindMax().tag, 'c');
  EXPECT_EQ(heap.ExtractMax().tag, 'c');
  EXPECT_EQ(heap.ExtractMax().tag, 'b');
  EXPECT_TRUE(heap.isEmpty());

  // Equal children below a smaller top: the left one comes up.
  MaxHeap<Item> h2;
  h2.data = {{1, 't'}, {4, 'L'}, {4, 'R'}};
  EXPECT_EQ(h2.replace({0, 'z'}).tag, 't');
  EXPECT_EQ(h2.data[0].tag, 'L');
  EXPECT_EQ(h2.data[1].tag, 'z');
  EXPECT_EQ(h2.data[2].tag, 'R');
}

TEST(MaxHeapTest, ExtractsInOrderThroughThePriorityQueue) {
  PriorityQueue<Item> q(16);
  int keys[] = {7, 3, 9, 1, 9, 4, 8, 2, 6, 5};
  for (int k : keys) q.Enqueue({k, 'k'});
  EXPECT_EQ(q.Size(), 10);
  EXPECT_EQ(q.Top().key, 9);
  std::vector<int> out;
  while (!q.Empty()) out.push_back(q.Dequeue().key);
  EXPECT_EQ(out, (std::vector<int>{9, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
  q.Enqueue({1, 'a'});
  q.Clear();
  EXPECT_TRUE(q.Empty());
}

}  // namespace
}  // namespace skald
