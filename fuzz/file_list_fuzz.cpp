// Fuzz target: the file list text ("res_map.txt"). The lenient parse never fails; the strict
// one either refuses with a reason or agrees with it; what is written reads back the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/logger.h"
#include "engine/log.h"
#include "resources/download_item.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  skald::engine::EngineLog::SetTerminal(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  skald::DownloadItemMap lenient = skald::FileList::ParseLenient(text);
  std::string error;
  auto strict = skald::FileList::ParseStrict(text, &error);
  if (strict) {
    if (strict->items() != lenient.items()) __builtin_trap();
  } else if (error.empty()) {
    __builtin_trap();
  }
  auto back = skald::FileList::ParseStrict(skald::FileList::Write(lenient), &error);
  if (!back || back->items() != lenient.items()) __builtin_trap();
  // Error lines become pending reports; drop them so a long run stays small.
  skald::Logger::Reset();
  return 0;
}
