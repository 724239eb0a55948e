// A binary max-heap over a growable array and the priority queue on top of it. T compares
// with `int CompareTo(const T&) const` (positive: greater). Sifting never swaps equal
// elements and prefers the left child between equal children, so the order in which equal
// elements come out follows from the exact sequence of operations — the path finders' tie
// rules depend on it.
#pragma once

#include <stdexcept>
#include <utility>
#include <vector>

namespace skald {

template <class T>
class MaxHeap {
 public:
  MaxHeap() = default;
  explicit MaxHeap(size_t capacity) { data.reserve(capacity); }

  int size() const { return static_cast<int>(data.size()); }
  bool isEmpty() const { return data.empty(); }
  int parent(int index) const {
    if (index <= 0) throw std::out_of_range(" index-0 don't hace parnt");
    return (index - 1) / 2;
  }
  int leftChild(int p) const { return 2 * p + 1; }
  int rightChild(int p) const { return 2 * p + 2; }

  void Add(const T& x) {
    data.push_back(x);
    SiftUp(size() - 1);
  }
  const T& FindMax() const {
    if (data.empty()) throw std::out_of_range(" can dot findMax whenheap is empty");
    return data[0];
  }
  T ExtractMax() {
    T ret = FindMax();
    std::swap(data[0], data.back());
    data.pop_back();
    SiftDown(0);
    return ret;
  }
  T replace(const T& x) {
    T ret = FindMax();
    data[0] = x;
    SiftDown(0);
    return ret;
  }
  void Swap(int i, int j) {
    if (i < 0 || i >= size() || j < 0 || j >= size())
      throw std::out_of_range("  Index is illegal.");
    std::swap(data[i], data[j]);
  }
  void clear() { data.clear(); }

  std::vector<T> data;

 private:
  void SiftUp(int k) {
    while (k > 0) {
      const int p = (k - 1) / 2;
      if (data[p].CompareTo(data[k]) >= 0) break;
      std::swap(data[p], data[k]);
      k = p;
    }
  }
  void SiftDown(int k) {
    const int n = size();
    for (int child = 2 * k + 1; child < n; child = 2 * k + 1) {
      if (child + 1 < n && data[child].CompareTo(data[child + 1]) < 0) ++child;
      if (data[k].CompareTo(data[child]) >= 0) break;
      std::swap(data[k], data[child]);
      k = child;
    }
  }
};

template <class T>
class PriorityQueue {
 public:
  PriorityQueue() = default;
  explicit PriorityQueue(size_t capacity) : maxHeap(capacity) {}

  int Size() const { return maxHeap.size(); }
  const T& Top() const { return maxHeap.FindMax(); }
  void Enqueue(const T& x) { maxHeap.Add(x); }
  T Dequeue() { return maxHeap.ExtractMax(); }
  bool Empty() const { return maxHeap.isEmpty(); }
  void Clear() { maxHeap.clear(); }

  MaxHeap<T> maxHeap;
};

}  // namespace skald
