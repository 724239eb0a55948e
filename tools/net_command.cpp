// `skald net connect HOST PORT`: a protocol console for the game server. Packets to send come
// from standard input, one a line in hexadecimal; delivered packets and connection events go
// to standard output, one a line.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/logger.h"
#include "engine/application.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "net/custom_data_struct_helper.h"
#include "net/kel_tcp_network.h"
#include "tools/command.h"
#include "tools/options.h"
#include "util/config.h"
#include "util/text.h"

namespace skald::tools {
namespace {

using Networks::ESocketError;
using Networks::KelNetworkBase;
using Networks::KelTcpNetwork;

constexpr const char* kHelp = R"(usage: skald net connect HOST PORT [options]

Connects to a game server and exchanges framed packets with it.

Standard input: one packet a line, the whole packet (6-byte header included) in hexadecimal;
spaces between digits are allowed. "close" closes once everything before it has been sent.
At the end of input the connection stays open --linger seconds, then closes the same way.

Standard output: "packet ID LEN HEX" for every delivered packet (the body after inflation)
and "event CODE MESSAGE" for every connection event.

  --linger SECONDS          wait after the end of input (default 1)
  --max-receive-buffer N    receive buffer in bytes (default 65536)
  --connect-timeout SECONDS give up a connect after this long (default: the system's)
  --set KEY=VALUE           one setting (repeatable), e.g. net.max_inflate_bytes=1048576

Exits 0 after a close it asked for, 1 after the connection was lost or could not be made,
2 on bad arguments.
)";

volatile std::sig_atomic_t g_interrupted = 0;

int Usage(const std::string& message) {
  std::fprintf(stderr, "skald net: %s\n(see 'skald net connect --help')\n", message.c_str());
  return 2;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// False for anything but pairs of hexadecimal digits (blanks between them are fine).
bool ParseHex(std::string_view line, CustomDataStruct::ByteArray* out) {
  out->clear();
  int high = -1;
  for (char c : line) {
    if (c == ' ' || c == '\t') {
      if (high >= 0) return false;
      continue;
    }
    int d = HexDigit(c);
    if (d < 0) return false;
    if (high < 0) {
      high = d;
    } else {
      out->push_back(static_cast<uint8_t>(high << 4 | d));
      high = -1;
    }
  }
  return high < 0;
}

std::string Hex(std::span<const uint8_t> bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  s.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

// Reads standard input without blocking the frame loop; hands out complete lines.
class LineReader {
 public:
  LineReader() : flags_(::fcntl(STDIN_FILENO, F_GETFL)) {
    if (flags_ >= 0) ::fcntl(STDIN_FILENO, F_SETFL, flags_ | O_NONBLOCK);
  }
  // A terminal's input is shared with the shell: leave it as it was.
  ~LineReader() {
    if (flags_ >= 0) ::fcntl(STDIN_FILENO, F_SETFL, flags_);
  }
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  bool ended() const { return ended_ && lines_.empty(); }
  // Waits at most `ms` for input (only while input is open).
  void Wait(int ms) {
    if (ended_) {
      ::poll(nullptr, 0, ms);
      return;
    }
    pollfd p{STDIN_FILENO, POLLIN, 0};
    ::poll(&p, 1, ms);
  }
  void Read() {
    char buf[65536];
    while (!ended_) {
      ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
      if (n > 0) {
        Append({buf, static_cast<size_t>(n)});
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
      ended_ = true;  // end of input, or unreadable
      if (!partial_.empty()) lines_.push_back(std::move(partial_));
    }
  }
  bool Next(std::string* line) {
    if (lines_.empty()) return false;
    *line = std::move(lines_.front());
    lines_.pop_front();
    return true;
  }

 private:
  void Append(std::string_view data) {
    for (char c : data) {
      if (c == '\n') {
        lines_.push_back(std::move(partial_));
        partial_.clear();
      } else if (c != '\r') {
        partial_ += c;
      }
    }
  }
  int flags_;
  std::string partial_;
  std::deque<std::string> lines_;
  bool ended_ = false;
};

struct Session {
  std::shared_ptr<KelTcpNetwork> net;
  LineReader input;
  int line_number = 0;
  bool close_asked = false;  // "close", end of input after the linger, or an interrupt
  bool closed = false;       // Close() has run
  bool lost = false;         // an error event came before our own Close
  double linger_until = -1;
  double linger = 1;

  void OnEvent(int32_t result, const std::string& msg) {
    std::printf("event %d %s\n", result, msg.c_str());
    if (result != ESocketError::NORMAL && !closed) lost = true;
  }

  // One frame's work after the delivery: read input, send, close when due.
  void Frame(double now) {
    input.Read();
    std::string line;
    while (!close_asked && input.Next(&line)) {
      ++line_number;
      std::string_view text = text::Trim(line);
      if (text.empty()) continue;
      if (text == "close") {
        close_asked = true;
        break;
      }
      CustomDataStruct::ByteArray bytes;
      if (!ParseHex(text, &bytes) || bytes.empty()) {
        std::fprintf(stderr, "skald net: line %d is not a packet in hexadecimal; skipped\n",
                     line_number);
        continue;
      }
      auto packet = CustomDataStruct::StreamBufferPool::GetBuffer(static_cast<int>(bytes.size()));
      std::copy(bytes.begin(), bytes.end(), packet.begin());
      net->SendMessage(std::move(packet));
    }
    if (!close_asked && input.ended()) {
      if (linger_until < 0) linger_until = now + linger;
      if (now >= linger_until) close_asked = true;
    }
    if (g_interrupted) close_asked = true;
    // A close waits until everything queued before it has been sent (or the send side died).
    bool flushed = net->SendPending() == 0 || !net->IsConnect();
    if ((close_asked && flushed) || lost) {
      if (!closed) {
        net->Close();
        closed = true;
      }
    }
    std::fflush(stdout);
  }
};

int NetMain(const std::vector<std::string>& args) {
  Options opts(args);
  if (opts.Flag("--help") || opts.Flag("-h")) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  double linger = 1, connect_timeout = -1;
  int64_t buffer = 65536;
  if (!opts.Double("--linger", &linger) || !opts.Int("--max-receive-buffer", &buffer) ||
      !opts.Double("--connect-timeout", &connect_timeout))
    return Usage(opts.error());
  auto sets = opts.Values("--set");
  std::vector<std::string> words = opts.Positional();
  if (!opts.Finish()) return Usage(opts.error());
  if (words.empty()) return Usage("which command? (connect)");
  if (words[0] != "connect") return Usage("unknown net command '" + words[0] + "'");
  const std::vector<std::string> where(words.begin() + 1, words.end());
  if (where.size() != 2) return Usage("connect needs HOST and PORT");
  int64_t port = 0;
  if (!text::ParseInt(where[1], &port) || port < 1 || port > 65535)
    return Usage("PORT must be a number from 1 to 65535, got '" + where[1] + "'");
  if (buffer < 6 || buffer > INT32_MAX) return Usage("--max-receive-buffer must be 6 or more");
  if (linger < 0) return Usage("--linger cannot be negative");
  for (const auto& s : sets) {
    if (!Config::ApplyOverride(s)) return Usage("--set expects KEY=VALUE, got '" + s + "'");
  }
  if (connect_timeout >= 0) Config::Set("net.connect_timeout", text::ToText(connect_timeout));

  // Standard output carries the protocol lines; log lines go to standard error.
  engine::EngineLog::SetTerminal(false);
  int sink = engine::EngineLog::AddSink([](engine::LogType, std::string_view line) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  });
  std::signal(SIGINT, [](int) { g_interrupted = 1; });
  std::signal(SIGTERM, [](int) { g_interrupted = 1; });

  int status = 0;
  {
    engine::Runtime runtime(std::make_unique<engine::RealClock>());
    engine::Application::SetTargetFrameRate(100);
    Session s;
    s.linger = linger;
    s.net =
        std::make_shared<KelTcpNetwork>(static_cast<int32_t>(buffer), static_cast<int32_t>(buffer));
    s.net->OnConnect = [&s](KelNetworkBase*, int32_t r, const std::string& m) { s.OnEvent(r, m); };
    s.net->OnClosed = [&s](KelNetworkBase*, int32_t r, const std::string& m) { s.OnEvent(r, m); };
    s.net->ReceivePkgHandle = [](std::span<const uint8_t> bytes, int32_t id, int32_t len) {
      if (bytes.empty()) {
        std::printf("packet %d %d\n", id, len);
      } else {
        std::printf("packet %d %d %s\n", id, len, Hex(bytes).c_str());
      }
    };
    // The frame loop delivers through the helper component, as in the game.
    CustomDataStruct::CustomDataStructHelper::Instance()->Track(s.net);
    runtime.AddHook(engine::Runtime::Phase::EndOfFrame, [&] {
      // Delivery ran in this frame's Update; after Close, one more frame delivers its events.
      if (s.closed) {
        engine::Application::Quit();
        return;
      }
      s.Frame(runtime.clock().Now());
    });
    runtime.SetIdleWait([&](double until) {
      double left = until - runtime.clock().Now();
      if (left > 0) s.input.Wait(static_cast<int>(left * 1000) + 1);
    });
    s.net->SetHostPort(where[0], static_cast<int32_t>(port));
    if (!s.net->Connect()) {
      status = 1;
    } else {
      runtime.Run({});
      status = s.lost ? 1 : 0;
    }
    s.net->Dispose();
    std::fflush(stdout);
  }
  Logger::Reset();
  engine::EngineLog::RemoveSink(sink);
  return status;
}

RegisterCommand reg("net", "protocol tools: talk to a game server over TCP", NetMain);

}  // namespace
}  // namespace skald::tools
