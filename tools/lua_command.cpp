// `skald lua FILE [ARGS]`: runs a Lua file in the game's script environment, headless, and
// exits with the script's status; `skald lua --exports` lists what scripts can reach.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "core/boot/lua_exports.h"
#include "core/coroutine_system.h"
#include "core/logger.h"
#include "engine/application.h"
#include "engine/clock.h"
#include "engine/log.h"
#include "engine/player_prefs.h"
#include "engine/runtime.h"
#include "engine/tween/tween.h"
#include "engine/web_request.h"
#include "media/settings/setting.h"
#include "scripting/lua_api.h"
#include "scripting/lua_types.h"
#include "scripting/script_assets.h"
#include "scripting/skald_manager.h"
#include "tools/command.h"
#include "update/bound_update_host.h"
#include "util/config.h"
#include "util/safe_file.h"

namespace skald::tools {
namespace {

constexpr const char* kHelp = R"(usage: skald lua [options] FILE [ARGS...]
       skald lua --exports

Runs FILE in the game's script environment, headless: every exported host type under the
global table skald, the modules pb, pack and rapidjson, the script helper API. Modules are
found next to FILE (require('a.b') reads a/b.lua, or a/b.lua.bytes as in a content folder),
then in the loaded bundles. The
script's arguments are in `arg` (arg[0] is FILE) and in `...`.

After the file has run, frames go on (60 a second) while it has routines or tweens running,
for at most --seconds. The exit status is the script's: 0 when it ends normally, the number
it returns or gives os.exit(n) (which ends the run at the end of that frame), 1 when it
returns false or raises an error (printed on stderr).

  --exports               print every exported member as "PATH KIND" and exit
  --streaming-assets DIR  the installed package's files (default ./StreamingAssets)
  --persistent DIR        writable data (default a new temporary folder, removed after)
  --set KEY=VALUE         one setting (repeatable)
  --seconds S             longest run after the file (default 10)
  --quiet                 no engine log lines on the terminal
)";

int g_exit = -1;  // set by os.exit

// Does not unwind the script: the status is stored, the quit is requested, and the Lua code after
// os.exit goes on until it returns. True gives 0, false gives 1, no argument gives 0, and a value
// with no integer form raises a Lua error.
int ExitFunction(lua_State* L) {
  if (lua_isboolean(L, 1)) {
    g_exit = lua_toboolean(L, 1) ? 0 : 1;
  } else {
    g_exit = static_cast<int>(luaL_optinteger(L, 1, 0));
  }
  engine::Application::Quit();
  return 0;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "skald lua: %s\n", message.c_str());
  return 1;
}

// Modules next to the script first (the loader's package path "Lua/a/b.lua.bytes" is the
// file <dir>/a/b.lua), then the loaded bundles.
class FolderScriptAssets : public ScriptAssets {
 public:
  explicit FolderScriptAssets(std::filesystem::path dir) : dir_(std::move(dir)) {}
  std::optional<std::string> MapAssetPath(const std::string& assetPath) override {
    // The first folder is the loader's prefix and goes: "Lua/a/b.lua.bytes" becomes
    // "a/b.lua.bytes", then "a/b.lua" below.
    size_t slash = assetPath.find('/');
    std::string rel = slash == std::string::npos ? "" : assetPath.substr(slash + 1);
    if (rel.size() > 6 && rel.compare(rel.size() - 6, 6, ".bytes") == 0) rel.resize(rel.size() - 6);
    if (files::IsConfinedRelativePath(rel)) {
      // As written, or as a content folder keeps it (a/b.lua.bytes).
      for (const std::string& candidate : {rel, rel + ".bytes"}) {
        std::error_code ec;
        std::filesystem::path p = dir_ / candidate;
        // The prefix marks a path on disk, so that GetAssetCache can tell it from a bundle's asset
        // name.
        if (std::filesystem::is_regular_file(p, ec)) return "file:" + p.string();
      }
    }
    return bundles_.MapAssetPath(assetPath);
  }
  std::shared_ptr<engine::Asset> GetAssetCache(const std::string& assetName) override {
    if (assetName.rfind("file:", 0) != 0) return bundles_.GetAssetCache(assetName);
    std::string path = assetName.substr(5);
    std::string error;
    // Read again on each call, as this class keeps no copy; a file that has gone since it was
    // mapped gives null.
    std::optional<std::string> text = files::ReadAll(path, &error);
    if (!text) return nullptr;
    return std::make_shared<engine::TextAsset>(path, std::move(*text));
  }

