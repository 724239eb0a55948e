// `skald serve DIR [--port P] [--bind ADDR]`: serves a folder (a resource server's layout, as
// `skald content build --server` writes it) over HTTP, one log line per request.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "tools/command.h"
#include "tools/options.h"

namespace skald::tools {
namespace {

constexpr const char* kHelp = R"(usage: skald serve DIR [--port P] [--bind ADDR]

Serves the files under DIR over HTTP (GET and HEAD; no listings, nothing outside DIR).
For the demo and for development; in production the same folder goes behind any static web
server or CDN unchanged.

  --port P     the port (default 8080; 0 picks a free one)
  --bind ADDR  the address to listen on (default 127.0.0.1, this machine only)

Prints "serving DIR at http://ADDR:PORT/" once listening, then one line per request:
method, path, status and body bytes. Stops on Ctrl-C or SIGTERM.
)";

std::atomic<bool> g_stop{false};

int Fail(const std::string& message) {
  std::fprintf(stderr, "skald serve: %s\n", message.c_str());
  return 1;
}

int ServeMain(const std::vector<std::string>& args) {
  Options opts(args);
  if (opts.Flag("--help")) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  int64_t port = 8080;
  if (!opts.Int("--port", &port)) return Fail(opts.error());
  std::string bind = opts.Value("--bind", "127.0.0.1");
  auto positional = opts.Positional();
  if (!opts.Finish()) return Fail(opts.error());
  if (positional.size() != 1) return Fail("expects one folder (see --help)");
  if (port < 0 || port > 65535) return Fail("--port expects 0 to 65535");
  std::error_code ec;
  std::filesystem::path root = std::filesystem::canonical(positional[0], ec);
  if (ec || !std::filesystem::is_directory(root)) {
    return Fail("'" + positional[0] + "' is not a folder");
  }

  httplib::Server server;
  // Each client keeps up to 15 downloads (and their keep-alive connections) open at once:
  // enough threads that several clients never wait on each other.
  server.new_task_queue = [] { return new httplib::ThreadPool(64); };
  // Idle connections close soon, so a stop does not wait on them for long.
  server.set_keep_alive_timeout(1);
  if (!server.set_mount_point("/", root.string())) {
    return Fail("cannot serve '" + root.string() + "'");
  }
  // Bundles and lists change between releases under new version folders; nothing to cache
  // wrongly, but clients should not keep a target version text.
  server.set_file_request_handler([](const httplib::Request& req, httplib::Response& res) {
    if (req.path.size() >= 4 && req.path.ends_with(".txt")) {
      res.set_header("Cache-Control", "no-cache");
    }
  });
  server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    std::printf("%s %s %d %zu\n", req.method.c_str(), req.path.c_str(), res.status,
                res.body.size());
    std::fflush(stdout);
  });
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::to_string(res.status) + "\n", "text/plain");
  });

  int bound = -1;
  if (port == 0) {
    bound = server.bind_to_any_port(bind);
  } else if (server.bind_to_port(bind, static_cast<int>(port))) {
    bound = static_cast<int>(port);
  }
  if (bound < 0) return Fail("cannot listen on " + bind + ":" + std::to_string(port));
  std::string host = bind.find(':') != std::string::npos ? "[" + bind + "]" : bind;
  std::printf("serving %s at http://%s:%d/\n", root.string().c_str(), host.c_str(), bound);
  std::fflush(stdout);

  std::signal(SIGINT, [](int) { g_stop = true; });
  std::signal(SIGTERM, [](int) { g_stop = true; });
  std::thread watcher([&server] {
    while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    server.stop();
  });
  bool ok = server.listen_after_bind();
  g_stop = true;
  watcher.join();
  return ok ? 0 : Fail("the server stopped with an error");
}

RegisterCommand reg("serve", "serve a resource folder over HTTP", ServeMain);

}  // namespace
}  // namespace skald::tools
