// Secret masks for log lines.
#include "platform/secret_mask.h"

namespace skald::SDK {

std::string MaskSecret(std::string_view secret) {
  return "***(" + std::to_string(secret.size()) + ")";
}

std::string MaskLoginMessage(std::string_view message) {
  size_t first = message.find('|');
  if (first == std::string_view::npos) return MaskSecret(message);
  size_t last = message.rfind('|');
  if (last == first) {
    return std::string(message.substr(0, first + 1)) + MaskSecret(message.substr(first + 1));
  }
  // Everything between the first and the last separator is the token, whatever it holds.
  return std::string(message.substr(0, first + 1)) +
         MaskSecret(message.substr(first + 1, last - first - 1)) +
         std::string(message.substr(last));
}

}  // namespace skald::SDK
