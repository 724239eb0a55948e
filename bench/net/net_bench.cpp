// Cost of the TCP transport against the plain operations underneath it: framed throughput over
// loopback against a raw blocking socket, packet cutting against memcpy, inflate with the
// reused stream against a fresh one per body, the array pool against plain allocation.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "bench/support/ratio.h"
#include "engine/log.h"
#include "net/kel_tcp_network.h"
#include "net/packet_inflater.h"
#include "net/stream_buffer.h"

namespace skald {
namespace {

using CustomDataStruct::ByteArray;
using CustomDataStruct::StreamBufferPool;
using Networks::KelTcpNetwork;

ByteArray MakePacket(uint16_t id, const ByteArray& body, int8_t compress = 0) {
  ByteArray out(6 + body.size());
  Networks::STNetMsgHeader h;
  h.wMsgID = id;
  h.wDataLen = static_cast<uint16_t>(body.size());
  h.byCompress = compress;
  h.Write(out.data());
  std::memcpy(out.data() + 6, body.data(), body.size());
  return out;
}

ByteArray SomeText(size_t n, unsigned seed) {
  // Words from a small vocabulary: compresses roughly like game protocol text.
  static const char* words[] = {"hero ", "monster ", "hp=100 ",  "x=12 ", "y=-3 ",  "skill ",
                                "buff ", "gold ",    "item:42 ", "{ }",   "level ", "ok "};
  std::minstd_rand gen(seed);
  ByteArray out;
  while (out.size() < n) {
    const char* w = words[gen() % 12];
    out.insert(out.end(), w, w + std::strlen(w));
  }
  out.resize(n);
  return out;
}

bool WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n) {
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// An echo server on loopback: one thread per connection sends back what it reads.
class EchoServer {
 public:
  EchoServer() {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(listen_, reinterpret_cast<sockaddr*>(&a), len);
    ::listen(listen_, 8);
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    accept_ = std::thread([this] {
      for (;;) {
        int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::lock_guard lock(mutex_);
        fds_.push_back(fd);
        echoes_.emplace_back([fd] {
          std::vector<uint8_t> buf(1 << 16);
          for (ssize_t n; (n = ::recv(fd, buf.data(), buf.size(), 0)) > 0;) {
            if (!WriteAll(fd, buf.data(), static_cast<size_t>(n))) return;
          }
        });
      }
    });
  }
  ~EchoServer() {
    ::shutdown(listen_, SHUT_RDWR);
    accept_.join();
    ::close(listen_);
    std::lock_guard lock(mutex_);
    for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
    for (auto& t : echoes_) t.join();
    for (int fd : fds_) ::close(fd);
  }
  int port() const { return port_; }

 private:
  int listen_ = -1;
  int port_ = 0;
  std::thread accept_;
  std::mutex mutex_;
  std::vector<int> fds_;
  std::vector<std::thread> echoes_;
};

int ConnectRaw(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  return ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? fd : -1;
}

// The raw baseline's writer: a thread that writes one batch each time it is asked.
class BatchWriter {
 public:
  BatchWriter(int fd, const ByteArray& batch) : fd_(fd), batch_(batch) {
    thread_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      for (;;) {
        wake_.wait(lock, [&] { return pending_ > 0 || stop_; });
        if (stop_) return;
        --pending_;
        lock.unlock();
        WriteAll(fd_, batch_.data(), batch_.size());
        lock.lock();
      }
    });
  }
  ~BatchWriter() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  void Write() {
    {
      std::lock_guard lock(mutex_);
      ++pending_;
    }
    wake_.notify_all();
  }

