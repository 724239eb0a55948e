// The pack tool's compression and folder operations.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>

#include "util/base64.h"
#include "util/pack_transform.h"
#include "util/safe_file.h"
#include "util/text.h"

namespace skald {
namespace {

namespace fs = std::filesystem;

// Packs and unpacks gzip data and Base64 text in memory, and rewrites or copies whole folder
// trees. The batch operations list the files first, then read, transform and write back one at a
// time; they stop at the first failure, and files already handled stay changed. Both copy
// operations run through CopyFolder, which checks the paths, and CopyTree, which recurses; they
// differ only in the filter they pass.
bool Fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

// zlib counts its input and output space in uInt, so larger buffers are handed over in slices of
// at most this size.
constexpr uInt kMaxSlice = std::numeric_limits<uInt>::max();
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string_view AsText(std::span<const uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// Every regular file under `root` at every depth, in name order. Folder links are not
// followed, so a link cycle cannot make the walk endless.
bool ListFiles(const std::string& root, std::vector<fs::path>* out, std::string* error) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return Fail(error, "no such folder: " + root);
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
  // A failed step also turns the iterator into the end iterator, so `ec` has to be tested after
  // the loop to tell an error from a finished walk.
  for (; !ec && it != end; it.increment(ec)) {
    // A separate error code lets an entry whose type cannot be read be skipped without ending the
    // walk.
    std::error_code type_ec;
    if (it->is_regular_file(type_ec)) out->push_back(it->path());
  }
  if (ec) return Fail(error, "cannot list " + root + ": " + ec.message());
  std::sort(out->begin(), out->end());
  return true;
}

bool ReadBytes(const fs::path& path, std::string* bytes, std::string* error) {
  std::string why;
  auto data = files::ReadAll(path.string(), &why);
  if (!data) return Fail(error, "cannot read " + path.string() + ": " + why);
  *bytes = std::move(*data);
  return true;
}

bool WriteBytes(const fs::path& path, std::string_view bytes, std::string* error) {
  std::string why;
  if (!files::AtomicWrite(path.string(), bytes, &why)) {
    return Fail(error, "cannot write " + path.string() + ": " + why);
  }
  return true;
}

// Copies one file through a temporary name beside the target, flushed before the rename.
bool CopyFileAtomically(const fs::path& from, const fs::path& to, std::string* error) {
  std::error_code ec;
  // A name in the same folder keeps the rename on one filesystem, where it replaces the target in
  // one step. For "a.mp4" the copy is first written to "a.mp4.tmp-copy".
  fs::path tmp = to;
  tmp += ".tmp-copy";
  fs::copy_file(from, tmp, fs::copy_options::overwrite_existing, ec);
  if (ec) return Fail(error, "cannot copy " + from.string() + ": " + ec.message());
  // The copy is reopened only to get a descriptor for fsync. Renaming before the flush could leave
  // incomplete contents under the final name after a crash.
  int fd = ::open(tmp.c_str(), O_RDONLY | O_CLOEXEC);
  bool synced = fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  if (synced) fs::rename(tmp, to, ec);
  if (!synced || ec) {
    fs::remove(tmp, ec);
    return Fail(error, "cannot copy " + from.string() + " to " + to.string());
  }
  return true;
}

using Keep = std::function<bool(const std::string& path)>;

// Copies the files of one folder, then calls itself for each subfolder. `active` holds the
// resolved paths of the folders from the top down to this one, so a link to a parent is refused,
// while two links to the same unrelated folder are both copied. Error returns leave `active`
// unpopped, which is harmless because the whole copy stops.
bool CopyTree(const fs::path& src, const fs::path& dst, bool overwrite, const Keep& keep,
              std::vector<fs::path>& active, std::string* error) {
  std::error_code ec;
  fs::path here = fs::canonical(src, ec);
  if (ec) return Fail(error, "cannot open " + src.string() + ": " + ec.message());
  if (std::find(active.begin(), active.end(), here) != active.end()) {
    return Fail(error, "refused: " + src.string() + " links back into a folder being copied");
  }
  active.push_back(here);
  // This comes before filtering, so a folder in which no file passes the filter still appears,
  // empty, in the destination.
  fs::create_directories(dst, ec);
  if (ec) return Fail(error, "cannot create " + dst.string() + ": " + ec.message());

  std::vector<fs::path> files, folders;
  fs::directory_iterator it(src, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    // Links are followed here; the `active` list is what stops a loop.
    if (it->is_directory(type_ec)) {
      folders.push_back(it->path());
    } else if (it->is_regular_file(type_ec)) {
      files.push_back(it->path());
    }
  }
  if (ec) return Fail(error, "cannot list " + src.string() + ": " + ec.message());
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());

