// Web requests against real servers on loopback and real files.
#include "engine/web_request.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>

#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"
#include "util/config.h"

namespace skald::engine {
namespace {

using skald::testing::HttpServer;
using skald::testing::RawConnection;
using skald::testing::RawServer;
using skald::testing::TempDir;

// Polls the requests until `done` holds or `seconds` pass; false on time-out.
bool PollUntil(const std::function<bool()>& done, double seconds = 15) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // The condition is tested before the deadline, so a request that finished during the last poll
  // counts as done even if time has run out.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    WebRequests::Poll(10);
  }
  return true;
}

bool PollUntilDone(WebRequest& r, double seconds = 15) {
  return PollUntil([&] { return r.IsDone(); }, seconds);
}

std::string Pattern(size_t size) {
  std::string out(size, '\0');
  // The i / 251 term breaks the 256-byte period of i * 7: byte 0 is 0 but byte 256 is 1. A body
  // with a block missing or out of place therefore differs from the expected one.
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return out;
}

std::string Bytes(const WebRequest& r) {
  return std::string(r.text());
}

// A port nobody listens on.
int ClosedPort() {
  // The address is zeroed, so binding asks for port 0 and the system picks a free one. getsockname
  // reads the choice back and closing the socket gives the port up. As listen was not called, a
  // connection is refused unless another program takes the port in the meantime.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

class WebRequestTest : public ::testing::Test {
 protected:
  // The configuration is shared by the process; clearing it on both sides keeps a certificate
  // setting from reaching another test.
  void SetUp() override { Config::Clear(); }
  void TearDown() override {
    WebRequests::Shutdown();
    Config::Clear();
  }
};

TEST_F(WebRequestTest, GetReturnsTheBodyWithProgressUpToOne) {
  const std::string body = Pattern(300 * 1024);
  HttpServer http;
  http.server().Get("/data", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "application/octet-stream");
  });
  ASSERT_TRUE(http.Start());

  auto r = WebRequest::Get(http.Url("/data"));
  ASSERT_TRUE(r->Send());
  // A request can be sent once; the second call is refused and does not disturb the transfer under
  // way.
  EXPECT_FALSE(r->Send());
  EXPECT_FALSE(r->IsDone());  // never completes inside Send
  float last = 0;
  // Checked on every round of polling: progress does not go back, and it stays below 1 until the
  // request is done, so a value of 1 can be taken as the end.
  ASSERT_TRUE(PollUntil([&] {
    float p = r->Progress();
    EXPECT_GE(p, last);
    if (!r->IsDone()) {
      EXPECT_LT(p, 1.0f);
    }
    last = p;
    return r->IsDone();
  }));
  EXPECT_TRUE(r->succeeded()) << r->error();
  EXPECT_EQ(r->error(), "");
  EXPECT_EQ(r->responseCode(), 200);
  EXPECT_EQ(r->Progress(), 1.0f);
  EXPECT_EQ(r->downloadedBytes(), body.size());
  // A plain condition keeps 300 KB of binary data out of the failure message.
  EXPECT_TRUE(Bytes(*r) == body);
  EXPECT_EQ(WebRequests::InFlight(), 0);
}

