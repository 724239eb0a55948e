// Language choice, launcher texts, fonts and the resource map of the current language.
#include "media/lang/language_manager.h"

#include "core/logger.h"
#include "engine/log.h"
#include "engine/player_prefs.h"
#include "util/config.h"
#include "util/text.h"

namespace skald {
namespace {

// An empty pointer here means that no registry has been installed, and the built-in table is then
// used.
std::shared_ptr<LanguageFontRegistry>& installedRegistry() {
  static std::shared_ptr<LanguageFontRegistry> r;
  return r;
}

// Kept apart from the installed registry, so its fonts and aliases survive while another registry
// is in use and are there again once that one is removed.
FontAliasTable& builtinTable() {
  static FontAliasTable t;
  return t;
}

// Starts with both functions empty; LoadResConfig and Restart test theirs before calling it.
LanguageServices& servicesStore() {
  static LanguageServices s;
  return s;
}

}  // namespace

// Compares contents, not pointers, since one side is a std::string. "en" and the empty string are
// both unknown.
bool LanguageType::IsKnown(const std::string& code) {
  return code == CH || code == EN || code == IN || code == TH || code == CN;
}

// The table is a static that is never changed, so ResetLanguage can keep a bare pointer to it.
// Placeholders such as {0} are returned unfilled. The other four tables work the same way and must
// hold the same keys, because get() has no fallback to another language.
const std::unordered_map<std::string, std::string>& LanguageText::DicText() {
  static const std::unordered_map<std::string, std::string> texts = {
      {"temp1", "正在检测资源更新..."},
      {"temp2", "网络错误"},
      {"temp3", "检测更新失败，请确认网络已经连接！"},
      {"temp4", "重试"},
      {"temp5", "获取{0}版本档列表失败！"},
      {"temp6", "更新提示"},
      {"temp7", "本次更新需要下载{0}资源！"},
      {"temp8", "确定"},
      {"temp9", "正在更新资源..."},
      {"temp10", "游戏更新失败，ErrorCode 0"},
      {"temp11", "磁盘空间不足，请确认磁盘空间"},
      {"temp12", "档下载失败，请确认网络已经连接！"},
      {"temp13", "请求超时，请确认网络已经连接！"},
      {"temp14", "错误"},
      {"temp15", "正在准备资源..."},
      {"temp16", "正在更新资源"},
      {"temp17", "档数量"},
  };
  return texts;
}

const std::unordered_map<std::string, std::string>& LanguageText_CN::DicText() {
  static const std::unordered_map<std::string, std::string> texts = {
      {"temp1", "正在檢測資源更新..."},
      {"temp2", "網路錯誤"},
      {"temp3", "偵測更新失敗，請確認網路已經連線！"},
      {"temp4", "重試"},
      {"temp5", "取得{0}版本檔列表失敗！"},
      {"temp6", "更新提示"},
      {"temp7", "本次更新需下載{0}資源！"},
      {"temp8", "確定"},
      {"temp9", "正在更新資源..."},
      {"temp10", "遊戲更新失敗，ErrorCode 0"},
      {"temp11", "磁碟空間不足，請確認磁碟空間"},
      {"temp12", "檔下載失敗，請確認網路已經連線！"},
      {"temp13", "要求逾時，請確認網路已經連線！"},
      {"temp14", "錯誤"},
      {"temp15", "正在準備資源..."},
      {"temp16", "正在更新資源"},
      {"temp17", "檔數量"},
  };
  return texts;
}

const std::unordered_map<std::string, std::string>& LanguageText_EN::DicText() {
  static const std::unordered_map<std::string, std::string> texts = {
      {"temp1", "Checking for updates..."},
      {"temp2", "Connection error"},
      {"temp3", "No updates found. Please make sure you are connected to the network!"},
      {"temp4", "Try again"},
      {"temp5", "Unable to retrieve the file list for version {0}!"},
      {"temp6", "Notify update"},
      {"temp7", "This update requires downloading {0} resources!"},
      {"temp8", "Confirm"},
      {"temp9", "Updating resources..."},
      {"temp10", "Game update failed，ErrorCode 0"},
      {"temp11", "Insufficient memory space. Please check."},
      {"temp12", "File download failed. Please ensure you are connected to the network!"},
      {"temp13", "Request timed out. Please ensure you are connected to the network!"},
      {"temp14", "Failed"},
      {"temp15", "Preparing resources..."},
      {"temp16", "Updating resources"},
      {"temp17", "Amount"},
  };
  return texts;
}

const std::unordered_map<std::string, std::string>& LanguageText_IN::DicText() {
  static const std::unordered_map<std::string, std::string> texts = {
      {"temp1", "Memeriksa Update..."},
      {"temp2", "kesalahan jaringan"},
      {"temp3", "Gagal mendeteksi pembaruan, pastikan jaringan terhubung!"},
      {"temp4", "Coba lagi"},
      {"temp5", "Gagal mendapatkan daftar file versi {0}!"},
      {"temp6", "Update Tips"},
      {"temp7", "Pembaruan ini memerlukan pengunduhan {0} sumber daya!"},
      {"temp8", "Konfirmasi"},
      {"temp9", "Memperbarui sumber daya..."},
      {"temp10", "Pembaruan game gagal, ErrorCode 0"},
      {"temp11", "Ruang penyimpanan tidak mencukupi, harap konfirmasi ruang penyimpanan"},
      {"temp12", "Pengunduhan file gagal, pastikan jaringan terhubung!"},
      {"temp13", "Waktu permintaan habis, harap konfirmasi bahwa jaringan telah terhubung!"},
      {"temp14", "kesalahan"},
      {"temp15", "Mempersiapkan sumber daya..."},
      {"temp16", "Memperbarui sumber daya"},
      {"temp17", "Jumlah file"},
  };
  return texts;
}

const std::unordered_map<std::string, std::string>& LanguageText_TH::DicText() {
  static const std::unordered_map<std::string, std::string> texts = {
      {"temp1", "กำลังตรวจสอบการอัปเดตทรัพยากร..."},
      {"temp2", "ข้อผิดพลาดของเครือข่าย"},
      {"temp3", "ตรวจไม่พบการอัปเดต โปรดตรวจสอบให้แน่ใจว่าเชื่อมต่อเครือข่ายแล้ว!"},
      {"temp4", "ลองอีกครั้ง"},
      {"temp5", "ไม่สามารถรับรายการไฟล์เวอร์ชัน {0}!"},
      {"temp6", "อัปเดตการแจ้งเตือน"},
      {"temp7", "การอัปเดตครั้งนี้จำเป็นต้องดาวน์โหลดทรัพยากร {0} รายการ!"},
      {"temp8", "ยืนยัน"},
      {"temp9", "กำลังอัปเดตทรัพยากร..."},
      {"temp10", "การอัปเดตเกมล้มเหลว ErrorCode 0"},
      {"temp11", "พื้นที่หน่วยความจำไม่เพียงพอ โปรดยืนยัน"},
      {"temp12", "การดาวน์โหลดไฟล์ล้มเหลว โปรดตรวจสอบให้แน่ใจว่าเชื่อมต่อเครือข่ายแล้ว!"},
      {"temp13", "คำขอหมดเวลา โปรดยืนยันว่าเชื่อมต่อเครือข่ายแล้ว!"},
      {"temp14", "ผิดพลาด"},
      {"temp15", "กำลังเตรียมทรัพยากร..."},
      {"temp16", "กำลังอัปเดตทรัพยากร"},
      {"temp17", "จำนวน"},
  };
  return texts;
}
// An alias points to one font at a time, so registering it again moves it to the new font. The
// earlier font stays registered under its own name.
void FontAliasTable::RegisterFont(const std::string& font, const std::string& alias) {
  fonts_.insert(font);
  aliases_[alias] = font;
}

void FontAliasTable::UnregisterFont(const std::string& font) {
  fonts_.erase(font);
  for (auto it = aliases_.begin(); it != aliases_.end();) {
    // Aliases already moved to another font are kept. Continuing from the iterator that erase
    // returns keeps the loop valid after a removal.
    it = it->second == font ? aliases_.erase(it) : std::next(it);
  }
}

// Aliases come before font names, and case matters: "SimHei" is looked up as an alias, while
// "simhei" is a font of its own.
std::string FontAliasTable::Resolve(const std::string& name) const {
  if (auto it = aliases_.find(name); it != aliases_.end()) return it->second;
  return fonts_.count(name) ? name : std::string();
}

// Replaces both services together, so a function left empty in the new set is no longer available.
void LanguageManager::SetServices(LanguageServices services) {
  servicesStore() = std::move(services);
}

const LanguageServices& LanguageManager::services() {
  return servicesStore();
}

// Only swaps the pointer. A newly installed registry gets its fonts at the next ApplyFonts, which
// ResetLanguage runs.
void LanguageManager::SetFontRegistry(std::shared_ptr<LanguageFontRegistry> registry) {
  installedRegistry() = std::move(registry);
}

LanguageFontRegistry& LanguageManager::fontRegistry() {
  if (auto& r = installedRegistry()) return *r;
  return builtinTable();
}

FontAliasTable* LanguageManager::builtinFontTable() {
  return installedRegistry() ? nullptr : &builtinTable();
}

// Looks up once and does not follow chains: with a -> b and b -> c in the map, a gives b.
std::string LanguageManager::ConvertPath(const std::string& path) {
  const auto& map = Instance()->_dictFile;
  auto it = map.find(path);
  return it == map.end() ? path : it->second;
}

std::string LanguageManager::GetDBNameAppend() {
  return Language != LanguageType::CH ? "_" + Language : std::string();
}

std::string LanguageManager::get(const std::string& key) {
  const auto* table = Instance()->_dictText;
  // The pointer is null until ResetLanguage has run for the first time.
  if (!table) return {};
  auto it = table->find(key);
  return it == table->end() ? std::string() : it->second;
}

void LanguageManager::Init() {
  isReady_ = false;
  ResetLanguage();
}

// The given language becomes the fallback that ResetLanguage passes to the store, so a known
// forced or stored code still wins. With "TH" given and "EN" stored, the result is EN.
void LanguageManager::SetDefaultLanguage(const std::string& defaultLanguage) {
  if (!defaultLanguage.empty()) Language = defaultLanguage;
  ResetLanguage();
}

void LanguageManager::ResetLanguage() {
  // An operator's choice for this run (`skald run --language`) comes before the player's.
  std::string forced = Config::Get(kLanguageSetting);
  // A forced code is used without being written to the store, so the player's own choice is still
  // there for a later run.
  std::string stored =
      LanguageType::IsKnown(forced) ? forced : engine::PlayerPrefs::GetString(prefKey, Language);
  // A damaged or foreign value in the store must not pick texts and files by its name.
  if (LanguageType::IsKnown(stored)) {
    Language = stored;
  } else if (stored != Language) {
    // Language keeps its value here. The comparison above keeps the log quiet when the store
    // merely handed back the fallback.
    Logger::LogError("LanguageManager: ignoring the stored language '{0}'", stored);
  }

  // Only the pointer changes, so get() answers in the new language from here on, even while the
  // resource map is still loading. The last branch serves CH.
  if (Language == LanguageType::EN) {
    _dictText = &LanguageText_EN::DicText();
  } else if (Language == LanguageType::IN) {
    _dictText = &LanguageText_IN::DicText();
  } else if (Language == LanguageType::TH) {
    _dictText = &LanguageText_TH::DicText();
  } else if (Language == LanguageType::CN) {
    _dictText = &LanguageText_CN::DicText();
  } else {
    _dictText = &LanguageText::DicText();
  }

  ApplyFonts();

  // Raised before the CH branch because CH starts no load of its own. If a TH load began at
  // generation 2 and the player switches to CH, the count becomes 3, and the late TH map is
  // dropped instead of filling the map cleared below.
  ++loadGeneration_;
  if (Language == LanguageType::CH) {
    // With an empty map, ConvertPath returns each path unchanged, which is what the base language
    // needs.
    _dictFile.clear();
    isReady_ = true;
    return;
  }
  LoadResConfig();
}

// New fonts are registered before old ones are removed, so both aliases have a font throughout the
// switch. Running it twice for one language leaves the built-in table as it was.
void LanguageManager::ApplyFonts() {
  LanguageFontRegistry& fonts = fontRegistry();
  if (Language == LanguageType::TH) {
    fonts.RegisterFont("supermarket", "SimHei");
    fonts.RegisterFont("supermarket", "Source Han Serif CN");
    // Both aliases point to "supermarket" by now, so removing the old fonts takes no alias with
    // them.
    fonts.UnregisterFont("simhei");
    fonts.UnregisterFont("SOURCEHANSERIFCN-BOLD");
  } else {
    fonts.RegisterFont("simhei", "SimHei");
    fonts.RegisterFont("SOURCEHANSERIFCN-BOLD", "Source Han Serif CN");
    fonts.UnregisterFont("supermarket");
  }
  // The default is an alias, so the same name leads to "supermarket" for TH and to "simhei" for
  // the others.
  fonts.SetDefaultFont("SimHei");
}

std::unordered_map<std::string, std::string> LanguageManager::ParseResConfig(
    const std::string& text) {
  std::unordered_map<std::string, std::string> map;
  for (const std::string& raw : text::Split(text, "\n")) {
    std::string_view line = raw;
    // Removes the CR of a CR LF line end, which would otherwise become part of the substitute
    // path.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    auto fields = text::Split(line, ",");
    // A line needs exactly two non-empty fields; "a,b,c" is skipped, so a path in the map cannot
    // contain a comma.
    if (fields.size() != 2 || fields[0].empty() || fields[1].empty()) continue;
    // When a source path appears twice, the later line wins.
    map[fields[0]] = fields[1];
  }
  return map;
}

void LanguageManager::LoadResConfig() {
  // For TH this gives "MultiLanguageRes/TH.txt".
  std::string path = "MultiLanguageRes/" + Language + ".txt";
  const auto& load = services().loadAsset;
  if (!load) {
    // No bundle manager in this build: there is no map to wait for.
    isReady_ = true;
    return;
  }
  // The callback may run after the manager is gone, so it holds this reference and checks it for
  // null instead of capturing the bare pointer.
  engine::Ref<LanguageManager> self(this);
  // Copied into the callback, to be compared with the count at the time the asset arrives.
  uint64_t generation = loadGeneration_;
  // The loader passes the path through ConvertPath with the map still in force.
  load(path, [self, generation, path](engine::Asset* asset) {
    LanguageManager* manager = self.get();
    if (!manager || generation != manager->loadGeneration_) return;  // switched meanwhile
    // The cast gives null both for a failed load and for an asset that is not text, so one branch
    // handles both. The map and the ready flag then stay as they were.
    auto* text = dynamic_cast<engine::TextAsset*>(asset);
    if (!text) {
      engine::EngineLog::Info("未能正确读取配置文件:" + path);
      return;
    }
    // Replaces the whole map, so no entry of the previous language remains. The ready flag
    // follows, so whoever sees it set finds the new map in place.
    manager->_dictFile = ParseResConfig(text->text());
    manager->isReady_ = true;
    engine::EngineLog::Info("配置文件读取成功:" + path);
  });
}

void LanguageManager::RestartGame() {
  StartCoroutine(Restart());
}

engine::Routine LanguageManager::Restart() {
  // Tested first because calling an empty std::function throws.
  const auto& restart = services().restart;
  if (!restart) {
    Logger::LogError("LanguageManager: RestartGame is not available in this build");
    co_return;
  }
  // Waits for the inner routine, so this one ends only after the restart has finished.
  co_await restart();
}

}  // namespace skald