  for (const auto& f : files) {
    // The filter runs before the overwrite check, so a skipped file cannot cause a conflict.
    if (keep && !keep(f.string())) continue;
    fs::path target = dst / f.filename();
    // symlink_status looks at the link itself, so a dangling link at the target also counts as
    // existing.
    if (!overwrite && fs::exists(fs::symlink_status(target, ec))) {
      return Fail(error, target.string() + " exists and overwriting was not asked for");
    }
    if (!CopyFileAtomically(f, target, error)) return false;
  }
  for (const auto& d : folders) {
    if (!CopyTree(d, dst / d.filename(), overwrite, keep, active, error)) return false;
  }
  active.pop_back();
  return true;
}

bool CopyFolder(const std::string& source, const std::string& destination, bool overwrite,
                const Keep& keep, std::string* error) {
  std::error_code ec;
  if (!fs::exists(source, ec)) return true;  // nothing to copy, and nothing is created
  if (!fs::is_directory(source, ec)) return Fail(error, source + " is not a folder");
  fs::path from = fs::canonical(source, ec);
  // The destination may not exist yet, and weakly_canonical resolves the part that does. Resolving
  // links on both sides makes the comparison below meaningful.
  fs::path to = fs::weakly_canonical(destination, ec);
  if (ec) return Fail(error, "cannot resolve " + destination + ": " + ec.message());
  // Paths are compared by component, not by character. With source /a/b, the destination /a/b/c
  // uses up the whole source and is refused, as is /a/b itself, while /a/bc differs at the last
  // component and is allowed.
  auto [a, b] = std::mismatch(from.begin(), from.end(), to.begin(), to.end());
  if (a == from.end()) {
    return Fail(error,
                "refused: the destination " + destination + " lies inside the source " + source);
  }
  std::vector<fs::path> active;
  return CopyTree(source, destination, overwrite, keep, active, error);
}

}  // namespace

bool PackTool::EncryptAllFiles(const std::string& path, std::string* error) {
  std::vector<fs::path> files;
  // The list is complete before the first write, so files created during the rewriting are not
  // picked up.
  if (!ListFiles(path, &files, error)) return false;
  for (const auto& f : files) {
    if (!text::EndsWith(f.filename().string(), ".assetbundle")) continue;
    std::string bytes;
    if (!ReadBytes(f, &bytes, error)) return false;
    SimpleEncrypt(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
    if (!WriteBytes(f, bytes, error)) return false;
  }
  return true;
}

std::vector<uint8_t> PackTool::Compress(std::span<const uint8_t> data) {
  z_stream zs{};
  // 15 + 16: a gzip header and trailer around the deflate stream (no name, time 0).
  deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::vector<uint8_t> out;
  // This is a first guess that the loop doubles when full: 1,000 input bytes start with 564 bytes
  // of output space.
  out.resize(std::max<size_t>(64, data.size() / 2 + 64));
  size_t in_done = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (zs.avail_in == 0 && in_done < data.size()) {
      zs.next_in = const_cast<Bytef*>(data.data() + in_done);
      zs.avail_in = static_cast<uInt>(std::min<size_t>(data.size() - in_done, kMaxSlice));
      in_done += zs.avail_in;
    }
    if (zs.total_out == out.size()) out.resize(out.size() * 2);
    // Set again on each pass because resize may have moved the buffer; total_out is the number of
    // bytes written so far.
    zs.next_out = out.data() + zs.total_out;
    zs.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - zs.total_out, kMaxSlice));
    // Z_FINISH is passed once all input has been consumed, and stays in force until the trailer is
    // written. Empty input gets it on the first pass and still yields a complete gzip stream.
    rc = deflate(&zs, in_done == data.size() && zs.avail_in == 0 ? Z_FINISH : Z_NO_FLUSH);
  }
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

