// Resource version comparison.
#include "core/build_utils.h"

#include <gtest/gtest.h>

#include "core/logger.h"
#include "engine/log.h"

namespace skald {
namespace {

TEST(BuildUtilsTest, VersionTable) {
  engine::EngineLog::SetTerminal(false);
  struct Case {
    const char* source;
    const char* target;
    bool newer;
    size_t reports;
  };
  const Case cases[] = {
      {"1.2.3", "1.2.4", true, 0},
      {"1.2.4", "1.2.3", false, 0},
      {"1.2", "1.3.0", false, 0},         // too few parts: no message
      {"1.2.3.9", "1.2.3.10", false, 0},  // the fourth part is ignored
      {"1.9.9", "1.10.0", true, 0},       // numbers, not text
      {"1.2.3", "2.0.0", true, 0},
      {"2.0.0", "1.9.9", false, 0},
      {"1.2.3", "1.2.3", false, 0},
      {" 1 . +2 . 3 ", "1.2.4", true, 0},  // signs and blanks around a part
      {"1.x.3", "1.2.3", false, 1},        // not a number: one report
      {"1.2.3", "1..3", false, 1},
      {"1.2.3\n", "1.2.4\r\n", true, 0},
  };
  for (const auto& c : cases) {
    Logger::Reset();
    EXPECT_EQ(BuildUtils::CheckIsNewVersion(c.source, c.target), c.newer)
        << c.source << " -> " << c.target;
    auto reports = Logger::PendingReports();
    EXPECT_EQ(reports.size(), c.reports) << c.source;
    if (!reports.empty()) {
      EXPECT_NE(reports[0].find("parse version error. clientversion: "), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace skald