 private:
  std::filesystem::path dir_;
  BundleScriptAssets bundles_;
};

int RunScript(const std::string& file, const std::vector<std::string>& script_args,
              double seconds) {
  std::string error;
  std::optional<std::string> text = files::ReadAll(file, &error);
  if (!text) return Fail("cannot read " + file + (error.empty() ? "" : ": " + error));

  int status = 0;
  {
    // Lives in its own block so that the runtime is gone before LuaMain shuts down the logger, the
    // preferences and the web requests.
    engine::Runtime runtime(std::make_unique<engine::RealClock>());
    InstallUpdateServices();
    RegisterAllScriptTypes();
    // The absolute path is needed for a bare "main.lua", whose own parent path is empty; it gives
    // the current folder instead.
    SkaldManager::SetScriptAssets(
        std::make_shared<FolderScriptAssets>(std::filesystem::absolute(file).parent_path()));
    SkaldManager* manager = SkaldManager::Instance();
    std::shared_ptr<lua::LuaEnv> env = manager->GetLuaEnv();
    if (!env) return Fail("the Lua environment could not be made");
    manager->isStarted = true;

    lua::LuaError lerr;
    // Runs under Protected because Lua calls that allocate can raise an error, which outside a
    // protected call would end the process.
    bool set_up = env->Protected(
        [&](lua_State* L) {
          lua_createtable(L, static_cast<int>(script_args.size()), 1);
          lua_pushstring(L, file.c_str());
          lua_rawseti(L, -2, 0);
          for (size_t i = 0; i < script_args.size(); ++i) {
            lua_pushstring(L, script_args[i].c_str());
            lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
          }
          lua_setglobal(L, "arg");
          // The stock os.exit would end the process at once and skip the clean-up in LuaMain, such
          // as removing the temporary folder.
          lua_getglobal(L, "os");
          lua_pushcfunction(L, ExitFunction);
          lua_setfield(L, -2, "exit");
          lua_pop(L, 1);
        },
        &lerr);
    if (!set_up) return Fail(lerr.Text());

    // The chunk, with the arguments as `...`; its first result is the status.
    std::optional<int> returned;
    bool ran = env->Protected(
        [&](lua_State* L) {
          // The "@" tells Lua that the chunk name is a file name, so errors start with the file
          // and line.
          std::string chunk = "@" + file;
          // Mode "t" takes source text and refuses precompiled chunks. A failed load leaves its
          // message on the stack, and lua_error passes it on to `lerr`.
          if (luaL_loadbufferx(L, text->data(), text->size(), chunk.c_str(), "t") != LUA_OK) {
            lua_error(L);
          }
          for (const std::string& a : script_args) lua_pushstring(L, a.c_str());
          // One result is asked for, so a script that returns nothing leaves nil, which sets no
          // status and counts as 0. So does 2.0 or "2", as only true integers and booleans are
          // read.
          lua_call(L, static_cast<int>(script_args.size()), 1);
          if (lua_isboolean(L, -1)) returned = lua_toboolean(L, -1) ? 0 : 1;
          if (lua_isinteger(L, -1)) returned = static_cast<int>(lua_tointeger(L, -1));
          lua_pop(L, 1);
        },
        &lerr);
    if (!ran) {
      std::fprintf(stderr, "%s\n", lerr.Text().c_str());
      status = 1;
    } else {
      status = returned.value_or(0);
      if (g_exit < 0) {
        // Frames while the script's routines and tweens run.
        runtime.AddHook(engine::Runtime::Phase::EndOfFrame, [&runtime] {
          // Tested at the end of a frame, so one frame runs even when nothing is pending; work
          // that never finishes is cut off by `seconds`.
          if (runtime.scheduler().RunningCount() == 0 && engine::Tweens::ActiveCount() == 0) {
            engine::Application::Quit();
          }
        });
        runtime.Run({-1, seconds});
      }
    }
    // os.exit outranks the returned value and an error alike: os.exit(3) followed by `return 5`
    // gives 3. Calls made during the frames count here too.
    if (g_exit >= 0) status = g_exit;
  }
  return status;
}

