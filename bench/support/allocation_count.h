// Counts every heap allocation of the process, for benchmarks that report allocations per
// operation. Include it in exactly one source file of a benchmark program: it replaces the
// global operator new and delete (malloc and free pair up underneath).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace skald::bench {
inline std::atomic<int64_t> g_allocation_count{0};
// Allocations made by the process so far.
inline int64_t Allocations() {
  return g_allocation_count.load(std::memory_order_relaxed);
}
}  // namespace skald::bench

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  skald::bench::g_allocation_count.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop
