// The bundle manifest object and its text form.
#include "engine/bundle/bundle_manifest.h"

#include <deque>
#include <unordered_set>

#include "util/text.h"

namespace skald::engine {
namespace {

// Converts a bundle manifest between its text form and a list of bundles, and answers questions
// about bundles by name. ParseText checks the text and yields the list, from which the constructor
// builds a name index that the lookups by name use. The full dependency list of a bundle is worked
// out on first request and then cached by its position. The index holds views into the bundle
// list, so that list must not change after construction.
const std::vector<std::string>& NoNames() {
  static const std::vector<std::string> none;
  return none;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Fields are separated by spaces and lines by newlines, so a name containing either, or any other
// control character, could not be read back.
bool ValidToken(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace

std::string Hash128::ToString() const {
  static const char* digits = "0123456789abcdef";
  std::string out(32, '0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    // The high half of the byte comes first: 0xa7 becomes "a7".
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 15];
  }
  return out;
}

std::optional<Hash128> Hash128::Parse(std::string_view hex) {
  if (hex.size() != 32) return std::nullopt;
  Hash128 h;
  for (size_t i = 0; i < 16; ++i) {
    int hi = HexValue(hex[2 * i]), lo = HexValue(hex[2 * i + 1]);
    // HexValue gives -1 for a character that is not a hex digit; without this test it would be
    // folded into the byte.
    if (hi < 0 || lo < 0) return std::nullopt;
    h.bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return h;
}

bool Hash128::isValid() const {
  for (uint8_t b : bytes) {
    if (b) return true;
  }
  return false;
}

AssetBundleManifest::AssetBundleManifest(std::string name, std::vector<Bundle> bundles)
    : bundles_(std::move(bundles)) {
  SetName(std::move(name));
  names_.reserve(bundles_.size());
  for (size_t i = 0; i < bundles_.size(); ++i) {
    names_.push_back(bundles_[i].name);
    // The key views the string inside bundles_, not the parameter, which has been moved from.
    // emplace leaves an existing key alone.
    index_.emplace(bundles_[i].name, i);  // the first of a repeated name counts
  }
}

std::optional<std::vector<AssetBundleManifest::Bundle>> AssetBundleManifest::ParseText(
    std::string_view text, std::string* error) {
  auto fail = [&](std::string message) -> std::optional<std::vector<Bundle>> {
    if (error) *error = std::move(message);
    return std::nullopt;
  };
  std::vector<Bundle> out;
  std::unordered_set<std::string> seen;
  size_t line_no = 0;
  bool header = false;
  size_t pos = 0;
  // The first line is read even from an empty text, so a manifest always has its header.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_no;
    // Accepts files with Windows line ends, where the carriage return would otherwise stay on the
    // last field.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!header) {
      if (line != "skald-manifest 1") return fail("not a bundle manifest (bad first line)");
      header = true;
      continue;
    }
    // A final newline produces one last empty line, which is skipped here like blank lines between
    // entries.
    if (line.empty()) continue;
    std::vector<std::string> fields = text::Split(line, " ");
    if (fields.size() < 3) return fail(text::Format("manifest line {0}: too few fields", line_no));
    for (const auto& f : fields) {
      if (!ValidToken(f)) return fail(text::Format("manifest line {0}: empty field", line_no));
    }
    Bundle b;
    b.name = fields[0];
    auto hash = Hash128::Parse(fields[1]);
    if (!hash) return fail(text::Format("manifest line {0}: bad hash", line_no));
    b.hash = *hash;
    // A dash stands for no variant, so the field is always present and dependencies can start at
    // the fourth. ToText writes the same dash.
    if (fields[2] != "-") b.variant = fields[2];
    // With exactly three fields the range is empty and the bundle has no dependencies. Names are
    // not checked against the list, so a dependency may be one the manifest does not contain.
    b.dependencies.assign(fields.begin() + 3, fields.end());
    // The name is copied into the set, so moving the bundle into the output afterwards does not
    // disturb it.
    if (!seen.insert(b.name).second) {
      return fail(text::Format("manifest line {0}: bundle {1} listed twice", line_no, b.name));
    }
    out.push_back(std::move(b));
  }
  return out;
}

std::string AssetBundleManifest::ToText(const std::vector<Bundle>& bundles) {
  std::string out = "skald-manifest 1\n";
  for (const auto& b : bundles) {
    out += b.name;
    out += ' ';
    out += b.hash.ToString();
    out += ' ';
    out += b.variant.empty() ? "-" : b.variant;
    for (const auto& d : b.dependencies) {
      out += ' ';
      out += d;
    }
    out += '\n';
  }
  return out;
}

const AssetBundleManifest::Bundle* AssetBundleManifest::Find(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &bundles_[it->second];
}

std::vector<std::string> AssetBundleManifest::GetAllAssetBundlesWithVariant() const {
  std::vector<std::string> out;
  for (const auto& b : bundles_) {
    if (!b.variant.empty()) out.push_back(b.name);
  }
  return out;
}

Hash128 AssetBundleManifest::GetAssetBundleHash(std::string_view name) const {
  const Bundle* b = Find(name);
  return b ? b->hash : Hash128{};
}

const std::vector<std::string>& AssetBundleManifest::GetDirectDependencies(
    std::string_view name) const {
  const Bundle* b = Find(name);
  // The result is a reference, so an unknown name gets the shared static empty list; a temporary
  // would dangle.
  return b ? b->dependencies : NoNames();
}

const std::vector<std::string>& AssetBundleManifest::GetAllDependencies(
    std::string_view name) const {
  auto at = index_.find(name);
  if (at == index_.end()) return NoNames();
  const Bundle* root = &bundles_[at->second];
  if (root->dependencies.empty()) return NoNames();
  // Sized once to one slot per bundle. Each list sits behind its own pointer, so references handed
  // out earlier stay valid as more are computed.
  if (closures_.empty()) closures_.resize(bundles_.size());
  auto& cached = closures_[at->second];
  if (cached) return *cached;
  // Breadth first; the visited set is what makes a cycle end.
  std::vector<std::string> out;
  // Starting with the root's own name keeps it out of its result even when a cycle leads back to
  // it. The views point into bundles_, which outlives this call.
  std::unordered_set<std::string_view> visited{root->name};
  std::deque<const std::vector<std::string>*> pending{&root->dependencies};
  while (!pending.empty()) {
    const auto* deps = pending.front();
    pending.pop_front();
    for (const auto& d : *deps) {
      // If A needs B and C, and B needs D and A, the result for A is B, C, D: the second sight of
      // A is dropped here.
      if (!visited.insert(d).second) continue;
      out.push_back(d);
      // A dependency the manifest does not list still appears in the result, but there is nothing
      // further to follow from it.
      if (const Bundle* b = Find(d)) pending.push_back(&b->dependencies);
    }
  }
  cached = std::make_unique<const std::vector<std::string>>(std::move(out));
  return *cached;
}

}  // namespace skald::engine