// The server sends 500 bytes, waits to be released and sends 500 more. With 1000 announced, the
// pause shows 500 / 1000 = 0.5; without a length there is nothing to divide by, so progress stays
// 0 until the end and then jumps to 1.
TEST_F(WebRequestTest, ProgressIsTheShareOfTheAnnouncedLength) {
  struct Case {
    const char* name;
    const char* head;
    float progress_at_half;
  };
  const Case cases[] = {
      {"announced", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n", 0.5f},
      {"unknown length", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer raw([&](RawConnection& conn) {
      conn.ReadRequestHead();
      conn.Send(c.head);
      conn.Send(std::string(500, 'a'));
      conn.Hold(30);
      conn.Send(std::string(500, 'b'));
    });
    ASSERT_TRUE(raw.Start());
    auto r = WebRequest::Get(raw.Url("/"));
    r->Send();
    EXPECT_EQ(r->Progress(), 0.0f);
    // Also stops when the request ends early, so a failure shows at once with its error instead of
    // after the time-out.
    ASSERT_TRUE(PollUntil([&] { return r->downloadedBytes() == 500 || r->IsDone(); }));
    EXPECT_FALSE(r->IsDone()) << r->error();
    EXPECT_EQ(r->Progress(), c.progress_at_half);
    raw.Release();
    ASSERT_TRUE(PollUntilDone(*r));
    EXPECT_TRUE(r->succeeded()) << r->error();
    EXPECT_EQ(r->Progress(), 1.0f);
    EXPECT_EQ(Bytes(*r), std::string(500, 'a') + std::string(500, 'b'));
  }
}

TEST_F(WebRequestTest, PostDeliversBodyContentTypeAndHeaders) {
  // The handler runs on a server thread, so what it stores is guarded here and in the checks at
  // the end.
  std::mutex mutex;
  std::string got_body, got_type, got_header;
  HttpServer http;
  http.server().Post("/report", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    got_body = req.body;
    got_type = req.get_header_value("Content-Type");
    got_header = req.get_header_value("X-Skald");
    res.status = 201;
    res.set_content("stored", "text/plain");
  });
  ASSERT_TRUE(http.Start());

  // The length is given because the literal holds a zero byte, at which a plain C string would end
  // after 9 of its 17 bytes. The pattern then brings the body to 65553 bytes.
  const std::string body = std::string("line one\n\0binary\xff", 17) + Pattern(64 * 1024);
  auto r =
      WebRequest::Post(http.Url("/report"), std::string_view(body), "text/plain; charset=utf-8");
  ASSERT_TRUE(r->SetRequestHeader("X-Skald", "client 1"));
  r->Send();
  ASSERT_TRUE(PollUntilDone(*r));
  EXPECT_TRUE(r->succeeded()) << r->error();
  EXPECT_EQ(r->responseCode(), 201);
  EXPECT_EQ(Bytes(*r), "stored");
  std::lock_guard lock(mutex);
  EXPECT_TRUE(got_body == body) << got_body.size() << " bytes arrived";
  EXPECT_EQ(got_type, "text/plain; charset=utf-8");
  EXPECT_EQ(got_header, "client 1");
}

// Values may hold a tab or be empty but no carriage return, line feed or zero byte, since a line
// break would start a new header. Names may not be empty or contain spaces, colons or line breaks.
// content-length is refused although its value is plain, and in lower case, so the match ignores
// case.
TEST_F(WebRequestTest, HeadersThatCouldSplitTheRequestAreRefused) {
  struct Case {
    std::string name;
    std::string value;
    bool accepted;
  };
  const Case cases[] = {
      {"X-Good", "plain value", true},
      {"X-Tab", "a\tb", true},
      {"X-Empty", "", true},
      {"X-Crlf", "a\r\nX-Injected: 1", false},
      {"X-Lf", "a\nX-Injected: 1", false},
      {"X-Cr", "a\rX-Injected: 1", false},
      {"X-Nul", std::string("a\0b", 3), false},
      {"X-Injected: 1\r\nX-Name", "v", false},
      {"Bad Name", "v", false},
      {"X:Colon", "v", false},
      {"", "v", false},
      {"content-length", "5", false},
  };
  std::mutex mutex;
  std::string head;
  // A raw server is used because the test needs the request head exactly as it was sent, before
  // any parsing.
  RawServer raw([&](RawConnection& conn) {
    std::string h = conn.ReadRequestHead();
    {
      std::lock_guard lock(mutex);
      head = h;
    }
    conn.Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  });
  ASSERT_TRUE(raw.Start());

  auto r = WebRequest::Get(raw.Url("/"));
  for (const Case& c : cases) {
    EXPECT_EQ(r->SetRequestHeader(c.name, c.value), c.accepted) << c.name;
  }
  // Names match without regard to case: this replaces the value set as X-Good and keeps the first
  // spelling, so the head must hold "X-Good: replaced" and no longer "plain value".
  EXPECT_TRUE(r->SetRequestHeader("x-good", "replaced"));
  r->Send();
  // The head is fixed once the request is sent, so a later header is refused rather than silently
  // lost.
  EXPECT_FALSE(r->SetRequestHeader("X-Late", "v"));
  ASSERT_TRUE(PollUntilDone(*r));
  ASSERT_TRUE(r->succeeded()) << r->error();
  std::lock_guard lock(mutex);
  EXPECT_NE(head.find("\r\nX-Good: replaced\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nX-Tab: a\tb\r\n"), std::string::npos) << head;
  // An empty value still goes out as a header line, with nothing after the colon.
  EXPECT_NE(head.find("\r\nX-Empty:\r\n"), std::string::npos) << head;
  EXPECT_EQ(head.find("X-Injected"), std::string::npos) << head;
  EXPECT_EQ(head.find("X-Late"), std::string::npos) << head;
  EXPECT_EQ(head.find("plain value"), std::string::npos) << head;
}

TEST_F(WebRequestTest, ErrorStatusFailsButKeepsTheBody) {
  HttpServer http;
  http.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("no such page", "text/plain");
  });
  http.server().Get(
      "/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/here"); });
  http.server().Get("/here", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("arrived", "text/plain");
  });
  ASSERT_TRUE(http.Start());

  // Both requests are in flight together. The 404 counts as a failure but its page stays readable,
  // while the redirect is followed and the second request ends with the target's body.
  auto missing = WebRequest::Get(http.Url("/missing"));
  auto moved = WebRequest::Get(http.Url("/moved"));
  missing->Send();
  moved->Send();
  ASSERT_TRUE(PollUntil([&] { return missing->IsDone() && moved->IsDone(); }));
  EXPECT_FALSE(missing->succeeded());
  EXPECT_EQ(missing->responseCode(), 404);
  EXPECT_EQ(missing->error(), "HTTP 404 Not Found");
  EXPECT_EQ(Bytes(*missing), "no such page");
  EXPECT_TRUE(moved->succeeded()) << moved->error();
  EXPECT_EQ(Bytes(*moved), "arrived");
}