int LuaMain(const std::vector<std::string>& args) {
  std::string streaming = "./StreamingAssets";
  std::string persistent;
  double seconds = 10;
  bool quiet = false;
  size_t i = 0;
  // Options end at the first word without "--". In `--quiet a.lua --seconds 3` the last two words
  // belong to the script.
  for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
    const std::string& a = args[i];
    // Moves `i` on to the value. It is called only once the name has matched, and when it finds no
    // value the test falls through to the last branch, hence that branch's double message.
    auto value = [&](std::string* out) {
      if (i + 1 >= args.size()) return false;
      *out = args[++i];
      return true;
    };
    std::string v;
    if (a == "--help") {
      std::printf("%s", kHelp);
      return 0;
    } else if (a == "--exports") {
      RegisterAllScriptTypes();
      for (const std::string& line : lua::ExportLines()) std::printf("%s\n", line.c_str());
      return 0;
    } else if (a == "--quiet") {
      quiet = true;
    } else if (a == "--streaming-assets" && value(&v)) {
      streaming = v;
    } else if (a == "--persistent" && value(&v)) {
      persistent = v;
    } else if (a == "--set" && value(&v)) {
      if (!Config::ApplyOverride(v)) return Fail("--set expects KEY=VALUE, got '" + v + "'");
    } else if (a == "--seconds" && value(&v)) {
      char* end = nullptr;
      seconds = std::strtod(v.c_str(), &end);
      // `*end` catches trailing text as in "5s", and the negated comparison refuses NaN along with
      // negative numbers.
      if (!end || *end || !(seconds >= 0)) return Fail("--seconds expects a number, got " + v);
    } else {
      return Fail("unknown option or missing value: " + a + " (see skald lua --help)");
    }
  }
  if (i >= args.size()) return Fail("no script given (see skald lua --help)");
  std::string file = args[i];
  std::vector<std::string> script_args(args.begin() + static_cast<long>(i) + 1, args.end());

  std::error_code ec;
  std::filesystem::path temp;
  if (persistent.empty()) {
    // The process id keeps runs at the same time apart. `temp` stays empty when --persistent is
    // given, so the removal at the end spares the user's own folder.
    temp = std::filesystem::temp_directory_path(ec) /
           ("skald-lua-" + std::to_string(static_cast<long>(::getpid())));
    persistent = temp.string();
  }
  std::filesystem::create_directories(persistent, ec);
  if (ec) return Fail("cannot create the persistent folder '" + persistent + "': " + ec.message());
  engine::EngineLog::SetTerminal(!quiet);
  engine::Application::SetStreamingAssetsPath(std::filesystem::absolute(streaming).string());
  engine::Application::SetPersistentDataPath(std::filesystem::absolute(persistent).string());
  engine::Application::SetDataPath(std::filesystem::current_path().string());
  // After the option loop, so that the --set values are already in the configuration.
  Setting::LoadFromConfig();

  int status = RunScript(file, script_args, seconds);
  Logger::Reset();
  engine::PlayerPrefs::Close();
  engine::WebRequests::Shutdown();
  // Last, once whatever may hold files in the folder has been closed.
  if (!temp.empty()) std::filesystem::remove_all(temp, ec);
  return status;
}

RegisterCommand reg("lua", "run a Lua file in the game's script environment", LuaMain);

}  // namespace
}  // namespace skald::tools
