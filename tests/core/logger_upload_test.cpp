// The error-report pump against a real HTTP server on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "core/logger.h"
#include "engine/log.h"
#include "engine/web_request.h"
#include "media/settings/setting.h"
#include "tests/support/http_server.h"

namespace skald {
namespace {

// Sends Logger's reports to a local HTTP server and checks what arrives. LogError fills the
// pending list, every fifth CheckReportError call may start one upload with the whole list, and
// FinishUpload drives that upload until Logger has taken in its result. The server handler runs on
// another thread, so the received bodies are kept under a mutex. The handler answers with the
// status a test has set, which is how a failure is produced.
struct LoggerUploadTest : ::testing::Test {
  testing::HttpServer http;
  std::mutex mutex;
  std::vector<std::string> bodies;
  int status = 200;

  void SetUp() override {
    engine::EngineLog::SetTerminal(false);
    Logger::Reset();
    http.server().Post("/report", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      bodies.push_back(req.body);
      res.status = status;
    });
    ASSERT_TRUE(http.Start());
    Setting::REPORT_ERROR_URL = http.Url("/report");
  }
  void TearDown() override {
    Logger::Reset();
    engine::WebRequests::Shutdown();
  }
  // Drives the upload in flight to its end.
  void FinishUpload() {
    // The deadline turns an upload that never ends into a test failure instead of a hang.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Logger::uploadInFlight() && std::chrono::steady_clock::now() < until) {
      // Poll moves the transfer along, then PollUpload lets Logger act on a finished one; both are
      // needed for the loop to end.
      engine::WebRequests::Poll(10);
      Logger::PollUpload();
    }
    ASSERT_FALSE(Logger::uploadInFlight());
  }
  size_t Received() {
    std::lock_guard lock(mutex);
    return bodies.size();
  }
};

TEST_F(LoggerUploadTest, FifthPumpCallSendsOneBatchAndOnlyOneUploadIsInFlight) {
  for (int i = 0; i < 3; ++i) Logger::LogError("e{0}", i);
  // Four calls are one short of the fifth, which starts the upload.
  for (int i = 0; i < 4; ++i) Logger::CheckReportError();
  EXPECT_FALSE(Logger::uploadInFlight());
  Logger::CheckReportError();
  EXPECT_TRUE(Logger::uploadInFlight());
  // The batch leaves the pending list when the upload starts, not when it succeeds.
  EXPECT_TRUE(Logger::PendingReports().empty());
  Logger::LogError("while uploading");
  for (int i = 0; i < 10; ++i) Logger::CheckReportError();  // busy: nothing more leaves
  FinishUpload();
  ASSERT_EQ(Received(), 1u);
  const std::string& body = bodies[0];
  // The first "e0 " sits two characters, a newline and a space, after the end of its header, so
  // the oldest report comes first.
  EXPECT_EQ(body.find("e0 "), body.find("\n e0 ") + 2);
  size_t separators = 0;
  for (size_t p = body.find(" | \n"); p != std::string::npos; p = body.find(" | \n", p + 1))
    ++separators;
  // The separator follows each of the three reports, the last one included, rather than standing
  // between them.
  EXPECT_EQ(separators, 3u);
  EXPECT_EQ(body.substr(body.size() - 4), " | \n");
  // The report logged during the upload was not added to the running batch and still waits.
  EXPECT_EQ(Logger::PendingReports().size(), 1u);
}

TEST_F(LoggerUploadTest, AFailedUploadPutsItsReportsBack) {
  status = 500;
  Logger::LogError("keep me");
  for (int i = 0; i < 5; ++i) Logger::CheckReportError();
  EXPECT_TRUE(Logger::uploadInFlight());
  Logger::LogError("newer");
  FinishUpload();
  auto pending = Logger::PendingReports();
  // Putting the failed batch in front keeps the reports in the order they were logged.
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_NE(pending[0].find("keep me"), std::string::npos);  // the failed batch, in front
  EXPECT_NE(pending[1].find("newer"), std::string::npos);
  status = 200;
  for (int i = 0; i < 5; ++i) Logger::CheckReportError();
  FinishUpload();
  // The server recorded the failed attempt too; the second body carries both waiting reports.
  EXPECT_EQ(Received(), 2u);
  EXPECT_TRUE(Logger::PendingReports().empty());
}

TEST_F(LoggerUploadTest, WithoutAnAddressNothingIsSentAndNothingIsLost) {
  Setting::REPORT_ERROR_URL.clear();
  Logger::LogError("offline");
  // Ten calls would be enough for two uploads if there were an address.
  for (int i = 0; i < 10; ++i) Logger::CheckReportError();
  EXPECT_FALSE(Logger::uploadInFlight());
  EXPECT_EQ(Logger::PendingReports().size(), 1u);
  EXPECT_EQ(Received(), 0u);
}

}  // namespace
}  // namespace skald