TEST_F(WebRequestTest, TransportFailuresAreErrors) {
  // Announces 100 bytes; the cases using it send fewer, then close the connection or fall silent.
  const std::string head100 = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
  struct Case {
    const char* name;
    std::function<void(RawConnection&)> server;  // null: no raw server
    std::string url;                             // for cases without a server
    // Both limits are in seconds. The time-out cases set one to 1 and the other to 0, so the error
    // text shows which one fired: no data for a second, or a second for the whole request.
    double stall;
    double timeout;
    std::string error_prefix;
    int64_t bytes;  // -1: not checked
  };
  // Bytes that arrived before a failure still count: 40 for the short body, 10 for the two that
  // stall. The redirect to a file address must end with no bytes, because a remote server must not
  // be able to make the client read local files. Names under .invalid are reserved and do not
  // resolve.
  const Case cases[] = {
      {"body cut short",
       [&](RawConnection& c) {
         c.ReadRequestHead();
         c.Send(head100 + std::string(40, 'x'));
       },
       "", 0, 0, "body shorter than announced", 40},
      {"stalled after some bytes",
       [&](RawConnection& c) {
         c.ReadRequestHead();
         c.Send(head100 + std::string(10, 'x'));
         c.Hold(30);
       },
       "", 1, 0, "timed out: no data for 1 s", 10},
      {"no answer at all",
       [&](RawConnection& c) {
         c.ReadRequestHead();
         c.Hold(30);
       },
       "", 1, 0, "timed out: no data for 1 s", 0},
      {"whole-request time-out",
       [&](RawConnection& c) {
         c.ReadRequestHead();
         c.Send(head100 + std::string(10, 'x'));
         c.Hold(30);
       },
       "", 0, 1, "timed out after 1 s", 10},
      {"redirect onto the disk",
       [&](RawConnection& c) {
         c.ReadRequestHead();
         c.Send(
             "HTTP/1.1 302 Found\r\nLocation: file:///etc/hostname\r\nContent-Length: 0\r\n\r\n");
       },
       "", 0, 0, "invalid address", 0},
      {"connection refused", nullptr, "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", 0,
       0, "cannot connect", 0},
      {"unknown host", nullptr, "http://no-such-host.invalid/", 0, 30, "cannot resolve host", 0},
      {"unsupported scheme", nullptr, "ftp://127.0.0.1/file", 0, 0, "unsupported address", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<RawServer> raw;
    std::string url = c.url;
    // A case without a server function goes straight to its own address.
    if (c.server) {
      raw = std::make_unique<RawServer>(c.server);
      ASSERT_TRUE(raw->Start());
      url = raw->Url("/file");
    }
    auto r = WebRequest::Get(url);
    r->SetStallTimeout(c.stall);
    r->SetTimeout(c.timeout);
    r->Send();
    ASSERT_TRUE(PollUntilDone(*r));
    EXPECT_FALSE(r->succeeded());
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the rest of the message open.
    EXPECT_EQ(r->error().rfind(c.error_prefix, 0), 0u) << r->error();
    if (c.bytes >= 0) {
      EXPECT_EQ(static_cast<int64_t>(r->downloadedBytes()), c.bytes);
    }
  }
}

TEST_F(WebRequestTest, TlsTrustsTheConfiguredCaAndRefusesOthers) {
  TempDir dir;
  auto certs = skald::testing::MakeTestCertificates(dir.str());
  ASSERT_TRUE(certs);
  HttpServer https(certs->server_cert, certs->server_key);
  https.server().Get("/secret", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("over tls", "text/plain");
  });
  ASSERT_TRUE(https.Start());

  // The trusted pass comes first on purpose for the reader of a failure: the second must be
  // refused in the same process, so an accepted certificate or an old setting may not carry over
  // from one request to the next.
  for (bool trust : {true, false}) {
    SCOPED_TRACE(trust ? "private CA configured" : "system store only");
    Config::Set("web.ca_file", trust ? certs->ca_cert : "");
    auto r = WebRequest::Get(https.Url("/secret"));
    r->Send();
    ASSERT_TRUE(PollUntilDone(*r));
    if (trust) {
      EXPECT_TRUE(r->succeeded()) << r->error();
      EXPECT_EQ(Bytes(*r), "over tls");
    } else {
      EXPECT_EQ(r->error().rfind("certificate refused: ", 0), 0u) << r->error();
      // The refusal comes during the handshake, before any of the answer is read.
      EXPECT_EQ(r->downloadedBytes(), 0u);
    }
  }
}

