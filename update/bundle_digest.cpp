// Bundle digests and writeback on one helper thread, fed in order through one queue.
#include "update/bundle_digest.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "util/hash.h"
#include "util/text.h"

namespace skald {
namespace {

// Bytes handed over but not yet hashed, beyond which Update waits: the network may be faster
// than the hashing, memory must not grow with it.
constexpr size_t kMaxQueuedBytes = 8u << 20;
// Pieces gathered before they are handed over: a bundle of a few network reads goes in one.
constexpr size_t kGatherBytes = 256u << 10;

// A file to check and put in place once its pieces are hashed.
struct FileJob {
  std::string from, to, md5;
};

struct Job {
  std::shared_ptr<BundleDigest::State> state;  // null: a writeback
  uint64_t epoch = 0;
  std::vector<uint8_t> bytes;
  int fd = -1;
  std::unique_ptr<FileJob> file;  // with `state`: finish this file after hashing `bytes`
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
  // Queues the pieces of a digest (with `mutex` held by `lock`), once there is room for them.
  void Push(std::unique_lock<std::mutex>& lock, Job job);
};

// The helper of this process. Never destroyed: the thread may outlive static destruction.
Worker* g_worker = nullptr;

// This process's id, kept current across forks (asked for on every piece otherwise).
pid_t g_pid = 0;

pid_t CurrentPid() {
  static const bool watched = [] {
    g_pid = ::getpid();
    return ::pthread_atfork(nullptr, nullptr, [] { g_pid = ::getpid(); }) == 0;
  }();
  return watched ? g_pid : ::getpid();
}

Worker* CurrentWorker() {
  pid_t pid = CurrentPid();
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
  bool fileGiven = false;
  FileCheck file;  // the outcome of FinishFile
};

namespace {

// The file's MD5 against the list's, then the file put in place or deleted; closes `fd`.
FileCheck CheckAndPlace(IncrementalHash& md5, bool current, int fd, const FileJob& file) {
  using Outcome = FileCheck::Outcome;
  std::string error;
  std::optional<std::string> digest;
  if (current) {
    digest = md5.Final(&error);
  } else {
    error = "the pieces were dropped";
  }
  if (!digest) {
    ::close(fd);
    return {Outcome::kWriteFailed, "cannot compute the md5 of " + file.from + ": " + error};
  }
  if (!text::EqualsIgnoreAsciiCase(*digest, file.md5)) {
    ::close(fd);
    ::unlink(file.from.c_str());
    return {Outcome::kMismatch, "the md5 differs from the list's"};
  }
#ifdef __linux__
  // The disk starts on these bytes now, not all at once when the list is about to claim them.
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
  if (::close(fd) != 0) {
    return {Outcome::kWriteFailed, "cannot close " + file.from + ": " + std::strerror(errno)};
  }
  if (::rename(file.from.c_str(), file.to.c_str()) != 0) {
    return {Outcome::kWriteFailed, "cannot rename " + file.from + ": " + std::strerror(errno)};
  }
  return {Outcome::kStored, {}};
}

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

void Worker::Push(std::unique_lock<std::mutex>& lock, Job job) {
  done.wait(lock, [this] { return queuedBytes < kMaxQueuedBytes; });
  queuedBytes += job.bytes.size();
  ++job.state->pending;
  jobs.push_back(std::move(job));
  work.notify_one();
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
    if (current && !job.bytes.empty()) job.state->md5.Update(std::span<const uint8_t>(job.bytes));
    if (!job.state) Writeback(job.fd);
    FileCheck check;
    // A file is finished even when its pieces were dropped: its descriptor must be closed.
    if (job.file) check = CheckAndPlace(job.state->md5, current, job.fd, *job.file);
    job.bytes = {};
    lock.lock();
    if (job.file) job.state->file = std::move(check);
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
  // The pieces still queued are dropped; the queue keeps the state alive meanwhile. A file
  // handed over is waited for: no rename may land after its owner is gone.
  std::unique_lock lock(s.worker->mutex);
  ++s.epoch;
  if (s.fileGiven) s.worker->done.wait(lock, [&s] { return s.pending == 0; });
}

void BundleDigest::Update(std::span<const uint8_t> bytes) {
  if (bytes.empty() || state_->fileGiven) return;
  gathered_.insert(gathered_.end(), bytes.begin(), bytes.end());
  if (gathered_.size() >= kGatherBytes) Submit();
}

void BundleDigest::Submit() {
  if (gathered_.empty()) return;
  State& s = *state_;
  Worker& w = *s.worker;
  if (&w != CurrentWorker()) {  // forked: Final reports it
    gathered_.clear();
    return;
  }
  std::unique_lock lock(w.mutex);
  if (!w.Ensure()) {
    lock.unlock();
    s.md5.Update(std::span<const uint8_t>(gathered_));
    gathered_.clear();
    return;
  }
  w.Push(lock, Job{state_, s.epoch, std::exchange(gathered_, {}), -1, nullptr});
}

void BundleDigest::FinishFile(int fd, std::string from, std::string to, std::string md5) {
  State& s = *state_;
  auto file = std::make_unique<FileJob>(FileJob{std::move(from), std::move(to), std::move(md5)});
  if (s.fileGiven || s.worker != CurrentWorker()) {
    if (fd >= 0) ::close(fd);
    gathered_.clear();
    s.fileGiven = true;
    s.file = {FileCheck::Outcome::kWriteFailed,
              "cannot compute the md5 of " + file->from + ": the hashing was cut off by a fork"};
    return;
  }
  Worker& w = *s.worker;
  std::unique_lock lock(w.mutex);
  s.fileGiven = true;
  if (!w.Ensure()) {
    lock.unlock();
    s.md5.Update(std::span<const uint8_t>(gathered_));
    gathered_.clear();
    s.file = CheckAndPlace(s.md5, true, fd, *file);
    return;
  }
  w.Push(lock, Job{state_, s.epoch, std::exchange(gathered_, {}), fd, std::move(file)});
}

FileCheck BundleDigest::FinishResult(bool wait) {
  State& s = *state_;
  if (!s.fileGiven) return {FileCheck::Outcome::kWriteFailed, "no file was handed over"};
  if (s.worker != CurrentWorker()) return s.file;
  std::unique_lock lock(s.worker->mutex);
  if (wait) s.worker->done.wait(lock, [&s] { return s.pending == 0; });
  if (s.pending > 0) return {};
  return s.file;
}

std::optional<std::string> BundleDigest::Final(std::string* error) {
  State& s = *state_;
  if (s.worker != CurrentWorker()) {
    // Pieces given before a fork were for the parent's helper; this process never saw them.
    if (error) *error = "the hashing was cut off by a fork";
    Reset();
    return std::nullopt;
  }
  Submit();
  {
    std::unique_lock lock(s.worker->mutex);
    s.worker->done.wait(lock, [&s] { return s.pending == 0; });
  }
  return s.md5.Final(error);
}

void BundleDigest::Reset() {
  gathered_.clear();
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
    s.fileGiven = false;
    s.file = {};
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
  w.jobs.push_back(Job{nullptr, 0, {}, fd, nullptr});
  w.work.notify_one();
}

}  // namespace skald
