// Libraries loaded at run time by file name (dlopen on Linux), and their C entry points.
#pragma once

#include <memory>
#include <string>

namespace skald::engine {

class SharedLibrary {
 public:
  // Loads `file` (a path, or a bare name searched the platform's way). Null with `error` set
  // when it cannot be loaded.
  static std::unique_ptr<SharedLibrary> Open(const std::string& file, std::string* error);
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  const std::string& file() const { return file_; }
  // The address of the exported C symbol `name`, or null with `error` set.
  void* Symbol(const char* name, std::string* error) const;
  // Typed form: `T` is a function pointer type.
  template <class T>
  T Function(const char* name, std::string* error) const {
    return reinterpret_cast<T>(Symbol(name, error));
  }

 private:
  struct Key {};

 public:
  SharedLibrary(Key, void* handle, std::string file) : handle_(handle), file_(std::move(file)) {}

 private:
  void* handle_;
  std::string file_;
};

}  // namespace skald::engine