TEST_F(WebRequestTest, LocalFilesAreReadFromDisk) {
  TempDir dir;
  const std::string small = "streaming asset";
  const std::string large = Pattern(3 * 1024 * 1024 + 17);  // several read slices
  skald::testing::WriteFile(dir / "assets/small.txt", small);
  skald::testing::WriteFile(dir / "assets/large.bin", large);
  // The relative addresses in the table are looked up from the working directory, so it is moved
  // to the folder that holds the assets.
  std::filesystem::current_path(dir.path());
  struct Case {
    std::string url;
    long code;
    std::string content;  // expected body on success
    std::string error_prefix;
  };
  // An address may carry the file scheme in either case or be a bare path, and in both forms may
  // be relative. Local results borrow HTTP codes: 200 for a file that was read, 404 for a missing
  // file or folder, 500 for a path that exists but cannot be read as a file, such as a directory.
  const Case cases[] = {
      {"file://" + (dir / "assets/small.txt"), 200, small, ""},
      {dir / "assets/small.txt", 200, small, ""},
      {"file://assets/small.txt", 200, small, ""},
      {"assets/small.txt", 200, small, ""},
      {"FILE://" + (dir / "assets/large.bin"), 200, large, ""},
      {"file://" + (dir / "assets/missing.txt"), 404, "", "file not found: "},
      {dir / "no-folder/missing.txt", 404, "", "file not found: "},
      {dir / "assets", 500, "", "cannot read file: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto r = WebRequest::Get(c.url);
    r->Send();
    EXPECT_FALSE(r->IsDone());  // a local file completes through Poll too
    ASSERT_TRUE(PollUntilDone(*r));
    EXPECT_EQ(r->responseCode(), c.code);
    if (c.error_prefix.empty()) {
      EXPECT_TRUE(r->succeeded()) << r->error();
      EXPECT_TRUE(Bytes(*r) == c.content);
    } else {
      EXPECT_EQ(r->error().rfind(c.error_prefix, 0), 0u) << r->error();
    }
  }
}

TEST_F(WebRequestTest, BodiesOverTheCapAreRefused) {
  TempDir dir;
  skald::testing::WriteFile(dir / "big.bin", std::string(2000, 'f'));
  skald::testing::WriteFile(dir / "fits.bin", std::string(1000, 'f'));
  HttpServer http;
  http.server().Get("/sized/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(std::string(std::stoul(req.matches[1]), 's'), "application/octet-stream");
  });
  http.server().Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
    // Sends 250 bytes a call until 2000 are out. With a cap of 1000 the first four pieces fit and
    // the fifth would make 1250, so the refusal comes in the middle of the transfer.
    res.set_chunked_content_provider("application/octet-stream",
                                     [](size_t offset, httplib::DataSink& sink) {
                                       if (offset >= 2000) {
                                         sink.done();
                                       } else {
                                         sink.write(std::string(250, 'c').data(), 250);
                                       }
                                       return true;
                                     });
  });
  ASSERT_TRUE(http.Start());
  struct Case {
    std::string url;
    bool fits;
  };
  const Case cases[] = {
      {http.Url("/sized/2000"), false},  // refused on its Content-Length
      {http.Url("/chunked"), false},     // no length: refused while it arrives
      {dir / "big.bin", false},         {http.Url("/sized/1000"), true}, {dir / "fits.bin", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto r = WebRequest::Get(c.url);
    // The cap is inclusive: bodies of exactly 1000 bytes pass, from the server and from disk.
    r->SetMaxBodyBytes(1000);
    r->Send();
    ASSERT_TRUE(PollUntilDone(*r));
    if (c.fits) {
      EXPECT_TRUE(r->succeeded()) << r->error();
      EXPECT_EQ(r->downloadedBytes(), 1000u);
    } else {
      EXPECT_EQ(r->error(), "body larger than 1000 bytes");
      // How much arrived before the refusal depends on the path taken, so only the upper bound is
      // checked.
      EXPECT_LE(r->downloadedBytes(), 1000u);
    }
  }
}

