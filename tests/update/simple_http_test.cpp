// The HTTP client against loopback servers: methods and bodies, headers, time-outs, throwing
// callbacks and the body cap.
#include "update/simple_http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "core/logger.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "tests/support/http_server.h"
#include "util/config.h"

namespace skald {
namespace {

// Runs the HTTP client against a loopback server whose /echo handlers record what arrived, so that
// a test can compare what was sent with what the callback got. Requests move on as a test steps
// the runtime, because SetUp hooks polling to the end of each frame. Handlers run on the server's
// side, so the recorded vectors are shared under the mutex. Tests also take the number of live
// game objects before a request and expect the same number afterwards, which shows that a request
// cleans up after itself however it ends.
class SimpleHttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::EngineLog::SetTerminal(false);
    Logger::Reset();
    sink = engine::EngineLog::AddSink([this](engine::LogType type, std::string_view line) {
      std::lock_guard<std::mutex> lock(mutex);
      if (type == engine::LogType::Error) errors.emplace_back(line);
    });
    rt.AddHook(engine::Runtime::Phase::EndOfFrame, [] { engine::WebRequests::Poll(1); });
    server.server().Get("/echo", [this](const httplib::Request& req, httplib::Response& res) {
      Record(req);
      res.set_content("got " + req.method, "text/plain");
    });
    server.server().Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
      Record(req);
      res.set_content("got " + req.method + " " + req.body, "text/plain");
    });
    // Does not call Record, so the vectors stay as they were. The 1000 bytes are ten times the cap
    // that LargeBodyIsCapped sets.
    server.server().Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(1000, 'x'), "text/plain");
    });
    ASSERT_TRUE(server.Start());
  }
  void TearDown() override {
    // The sink captures this fixture, so it must go before the fixture does.
    engine::EngineLog::RemoveSink(sink);
    // Config is shared by the whole program; without this the body cap set by one test would hold
    // in the next.
    Config::Clear();
  }
  // The vectors grow together, so one index means the same request in each. A header that was not
  // sent is stored as an empty string, which keeps the indices in step.
  void Record(const httplib::Request& req) {
    std::lock_guard<std::mutex> lock(mutex);
    methods.push_back(req.method);
    tokens.push_back(req.get_header_value("X-Token"));
    types.push_back(req.get_header_value("Content-Type"));
  }
  size_t LiveObjects() const { return engine::GameObject::All().size(); }

  engine::Runtime rt;
  testing::HttpServer server;
  std::mutex mutex;
  std::vector<std::string> methods, tokens, types, errors;
  int sink = 0;
};

TEST_F(SimpleHttpTest, MethodsBodiesAndHeaders) {
  struct Case {
    const char* what;
    std::function<SimpleHttp*(HttpInfo::Callback)> call;
    const char* method;
    const char* body;
    const char* type;
  };
  std::string url = server.Url("/echo");
  // The order matters: the token checks after the loop pick the requests by their position here.
  const Case cases[] = {
      {"post with a body",
       [&](HttpInfo::Callback cb) {
         return SimpleHttp::HttpPost(url, {{"X-Token", "t1"}}, std::vector<uint8_t>{'a', '=', '1'},
                                     cb);
       },
       "POST", "got POST a=1", "application/x-www-form-urlencoded"},
      {"post without a body is a plain get",
       [&](HttpInfo::Callback cb) { return SimpleHttp::HttpPost(url, {}, std::nullopt, cb); },
       "GET", "got GET", ""},
      {"get with headers",
       [&](HttpInfo::Callback cb) {
         return SimpleHttp::HttpGet(url, {{"X-Token", "t2"}}, cb);
       },
       "GET", "got GET", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int calls = 0;
    std::string body;
    long status = 0;
    size_t before = LiveObjects();
    // The count goes up before the assertion because a failed ASSERT only leaves the lambda; the
    // wait below then still ends.
    c.call([&](engine::WebRequest* r) {
      ++calls;
      ASSERT_NE(r, nullptr);
      status = r->responseCode();
      body = std::string(r->text());
    });
    ASSERT_TRUE(rt.StepUntil([&] { return calls > 0; }, 2000));
    // One more frame lets the request's object go and would expose a second callback.
    rt.Step();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body, c.body);
    EXPECT_EQ(LiveObjects(), before) << "the request's object is gone";
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(methods.back(), c.method);
    // An empty type means that the content type is not checked, not that it must be absent.
    if (std::string(c.type).size()) {
      EXPECT_EQ(types.back(), c.type);
    }
  }
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(tokens[0], "t1");
  EXPECT_EQ(tokens[2], "t2");
}

