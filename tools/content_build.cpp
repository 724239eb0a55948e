// The content builder.
#include "tools/content_build.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "core/build_utils.h"
#include "engine/bundle/asset_kinds.h"
#include "engine/bundle/bundle_manifest.h"
#include "engine/bundle/bundle_writer.h"
#include "resources/asset_bundle_utility.h"
#include "resources/assets_path_mapping.h"
#include "resources/download_item.h"
#include "tools/content_rules.h"
#include "tools/content_sign.h"
#include "update/release_signature.h"
#include "util/hash.h"
#include "util/pack_transform.h"
#include "util/safe_file.h"
#include "util/text.h"

namespace skald::tools {
namespace {

namespace fs = std::filesystem;
using engine::bundle::BundleWriter;

// Turns a folder of source files into bundles, plus the manifest, path map and file list that
// describe them, and on request lays the same files out for a server. BuildContent drives it in
// order: check the options, read the rules, collect and sort the sources, group them into Bundle
// records, make those in parallel, then write the files that depend on their hashes and sizes.
// Each worker fills in only its own Bundle; besides that, workers share just two atomic counters
// and the read-only rules. Output files go through Store, which leaves a file alone when its bytes
// already match.
constexpr const char* kFileList = "res_map.txt";

struct SourceFile {
  std::string package_path;  // "UI/Icons/Hero.png"
  fs::path path;
  std::string kind;
};

// Planned on the calling thread (name, source, files, deps, background), then completed by
// MakeBundle on whichever thread picks it up.
struct Bundle {
  std::string name;
  std::string source;
  // Borrowed pointers into BuildContent's `sources`. That vector is filled and sorted before the
  // first pointer is taken and must not change afterwards.
  std::vector<const SourceFile*> files;
  std::vector<std::string> deps;
  bool background = false;
  // Filled when made.
  engine::Hash128 hash;
  // Digest of the file as stored, for the file list; `hash` is taken before the pack transform and
  // goes to the manifest, so the two differ.
  std::string md5;
  uint64_t size = 0;
  // Empty means success. Workers have no other way to report a failure, so BuildContent looks here
  // once they have all finished.
  std::string error;
};

bool Fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

// The extension is compared in lower case, so "Hero.PNG" is an image; an unknown or absent
// extension counts as text. The kind later decides compression and whether the atlas reader runs.
std::string KindOf(const std::string& package_path) {
  std::string ext = text::ToLowerAscii(fs::path(package_path).extension().string());
  if (ext == ".png") return "image";
  if (ext == ".atlas") return "atlas";
  if (ext == ".wav" || ext == ".ogg" || ext == ".flac") return "audio";
  return "text";
}

// Names the map, the file list and the addresses carry: no separators of those formats.
bool UsablePackagePath(const std::string& p) {
  for (char c : p) {
    // The cast matters where char is signed: the bytes of a UTF-8 letter would be negative there
    // and look like control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == ',' || c == '?' || c == '\\') {
      return false;
    }
  }
  return !p.empty();
}

// "1.2.0" passes and "1.2" fails for having two parts. The digit test refuses signs and spaces
// whatever ParseInt would accept.
bool UsableVersion(const std::string& v) {
  auto parts = text::Split(v, ".");
  if (parts.size() < 3) return false;
  for (const auto& p : parts) {
    int64_t n = 0;
    if (p.empty() || p.find_first_not_of("0123456789") != std::string::npos ||
        !text::ParseInt(p, &n)) {
      return false;
    }
  }
  return true;
}

// The package name becomes the manifest bundle's file name beside the other output, so it must not
// match a name used there or end like a bundle. Unlike asset paths, it may hold no space and no
// slash.
bool UsablePackage(const std::string& p) {
  if (p.empty() || p == "." || p == ".." || text::EndsWith(p, ".assetbundle") || p == kFileList ||
      p == BuildUtils::PackageNameFileName || p == BuildUtils::ResVersionFileName) {
    return false;
  }
  for (char c : p) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ',') {
      return false;
    }
  }
  return true;
}