TEST_F(WebRequestTest, RequestDestroyedInFlightLeavesTheOthersWorking) {
  // Raised from the server's connection threads and read by the test, hence atomic.
  std::atomic<int> heads{0};
  RawServer raw([&](RawConnection& c) {
    if (!c.ReadRequestHead().empty()) ++heads;
    c.Hold(30);
  });
  ASSERT_TRUE(raw.Start());
  HttpServer http;
  http.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("still fine", "text/plain");
  });
  ASSERT_TRUE(http.Start());

  auto doomed = WebRequest::Get(raw.Url("/slow"));
  auto other = WebRequest::Get(raw.Url("/slow"));
  doomed->Send();
  other->Send();
  // Waits until the server has read both heads, so the request destroyed next is truly in the
  // middle of its transfer and not still connecting.
  ASSERT_TRUE(PollUntil([&] { return heads.load() == 2; }));
  doomed.reset();
  EXPECT_EQ(WebRequests::InFlight(), 1);
  // Polls straight after the destruction, when a leftover reference to the destroyed request would
  // be used.
  WebRequests::Poll(0);

  auto fresh = WebRequest::Get(http.Url("/"));
  fresh->Send();
  ASSERT_TRUE(PollUntilDone(*fresh));
  EXPECT_EQ(Bytes(*fresh), "still fine");
  EXPECT_FALSE(other->IsDone());

  // Aborting takes effect at once: the request is done, has its error and has left the in-flight
  // count without another poll.
  other->Abort();
  EXPECT_TRUE(other->IsDone());
  EXPECT_EQ(other->error(), "aborted");
  EXPECT_EQ(WebRequests::InFlight(), 0);
}

