// The text of OpenSSL's queued errors, for the crypto helpers' error lines.
#pragma once

#include <string>

namespace skald {

// The oldest queued OpenSSL error as text; the thread's queue is emptied.
std::string TakeOpenSslError();

}  // namespace skald
