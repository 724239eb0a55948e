// Language choice, launcher texts, fonts, resource maps and path substitution.
#include "media/lang/language_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/application.h"
#include "engine/log.h"
#include "engine/player_prefs.h"
#include "engine/runtime.h"
#include "media/settings/setting.h"
#include "tests/support/temp_dir.h"
#include "util/config.h"

namespace skald {
namespace {

// A runtime, a private key-value store and a resource-map loader whose answers the test
// delivers by hand.
class LanguageFixture : public ::testing::Test {
 protected:
  // One load the manager has asked for. The callback is kept so that a test decides when, and in
  // what order, the answers arrive.
  struct Pending {
    std::string path;
    std::function<void(engine::Asset*)> done;
  };

  void SetUp() override {
    engine::EngineLog::SetTerminal(false);
    // Comes before a test touches PlayerPrefs, so stored values land in this test's own folder.
    engine::Application::SetPersistentDataPath(dir.str());
    sink = engine::EngineLog::AddSink(
        [this](engine::LogType, std::string_view line) { lines.emplace_back(line); });
    LanguageServices services;
    // False means the path is unknown and the callback is dropped without being called. True means
    // an answer may follow later, through Deliver.
    services.loadAsset = [this](const std::string& path, std::function<void(engine::Asset*)> done) {
      if (unknownPaths) return false;
      pending.push_back({path, std::move(done)});
      return true;
    };
    // Must be in place before the first Instance() call, because creating the manager already asks
    // for a resource map.
    LanguageManager::SetServices(std::move(services));
    LanguageManager::SetFontRegistry(nullptr);
  }
  // The sink and the loader both hold this fixture's pointer, so they are removed before it is
  // destroyed. Language is static and would otherwise carry over into the next test.
  void TearDown() override {
    engine::EngineLog::RemoveSink(sink);
    LanguageManager::SetServices({});
    LanguageManager::Language = LanguageType::EN;
    engine::PlayerPrefs::Close();
  }

  // Answers the oldest pending load with a text asset (or with nothing).
  void Deliver(const char* text) {
    // A failed ASSERT here returns from Deliver alone; the calling test goes on.
    ASSERT_FALSE(pending.empty());
    // The entry leaves the queue before its callback runs, so a callback that asks for another
    // load can push to the vector without disturbing this one.
    Pending p = std::move(pending.front());
    pending.erase(pending.begin());
    if (text) {
      // The asset lives only to the end of this block, so the callback has to take what it needs
      // from the text during the call.
      engine::TextAsset asset(p.path, text);
      p.done(&asset);
    } else {
      p.done(nullptr);
    }
  }
  // Matches any part of a line, so callers can leave out whatever the log puts around the message.
  bool Logged(const std::string& line) const {
    for (const auto& l : lines) {
      if (l.find(line) != std::string::npos) return true;
    }
    return false;
  }

  // Declared before the runtime and therefore destroyed after it: the folder outlives the runtime.
  testing::TempDir dir;
  engine::Runtime rt;
  std::vector<Pending> pending;
  std::vector<std::string> lines;
  // When set, the loader refuses each path, as if the map did not exist.
  bool unknownPaths = false;
  int sink = 0;
};

TEST_F(LanguageFixture, TextTablesPerLanguage) {
  struct Case {
    const char* code;
    const char* temp1;
    const char* temp10;
    const char* temp17;
  };
  // The English temp10 is split into two literals because a hex escape takes in as many hex digits
  // as follow it: the E of ErrorCode would otherwise become part of the last escape.
  const Case cases[] = {
      {"CH", "正在检测资源更新...", "游戏更新失败，ErrorCode 0", "档数量"},
      {"CN", "正在檢測資源更新...", "遊戲更新失敗，ErrorCode 0", "檔數量"},
      {"EN", "Checking for updates...",
       "Game update failed\xEF\xBC\x8C"
       "ErrorCode 0",
       "Amount"},
      {"IN", "Memeriksa Update...", "Pembaruan game gagal, ErrorCode 0", "Jumlah file"},
      {"TH", "กำลังตรวจสอบการอัปเดตทรัพยากร...", "การอัปเดตเกมล้มเหลว ErrorCode 0", "จำนวน"},
      // Any other code reads the Simplified Chinese table.
      {"XX", "正在检测资源更新...", "游戏更新失败，ErrorCode 0", "档数量"},
  };
  LanguageManager* manager = LanguageManager::Instance();
  for (const Case& c : cases) {
    manager->SetDefaultLanguage(c.code);
    EXPECT_EQ(LanguageManager::get("temp1"), c.temp1) << c.code;
    EXPECT_EQ(LanguageManager::get("temp10"), c.temp10) << c.code;
    EXPECT_EQ(LanguageManager::get("temp17"), c.temp17) << c.code;
    EXPECT_EQ(LanguageManager::get("temp99"), "") << c.code;
  }
  // get() gives an empty string for an unknown key, so a gap in a table would go unseen there. The
  // tables are therefore checked directly: 17 entries with temp1 to temp17 all present leaves no
  // room for a stray key.
  for (auto* table :
       {&LanguageText::DicText(), &LanguageText_CN::DicText(), &LanguageText_EN::DicText(),
        &LanguageText_IN::DicText(), &LanguageText_TH::DicText()}) {
    EXPECT_EQ(table->size(), 17u);
    for (int i = 1; i <= 17; ++i) EXPECT_TRUE(table->count("temp" + std::to_string(i)));
  }
}

// With no stored language the manager picks EN and requests its map while being created, but it
// reports ready only once the map has been delivered.
TEST_F(LanguageFixture, NothingStoredStartsInEnglishAndIsReadyWhenTheMapArrives) {
  LanguageManager* manager = LanguageManager::Instance();
  EXPECT_EQ(LanguageManager::Language, "EN");
  EXPECT_FALSE(manager->isReady());
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].path, "MultiLanguageRes/EN.txt");
  Deliver("UI/Login,UI/Login_EN\r\nLua,Lua\r\n");
  EXPECT_TRUE(manager->isReady());
  EXPECT_EQ(LanguageManager::ConvertPath("UI/Login"), "UI/Login_EN");
  EXPECT_EQ(LanguageManager::get("temp4"), "Try again");
  EXPECT_TRUE(Logged("配置文件读取成功:MultiLanguageRes/EN.txt"));
}