std::string Str(const std::vector<uint8_t>& b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// Writes `bytes` unless the file holds them already; counts which it was.
bool Store(const fs::path& path, std::string_view bytes, std::atomic<size_t>& written,
           std::atomic<size_t>& unchanged, std::string* error) {
  std::error_code ec;
  // Comparing sizes first avoids reading a file that must differ. If the size or the old content
  // cannot be read, the code falls through and writes the file anew.
  if (fs::is_regular_file(path, ec) && fs::file_size(path, ec) == bytes.size()) {
    std::string why;
    auto old = files::ReadAll(path.string(), &why);
    if (old && *old == bytes) {
      ++unchanged;
      return true;
    }
  }
  std::string why;
  if (!files::AtomicWrite(path.string(), bytes, &why)) {
    return Fail(error, "cannot write " + path.string() + ": " + why);
  }
  ++written;
  return true;
}

// An atlas source: "texture NAME.png" and "sprite NAME X Y W H" lines; the texture is read from
// the atlas's folder and embedded.
bool ReadAtlas(const SourceFile& f, std::string* stored, std::string* texture_name,
               std::string* error) {
  std::string why;
  auto text = files::ReadAll(f.path.string(), &why);
  if (!text) return Fail(error, "cannot read " + f.path.string() + ": " + why);
  // Only the text after "sprite " is kept, so "sprite hero 0 0 32 32" adds "hero 0 0 32 32" and a
  // line feed. Comments and blank lines never reach the bundle, and editing them leaves its bytes
  // the same.
  std::string sprites;
  for (const auto& raw : text::Split(*text, "\n")) {
    std::string_view line = text::Trim(raw);
    if (line.empty() || line[0] == '#') continue;
    if (text::StartsWith(line, "texture ")) {
      *texture_name = std::string(text::Trim(line.substr(8)));
    } else if (text::StartsWith(line, "sprite ")) {
      sprites += std::string(text::Trim(line.substr(7))) + "\n";
    } else {
      return Fail(error, f.package_path + ": unknown atlas line '" + std::string(line) + "'");
    }
  }
  // BuildContent builds the texture's package path from the atlas's folder and this name, so a
  // name with a slash is refused to keep both pointing at one file.
  if (texture_name->empty() || texture_name->find('/') != std::string::npos) {
    return Fail(error, f.package_path + ": an atlas names its texture in its own folder");
  }
  auto png = files::ReadAll((f.path.parent_path() / *texture_name).string(), &why);
  if (!png) return Fail(error, f.package_path + ": cannot read its texture " + *texture_name);
  *stored = engine::EncodeAtlas(*png, sprites);
  return true;
}

// Runs on a worker thread. BuildContent ignores the return value and reads b.error instead, so
// each failure path has to set it.
bool MakeBundle(Bundle& b, const ContentRules& rules, const fs::path& folder,
                std::atomic<size_t>& written, std::atomic<size_t>& unchanged) {
  BundleWriter w;
  for (const SourceFile* f : b.files) {
    std::string bytes, why;
    if (f->kind == "atlas") {
      std::string texture;
      if (!ReadAtlas(*f, &bytes, &texture, &b.error)) return false;
    } else {
      auto data = files::ReadAll(f->path.string(), &why);
      if (!data) return Fail(&b.error, "cannot read " + f->path.string() + ": " + why);
      bytes = std::move(*data);
    }
    // Images and sounds are compressed already.
    const bool store = rules.IsStored(f->package_path) || f->kind == "image" || f->kind == "audio";
    if (!w.Add(
            AssetBundleUtility::PackagePathToAssetsPath(f->package_path), f->kind, std::move(bytes),
            store ? BundleWriter::Compression::kNever : BundleWriter::Compression::kAuto, &why)) {
      return Fail(&b.error, why);
    }
  }
  std::vector<uint8_t> file = w.Finish();
  // The file list keeps sizes as int32_t, and BuildContent narrows b.size to that; this limit of
  // 2147483647 bytes keeps the cast exact.
  if (file.size() > size_t(INT32_MAX)) {
    return Fail(&b.error, "bundle " + b.name + " is larger than the file list can record");
  }
  // The order matters because SimpleEncrypt changes `file` in place: the hash describes the bundle
  // before the transform, while md5 and size must describe the bytes that land on disk.
  if (auto h = engine::Hash128::Parse(HashUtil::GetMd5(file))) b.hash = *h;
  PackTool::SimpleEncrypt(file);
  b.md5 = HashUtil::GetMd5(file);
  b.size = file.size();
  return Store(folder / b.name, Str(file), written, unchanged, &b.error);
}

// Runs `work(i)` for i in [0, n) on `threads` threads, reporting each finished item on the
// calling thread.
template <class Work>
void RunAll(size_t n, int threads, Work work, const ContentProgress& progress) {
  // The shared counter hands each index to exactly one thread, so items need no lock of their own.
  // Threads that finish early simply take the next index, which evens out large and small bundles.
  std::atomic<size_t> next{0};
  std::mutex m;
  std::condition_variable cv;
  size_t finished = 0;
  auto loop = [&] {
    for (size_t i = next++; i < n; i = next++) {
      work(i);
      std::lock_guard lock(m);
      ++finished;
      cv.notify_one();
    }
  };
  std::vector<std::thread> pool;
  // Counting from 1 includes the calling thread: 4 starts three workers beside it, and 1 starts
  // none.
  for (int t = 1; t < threads; ++t) pool.emplace_back(loop);
  // The calling thread reports progress while the others work; with one thread it works too.
  if (pool.empty()) {
    for (size_t i = next++; i < n; i = next++) {
      work(i);
      ++finished;
      if (progress) progress(finished, n);
    }
  } else {
    std::unique_lock lock(m);
    size_t shown = 0;
    while (shown < n) {
      // The predicate covers spurious wake-ups and items finished before the wait began. Several
      // items may finish between two wake-ups, so progress can jump from 2 to 5, but the last call
      // has shown equal to n.
      cv.wait(lock, [&] { return finished > shown; });
      shown = finished;
      if (progress) {
        // Progress runs unlocked so that a slow callback does not hold up workers that want to
        // count a finished item.
        lock.unlock();
        progress(shown, n);
        lock.lock();
      }
    }
  }
  // The workers use this function's locals by reference, so they must end before it returns.
  // Joining also makes their writes to the bundles visible to the caller.
  for (auto& t : pool) t.join();
}

// Removes what the previous build listed and this one does not make.
size_t RemoveStale(const fs::path& folder, const std::set<std::string>& keep) {
  std::string why;
  // The list on disk is the only record of the previous build, so this must run before the new
  // list is stored. Without a list nothing is removed, and files it does not name are left alone.
  auto old = files::ReadAll((folder / kFileList).string(), &why);
  if (!old) return 0;
  size_t removed = 0;
  for (const auto& item : FileList::ParseLenient(*old)) {
    // The names come from a file on disk, so only plain names directly inside the folder are acted
    // on; anything that leads elsewhere is skipped.
    if (keep.count(item.name) || !files::IsConfinedRelativePath(item.name) ||
        item.name.find('/') != std::string::npos) {
      continue;
    }
    std::error_code ec;
    if (fs::remove(folder / item.name, ec)) ++removed;
  }
  return removed;
}

}  // namespace

