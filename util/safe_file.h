// Whole-file reads and crash-safe writes, and joining paths that come from outside input.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace skald::files {

// Writes `bytes` to a temporary file beside `path`, flushes it to disk and renames it over
// `path`, so a reader (or a process killed mid-write) sees the old content or the new, never
// a part. Creates missing parent folders. False with `error` set on failure.
bool AtomicWrite(const std::string& path, std::string_view bytes, std::string* error);

struct WriteOptions {
  unsigned mode = 0644;  // of the new file (0600 for a secret: never readable by others)
  // Flushes the file and its folder before returning; off for a caller that flushes a whole
  // folder once after many writes.
  bool durable = true;
  const char* tempSuffix = ".tmp";  // the temporary name is path + suffix + a unique tail
};
bool AtomicWrite(const std::string& path, std::string_view bytes, std::string* error,
                 const WriteOptions& options);

// The whole file, or nullopt with `error` set (an empty error for a missing file).
std::optional<std::string> ReadAll(const std::string& path, std::string* error);

// Joins `relative` under `base` only when it stays inside: no root, no drive or scheme, no
// ".." part, no backslash, no control character. Nullopt otherwise.
std::optional<std::string> JoinInside(std::string_view base, std::string_view relative);
// True when `relative` is acceptable to JoinInside.
bool IsConfinedRelativePath(std::string_view relative);

// The platform's join: inserts "/" unless `a` ends in one; an empty part gives the other;
// a rooted `b` replaces `a`.
std::string Join(std::string_view a, std::string_view b);

}  // namespace skald::files
