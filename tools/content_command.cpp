// `skald content build`: the content builder on the command line, with progress on a terminal.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/command.h"
#include "tools/content_build.h"
#include "tools/content_sign.h"
#include "tools/options.h"

namespace skald::tools {
namespace {

// Parses the command line into ContentBuildOptions, runs BuildContent and reports the outcome
// through messages and an exit code. Key generation branches off before any parsing here. Progress
// and errors go to stderr and the summary to stdout, so the summary can be redirected on its own.
// The command becomes available through a static registration object at the end.
constexpr const char* kHelp =
    R"(usage: skald content build SRC OUT --version V --package NAME [options]
       skald content keygen KEY [--force]   (a release signing key pair; --help there)

Builds the bundles of the asset folder SRC into OUT, as the client installs them:
  OUT/res_version_tiko.bytes              the version V
  OUT/AssetBundles_tikohw/                the bundles (stored with the pack transform), the
                                          manifest bundle NAME, assetsmap_bytes.assetbundle,
                                          package_name.bytes and res_map.txt
Which files go into which bundle comes from SRC/skald-content.txt when present (see
docs/content-build.md); without it each top-level folder is one bundle, Lua/Launcher one of
its own, and each file at the root one of its own. The same input gives the same bytes.

  --server DIR          also lay the release out as a resource server serves it:
                        DIR/Android/<version file> and DIR/Android/vV/ with res_map.txt and
                        every file of the bundle folder
  --version-file NAME   the target version file's name under DIR/Android (default version.txt)
  --sign KEY            sign the served release with the private key KEY (from `skald content
                        keygen`): DIR/Android/vV/res_map.txt.sig, the Ed25519 signature of
                        the version, a line feed and res_map.txt; needs --server
  --rules FILE          the build file to use instead of SRC/skald-content.txt
  --threads N           bundles made at once (default: one per core)
  --quiet               no progress and no summary
)";

// Exit code 2 marks a wrong command line, as opposed to 1 for a build that failed.
int Usage(const std::string& message) {
  std::fprintf(stderr, "skald content: %s\n\n%s", message.c_str(), kHelp);
  return 2;
}

int ContentMain(const std::vector<std::string>& args) {
  // Handled before Options sees the arguments, because keygen takes its own set, such as --force;
  // only what follows the word "keygen" is passed on.
  if (!args.empty() && args[0] == "keygen") {
    return ContentKeygenMain(std::vector<std::string>(args.begin() + 1, args.end()));
  }
  Options opts(args);
  if (opts.Flag("--help") || args.empty()) {
    std::printf("%s", kHelp);
    // Asking for help succeeds, while giving no arguments prints the same text but counts as
    // misuse.
    return args.empty() ? 2 : 0;
  }
  ContentBuildOptions o;
  o.version = opts.Value("--version", "");
  o.package = opts.Value("--package", "");
  o.server = opts.Value("--server", "");
  o.rules = opts.Value("--rules", "");
  // The struct's own default serves as the fallback, so "version.txt" is defined in one place.
  o.version_file = opts.Value("--version-file", o.version_file);
  o.sign_key = opts.Value("--sign", "");
  int64_t threads = 0;
  if (!opts.Int("--threads", &threads) || threads < 0 || threads > 256) {
    // An empty error text means the number was read but lies outside the range; otherwise the
    // parser's own message is shown.
    return Usage(opts.error().empty() ? "--threads takes 0 to 256" : opts.error());
  }
  o.threads = static_cast<int>(threads);
  const bool quiet = opts.Flag("--quiet");
  auto pos = opts.Positional();
  if (!opts.Finish()) return Usage(opts.error());
  if (pos.empty() || pos[0] != "build") return Usage("the subcommands are 'build' and 'keygen'");
  // The word "build" is still the first positional, so two folders make three.
  if (pos.size() != 3) return Usage("build takes a source and an output folder");
  if (o.version.empty()) return Usage("--version is required");
  if (o.package.empty()) return Usage("--package is required");
  o.source = pos[1];
  o.out = pos[2];

  // Tests stderr because progress is drawn there; redirecting stdout does not turn it off.
  const bool terminal = !quiet && isatty(STDERR_FILENO);
  auto last = std::chrono::steady_clock::time_point{};
  ContentProgress progress = nullptr;
  if (terminal) {
    // `last` is held by reference, so the time of the previous update survives between calls.
    // BuildContent calls this on the calling thread only, which is why it needs no lock.
    progress = [&last](size_t done, size_t total) {
      auto now = std::chrono::steady_clock::now();
      // A few updates a second are enough to watch.
      if (done != total && now - last < std::chrono::milliseconds(100)) return;
      last = now;
      // The carriage return redraws the same line. The percentage rounds down, 3 of 8 showing 37,
      // and a total of 0 avoids the division.
      std::fprintf(stderr, "\r[%3d%%] %zu/%zu bundles", int(total ? done * 100 / total : 100), done,
                   total);
      std::fflush(stderr);
    };
  }
  const auto began = std::chrono::steady_clock::now();
  ContentBuildResult r;
  std::string error;
  const bool ok = BuildContent(o, &r, &error, progress);
  // Ends the redrawn line, so that an error or the summary starts on a fresh one.
  if (terminal) std::fprintf(stderr, "\n");
  if (!ok) {
    std::fprintf(stderr, "skald content: %s\n", error.c_str());
    return 1;
  }
  if (!quiet) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - began)
                        .count();
    std::printf(
        "content build: %zu assets in %zu bundles, %llu bytes; %zu files written, %zu "
        "unchanged, %zu removed; %lld ms\n",
        r.assets, r.bundles, static_cast<unsigned long long>(r.bytes), r.files_written,
        r.files_unchanged, r.files_removed, static_cast<long long>(ms));
  }
  return 0;
}

// Its constructor registers the command during static initialisation; nothing else refers to
// ContentMain.
RegisterCommand reg("content", "build asset folders into bundles (content build)", ContentMain);

}  // namespace
}  // namespace skald::tools