bool BuildContent(const ContentBuildOptions& o, ContentBuildResult* result, std::string* error,
                  const ContentProgress& progress) {
  // Totals gather here and reach *result only at the end, so a failed build leaves the caller's
  // struct untouched. Files stored before the failure stay on disk.
  ContentBuildResult r;
  if (!UsableVersion(o.version)) {
    return Fail(error, "the version '" + o.version + "' is not three or more numbers like 1.2.0");
  }
  if (!UsablePackage(o.package)) {
    return Fail(error, "the package name '" + o.package + "' cannot name a file");
  }
  if (o.version_file.empty() || !files::IsConfinedRelativePath(o.version_file) ||
      o.version_file.find('/') != std::string::npos) {
    return Fail(error, "the version file name '" + o.version_file + "' cannot name a file");
  }
  // The key is loaded before any bundle is made, so an unusable one stops the build before it
  // writes anything.
  std::optional<Ed25519Key> signer;
  if (!o.sign_key.empty()) {
    if (o.server.empty()) return Fail(error, "signing needs --server: the signature is served");
    signer = LoadSigningKey(o.sign_key, error);
    if (!signer) return false;
  }
  std::error_code ec;
  if (!fs::is_directory(o.source, ec)) return Fail(error, "no such folder: " + o.source);
  const fs::path src = fs::canonical(o.source, ec);
  // The output folder may not exist yet, which canonical would reject. Resolving links in both
  // paths lets the next check compare real locations; output inside the source would be packed as
  // assets by the next build.
  const fs::path out = fs::weakly_canonical(o.out, ec);
  if (ContentRules::IsUnder(out.generic_string(), src.generic_string())) {
    return Fail(error, "the output folder must not lie inside the source folder");
  }

  // The build file.
  ContentRules rules;
  std::string rules_path = o.rules.empty() ? (src / ContentRules::kFileName).string() : o.rules;
  // A rules file named in the options must be readable, while the default one is optional and
  // merely tested for existence.
  if (!o.rules.empty() || fs::exists(rules_path, ec)) {
    std::string why;
    auto text = files::ReadAll(rules_path, &why);
    if (!text) return Fail(error, "cannot read the build file " + rules_path);
    auto parsed = ContentRules::Parse(*text, &why);
    if (!parsed) return Fail(error, rules_path + ": " + why);
    rules = std::move(*parsed);
  }

  // The sources, in name order; hidden files and the build file stay out.
  std::vector<SourceFile> sources;
  std::vector<std::string> top_folders;
  // An error in `ec` ends the walk and is reported after the loop. Queries about a single entry
  // use type_ec, so a failure there does not end the listing.
  fs::recursive_directory_iterator it(src, fs::directory_options::none, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code type_ec;
    if (!name.empty() && name[0] == '.') {
      // Without this the walk would still enter a hidden folder and pack the files in it whose own
      // names have no leading dot.
      if (it->is_directory(type_ec)) it.disable_recursion_pending();
      continue;
    }
    std::string rel = fs::relative(it->path(), src, type_ec).generic_string();
    if (it->is_directory(type_ec)) {
      if (it.depth() == 0) top_folders.push_back(rel);
      continue;
    }
    // The comparison uses the whole relative path, so only the build file at the root is left out;
    // a file of that name in a subfolder is an asset.
    if (!it->is_regular_file(type_ec) || rel == ContentRules::kFileName) continue;
    if (rules.IsExcluded(rel)) continue;
    if (!UsablePackagePath(rel)) {
      return Fail(error, "the asset path '" + rel +
                             "' holds a character the asset path map cannot carry (, ? \\ or a "
                             "control character)");
    }
    if (rel == AssetBundleConfig::AssetsPathMapFileName) {
      return Fail(error, "AssetsMap.bytes at the root is the builder's own; rename that file");
    }
    sources.push_back({rel, it->path(), KindOf(rel)});
  }
  if (ec) return Fail(error, "cannot list " + o.source + ": " + ec.message());
  // Directory order is unspecified. Sorting fixes the order of files within each bundle, which
  // keeps its bytes the same from build to build.
  std::sort(sources.begin(), sources.end(), [](const SourceFile& a, const SourceFile& b) {
    return a.package_path < b.package_path;
  });
  std::sort(top_folders.begin(), top_folders.end());
  // The defaults need the folders found by the walk, and must be in place before the first call to
  // Place below.
  rules.AddDefaults(top_folders, fs::is_directory(src / "Lua" / "Launcher", ec));

  // Textures that atlases embed are not packed a second time.
  std::set<std::string> embedded;
  // Only the texture name is wanted here; MakeBundle reads the atlas again for its content.
  // "UI/a.atlas" naming "a.png" gives "UI/a.png", and an atlas at the root gives the bare name. A
  // bad atlas also stops the build here, before any output.
  for (const auto& f : sources) {
    if (f.kind != "atlas") continue;
    std::string stored, texture, why;
    if (!ReadAtlas(f, &stored, &texture, &why)) return Fail(error, why);
    size_t slash = f.package_path.rfind('/');
    embedded.insert(slash == std::string::npos ? texture
                                               : f.package_path.substr(0, slash + 1) + texture);
  }

  // Bundles, in name order.
  const std::string map_bundle = AssetsPathMapping().AssetbundleName();
  std::map<std::string, Bundle> by_name;
  for (const auto& f : sources) {
    if (embedded.count(f.package_path)) continue;
    auto place = rules.Place(f.package_path);
    // The map's own bundle is written later under this name and would overwrite an asset bundle
    // that shared it.
    if (place.bundle.empty() || place.bundle == map_bundle) {
      return Fail(error, "the asset " + f.package_path + " would go into a bundle named " +
                             (place.bundle.empty() ? std::string("nothing") : place.bundle));
    }
    Bundle& b = by_name[place.bundle];
    // An empty name marks an entry that operator[] has just created, which works because empty
    // bundle names were refused above. The first file in path order sets the source.
    if (b.name.empty()) {
      b.name = place.bundle;
      b.source = place.source;
    }
    b.files.push_back(&f);
  }
  for (const auto& d : rules.dependencies()) {
    std::string from = ContentRules::BundleNameOf(d.bundle);
    std::string on = ContentRules::BundleNameOf(d.on);
    if (!by_name.count(from) || !by_name.count(on)) {
      return Fail(error, text::Format("build file line {0}: no bundle {1}", d.line,
                                      by_name.count(from) ? on : from));
    }
    auto& deps = by_name[from].deps;
    // A bundle's dependency on itself and repeated lines are dropped, so each name appears once,
    // in build file order.
    if (on != from && std::find(deps.begin(), deps.end(), on) == deps.end()) deps.push_back(on);
  }
  // Map entries do not move, so these pointers stay valid, and they come out in name order.
  std::vector<Bundle*> bundles;
  for (auto& [name, b] : by_name) {
    b.background = rules.IsBackground(b.name, b.source);
    bundles.push_back(&b);
  }

  const fs::path folder = out / AssetBundleConfig::AssetBundlesFolderName;
  fs::create_directories(folder, ec);
  if (ec) return Fail(error, "cannot create " + folder.string() + ": " + ec.message());

  std::atomic<size_t> written{0}, unchanged{0};
  // hardware_concurrency may return 0, hence the floor of 1. The count is then capped by the
  // number of bundles: 8 threads for 3 bundles become 3.
  int threads = o.threads > 0 ? o.threads
                              : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  threads = std::min<int>(threads, static_cast<int>(std::max<size_t>(1, bundles.size())));
  RunAll(
      bundles.size(), threads,
      [&](size_t i) { MakeBundle(*bundles[i], rules, folder, written, unchanged); }, progress);
  // Every bundle has been attempted by now. Going through them in name order reports the same
  // failure first, whichever thread met one earliest.
  for (const Bundle* b : bundles) {
    if (!b->error.empty()) return Fail(error, b->error);
  }

  // The manifest, the asset path map and the package name.
  DownloadItemMap list;
  std::vector<engine::AssetBundleManifest::Bundle> listed;
  std::vector<std::pair<std::string, std::string>> map_lines;
  for (const Bundle* b : bundles) {
    listed.push_back({b->name, b->hash, "", b->deps});
    list.Add(DownloadItem(b->name, b->md5, static_cast<int32_t>(b->size), b->background ? 1 : 0));
    for (const SourceFile* f : b->files) map_lines.emplace_back(f->package_path, b->name);
    r.bytes += b->size;
    r.assets += b->files.size();
  }
  // Sorted by asset path across all bundles, then written with the bundle first, as
  // "bundle,asset".
  std::sort(map_lines.begin(), map_lines.end());
  std::string map_text;
  for (const auto& [asset, bundle] : map_lines) map_text += bundle + "," + asset + "\n";

  struct Extra {
    std::string name;
    std::string bytes;
  };
  std::vector<Extra> extras;
  {
    BundleWriter manifest;
    manifest.Add("AssetBundleManifest", "manifest", engine::AssetBundleManifest::ToText(listed),
                 BundleWriter::Compression::kAuto, nullptr);
    // The manifest bundle's name has no ".assetbundle" ending: it is stored untransformed.
    extras.push_back({o.package, Str(manifest.Finish())});
    BundleWriter map;
    map.Add(AssetsPathMapping().AssetName(), "text", map_text, BundleWriter::Compression::kAuto,
            nullptr);
    std::vector<uint8_t> map_file = map.Finish();
    // The digest and size recorded below are computed from these transformed bytes, as for the
    // asset bundles.
    PackTool::SimpleEncrypt(map_file);
    extras.push_back({map_bundle, Str(map_file)});
    extras.push_back({BuildUtils::PackageNameFileName, o.package});
  }
  for (const auto& e : extras) {
    if (!Store(folder / e.name, e.bytes, written, unchanged, error)) return false;
    list.Add(
        DownloadItem(e.name, HashUtil::GetMd5(e.bytes), static_cast<int32_t>(e.bytes.size()), 0));
    r.bytes += e.bytes.size();
  }

  // The file list names every file of the folder, in name order.
  DownloadItemMap sorted;
  {
    // `list` holds the bundles followed by the extras, so the two groups need one common sort.
    std::vector<DownloadItem> items = list.items();
    std::sort(items.begin(), items.end(),
              [](const DownloadItem& a, const DownloadItem& b) { return a.name < b.name; });
    for (auto& i : items) sorted.Add(std::move(i));
  }
  std::set<std::string> keep;
  for (const auto& i : sorted) keep.insert(i.name);
  // Has to come before the new list replaces the old one, which RemoveStale reads.
  r.files_removed += RemoveStale(folder, keep);
  const std::string list_text = FileList::Write(sorted);
  // Stored after the files it names, so a failure while writing them leaves the previous list in
  // place. The list has no entry for itself.
  if (!Store(folder / kFileList, list_text, written, unchanged, error)) return false;
  if (!Store(out / BuildUtils::ResVersionFileName, o.version, written, unchanged, error)) {
    return false;
  }

  // The resource server's layout: base "Android/", the target version text, and vV/.
  if (!o.server.empty()) {
    const fs::path base = fs::path(o.server) / "Android";
    const fs::path release = base / ("v" + o.version);
    fs::create_directories(release, ec);
    if (ec) return Fail(error, "cannot create " + release.string() + ": " + ec.message());
    // Works from the list left in this version's folder by an earlier build; folders of other
    // versions are not touched.
    r.files_removed += RemoveStale(release, keep);
    // Copies the installed files byte for byte, so the digests in the one list hold for both
    // layouts.
    for (const auto& i : sorted) {
      std::string why;
      auto bytes = files::ReadAll((folder / i.name).string(), &why);
      if (!bytes) return Fail(error, "cannot read back " + i.name + ": " + why);
      if (!Store(release / i.name, *bytes, written, unchanged, error)) return false;
    }
    if (!Store(release / kFileList, list_text, written, unchanged, error)) return false;
    if (signer) {
      // Signs the same list_text that was just stored; any change to either the list or the
      // version needs a new signature.
      auto signature = ReleaseSignatureText(*signer, o.version, list_text, error);
      if (!signature) return false;
      if (!Store(release / kSignatureFileName, *signature, written, unchanged, error)) {
        return false;
      }
    } else if (fs::remove(release / kSignatureFileName, ec)) {
      ++r.files_removed;  // it signed another list
    }
    // Written last: each failure above returns first, so the target version does not move to a
    // release that is only partly laid out.
    if (!Store(base / o.version_file, o.version, written, unchanged, error)) return false;
  }

  r.bundles = bundles.size();
  // The workers have been joined, so the counters are final. They include the server copies and
  // both version files, whereas r.bytes covers only the bundle folder without its list.
  r.files_written = written;
  r.files_unchanged = unchanged;
  if (result) *result = r;
  return true;
}

}  // namespace skald::tools
