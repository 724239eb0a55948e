// nginx for tests: a private configuration serving a folder on a free loopback port, started
// by the test and stopped with it, with an access log the test can read.
#pragma once

#include <sys/types.h>
#include <string>
#include <vector>

namespace skald::testing {

class Nginx {
 public:
  // Serves `root` (read-only) once Start() succeeds; state files go under `work`.
  Nginx(std::string root, std::string work);
  ~Nginx();  // stops
  Nginx(const Nginx&) = delete;
  Nginx& operator=(const Nginx&) = delete;

  // True when the nginx program is installed.
  static bool Available();
  // Bytes per second per connection (nginx's limit_rate, e.g. "64k"); before Start.
  void SetRateLimit(std::string rate) { rate_ = std::move(rate); }
  // Starts nginx in the foreground of a child process and waits until it accepts
  // connections; false (with a test failure added) when it cannot.
  bool Start();
  void Stop();
  int port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string Url(const std::string& path) const;
  // One entry per request, oldest first: "<uri> <status> <body bytes>".
  std::vector<std::string> AccessLog() const;
  // Requests whose uri is `uri`.
  int Count(const std::string& uri) const;

 private:
  std::string root_;
  std::string work_;
  std::string rate_;
  int port_ = -1;
  pid_t pid_ = -1;
};

}  // namespace skald::testing
