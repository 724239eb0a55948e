// Test support of the update tests.
#include "tests/update/update_fixture.h"

#include <filesystem>

#include "core/logger.h"
#include "engine/application.h"
#include "engine/log.h"
#include "engine/player_prefs.h"
#include "engine/web_request.h"
#include "media/lang/language_manager.h"
#include "media/settings/setting.h"
#include "util/hash.h"

namespace skald::testing {
namespace {

// Reads a single-quoted Lua literal as LuaStringLiteral writes it, from `pos`.
std::string ReadLiteral(const std::string& s, size_t* pos) {
  std::string out;
  // `pos` must be at the opening quote. It ends one past the closing quote, so the caller has only
  // the comma to skip.
  size_t i = *pos + 1;  // past the quote
  while (i < s.size() && s[i] != '\'') {
    // A backslash that ends the text has nothing to escape and is kept as a plain character.
    if (s[i] == '\\' && i + 1 < s.size()) {
      char c = s[++i];
      if (c == 'n') {
        out += '\n';
      } else if (c == 'r') {
        out += '\r';
      } else if (c >= '0' && c <= '9') {
        // Takes three decimal digits as one byte: \065 gives 65, an 'A'. `i` is on the first
        // digit, so adding 2 here and 1 at the end of the loop passes all three.
        out += static_cast<char>(std::stoi(s.substr(i, 3)));
        i += 2;
      } else {
        out += c;
      }
    } else {
      out += s[i];
    }
    ++i;
  }
  *pos = i + 1;
  return out;
}

}  // namespace

// Every line ends in CRLF, the last one too, and no bundles give an empty string. A bundle of 2000
// bytes gives "b0.assetbundle,<md5>,2000,0".
std::string ResMapOf(const std::vector<Bundle>& bundles) {
  std::string out;
  for (const Bundle& b : bundles) {
    out += b.name + "," + HashUtil::GetMd5(b.bytes) + "," + std::to_string(b.bytes.size()) + "," +
           std::to_string(b.flag) + "\r\n";
  }
  return out;
}

std::vector<Bundle> MakeBundles(int count, size_t size, const std::string& salt) {
  std::vector<Bundle> out;
  for (int i = 0; i < count; ++i) {
    std::string bytes;
    // The seed is repeated and cut to size: "twobundle1:" has 11 bytes, so 182 copies make 2002,
    // cut to 2000. Another salt keeps names and sizes but changes the contents. `size` must reach
    // past the number, or the bundles come out alike.
    std::string seed = salt + "bundle" + std::to_string(i) + ":";
    while (bytes.size() < size) bytes += seed;
    bytes.resize(size);
    out.push_back({"b" + std::to_string(i) + ".assetbundle", bytes, 0});
  }
  return out;
}

// Plays the launcher script for two kinds of snippet: a ShowCheck call becomes a Prompt, and
// "<path> = nil" clears a field. Others are only recorded.
void RecordingHost::DoString(const std::string& chunk) {
  chunks.push_back(chunk);
  const std::string show = "LauncherMain.ShowCheck(";
  if (chunk.rfind(show, 0) == 0) {
    // Just past the bracket, on the first literal's opening quote; one comma and no space is
    // expected between literals.
    size_t pos = show.size();
    Prompt p;
    p.title = ReadLiteral(chunk, &pos);
    ++pos;  // the comma
    p.message = ReadLiteral(chunk, &pos);
    ++pos;
    p.button = ReadLiteral(chunk, &pos);
    ++pos;
    p.flag = ReadLiteral(chunk, &pos);
    prompts.push_back(p);
    // The answer is in `fields` before DoString returns, so the first GetString after it already
    // finds it.
    if (autoAnswer) Answer(p.flag);
    return;
  }
  const std::string clear = " = nil";
  // Clearing removes an earlier "ok", which would otherwise answer the next prompt with the same
  // flag. The size check leaves out a snippet with no path before " = nil".
  if (chunk.size() > clear.size() && chunk.ends_with(clear)) {
    fields.erase(chunk.substr(0, chunk.size() - clear.size()));
  }
}

std::optional<std::string> RecordingHost::GetString(const std::string& path) {
  auto it = fields.find(path);
  if (it == fields.end()) return std::nullopt;
  return it->second;
}

bool RecordingHost::CallGlobal(const std::string& name, const std::string&) {
  globalsCalled.push_back(name);
  return true;
}

// Reads the real installed list, so it depends on the folders that SetUp points the application
// at.
BundleList RecordingHost::LocalFileList() {
  return ReadInstalledFileList();
}

std::unique_ptr<UpdateDownload> RecordingHost::NewDownload(const std::string&,
                                                           const std::string& url,
                                                           uint64_t maxBytes) {
  // Counts downloads asked for, whether or not they succeed.
  ++downloadsMade;
  return NewWebDownload(url, maxBytes);
}

engine::Routine RecordingHost::Cleanup() {
  ++cleanups;
  // Ends without waiting for a frame; the co_return is also what makes this a coroutine.
  co_return;
}

ReleaseServer::ReleaseServer() {
  http_.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    int attempt;
    Hook hook;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Counted before anything is answered, so attempts start at 1 and requests that end in a 404
      // count too.
      attempt = ++counts_[req.path];
      log_.push_back(req.path);
      hook = hook_;
    }
    // Runs on a copy and without the lock, so a hook may call Count() or Publish() without
    // deadlock. When it returns false, the published file is served.
    if (hook && hook(req.path, attempt, res)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = files_.find(req.path);
    if (it == files_.end()) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    res.set_content(it->second, "application/octet-stream");
  });
}

