// The text of OpenSSL's queued errors.
#include "util/openssl_error.h"

#include <openssl/err.h>

namespace skald {

std::string TakeOpenSslError() {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown error";
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return buf;
}

}  // namespace skald