TEST_F(WebRequestTest, ShutdownAbortsWhatIsInFlightAndCanBeRepeated) {
  std::atomic<int> heads{0};
  RawServer raw([&](RawConnection& c) {
    if (!c.ReadRequestHead().empty()) ++heads;
    c.Hold(30);
  });
  ASSERT_TRUE(raw.Start());
  HttpServer http;
  http.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("after shutdown", "text/plain");
  });
  ASSERT_TRUE(http.Start());
  TempDir dir;
  skald::testing::WriteFile(dir / "asset.txt", "local");

  auto network = WebRequest::Get(raw.Url("/"));
  network->Send();
  // The network request has reached the server before the shutdown, while the local one is sent
  // but not polled, so two different stages of a transfer are cut off.
  ASSERT_TRUE(PollUntil([&] { return heads.load() == 1; }));
  auto local = WebRequest::Get(dir / "asset.txt");
  local->Send();  // not polled yet: still in flight
  auto unsent = WebRequest::Get(http.Url("/"));

  // The second call finds nothing in flight and must leave the results of the first as they are.
  WebRequests::Shutdown();
  WebRequests::Shutdown();
  EXPECT_EQ(network->error(), "aborted");
  EXPECT_EQ(local->error(), "aborted");
  // A request that was not sent is not aborted, so it can still be sent below.
  EXPECT_FALSE(unsent->IsDone());
  EXPECT_EQ(WebRequests::InFlight(), 0);

  // The network side starts again on the next Send.
  unsent->Send();
  ASSERT_TRUE(PollUntilDone(*unsent));
  EXPECT_TRUE(unsent->succeeded()) << unsent->error();
  EXPECT_EQ(Bytes(*unsent), "after shutdown");
}

TEST_F(WebRequestTest, FiftyConcurrentRequestsAllComplete) {
  HttpServer http;
  http.server().Get("/n/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
    int n = std::stoi(req.matches[1]);
    // Lengths differ by number: request 0 gets 6 bytes and request 49 gets 7 + 49 * 997 = 48860.
    // Data that ended up in another request's buffer would show in the length as well as in the
    // number.
    res.set_content("body-" + std::to_string(n) + std::string(static_cast<size_t>(n) * 997, '.'),
                    "text/plain");
  });
  ASSERT_TRUE(http.Start());
  std::vector<std::unique_ptr<WebRequest>> requests;
  for (int i = 0; i < 50; ++i) {
    requests.push_back(WebRequest::Get(http.Url("/n/" + std::to_string(i))));
    requests.back()->Send();
  }
  // Exactly 50, because sending does not complete a request even when the server answers quickly.
  EXPECT_EQ(WebRequests::InFlight(), 50);
  // Waits on the shared count instead of single requests; the loop below then checks that each one
  // succeeded with its own body.
  ASSERT_TRUE(PollUntil([] { return WebRequests::InFlight() == 0; }, 30));
  for (int i = 0; i < 50; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(requests[i]->succeeded()) << requests[i]->error();
    EXPECT_EQ(Bytes(*requests[i]),
              "body-" + std::to_string(i) + std::string(static_cast<size_t>(i) * 997, '.'));
  }
}

TEST_F(WebRequestTest, TakeDataMovesTheFinishedBodyOutOnce) {
  TempDir dir;
  const std::string large = Pattern(3 * 1024 * 1024 + 5);  // several read slices
  skald::testing::WriteFile(dir / "large.bin", large);
  auto r = WebRequest::Get(dir / "large.bin");
  r->Send();
  // One poll is not enough for a file of several slices, so the request is caught part way.
  WebRequests::Poll(0);
  ASSERT_FALSE(r->IsDone());
  // Before the end nothing moves and the transfer goes on.
  EXPECT_TRUE(r->TakeData().empty());
  ASSERT_TRUE(PollUntilDone(*r));
  ASSERT_TRUE(r->succeeded()) << r->error();
  // Hands the buffer over: data() and a second call then give nothing, while downloadedBytes()
  // still reports the full 3145733.
  std::vector<uint8_t> body = r->TakeData();
  EXPECT_TRUE(std::string(body.begin(), body.end()) == large);
  EXPECT_TRUE(r->data().empty());
  EXPECT_TRUE(r->TakeData().empty());
  EXPECT_EQ(r->downloadedBytes(), large.size());
}

}  // namespace
}  // namespace skald::engine