bool ReleaseServer::Start() {
  return http_.Start();
}

void ReleaseServer::Publish(const std::string& version, const std::vector<Bundle>& bundles,
                            const std::string& versionText) {
  // One lock covers the whole release, so no request sees it half published. Files of versions
  // published earlier stay served; only version.txt moves on.
  std::lock_guard<std::mutex> lock(mutex_);
  files_["/Android/version.txt"] = versionText.empty() ? version : versionText;
  std::string dir = "/Android/v" + version + "/";
  files_[dir + "res_map.txt"] = ResMapOf(bundles);
  for (const Bundle& b : bundles) files_[dir + b.name] = b.bytes;
}

void ReleaseServer::SetHook(Hook hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  hook_ = std::move(hook);
}

int ReleaseServer::Count(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // A lookup with find adds no entry for a path that was never requested.
  auto it = counts_.find(path);
  return it == counts_.end() ? 0 : it->second;
}

std::vector<std::string> ReleaseServer::Log() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

void UpdateFixture::SetUp() {
  engine::EngineLog::SetTerminal(false);
  Logger::Reset();
  sink = engine::EngineLog::AddSink([this](engine::LogType type, std::string_view line) {
    lines.emplace_back(line);
    if (type == engine::LogType::Error) errors.emplace_back(line);
  });
  tmp = std::make_unique<TempDir>();
  // A test may call SetUp again on the same fixture, and lines of the case before must not count.
  lines.clear();
  errors.clear();
  const TempDir& dir = *tmp;
  std::filesystem::create_directories(dir / "streaming/AssetBundles_tikohw");
  std::filesystem::create_directories(dir / "persistent");
  engine::Application::SetStreamingAssetsPath(dir / "streaming");
  engine::Application::SetPersistentDataPath(dir / "persistent");
  rt = std::make_unique<engine::Runtime>(UseRealClock() ? std::make_unique<engine::RealClock>()
                                                        : nullptr);
  // Let transfers move between frames: the manual clock does not wait on the network.
  rt->AddHook(engine::Runtime::Phase::EndOfFrame, [] { engine::WebRequests::Poll(1); });
  auto recording = std::make_unique<RecordingHost>();
  // The raw pointer is for the tests to look into the host; ownership goes to SetUpdateHost, so it
  // is valid until TearDown replaces the host.
  host = recording.get();
  SetUpdateHost(std::move(recording));
  engine::PlayerPrefs::SetString(LanguageManager::prefKey, "EN");
  srv = std::make_unique<ReleaseServer>();
  ASSERT_TRUE(srv->Start());
  // Base() ends in a slash, so this gives the folder under which Publish puts its paths.
  Setting::SERVER_RESOURCE_ADDR = srv->Base() + "Android/";
}

// The order matters: the runtime, with the routines it runs, goes before the host they call,
// transfers are shut down before their server, and the temporary folder goes last.
void UpdateFixture::TearDown() {
  engine::EngineLog::RemoveSink(sink);
  rt.reset();
  SetUpdateHost(nullptr);
  SetCurrentHostFileList({});
  engine::WebRequests::Shutdown();
  engine::PlayerPrefs::Close();
  srv.reset();
  tmp.reset();
}

void UpdateFixture::Install(const std::vector<Bundle>& bundles) {
  // Writes to the streaming folder only; a test that needs an earlier update in the persistent
  // folder adds it itself.
  for (const Bundle& b : bundles) WriteFile(Streaming(b.name), b.bytes);
  WriteFile(Streaming("res_map.txt"), ResMapOf(bundles));
}

std::string UpdateFixture::Persistent(const std::string& name) const {
  return *tmp / ("persistent/AssetBundles_tikohw/" + name);
}

std::string UpdateFixture::Streaming(const std::string& name) const {
  return *tmp / ("streaming/AssetBundles_tikohw/" + name);
}

bool UpdateFixture::StepUntil(const std::function<bool()>& done, int frames, double dt) {
  return rt->StepUntil(done, frames, dt);
}

// Searches lines of every log type, not just errors, for a part of the text.
bool UpdateFixture::Logged(const std::string& part) const {
  for (const auto& l : lines) {
    if (l.find(part) != std::string::npos) return true;
  }
  return false;
}

}  // namespace skald::testing
