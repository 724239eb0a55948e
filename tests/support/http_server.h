// Servers on loopback for tests: an HTTP(S) server with routes set by the test, a raw TCP
// server whose handler may misbehave at will, and a private CA with a server certificate.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <httplib.h>

namespace skald::testing {

// A certificate authority made for one test and a server certificate it signed, valid for
// "localhost" and 127.0.0.1, written as PEM files into a folder.
struct TestCertificates {
  std::string ca_cert;      // the CA's certificate: what a client must trust
  std::string server_cert;  // the server's certificate
  std::string server_key;   // the server's private key
};

// Generates fresh keys (P-256) and certificates into `folder`; nullopt (with a test failure
// added) when OpenSSL refuses.
std::optional<TestCertificates> MakeTestCertificates(const std::string& folder);

// An in-process HTTP server on a free 127.0.0.1 port, served from background threads.
// Set the routes through server() before Start(), e.g.
//   HttpServer http;
//   http.server().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
//     res.set_content("hi", "text/plain");
//   });
//   ASSERT_TRUE(http.Start());
//   ... http.Url("/hello") ...
// Handlers run on the server's threads: guard what they share with the test. Each connection
// serves one request ("Connection: close"), so Stop() never waits on idle clients.
class HttpServer {
 public:
  HttpServer();  // plain HTTP
  // HTTPS with the given certificate and key files (see MakeTestCertificates).
  HttpServer(const std::string& cert_file, const std::string& key_file);
  ~HttpServer();  // stops
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  httplib::Server& server() { return *server_; }
  // Binds, starts serving and returns once connections are accepted; false on failure.
  bool Start();
  void Stop();
  int port() const { return port_; }
  // "http://127.0.0.1:<port>" (or https) followed by `path`.
  std::string Url(std::string_view path) const;

 private:
  std::unique_ptr<httplib::Server> server_;
  bool tls_ = false;
  int port_ = -1;
  std::thread thread_;
};

// One accepted connection of a RawServer, as its handler sees it.
class RawConnection {
 public:
  // Reads up to the end of the request head (the blank line) and returns the head; what
  // follows it (a body) stays unread. "" when the peer closed first.
  std::string ReadRequestHead();
  // Reads exactly `count` more bytes (a request body); fewer when the peer closed.
  std::string Read(size_t count);
  // Sends all of `bytes`; false when the peer is gone.
  bool Send(std::string_view bytes);
  // Blocks until the server's Release(), its Stop(), or `max_seconds`, whichever comes
  // first; true when released. For stalling in the middle of a response.
  bool Hold(double max_seconds);
  // Closes the connection now (the handler's return closes it as well).
  void Close();

 private:
  friend class RawServer;
  RawConnection(int fd, class RawServer* server) : fd_(fd), server_(server) {}
  int fd_;
  std::string pending_;  // read past the request head
  class RawServer* server_;
};

// A TCP server on a free 127.0.0.1 port that runs `handler` on a thread of its own for every
// accepted connection: for answers no well-behaved HTTP server gives (a length it does not
// keep, headers and then silence). Example, a body cut short:
//   RawServer raw([](RawConnection& c) {
//     c.ReadRequestHead();
//     c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this");
//   });
class RawServer {
 public:
  using Handler = std::function<void(RawConnection&)>;
  explicit RawServer(Handler handler);
  // Stops: wakes held handlers, shuts connections down and joins every thread.
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  bool Start();
  void Stop();
  int port() const { return port_; }
  std::string Url(std::string_view path) const;
  // Lets every Hold return, now and later.
  void Release();
  // Connections accepted so far.
  int accepted() const { return accepted_.load(); }

 private:
  friend class RawConnection;
  void AcceptLoop();
  bool WaitReleased(double max_seconds);

  Handler handler_;
  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  int port_ = -1;
  std::atomic<int> accepted_{0};
  std::thread accept_thread_;
  std::mutex mutex_;  // guards what follows
  std::condition_variable cv_;
  bool stopping_ = false;
  bool released_ = false;
  std::vector<int> connection_fds_;
  std::vector<std::thread> handler_threads_;
};

}  // namespace skald::testing
