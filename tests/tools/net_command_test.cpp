// `skald net connect` as a game programmer runs it: the built program, its standard input and
// output on pipes, a real peer on loopback.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/test_peer.h"

// Starts the built program as a child process, writes lines to its input and reads lines from its
// output, while a peer inside the test process plays the server. Packets travel as hexadecimal
// text on the program's side and as raw bytes on the peer's, so each test checks one end against
// the other. A test usually accepts on the peer, exchanges data, then drains the output and
// collects the exit status. Errors go to a file that is read only after the child has ended.
extern char** environ;

namespace skald {
namespace {

using namespace skald::testing;

// The high half of each byte comes first, in lower case: 0x6f becomes "6f".
std::string Hex(const Bytes& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (uint8_t b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

// The program with its standard input and output on pipes and its errors in a file.
class Tool {
 public:
  Tool(const std::vector<std::string>& args, const std::string& errFile) {
    int in[2], out[2];
    // Close-on-exec keeps the child from inheriting the parent's pipe ends. If it held a copy of
    // in[1], closing the input here would never give it an end of file. The descriptors made by
    // dup2 below do stay open in the child.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> all{BinaryPath("skald"), "net"};
    all.insert(all.end(), args.begin(), args.end());
    // These pointers refer to the strings in `all`, which must not change until the spawn returns.
    // The list has to end with a null pointer.
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    // Only the parent's ends are kept. With its copy of out[1] closed, a read reports end of
    // output once the child has gone.
    in_ = in[1];
    out_ = out[0];
  }
  // Kills a child that a failed test left running, then reaps it. After Finish() pid_ is -1, so no
  // signal goes to a process that is already reaped.
  ~Tool() {
    CloseInput();
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    if (out_ >= 0) ::close(out_);
  }

  bool started() const { return pid_ > 0; }
  void WriteLine(const std::string& line) {
    std::string l = line + "\n";
    ASSERT_EQ(::write(in_, l.data(), l.size()), static_cast<ssize_t>(l.size()));
  }
  void CloseInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }
  // The next line of output; nullopt at the end of output or after `seconds`.
  std::optional<std::string> ReadLine(double seconds = 20) {
    // The deadline is set once, so output that trickles in without a newline cannot extend the
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{out_, POLLIN, 0};
      // The check for time left comes first because a negative timeout would make poll wait
      // without limit.
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
        return std::nullopt;
      char buf[65536];
      ssize_t n = ::read(out_, buf, sizeof buf);
      // Text after the last newline stays in buffer_ and is not returned as a line.
      if (n <= 0) return std::nullopt;
      buffer_.append(buf, static_cast<size_t>(n));
    }
  }
  // Every remaining line, then the exit status.
  int Finish(std::vector<std::string>* rest) {
    // Closing the input tells the program that no more lines will come. The output is drained
    // before waiting, since a child blocked on a full pipe would never exit.
    CloseInput();
    while (auto line = ReadLine()) rest->push_back(*line);
    return Wait();
  }
  int Wait() {
    int status = 0;
    if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return -1;
    // Forgetting the pid makes a second call return -1 instead of waiting for another process. A
    // child ended by a signal also gives -1.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
};

struct NetCommandTest : ::testing::Test {
  TempDir dir;
  // Every Tool truncates this file when it starts, so it holds the errors of the latest run only.
  std::string err() const { return dir / "stderr.txt"; }
};

TEST_F(NetCommandTest, SendsWhatItReadsPrintsWhatArrivesAndClosesOnRequest) {
  TestPeer peer;
  Tool tool({"connect", peer.host(), std::to_string(peer.port())}, err());
  ASSERT_TRUE(tool.started());
  ASSERT_TRUE(peer.Accept());
  EXPECT_EQ(tool.ReadLine(), "event 0 Connect successfully");

  const Bytes hello = Packet(0x0102, "hi");
  // The fields are id 0x0102, length 0x0002, compress flag 0, checksum 0, then 68 69 for "hi".
  tool.WriteLine("01 02 00 02 00 00 6869");  // blanks between digits are fine
  EXPECT_EQ(peer.Receive(hello.size()), hello);

  Bytes plain(400);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i % 7);
  ASSERT_TRUE(peer.Send(Concat(
      {Packet(7, "pong"), Packet(8, Zlib(plain), 1), Packet(20002, ""), Packet(20001, "")})));
  EXPECT_EQ(tool.ReadLine(), "packet 7 4 706f6e67");
  EXPECT_EQ(tool.ReadLine(), "packet 8 400 " + Hex(plain));
  // Four packets were sent but three lines appear: 20002 prints nothing. The 400 on the line
  // before is the inflated size, not the length in the header.
  EXPECT_EQ(tool.ReadLine(), "packet 20001 0");

  const Bytes last = Packet(9, Bytes(3000, 0xee));
  // A bad line is reported by number, here 2 after the hello, and skipped; the connection stays up
  // for the next packet.
  tool.WriteLine("not hex");
  tool.WriteLine(Hex(last));
  tool.WriteLine("close");
  tool.WriteLine(Hex(Packet(10, "after close: never sent")));
  EXPECT_EQ(peer.Receive(last.size()), last);
  EXPECT_EQ(peer.Receive(1), std::nullopt) << "closed, and nothing after the close was sent";
  std::vector<std::string> rest;
  EXPECT_EQ(tool.Finish(&rest), 0);
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(rest.back(), "event -5 Disconnected!");
  EXPECT_NE(ReadFile(err()).find("line 2 is not a packet in hexadecimal"), std::string::npos);
}

TEST_F(NetCommandTest, EndOfInputLingersThenCloses) {
  TestPeer peer;
  Tool tool({"connect", peer.host(), std::to_string(peer.port()), "--linger", "0.1"}, err());
  ASSERT_TRUE(peer.Accept());
  const Bytes p = Packet(3, "bye");
  tool.WriteLine(Hex(p));
  tool.CloseInput();
  EXPECT_EQ(peer.Receive(p.size()), p);
  EXPECT_TRUE(peer.WaitForClientClose());
  std::vector<std::string> rest;
  EXPECT_EQ(tool.Finish(&rest), 0);
  // The connect line was not read earlier and is in `rest` as well, so only the last line is
  // compared.
  EXPECT_EQ(rest.back(), "event -5 Disconnected!");
}

TEST_F(NetCommandTest, ALostConnectionExitsWithOne) {
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    Bytes fromPeer;  // empty: the peer closes
    std::string event;
  };
  Bytes header = Packet(1, Bytes(2000));
  // Only the header remains. It announces 2000 bytes against a limit of 1024, so the refusal must
  // come before any body arrives.
  header.resize(6);
  const Case cases[] = {
      {"peer close", {}, {}, "event -3 receive from server 0 bytes,closed it"},
      {"oversize header",
       {"--max-receive-buffer", "1024"},
       header,
       "event -4 Receive from sever no enough buff size:1024"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPeer peer;
    std::vector<std::string> args{"connect", peer.host(), std::to_string(peer.port())};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    Tool tool(args, err());
    ASSERT_TRUE(peer.Accept());
    EXPECT_EQ(tool.ReadLine(), "event 0 Connect successfully");
    if (c.fromPeer.empty()) {
      peer.CloseClient();
    } else {
      ASSERT_TRUE(peer.Send(c.fromPeer));
    }
    EXPECT_EQ(tool.ReadLine(), c.event);
    EXPECT_EQ(tool.ReadLine(), "event -5 Disconnected!");
    std::vector<std::string> rest;
    EXPECT_EQ(tool.Finish(&rest), 1);
    EXPECT_TRUE(rest.empty());
  }

  Tool refused({"connect", "127.0.0.1", std::to_string(UnusedPort())}, err());
  EXPECT_EQ(refused.ReadLine(), "event -1 Connect failed");
  std::vector<std::string> rest;
  EXPECT_EQ(refused.Finish(&rest), 1);
  EXPECT_EQ(rest, std::vector<std::string>{"event -5 Disconnected!"});
}

TEST_F(NetCommandTest, RefusesBadArguments) {
  const std::vector<std::vector<std::string>> bad = {
      {"connect"},
      {"connect", "127.0.0.1"},
      {"connect", "127.0.0.1", "99999"},
      {"connect", "127.0.0.1", "80", "--linger", "soon"},
      {"connect", "127.0.0.1", "80", "--max-receive-buffer", "3"},
      {"frobnicate"},
  };
  for (const auto& args : bad) {
    Tool tool(args, err());
    std::vector<std::string> rest;
    // Status 2 marks bad arguments, apart from the 1 of a lost or refused connection. A receive
    // buffer of 3 could not even hold the 6-byte header.
    EXPECT_EQ(tool.Finish(&rest), 2) << args.back();
    EXPECT_NE(ReadFile(err()).find("skald net: "), std::string::npos) << args.back();
  }
}

}  // namespace
}  // namespace skald