 private:
  int fd_;
  const ByteArray& batch_;
  std::mutex mutex_;
  std::condition_variable wake_;
  int pending_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

// One MiB per iteration in packets of state.range(0) bytes (header included), sent by the send
// thread, echoed, cut by the receive thread and delivered by UpdateNetwork; against the same
// bytes written by a thread on a raw blocking socket and read back by the caller.
void BM_FramedThroughput(benchmark::State& state) {
  engine::EngineLog::SetTerminal(false);
  const size_t packetSize = static_cast<size_t>(state.range(0));
  const size_t count = (size_t{1} << 20) / packetSize;
  const ByteArray packet = MakePacket(7, SomeText(packetSize - 6, 1));
  EchoServer echo;

  KelTcpNetwork net(65536, 65536);
  size_t delivered = 0;
  bool connected = false;
  net.OnConnect = [&](Networks::KelNetworkBase*, int32_t, const std::string&) { connected = true; };
  net.ReceivePkgHandle = [&](std::span<const uint8_t> body, int32_t, int32_t) {
    benchmark::DoNotOptimize(body.data());
    ++delivered;
  };
  net.SetHostPort("127.0.0.1", echo.port());
  net.Connect();
  while (!connected) {
    net.UpdateNetwork();
    std::this_thread::yield();
  }

  ByteArray batch;
  for (size_t i = 0; i < count; ++i) batch.insert(batch.end(), packet.begin(), packet.end());
  int raw = ConnectRaw(echo.port());
  BatchWriter writer(raw, batch);
  ByteArray back(batch.size());

  bench::MeasureRatio(
      state,
      [&] {
        writer.Write();
        size_t got = 0;
        while (got < back.size()) {
          ssize_t n = ::recv(raw, back.data() + got, back.size() - got, 0);
          if (n <= 0) return;
          got += static_cast<size_t>(n);
        }
        benchmark::DoNotOptimize(back.data());
      },
      [&] {
        const size_t target = delivered + count;
        for (size_t i = 0; i < count; ++i) {
          ByteArray a = StreamBufferPool::GetBuffer(static_cast<int>(packet.size()));
          std::memcpy(a.data(), packet.data(), packet.size());
          net.SendMessage(std::move(a));
        }
        // Polled as a frame loop would, only faster; a spin would take a core from the
        // threads being measured.
        while (delivered < target) {
          net.UpdateNetwork();
          std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
      });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * batch.size()));
  net.Dispose();
  ::close(raw);
}
BENCHMARK(BM_FramedThroughput)->Arg(1024)->Arg(16384)->UseRealTime()->Unit(benchmark::kMillisecond);

// A 64 MiB stream of 1 KiB packets fed through DoReceive 64 KiB at a time, as the receive
// thread reads it, with delivery; against a memcpy of the stream.
void BM_PacketCutting(benchmark::State& state) {
  constexpr size_t kStream = size_t{64} << 20;
  constexpr int kBuffer = 65536;
  const ByteArray packet = MakePacket(3, SomeText(1024 - 6, 2));
  ByteArray stream;
  stream.reserve(kStream);
  while (stream.size() < kStream) stream.insert(stream.end(), packet.begin(), packet.end());
  ByteArray copy(kStream);

  KelTcpNetwork net(kBuffer, kBuffer);
  size_t delivered = 0;
  net.ReceivePkgHandle = [&](std::span<const uint8_t>, int32_t, int32_t) { ++delivered; };
  auto buffer = StreamBufferPool::GetStream(kBuffer, false, true);

  bench::MeasureRatio(
      state,
      [&] {
        std::memcpy(copy.data(), stream.data(), kStream);
        benchmark::DoNotOptimize(copy.data());
      },
      [&] {
        int fill = 0;
        std::string error;
        for (size_t at = 0; at < kStream;) {
          size_t n = std::min(static_cast<size_t>(kBuffer - fill), kStream - at);
          std::memcpy(buffer->GetBuffer().data() + fill, stream.data() + at, n);
          at += n;
          fill += static_cast<int>(n);
          net.DoReceive(*buffer, fill, &error);
          net.UpdateNetwork();
        }
      });
  benchmark::DoNotOptimize(delivered);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kStream));
}
BENCHMARK(BM_PacketCutting)->Unit(benchmark::kMillisecond);

