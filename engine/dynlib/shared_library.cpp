// Run-time libraries on dlopen.
#include "engine/dynlib/shared_library.h"

#include <dlfcn.h>

#include <mutex>

namespace skald::engine {
namespace {
// dlerror's text is process-wide state; keep the call and the read together.
std::mutex g_dl_lock;

// Reading dlerror also clears it, so it is called once. Callers hold g_dl_lock.
std::string LastDlError(const char* fallback) {
  const char* e = dlerror();
  return e ? std::string(e) : std::string(fallback);
}
}  // namespace

std::unique_ptr<SharedLibrary> SharedLibrary::Open(const std::string& file, std::string* error) {
  if (file.empty()) {
    if (error) *error = "no library file name";
    return nullptr;
  }
  std::lock_guard lock(g_dl_lock);
  // Clears any older error, so a text read afterwards belongs to this dlopen.
  dlerror();
  // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL hides
  // the symbols from libraries loaded later.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    if (error) *error = LastDlError("cannot load the library");
    return nullptr;
  }
  return std::make_unique<SharedLibrary>(Key{}, handle, file);
}

SharedLibrary::~SharedLibrary() {
  // Addresses obtained from Symbol must not be used once the library is unloaded.
  if (handle_) dlclose(handle_);
}

void* SharedLibrary::Symbol(const char* name, std::string* error) const {
  std::lock_guard lock(g_dl_lock);
  dlerror();
  void* address = dlsym(handle_, name);
  if (!address) {
    if (error) *error = LastDlError("symbol not found") + " (" + name + ")";
    return nullptr;
  }
  return address;
}

}  // namespace skald::engine