std::optional<std::vector<uint8_t>> PackTool::Decompress(std::span<const uint8_t> data,
                                                         std::string* error, size_t max_bytes) {
  // This also turns away empty input, before any zlib state exists that would need freeing.
  if (data.size() < 2 || data[0] != 0x1f || data[1] != 0x8b) {
    Fail(error, "not gzip data");
    return std::nullopt;
  }
  z_stream zs{};
  if (inflateInit2(&zs, 15 + 16) != Z_OK) {
    Fail(error, "cannot start decompression");
    return std::nullopt;
  }
  std::vector<uint8_t> out;
  size_t in_done = 0;
  size_t produced = 0;
  std::string failure;
  for (;;) {
    if (zs.avail_in == 0 && in_done < data.size()) {
      zs.next_in = const_cast<Bytef*>(data.data() + in_done);
      zs.avail_in = static_cast<uInt>(std::min<size_t>(data.size() - in_done, kMaxSlice));
      in_done += zs.avail_in;
    }
    // Keeps at least 4,096 bytes free, so inflate cannot stall for lack of output space. The
    // buffer starts at 64 KiB and doubles from there.
    if (out.size() - produced < 4096) out.resize(std::max<size_t>(out.size() * 2, 64 * 1024));
    zs.next_out = out.data() + produced;
    zs.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - produced, kMaxSlice));
    const uInt before = zs.avail_out;
    int rc = inflate(&zs, Z_NO_FLUSH);
    // Output is counted by hand because inflateReset sets zlib's own total back to zero between
    // members.
    produced += before - zs.avail_out;
    // Checked after every step, so a small input that expands enormously stops soon after passing
    // the limit. Output of exactly max_bytes is accepted.
    if (produced > max_bytes) {
      failure = text::Format("decompressed data exceeds {0} bytes", max_bytes);
      break;
    }
    if (rc == Z_STREAM_END) {
      // Counts the unread rest of the current slice plus the input not yet handed to zlib.
      const size_t left = zs.avail_in + (data.size() - in_done);
      if (left == 0) break;
      // Another member follows, as the system's gzip writes for concatenated files.
      const uint8_t* next = zs.next_in;
      // With the slice used up, the next member starts at in_done. Otherwise next_in points into
      // the same contiguous input, so two bytes can be read even across a slice boundary.
      if (zs.avail_in == 0) next = data.data() + in_done;
      if (left < 2 || next[0] != 0x1f || next[1] != 0x8b) {
        failure = "trailing bytes after the gzip data";
        break;
      }
      // The reset keeps next_in and avail_in, so the next pass continues with the following member
      // and appends to the same output.
      inflateReset(&zs);
      continue;
    }
    if (rc == Z_OK) continue;
    // Z_BUF_ERROR means no progress was possible. With all input consumed and output space left,
    // the data ended before its trailer.
    if (rc == Z_BUF_ERROR && zs.avail_in == 0 && in_done == data.size()) {
      failure = "truncated gzip data";
    } else {
      failure = std::string("damaged gzip data: ") + (zs.msg ? zs.msg : "bad stream");
    }
    break;
  }
  inflateEnd(&zs);
  if (!failure.empty()) {
    Fail(error, failure);
    return std::nullopt;
  }
  out.resize(produced);
  return out;
}

std::string PackTool::CompressString(std::string_view str) {
  return base64::Encode(
      Compress(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(str.data()), str.size())));
}

std::optional<std::string> PackTool::DecompressString(std::string_view str, std::string* error) {
  auto packed = base64::Decode(str);
  if (!packed) {
    Fail(error, "not Base64 text");
    return std::nullopt;
  }
  auto bytes = Decompress(*packed, error);
  if (!bytes) return std::nullopt;
  return std::string(AsText(*bytes));
}

bool PackTool::CompressAllFiles(const std::string& path, std::string* error) {
  std::vector<fs::path> files;
  if (!ListFiles(path, &files, error)) return false;
  for (const auto& f : files) {
    std::string bytes;
    if (!ReadBytes(f, &bytes, error)) return false;
    std::string_view body = bytes;
    // A leading byte order mark is left out of the compressed content, because a new one is
    // written in front of the Base64 text.
    if (text::StartsWith(body, kUtf8Bom)) body.remove_prefix(kUtf8Bom.size());
    // The bytes themselves are compressed: nothing is lost to a text decoding.
    if (!WriteBytes(f, std::string(kUtf8Bom) + CompressString(body), error)) return false;
  }
  return true;
}

bool PackTool::CopyDirectory(const std::string& SourcePath, const std::string& DestinationPath,
                             bool overwriteexisting, std::string* error) {
  // The null filter becomes an empty std::function, which CopyTree takes to mean that every file
  // is kept.
  return CopyFolder(SourcePath, DestinationPath, overwriteexisting, nullptr, error);
}

bool PackTool::CopyAssetBundleDirectory(const std::string& SourcePath,
                                        const std::string& DestinationPath, bool overwriteexisting,
                                        const std::string& channel, std::string* error) {
  Keep keep = [channel](const std::string& path) {
    for (std::string_view ending :
         {".assetbundle", ".mp4", "package_name.bytes", "assetbundls_size.bytes"}) {
      // This matches the end of the full path, not the whole file name, so
      // "old_package_name.bytes" is kept as well.
      if (text::EndsWith(path, ending)) return true;
    }
    // An empty channel would match every file.
    return !channel.empty() && text::EndsWith(path, channel);
  };
  return CopyFolder(SourcePath, DestinationPath, overwriteexisting, keep, error);
}

}  // namespace skald