TEST_F(SimpleHttpTest, TimeOutCallsBackOnceWithNothing) {
  // The answer is held until Release() below, by which time the client has given up.
  testing::RawServer slow([](testing::RawConnection& c) {
    c.ReadRequestHead();
    c.Hold(5);
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  });
  ASSERT_TRUE(slow.Start());
  // One entry per callback, true when it got a request, so the vector shows both how often it was
  // called and with what.
  std::vector<bool> calls;
  size_t before = LiveObjects();
  SimpleHttp::HttpGet(
      slow.Url("/"), {}, [&](engine::WebRequest* r) { calls.push_back(r != nullptr); }, 10);
  EXPECT_EQ(LiveObjects(), before + 1);
  // Each step adds one second of runtime: nine steps stay under the limit of 10, and the two after
  // them pass it.
  for (int i = 0; i < 9; ++i) rt.Step(1.0);
  EXPECT_TRUE(calls.empty()) << "before ten seconds";
  rt.Step(1.0);
  rt.Step(1.0);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FALSE(calls[0]);
  slow.Release();
  // Two more seconds in small steps give the released answer time to arrive.
  for (int i = 0; i < 20; ++i) rt.Step(0.1);
  EXPECT_EQ(calls.size(), 1u) << "the late answer calls nobody";
  EXPECT_EQ(LiveObjects(), before);
}

TEST_F(SimpleHttpTest, HeaderWithALineBreakIsRefusedBeforeAnythingIsSent) {
  int calls = 0;
  bool got_null = false;
  size_t before = LiveObjects();
  // Sent as it stands, this value would end its own line and start a second header, X-Evil.
  SimpleHttp::HttpGet(server.Url("/echo"), {{"X-Token", "a\r\nX-Evil: 1"}},
                      [&](engine::WebRequest* r) {
                        ++calls;
                        got_null = r == nullptr;
                      });
  rt.Step();
  rt.Step();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(got_null);
  std::lock_guard<std::mutex> lock(mutex);
  // The echo handler recorded nothing, so the request never reached it.
  EXPECT_TRUE(methods.empty());
  EXPECT_EQ(LiveObjects(), before);
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors[0].find("refused"), std::string::npos);
}

TEST_F(SimpleHttpTest, ThrowingCallbackIsLoggedAndLeavesNoObject) {
  size_t before = LiveObjects();
  bool called = false;
  SimpleHttp::HttpGet(server.Url("/echo"), {}, [&](engine::WebRequest*) {
    // Set before the throw, or the wait below would run out of frames.
    called = true;
    throw std::runtime_error("boom");
  });
  ASSERT_TRUE(rt.StepUntil([&] { return called; }, 2000));
  rt.Step();
  EXPECT_EQ(LiveObjects(), before);
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors[0].find("http complete callback got exception boom"), std::string::npos);
}

TEST_F(SimpleHttpTest, LargeBodyIsCapped) {
  Config::Set("http.max_body_bytes", "100");
  // The start value tells "not called yet" from a callback with an empty error. A null request
  // would give "null" and fail the check, so the capped request must be handed over with its
  // error.
  std::string error = "unset";
  SimpleHttp::HttpGet(server.Url("/big"), {},
                      [&](engine::WebRequest* r) { error = r ? r->error() : "null"; });
  ASSERT_TRUE(rt.StepUntil([&] { return error != "unset"; }, 2000));
  EXPECT_NE(error.find("body larger than"), std::string::npos) << error;
}

}  // namespace
}  // namespace skald
