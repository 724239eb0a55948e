// Bundle digests and writeback on one helper thread, fed in order through one queue.
#include "update/bundle_digest.h"

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "util/hash.h"

namespace skald {
namespace {

// Bytes handed over but not yet hashed, beyond which Update waits: the network may be faster
// than the hashing, memory must not grow with it.
constexpr size_t kMaxQueuedBytes = 8u << 20;

struct Job {
  std::shared_ptr<BundleDigest::State> state;  // null: a writeback
  uint64_t epoch = 0;
  std::vector<uint8_t> bytes;
  int fd = -1;
};

struct Worker {
  explicit Worker(pid_t owner) : pid(owner) {}
  const pid_t pid;  // a forked child starts a helper of its own
  std::mutex mutex;
  std::condition_variable work;  // a job was queued
  std::condition_variable done;  // a job ended
  std::deque<Job> jobs;
  size_t queuedBytes = 0;
  bool started = false;
  bool unavailable = false;  // no thread could be started: everything runs inline

  void Run();
  // False when the work must be done inline instead.
  bool Ensure();
};

// The helper of this process. Never destroyed: the thread may outlive static destruction.
Worker* g_worker = nullptr;

Worker* CurrentWorker() {
  pid_t pid = ::getpid();
  if (!g_worker || g_worker->pid != pid) g_worker = new Worker(pid);
  return g_worker;
}

void Writeback(int fd) {
#ifdef __linux__
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
  ::close(fd);
}

}  // namespace

struct BundleDigest::State {
  Worker* worker = nullptr;
  IncrementalHash md5{IncrementalHash::Algorithm::kMd5};
  // Guarded by the worker's mutex.
  uint64_t epoch = 0;  // pieces of an earlier epoch are dropped
  size_t pending = 0;  // pieces queued or being hashed
};

namespace {

bool Worker::Ensure() {
  if (started) return true;
  if (unavailable) return false;
  try {
    std::thread([this] { Run(); }).detach();
    started = true;
  } catch (const std::exception&) {
    unavailable = true;
  }
  return started;
}

void Worker::Run() {
  std::unique_lock lock(mutex);
  for (;;) {
    work.wait(lock, [this] { return !jobs.empty(); });
    Job job = std::move(jobs.front());
    jobs.pop_front();
    queuedBytes -= job.bytes.size();
    const bool current = job.state && job.epoch == job.state->epoch;
    lock.unlock();
    // Only this thread touches the hasher while pieces are pending.
    if (current) job.state->md5.Update(std::span<const uint8_t>(job.bytes));
    if (!job.state) Writeback(job.fd);
    job.bytes = {};
    lock.lock();
    if (job.state) --job.state->pending;
    job.state.reset();
    done.notify_all();
  }
}

}  // namespace

BundleDigest::BundleDigest() : state_(std::make_shared<State>()) {
  state_->worker = CurrentWorker();
}

BundleDigest::~BundleDigest() {
  State& s = *state_;
  if (s.worker != CurrentWorker()) return;
  // The pieces still queued are dropped; the queue keeps the state alive meanwhile.
  std::lock_guard lock(s.worker->mutex);
  ++s.epoch;
}

void BundleDigest::Update(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  State& s = *state_;
  Worker& w = *s.worker;
  if (&w != CurrentWorker()) return;  // forked: Final reports it
  std::unique_lock lock(w.mutex);
  if (!w.Ensure()) {
    lock.unlock();
    s.md5.Update(bytes);
    return;
  }
  w.done.wait(lock, [&w] { return w.queuedBytes < kMaxQueuedBytes; });
  Job job{state_, s.epoch, std::vector<uint8_t>(bytes.begin(), bytes.end()), -1};
  w.queuedBytes += job.bytes.size();
  ++s.pending;
  w.jobs.push_back(std::move(job));
  w.work.notify_one();
}

std::optional<std::string> BundleDigest::Final(std::string* error) {
  State& s = *state_;
  if (s.worker != CurrentWorker()) {
    // Pieces given before a fork were for the parent's helper; this process never saw them.
    if (error) *error = "the hashing was cut off by a fork";
    Reset();
    return std::nullopt;
  }
  {
    std::unique_lock lock(s.worker->mutex);
    s.worker->done.wait(lock, [&s] { return s.pending == 0; });
  }
  return s.md5.Final(error);
}

void BundleDigest::Reset() {
  State& s = *state_;
  if (s.worker != CurrentWorker()) {
    state_ = std::make_shared<State>();
    state_->worker = CurrentWorker();
    return;
  }
  {
    std::unique_lock lock(s.worker->mutex);
    ++s.epoch;
    s.worker->done.wait(lock, [&s] { return s.pending == 0; });
  }
  s.md5 = IncrementalHash(IncrementalHash::Algorithm::kMd5);
}

void StartWritebackAndClose(int fd) {
  if (fd < 0) return;
  Worker& w = *CurrentWorker();
  std::unique_lock lock(w.mutex);
  if (!w.Ensure()) {
    lock.unlock();
    ::close(fd);
    return;
  }
  w.jobs.push_back(Job{nullptr, 0, {}, fd});
  w.work.notify_one();
}

}  // namespace skald
