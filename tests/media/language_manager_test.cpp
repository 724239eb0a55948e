// Language codes and path substitution.
#include "media/lang/language_manager.h"

#include <gtest/gtest.h>

#include "engine/log.h"
#include "engine/runtime.h"
#include "media/settings/setting.h"
#include "util/config.h"

namespace skald {
namespace {

TEST(LanguageManagerTest, ConvertPathIsExactAndIdentityWithoutAMap) {
  engine::EngineLog::SetTerminal(false);
  engine::Runtime rt;
  EXPECT_EQ(LanguageManager::ConvertPath("Lua"), "Lua");  // first use creates the manager
  LanguageManager::Instance()->SetDictFile({{"UI/Login", "UI/Login_EN"}});
  EXPECT_EQ(LanguageManager::ConvertPath("UI/Login"), "UI/Login_EN");
  EXPECT_EQ(LanguageManager::ConvertPath("ui/login"), "ui/login");
}

TEST(LanguageManagerTest, DataScriptSuffix) {
  struct Case {
    const char* language;
    const char* suffix;
  };
  for (const Case& c : {Case{"EN", "_EN"}, Case{"TH", "_TH"}, Case{"CH", ""}, Case{"ch", "_ch"}}) {
    LanguageManager::Language = c.language;
    EXPECT_EQ(LanguageManager::GetDBNameAppend(), c.suffix) << c.language;
  }
  LanguageManager::Language = LanguageType::EN;
}

TEST(SettingTest, ReportAddressComesFromTheSettingsAndResourceAddressStartsEmpty) {
  EXPECT_EQ(Setting::SERVER_RESOURCE_ADDR, "");
  Config::Set("report.url", "http://127.0.0.1:1/report");
  Setting::LoadFromConfig();
  EXPECT_EQ(Setting::REPORT_ERROR_URL, "http://127.0.0.1:1/report");
  Config::Clear();
}

}  // namespace
}  // namespace skald
