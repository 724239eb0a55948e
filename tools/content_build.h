// The content builder behind `skald content build`: turns a folder of source assets into the
// installed layout (and, on request, the resource server's layout) that the bundle manager and
// the hot update read. The output depends only on the input: an unchanged bundle keeps its bytes
// and md5 from one build to the next. docs/content-build.md describes the layout.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace skald::tools {

struct ContentBuildOptions {
  std::string source;   // the asset folder
  std::string out;      // gets res_version_tiko.bytes and AssetBundles_tikohw/
  std::string version;  // "1.2.0": at least three numbers separated by "."
  std::string package;  // the package name; also the manifest bundle's name
  std::string server;   // "" or the folder that gets Android/<version_file> and Android/vV/
  std::string rules;    // "" for <source>/skald-content.txt (when present)
  std::string version_file = "version.txt";
  // "" or a private key PEM file: the served list is signed ("res_map.txt.sig" beside it).
  std::string sign_key;
  int threads = 0;  // 0: one per core
};

struct ContentBuildResult {
  size_t assets = 0;
  size_t bundles = 0;          // asset bundles, not counting the manifest and the map
  size_t files_written = 0;    // files that changed
  size_t files_unchanged = 0;  // files left as they were (same bytes)
  size_t files_removed = 0;    // files of the previous build that this one no longer makes
  uint64_t bytes = 0;          // stored bytes of the bundle folder
};

// Called after each bundle is made, from the calling thread.
using ContentProgress = std::function<void(size_t done, size_t total)>;

// False with `error` set (one sentence) when an input is unusable or a file cannot be written.
bool BuildContent(const ContentBuildOptions& options, ContentBuildResult* result,
                  std::string* error, const ContentProgress& progress = nullptr);

}  // namespace skald::tools