// 256 compressed bodies of 4 KiB: the connection's reused z_stream against inflateInit per body.
void BM_Inflate4KiB(benchmark::State& state) {
  std::vector<ByteArray> bodies;
  for (unsigned i = 0; i < 256; ++i) {
    ByteArray plain = SomeText(4096, i + 10);
    uLongf size = compressBound(static_cast<uLong>(plain.size()));
    ByteArray z(size);
    compress2(z.data(), &size, plain.data(), static_cast<uLong>(plain.size()), 6);
    z.resize(size);
    bodies.push_back(std::move(z));
  }
  Networks::PacketInflater inflater;
  std::vector<uint8_t> out(4096);
  bench::MeasureRatio(
      state,
      [&] {
        for (const ByteArray& z : bodies) {
          z_stream s{};
          inflateInit2(&s, -MAX_WBITS);
          s.next_in = const_cast<Bytef*>(z.data() + 2);
          s.avail_in = static_cast<uInt>(z.size() - 2);
          s.next_out = out.data();
          s.avail_out = static_cast<uInt>(out.size());
          inflate(&s, Z_FINISH);
          inflateEnd(&s);
          benchmark::DoNotOptimize(out.data());
        }
      },
      [&] {
        std::string error;
        for (const ByteArray& z : bodies) {
          inflater.Inflate(z, &error);
          benchmark::DoNotOptimize(inflater.output().data());
        }
      });
}
BENCHMARK(BM_Inflate4KiB)->Unit(benchmark::kMicrosecond);

// Four threads each taking and returning 10,000 arrays of recurring sizes. Against plain
// allocation by the same threads, and against one thread doing all 40,000 with the pool.
class PoolRounds {
 public:
  static constexpr int kThreads = 4;
  static constexpr int kOps = 10000;

  PoolRounds() {
    for (int t = 1; t < kThreads; ++t) {
      workers_.emplace_back([this] {
        for (;;) {
          sync_.arrive_and_wait();
          if (mode_ == kStop) return;
          Work(mode_, kOps);
          sync_.arrive_and_wait();
        }
      });
    }
  }
  ~PoolRounds() {
    mode_ = kStop;
    sync_.arrive_and_wait();
    for (auto& w : workers_) w.join();
  }
  // Every thread does kOps operations of `mode`.
  void Round(int mode) {
    mode_ = mode;
    sync_.arrive_and_wait();
    Work(mode, kOps);
    sync_.arrive_and_wait();
  }
  static void Work(int mode, int ops) {
    static const int sizes[] = {64, 256, 1024, 4096};
    for (int i = 0; i < ops; ++i) {
      int size = sizes[i & 3];
      if (mode == kPool) {
        ByteArray b = StreamBufferPool::GetBuffer(size);
        b[static_cast<size_t>(i % size)] = 1;
        StreamBufferPool::RecycleBuffer(std::move(b));
      } else {
        ByteArray b(static_cast<size_t>(size));
        b[static_cast<size_t>(i % size)] = 1;
        benchmark::DoNotOptimize(b.data());
      }
    }
  }
  static constexpr int kPool = 0, kAllocate = 1, kStop = 2;

 private:
  std::atomic<int> mode_{kPool};
  std::barrier<> sync_{kThreads};
  std::vector<std::thread> workers_;
};

void BM_PoolFromFourThreads(benchmark::State& state) {
  PoolRounds rounds;
  bench::MeasureRatio(
      state, [&] { rounds.Round(PoolRounds::kAllocate); },
      [&] { rounds.Round(PoolRounds::kPool); });
  state.SetItemsProcessed(state.iterations() * PoolRounds::kThreads * PoolRounds::kOps);
}
BENCHMARK(BM_PoolFromFourThreads)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PoolFourThreadsAgainstOne(benchmark::State& state) {
  PoolRounds rounds;
  bench::MeasureRatio(
      state, [&] { PoolRounds::Work(PoolRounds::kPool, PoolRounds::kThreads * PoolRounds::kOps); },
      [&] { rounds.Round(PoolRounds::kPool); });
  state.SetItemsProcessed(state.iterations() * PoolRounds::kThreads * PoolRounds::kOps);
}
BENCHMARK(BM_PoolFourThreadsAgainstOne)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace skald

BENCHMARK_MAIN();
