// The content builder's build file ("skald-content.txt" at the root of the source folder): which
// files go into which bundle, which bundles are background downloads, what is left out or
// stored uncompressed, and which bundles depend on which. docs/content-build.md describes it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skald::tools {

class ContentRules {
 public:
  static constexpr const char* kFileName = "skald-content.txt";

  enum class Grouping { kBundle, kPerFile, kPerFolder };

  // Nullopt with `error` ("line N: ...") for an unknown word or a missing argument.
  static std::optional<ContentRules> Parse(std::string_view text, std::string* error);

  // The rules that hold without a build file, weaker than any written rule: every top-level
  // folder is one bundle, "Lua/Launcher" (when present) is a bundle of its own, and each file at
  // the root is a bundle of its own.
  void AddDefaults(const std::vector<std::string>& top_folders, bool has_launcher_folder);

  // The bundle a file goes into, and the package path that bundle is named from.
  struct Placement {
    std::string bundle;  // "ui.icons.assetbundle"
    std::string source;  // "UI/Icons"
  };
  Placement Place(const std::string& package_path) const;

  bool IsExcluded(const std::string& package_path) const;
  bool IsStored(const std::string& package_path) const;
  // A bundle named `bundle`, made from `source`, is a background download.
  bool IsBackground(const std::string& bundle, const std::string& source) const;

  // "depends" lines as written; each side is a bundle name or a package path.
  struct Dependency {
    std::string bundle;
    std::string on;
    int line;
  };
  const std::vector<Dependency>& dependencies() const { return depends_; }

  // "path" is "." or lies at or under `base`.
  static bool IsUnder(std::string_view path, std::string_view base);
  // "*" any run within a name, "**" any run, "?" one character (not "/"). A pattern without "/"
  // is tested against the file's name, one with "/" against the whole package path.
  static bool Matches(std::string_view pattern, std::string_view package_path);
  // A token that ends in ".assetbundle" is a bundle name; anything else a package path whose
  // bundle name the naming rule gives.
  static std::string BundleNameOf(const std::string& token);

 private:
  struct Group {
    std::string path;
    Grouping grouping;
    int strength;  // later lines and written rules beat earlier and default ones
  };
  std::vector<Group> groups_;
  std::vector<std::string> background_;
  std::vector<std::string> excludes_;
  std::vector<std::string> stores_;
  std::vector<Dependency> depends_;
  int next_strength_ = 1000000;
};

}  // namespace skald::tools