// CH has no map to wait for: no load is requested, the dictionary stays empty and the data script
// suffix is empty too.
TEST_F(LanguageFixture, StoredChineseIsReadyAtOnceWithoutAMap) {
  engine::PlayerPrefs::SetString(LanguageManager::prefKey, "CH");
  LanguageManager* manager = LanguageManager::Instance();
  EXPECT_TRUE(manager->isReady());
  EXPECT_TRUE(pending.empty());
  EXPECT_TRUE(manager->dictFile().empty());
  EXPECT_EQ(LanguageManager::GetDBNameAppend(), "");
  EXPECT_EQ(LanguageManager::get("temp8"), "确定");
}

// SetDefaultLanguage gives way to a stored language, so TH has no effect here.
TEST_F(LanguageFixture, StoredLanguageWinsOverTheDefaultAndUnknownCodesAreIgnored) {
  engine::PlayerPrefs::SetString(LanguageManager::prefKey, "EN");
  LanguageManager* manager = LanguageManager::Instance();
  manager->SetDefaultLanguage("TH");
  EXPECT_EQ(LanguageManager::Language, "EN");

  // A value that is not one of the five keeps the current language.
  engine::PlayerPrefs::SetString(LanguageManager::prefKey, "../../etc");
  // Reads the stored value again. The language code becomes part of the map's path, so a value
  // outside the five must be turned down before a path is built from it; the loop below checks the
  // paths requested.
  manager->ResetLanguage();
  EXPECT_EQ(LanguageManager::Language, "EN");
  EXPECT_TRUE(Logged("ignoring the stored language"));
  for (const auto& p : pending) EXPECT_EQ(p.path, "MultiLanguageRes/EN.txt");

  // An empty default keeps the current language and applies it again.
  size_t before = pending.size();
  // Applying the language again shows up as exactly one more map request.
  manager->SetDefaultLanguage("");
  EXPECT_EQ(LanguageManager::Language, "EN");
  EXPECT_EQ(pending.size(), before + 1);
}

TEST_F(LanguageFixture, TheRunsLanguageSettingComesBeforeTheStoredOne) {
  engine::PlayerPrefs::SetString(LanguageManager::prefKey, "EN");
  // Set before the first Instance() call, since the language is chosen when the manager is
  // created.
  Config::Set(LanguageManager::kLanguageSetting, "TH");
  LanguageManager::Instance();
  EXPECT_EQ(LanguageManager::Language, "TH");
  EXPECT_EQ(LanguageManager::get("temp4"), "ลองอีกครั้ง");
  // Not one of the five: the stored language applies.
  Config::Set(LanguageManager::kLanguageSetting, "klingon");
  LanguageManager::Instance()->ResetLanguage();
  EXPECT_EQ(LanguageManager::Language, "EN");
  // TearDown does not clear the settings, so the test does it itself.
  Config::Clear();
}

TEST_F(LanguageFixture, ThaiSwitchesBothFontAliasesToItsOwnFont) {
  LanguageManager* manager = LanguageManager::Instance();
  // SetUp passed a null font registry; the manager's built-in table has to exist in that case.
  FontAliasTable* fonts = LanguageManager::builtinFontTable();
  ASSERT_NE(fonts, nullptr);
  EXPECT_EQ(fonts->Resolve("SimHei"), "simhei");
  manager->SetDefaultLanguage("TH");
  EXPECT_EQ(LanguageManager::Language, "TH");
  EXPECT_EQ(fonts->Resolve("SimHei"), "supermarket");
  EXPECT_EQ(fonts->Resolve("Source Han Serif CN"), "supermarket");
  // This is the name SimHei stood for before the switch; under Thai it resolves to nothing. The
  // same holds for supermarket once CN is back.
  EXPECT_EQ(fonts->Resolve("simhei"), "");
  EXPECT_EQ(fonts->defaultFont(), "SimHei");
  manager->SetDefaultLanguage("CN");
  EXPECT_EQ(fonts->Resolve("SimHei"), "simhei");
  EXPECT_EQ(fonts->Resolve("Source Han Serif CN"), "SOURCEHANSERIFCN-BOLD");
  EXPECT_EQ(fonts->Resolve("supermarket"), "");
}

