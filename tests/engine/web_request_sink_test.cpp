// Web request bodies taken by a sink as they arrive: what the sink sees of the answer's head,
// which bodies it gets, and how its refusals end the request.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>

#include "engine/web_request.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

namespace skald::engine {
namespace {

// Runs requests whose bodies go to a pair of callbacks instead of memory and checks what those
// callbacks receive and how their refusals surface. The first callback gets the status before any
// body bytes; its answer decides whether the body goes to the second callback or stays in the
// request's own data. The tests poll from their own thread until the request is done or 15 seconds
// pass, then compare what the sink recorded with what the request reports. A local HTTP server and
// a file on disk supply the same large body.
bool PollUntilDone(WebRequest& r) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!r.IsDone()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    WebRequests::Poll(10);
  }
  return true;
}

std::string Pattern(size_t size) {
  std::string out(size, '\0');
  // The second term shifts the sequence by one every 509 bytes, so the data does not simply repeat
  // every 256. Bytes 0 and 256 are both 0 but byte 512 is 1, which lets a comparison notice lost
  // or swapped pieces.
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 13 + i / 509) & 0xff);
  return out;
}

// What a sink saw.
struct Seen {
  // A list rather than one value, so a first callback that ran twice would show.
  std::vector<long> statuses;
  std::string body;
  int pieces = 0;
  std::optional<std::string> contentRange;
};

// The callbacks keep both pointers and follow them while the request runs, so the record and the
// request variable must stay alive until it is done.
WebRequest::BodySink Recorder(Seen* seen, WebRequest** request) {
  return {[seen, request](long status, std::string*) {
            seen->statuses.push_back(status);
            seen->contentRange = (*request)->responseHeader("content-range");
            // Returning false without setting an error is no failure: the body is then kept in the
            // request's data, as the 404 case expects.
            return status >= 200 && status < 300;
          },
          [seen](std::span<const uint8_t> bytes, std::string*) {
            seen->body.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            ++seen->pieces;
            return true;
          }};
}

class WebRequestSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    http.server().Get("/data", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, "application/octet-stream");
    });
    http.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("no such bundle", "text/plain");
    });
    ASSERT_TRUE(http.Start());
  }
  void TearDown() override { WebRequests::Shutdown(); }

  const std::string body = Pattern(1536 * 1024);  // more than one slice of a local file
  // Declared after the body so that it is destroyed first, while the text its handler serves still
  // exists.
  testing::HttpServer http;
};

TEST_F(WebRequestSinkTest, SuccessfulBodiesGoToTheSinkErrorPagesStayInData) {
  testing::TempDir dir;
  testing::WriteFile(dir / "local.bin", body);
  struct Case {
    std::string url;
    std::string range;  // request header, "" for none
    long status;
    std::string sunk;    // what the sink must have got
    std::string inData;  // what data() must hold
  };
  // The server cuts the range out of the full body itself. The body has 1572864 bytes, so asking
  // from 300000 on leaves 1272864 and a content range ending at 1572863.
  const Case cases[] = {
      {http.Url("/data"), "", 200, body, ""},
      {http.Url("/data"), "bytes=300000-", 206, body.substr(300000), ""},
      {http.Url("/missing"), "", 404, "", "no such bundle"},
      // Local files answer the whole file whatever the request asks.
      {"file://" + (dir / "local.bin"), "bytes=300000-", 200, body, ""},
  };
  for (const Case& c : cases) {
    auto r = WebRequest::Get(c.url);
    WebRequest* raw = r.get();
    Seen seen;
    ASSERT_TRUE(r->SetBodySink(Recorder(&seen, &raw)));
    if (!c.range.empty()) {
      ASSERT_TRUE(r->SetRequestHeader("Range", c.range));
    }
    ASSERT_TRUE(r->Send());
    // The refused call must leave the first sink in place, since the checks below still read what
    // it recorded.
    EXPECT_FALSE(r->SetBodySink(Recorder(&seen, &raw))) << "only before Send";
    ASSERT_TRUE(PollUntilDone(*r)) << c.url;
    EXPECT_EQ(r->responseCode(), c.status) << c.url;
    ASSERT_EQ(seen.statuses.size(), 1u) << c.url;
    EXPECT_EQ(seen.statuses[0], c.status) << c.url;
    // Compared as a plain condition so that a mismatch does not print more than a megabyte of
    // data.
    EXPECT_TRUE(seen.body == c.sunk) << c.url << " " << c.range;
    EXPECT_EQ(std::string(r->text()), c.inData) << c.url;
    // The count covers bytes handed to the sink as well as bytes kept; in each case one of the two
    // is empty.
    EXPECT_EQ(r->downloadedBytes(), c.sunk.size() + c.inData.size()) << c.url;
    if (!c.sunk.empty()) {
      EXPECT_GT(seen.pieces, 1) << "arrives in pieces: " << c.url;
    }
    if (c.status == 206) {
      ASSERT_TRUE(seen.contentRange) << "headers are readable in begin";
      EXPECT_EQ(*seen.contentRange, "bytes 300000-" + std::to_string(body.size() - 1) + "/" +
                                        std::to_string(body.size()));
      EXPECT_EQ(r->contentLength(), static_cast<int64_t>(body.size() - 300000));
    }
  }
}

TEST_F(WebRequestSinkTest, ARefusingOrThrowingSinkEndsTheRequestWithItsReason) {
  struct Case {
    const char* what;
    WebRequest::BodySink sink;
    const char* error;
  };
  // Counts calls to the second callback in the first case. It has to stay 0: an error text set by
  // the first callback ends the request even though that callback returns true.
  int writes = 0;
  std::vector<Case> cases;
  cases.push_back({"begin sets an error",
                   {[](long, std::string* e) {
                      *e = "the disk is full";
                      return true;
                    },
                    [&writes](std::span<const uint8_t>, std::string*) { return ++writes > 0; }},
                   "the disk is full"});
  cases.push_back({"write refuses with a reason",
                   {[](long, std::string*) { return true; },
                    [](std::span<const uint8_t>, std::string* e) {
                      *e = "cannot write part: No space left on device";
                      return false;
                    }},
                   "cannot write part: No space left on device"});
  cases.push_back({"write refuses silently",
                   {[](long, std::string*) { return true; },
                    [](std::span<const uint8_t>, std::string*) { return false; }},
                   "the body sink refused the data"});
  // The return type is spelled out because a lambda that only throws would be deduced as void and
  // would not fit a callback returning bool. The exception is caught and its text joined to a
  // fixed prefix.
  cases.push_back(
      {"write throws",
       {[](long, std::string*) { return true; },
        [](std::span<const uint8_t>, std::string*) -> bool { throw std::runtime_error("boom"); }},
       "the body sink failed: boom"});
  for (Case& c : cases) {
    auto r = WebRequest::Get(http.Url("/data"));
    ASSERT_TRUE(r->SetBodySink(std::move(c.sink)));
    ASSERT_TRUE(r->Send());
    ASSERT_TRUE(PollUntilDone(*r)) << c.what;
    EXPECT_EQ(r->error(), c.error) << c.what;
    EXPECT_FALSE(r->succeeded()) << c.what;
  }
  EXPECT_EQ(writes, 0) << "nothing is written after begin failed";
  // A sink without callbacks is turned down when it is set, before anything is sent.
  EXPECT_FALSE(WebRequest::Get(http.Url("/data"))->SetBodySink({nullptr, nullptr}));
}

}  // namespace
}  // namespace skald::engine
