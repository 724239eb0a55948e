// Crash-safe file writes, whole-file reads and confined path joins.
#include "util/safe_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

namespace skald::files {
namespace {

// Writes files through a temporary name and a rename, reads whole files into a string and joins
// path text, using POSIX calls for the file work. Both AtomicWrite forms meet in the one that
// takes options: it creates folders, fills the temporary file, flushes, closes and renames it, and
// then syncs the folder. A rename before the flush could leave the final name on incomplete
// content after a crash. JoinInside puts a check in front of Join, which by itself accepts any
// text.
std::string ErrnoText(int e) {
  return std::strerror(e);
}

// write may take only part of the bytes, so `done` advances by what was accepted and the rest is
// offered again. An interrupted call is retried; on other failures errno is left for the caller to
// read.
bool WriteFully(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool AtomicWrite(const std::string& path, std::string_view bytes, std::string* error) {
  return AtomicWrite(path, bytes, error, WriteOptions{});
}

bool AtomicWrite(const std::string& path, std::string_view bytes, std::string* error,
                 const WriteOptions& options) {
  namespace fs = std::filesystem;
  fs::path target(path);
  std::error_code ec;
  if (target.has_parent_path()) {
    fs::create_directories(target.parent_path(), ec);
    if (ec) {
      if (error) *error = ec.message();
      return false;
    }
  }
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  // The temporary file sits beside the target because rename cannot cross file systems. Process id
  // and random tail keep concurrent writers apart, and O_EXCL makes open fail rather than reuse an
  // existing file.
  std::string temp = path + options.tempSuffix + std::to_string(::getpid()) + "-" +
                     std::to_string(rng() % 1000000);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options.mode);
  if (fd < 0) {
    if (error) *error = ErrnoText(errno);
    return false;
  }
  bool ok = WriteFully(fd, bytes) && (!options.durable || ::fsync(fd) == 0);
  // Saved at once, because close and unlink may overwrite errno. A later close error replaces it
  // only when the write had succeeded.
  int saved = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    if (error) *error = ErrnoText(saved);
    return false;
  }
  if (!options.durable) return true;
  // The rename itself is durable once the folder is synced.
  std::string dir = target.has_parent_path() ? target.parent_path().string() : ".";
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

std::optional<std::string> ReadAll(const std::string& path, std::string* error) {
  if (error) error->clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error && errno != ENOENT) *error = ErrnoText(errno);
    return std::nullopt;
  }
  std::string out;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (error) *error = ErrnoText(errno);
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

bool IsConfinedRelativePath(std::string_view relative) {
  if (relative.empty() || relative.front() == '/') return false;
  for (unsigned char c : relative) {
    if (c < 0x20 || c == 0x7f || c == '\\') return false;
  }
  if (relative.find(':') != std::string_view::npos) return false;  // drives and schemes
  size_t pos = 0;
  // Whole parts are compared, so "a/../b" is refused while "a..b/c" passes. The <= lets a trailing
  // slash yield one last empty part.
  while (pos <= relative.size()) {
    size_t slash = relative.find('/', pos);
    std::string_view part = relative.substr(
        pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    if (part == "..") return false;
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  return true;
}

std::optional<std::string> JoinInside(std::string_view base, std::string_view relative) {
  if (!IsConfinedRelativePath(relative)) return std::nullopt;
  return Join(base, relative);
}

std::string Join(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  // This is why JoinInside refuses a leading slash: `a` would be discarded here.
  if (b.front() == '/') return std::string(b);
  std::string out(a);
  if (out.back() != '/') out.push_back('/');
  out.append(b);
  return out;
}

}  // namespace skald::files