// A line counts only with exactly two non-empty fields. In the fourth case a first maps to b, then
// the last line replaces it, which leaves two entries, not three.
TEST_F(LanguageFixture, ResourceMapLines) {
  struct Case {
    const char* text;
    std::vector<std::pair<std::string, std::string>> pairs;
  };
  const Case cases[] = {
      {"a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
      {"a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}},         // LF alone reads like CR LF
      {"a,b,c\r\na,\r\n,b\r\nx\r\n\r\n", {}},           // wrong field counts and empty fields
      {"a,b\r\nq,r\r\na,c", {{"a", "c"}, {"q", "r"}}},  // the later line wins
      {" a , b ", {{" a ", " b "}}},                    // no trimming
  };
  for (const Case& c : cases) {
    auto map = LanguageManager::ParseResConfig(c.text);
    // The size is compared first because operator[] on a standard map adds a missing key, which
    // would hide a wrong count.
    EXPECT_EQ(map.size(), c.pairs.size()) << c.text;
    for (const auto& [from, to] : c.pairs) EXPECT_EQ(map[from], to) << c.text;
  }
}

TEST_F(LanguageFixture, MissingMapKeepsThePreviousOneAndALateMapIsDropped) {
  LanguageManager* manager = LanguageManager::Instance();
  Deliver("a,b");
  ASSERT_TRUE(manager->isReady());

  manager->SetDefaultLanguage("IN");
  // A failed load is logged and leaves the earlier map in use, so a still converts to b.
  Deliver(nullptr);  // not a text asset
  EXPECT_TRUE(Logged("未能正确读取配置文件:MultiLanguageRes/IN.txt"));
  EXPECT_EQ(LanguageManager::ConvertPath("a"), "b");

  // The map asked for before a switch arrives after it: it must not replace the new one.
  manager->SetDefaultLanguage("TH");
  manager->SetDefaultLanguage("EN");
  // The Thai request is the older one, so the next Deliver answers it although EN is already the
  // current language.
  ASSERT_EQ(pending.size(), 2u);
  Deliver("a,thai");
  EXPECT_EQ(LanguageManager::ConvertPath("a"), "b");
  Deliver("a,english");
  EXPECT_EQ(LanguageManager::ConvertPath("a"), "english");
}

TEST_F(LanguageFixture, UnknownMapPathLeavesTheManagerWaiting) {
  unknownPaths = true;
  LanguageManager* manager = LanguageManager::Instance();
  EXPECT_FALSE(manager->isReady());
  // Neither the success nor the failure message appears, because the load callback is never
  // called.
  EXPECT_FALSE(Logged("MultiLanguageRes"));
}

TEST_F(LanguageFixture, RestartGameRunsTheInstalledRestart) {
  int restarts = 0;
  // SetServices replaces the whole set, so the test changes a copy of the installed one and keeps
  // its loader.
  LanguageServices services = LanguageManager::services();
  services.restart = [&restarts]() -> engine::Routine {
    co_await engine::WaitFrame{};
    ++restarts;
  };
  LanguageManager::SetServices(services);
  LanguageManager::Instance()->RestartGame();
  // The routine suspends once on WaitFrame before it counts, so it needs more than one frame to
  // finish.
  rt.Step();
  rt.Step();
  EXPECT_EQ(restarts, 1);
}

TEST(LanguageManagerTest, ConvertPathIsExactAndIdentityWithoutAMap) {
  engine::EngineLog::SetTerminal(false);
  testing::TempDir dir;
  engine::Application::SetPersistentDataPath(dir.str());
  engine::Runtime rt;
  EXPECT_EQ(LanguageManager::ConvertPath("Lua"), "Lua");  // first use creates the manager
  // Installs a map directly, without a load. Lookups are case-sensitive, and a path that is not in
  // the map comes back unchanged.
  LanguageManager::Instance()->SetDictFile({{"UI/Login", "UI/Login_EN"}});
  EXPECT_EQ(LanguageManager::ConvertPath("UI/Login"), "UI/Login_EN");
  EXPECT_EQ(LanguageManager::ConvertPath("ui/login"), "ui/login");
  engine::PlayerPrefs::Close();
}

// The suffix is an underscore plus the language code, except for exactly CH, which gives none.
// Lower-case ch is not that exception and gives _ch.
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
  // The address is copied from the settings by this call, so the setting has to be made first.
  Setting::LoadFromConfig();
  EXPECT_EQ(Setting::REPORT_ERROR_URL, "http://127.0.0.1:1/report");
  Config::Clear();
}

}  // namespace
}  // namespace skald
