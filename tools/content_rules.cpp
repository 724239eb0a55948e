// The content builder's build file.
#include "tools/content_rules.h"

#include "resources/asset_bundle_utility.h"
#include "util/text.h"

namespace skald::tools {
namespace {

// The path without "./" or trailing "/", so that "UI/", "./UI" and "UI" are one path.
std::string Clean(std::string_view p) {
  while (text::StartsWith(p, "./")) p.remove_prefix(2);
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  // Both "" and "./" are empty by now and become ".", the one spelling of the root that IsUnder,
  // Place and Parse compare against.
  return p.empty() ? "." : std::string(p);
}

// Matches the whole of `s` by recursion: each call settles the head of the pattern and hands both
// remainders on, and a star tries one split of `s` after another until the rest fits.
bool Glob(std::string_view p, std::string_view s) {
  if (p.empty()) return s.empty();
  if (text::StartsWith(p, "**")) {
    std::string_view rest = p.substr(2);
    for (size_t i = 0; i <= s.size(); ++i) {
      if (Glob(rest, s.substr(i))) return true;
    }
    return false;
  }
  if (p[0] == '*') {
    for (size_t i = 0; i <= s.size(); ++i) {
      if (Glob(p.substr(1), s.substr(i))) return true;
      if (i < s.size() && s[i] == '/') break;
    }
    return false;
  }
  if (s.empty()) return false;
  if (p[0] == '?' ? s[0] != '/' : p[0] == s[0]) return Glob(p.substr(1), s.substr(1));
  return false;
}

std::string Parent(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

bool ContentRules::IsUnder(std::string_view path, std::string_view base) {
  if (base == ".") return true;
  // The slash after the base keeps "UI2/a.png" out of "UI"; the size test comes first so that the
  // index stays inside `path`.
  return path == base ||
         (text::StartsWith(path, base) && path.size() > base.size() && path[base.size()] == '/');
}

bool ContentRules::Matches(std::string_view pattern, std::string_view package_path) {
  if (pattern.find('/') == std::string_view::npos) {
    size_t slash = package_path.rfind('/');
    return Glob(pattern,
                slash == std::string_view::npos ? package_path : package_path.substr(slash + 1));
  }
  return Glob(pattern, package_path);
}

std::string ContentRules::BundleNameOf(const std::string& token) {
  if (text::EndsWith(token, ".assetbundle")) return token;
  return AssetBundleUtility::AssetBundlePathToAssetBundleName(Clean(token)).value_or("");
}

std::optional<ContentRules> ContentRules::Parse(std::string_view text, std::string* error) {
  ContentRules rules;
  int line_no = 0;
  for (const auto& raw : text::Split(text, "\n")) {
    ++line_no;
    std::string_view line = raw;
    if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    line = text::Trim(line);
    if (line.empty()) continue;
    std::vector<std::string> words;
    // A run of spaces yields empty pieces, dropped here. A path with a space in it counts as two
    // arguments.
    for (const auto& w : text::Split(line, " ")) {
      std::string_view t = text::Trim(w);
      if (!t.empty()) words.emplace_back(t);
    }
    const std::string& word = words[0];
    auto fail = [&](const std::string& why) -> std::optional<ContentRules> {
      if (error) *error = text::Format("line {0}: {1}", line_no, why);
      return std::nullopt;
    };
    const size_t args = words.size() - 1;
    if (word == "bundle" || word == "per-file" || word == "per-folder") {
      if (args != 1) return fail(word + " takes one path");
      Grouping g = word == "bundle"     ? Grouping::kBundle
                   : word == "per-file" ? Grouping::kPerFile
                                        : Grouping::kPerFolder;
      std::string path = Clean(words[1]);
      if (g == Grouping::kBundle && path == ".") {
        return fail("'bundle .' would name a bundle after nothing; use per-file or per-folder");
      }
      rules.groups_.push_back({path, g, ++rules.next_strength_});
    } else if (word == "background") {
      if (args != 1) return fail("background takes one path or bundle name");
      rules.background_.push_back(Clean(words[1]));
    } else if (word == "exclude" || word == "store") {
      if (args != 1) return fail(word + " takes one pattern");
      (word == "exclude" ? rules.excludes_ : rules.stores_).push_back(words[1]);
    } else if (word == "depends") {
      if (args < 2) return fail("depends takes a bundle and at least one bundle it needs");
      // "depends a b c" becomes two entries, a on b and a on c, both with this line's number.
      for (size_t i = 2; i < words.size(); ++i) {
        rules.depends_.push_back({words[1], words[i], line_no});
      }
    } else {
      return fail("unknown rule '" + word + "'");
    }
  }
  return rules;
}

void ContentRules::AddDefaults(const std::vector<std::string>& top_folders,
                               bool has_launcher_folder) {
  int strength = 0;
  // Strengths start at 1 here and above 1000000 in Parse, so a written rule wins a tie of depth
  // whichever was added first.
  groups_.push_back({".", Grouping::kPerFile, ++strength});
  for (const auto& f : top_folders) groups_.push_back({f, Grouping::kBundle, ++strength});
  if (has_launcher_folder) groups_.push_back({"Lua/Launcher", Grouping::kBundle, ++strength});
}

ContentRules::Placement ContentRules::Place(const std::string& package_path) const {
  const Group* best = nullptr;
  for (const auto& g : groups_) {
    if (!IsUnder(package_path, g.path)) continue;
    // The deepest path wins; between equals, the stronger rule.
    const size_t depth = g.path == "." ? 0 : g.path.size() + 1;
    // The root counts as 0 because its measured length would be 2, the same as a one-letter
    // folder's, and a stronger root rule could then beat that folder's rule.
    const size_t best_depth = !best ? 0 : best->path == "." ? 0 : best->path.size() + 1;
    if (!best || depth > best_depth || (depth == best_depth && g.strength > best->strength)) {
      best = &g;
    }
  }
  // The file itself names the bundle under a per-file rule, for a root file under a per-folder
  // rule and when no group covers the path. With "per-folder UI", "UI/Icons/a.png" gets the source
  // "UI/Icons".
  std::string source = package_path;
  if (best && best->grouping == Grouping::kBundle) {
    source = best->path;
  } else if (best && best->grouping == Grouping::kPerFolder && Parent(package_path) != ".") {
    source = Parent(package_path);
  }
  return {BundleNameOf(source), source};
}

bool ContentRules::IsExcluded(const std::string& package_path) const {
  for (const auto& p : excludes_) {
    if (Matches(p, package_path)) return true;
  }
  return false;
}

bool ContentRules::IsStored(const std::string& package_path) const {
  for (const auto& p : stores_) {
    if (Matches(p, package_path)) return true;
  }
  return false;
}

bool ContentRules::IsBackground(const std::string& bundle, const std::string& source) const {
  for (const auto& b : background_) {
    // A path entry also covers deeper sources: "UI" takes in "UI/Icons", while "UI/Icons" does not
    // take in a bundle made from "UI".
    if (text::EndsWith(b, ".assetbundle") ? b == bundle : IsUnder(source, b)) return true;
  }
  return false;
}

}  // namespace skald::tools
