// nginx for tests.
#include "tests/support/nginx.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace skald::testing {
namespace {

// Runs nginx as a child process on a generated configuration and reads its access log back for the
// test. Start() picks a port, writes the configuration, forks, and polls the port until a
// connection succeeds, trying again with another port if nginx exits. pid_ ties the methods
// together: it is positive while there is a child to signal and reap, and Stop() sets it back to
// -1. The log format written in Start() is what Count() relies on, so the two must change
// together.
constexpr const char* kNginx = "/usr/sbin/nginx";

// The kernel picks the port, but the socket is closed before returning, so the number is free at
// that moment and not reserved.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

// A completed connect is proof enough that the server listens; no request is sent, so the probe
// adds no request line to count.
bool Accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

}  // namespace

Nginx::Nginx(std::string root, std::string work) : root_(std::move(root)), work_(std::move(work)) {}

Nginx::~Nginx() {
  Stop();
}

bool Nginx::Available() {
  return access(kNginx, X_OK) == 0;
}

bool Nginx::Start() {
  namespace fs = std::filesystem;
  if (!Available()) {
    ADD_FAILURE() << "nginx is not installed (scripts/install-deps.sh installs it)";
    return false;
  }
  // nginx creates the last level of its temporary paths itself but not their parent folder.
  fs::create_directories(fs::path(work_) / "tmp");
  // Another process may take a port between our probe and nginx's bind: try a few.
  for (int attempt = 0; attempt < 5; ++attempt) {
    int port = FreePort();
    if (port <= 0) continue;
    std::string conf = (fs::path(work_) / "nginx.conf").string();
    {
      std::ofstream out(conf, std::ios::trunc);
      // Started as root, nginx would switch its workers to an unprivileged account, which may be
      // unable to read the test's folders.
      if (geteuid() == 0) out << "user root;\n";
      // With the daemon off, the forked child stays the nginx master, so pid_ is the process to
      // signal and wait for.
      out << "worker_processes 1;\n"
          << "daemon off;\n"
          << "pid " << work_ << "/nginx.pid;\n"
          << "error_log " << work_ << "/error.log warn;\n"
          << "events { worker_connections 256; }\n"
          << "http {\n"
          << "  default_type application/octet-stream;\n"
          << "  log_format skald '$request_uri $status $body_bytes_sent';\n"
          << "  access_log " << work_ << "/access.log skald;\n"
          << "  client_body_temp_path " << work_ << "/tmp/body;\n"
          << "  proxy_temp_path " << work_ << "/tmp/proxy;\n"
          << "  fastcgi_temp_path " << work_ << "/tmp/fastcgi;\n"
          << "  uwsgi_temp_path " << work_ << "/tmp/uwsgi;\n"
          << "  scgi_temp_path " << work_ << "/tmp/scgi;\n"
          << "  sendfile on;\n"
          << "  keepalive_requests 10000;\n"
          << "  server {\n"
          << "    listen 127.0.0.1:" << port << ";\n"
          << "    root " << root_ << ";\n"
          << "    autoindex off;\n"
          << (rate_.empty() ? "" : "    limit_rate " + rate_ + ";\n") << "  }\n"
          << "}\n";
    }
    // Empties the log so that lines from an earlier start in the same folder are not counted.
    std::ofstream(fs::path(work_) / "access.log", std::ios::trunc);
    pid_t pid = fork();
    if (pid < 0) break;
    if (pid == 0) {
      // The strings were built before the fork, so the child has nothing to allocate before exec.
      execl(kNginx, kNginx, "-q", "-p", work_.c_str(), "-c", conf.c_str(),
            static_cast<char*>(nullptr));
      // Reached when exec fails. _exit skips the parent's exit handlers and buffered output, which
      // the child has inherited.
      _exit(127);
    }
    pid_ = pid;
    port_ = port;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Accepts(port)) return true;
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        // waitpid has reaped the child, so its number may be reused; clearing pid_ keeps Stop()
        // from signalling a stranger.
        pid_ = -1;
        break;  // exited: most likely the port was taken
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Ends a child that is alive but did not accept within 10 seconds; after an early exit it does
    // nothing.
    Stop();
  }
  std::ifstream err(std::filesystem::path(work_) / "error.log");
  std::stringstream ss;
  ss << err.rdbuf();
  ADD_FAILURE() << "nginx did not start: " << ss.str();
  return false;
}

void Nginx::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);  // fast shutdown of the master and its worker
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Zero means the child still runs. It gets 5 seconds to end, then SIGKILL, after which a
  // blocking wait is sure to return.
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid_ = -1;
}

std::string Nginx::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> Nginx::AccessLog() const {
  std::vector<std::string> lines;
  std::ifstream in(std::filesystem::path(work_) / "access.log");
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

int Nginx::Count(const std::string& uri) const {
  int n = 0;
  for (const std::string& line : AccessLog()) {
    // The added space makes the match exact: "/a" matches "/a 200 5" but not "/ab 200 5". A query
    // string is part of the logged uri.
    n += line.compare(0, uri.size() + 1, uri + " ") == 0;
  }
  return n;
}

}  // namespace skald::testing
