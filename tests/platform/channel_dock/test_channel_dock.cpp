// A channel library for the tests: the five entry points of the PC channel library, answering
// at once, from a thread of its own, or failing every initialisation, as the test configures.
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/channel_dock_api.h"

namespace {

// Stands in for a channel library by writing down each entry point's call and sending back a
// canned text. The test_dock functions are the test's side: configure sets how answers are given,
// join waits for those sent from threads, and calls returns the record. Entry points pass their
// reply to Answer, which delivers it before returning or from a new thread, depending on the mode.
// The settings and lists are shared, and g_lock is not recursive, so an entry point has to release
// it before it calls Record or Answer.
std::mutex g_lock;
std::string g_mode = "sync";  // "sync", "thread" or "fail"
std::string g_login_reply =
    R"({"channel_uid":"cu-1","access_token":"tok-SECRET-42","user_id":"u-9"})";
bool g_unterminated = false;
std::vector<std::thread> g_threads;
std::vector<std::string> g_calls;  // "name|arg|arg..."

void Record(std::string call) {
  std::lock_guard lock(g_lock);
  g_calls.push_back(std::move(call));
}

std::string Join(std::initializer_list<const char*> parts) {
  std::string out;
  // Adding a null pointer to a std::string is undefined, so null is written out as a word. That
  // also keeps it apart from an empty argument, which leaves just the bar.
  for (const char* p : parts) out += std::string("|") + (p ? p : "(null)");
  return out;
}

void Answer(channel_dock_reply reply, std::string text) {
  // Holds its own copy of the text, because a thread may deliver it after Answer has returned.
  auto deliver = [reply, text = std::move(text)] {
    if (g_unterminated) {
      // A reply with no terminator within the reader's bound.
      std::vector<char> big((1 << 20) + 16, 'x');
      // The only terminator is the last byte, at index 1048591, so a reader that stops after 1 MiB
      // does not meet it.
      big.back() = '\0';
      reply(big.data());
    } else {
      reply(text.c_str());
    }
  };
  std::lock_guard lock(g_lock);
  if (g_mode == "thread") {
    g_threads.emplace_back(deliver);
  } else {
    // Runs on the caller's thread with g_lock held, so the reply must not call back into this
    // library.
    deliver();
  }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void test_dock_configure(const char* mode,
                                                                const char* login_reply,
                                                                int unterminated) {
  std::lock_guard lock(g_lock);
  g_mode = mode;
  // Null keeps the reply set earlier; mode has no such case and must not be null.
  if (login_reply) g_login_reply = login_reply;
  g_unterminated = unterminated != 0;
}

// Waits for the answers sent from threads.
__attribute__((visibility("default"))) void test_dock_join() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(g_lock);
    // Takes the threads out so that the joins run without the lock. A reply that calls an entry
    // point needs g_lock, and joining while holding it would deadlock.
    threads.swap(g_threads);
  }
  for (auto& t : threads) t.join();
}

// The calls so far, one per line.
__attribute__((visibility("default"))) const char* test_dock_calls() {
  // Static so that the returned pointer outlives the call; the next call rebuilds the text, so
  // callers should copy what they want to keep.
  static std::string text;
  std::lock_guard lock(g_lock);
  text.clear();
  for (const auto& c : g_calls) text += c + "\n";
  return text.c_str();
}

__attribute__((visibility("default"))) void gameInit(
    void* handler, const char* app_name, const char* bundle_id, const char* app_version,
    const char* juHePackageId, const char* juHeSecret, const char* channelAppId,
    const char* channelSecret, const char* channelExtend, channel_dock_reply login,
    channel_dock_reply close) {
  // Records whether a window was passed and not its address, which would differ from run to run.
  Record("gameInit|" + std::string(handler ? "window" : "null") +
         Join({app_name, bundle_id, app_version, juHePackageId, juHeSecret, channelAppId,
               channelSecret, channelExtend}));
  bool fail;
  {
    std::lock_guard lock(g_lock);
    fail = g_mode == "fail";
  }
  if (fail) {
    // In "fail" mode the refusal goes to the close callback, still on the caller's thread, since
    // only "thread" mode starts one.
    Answer(close, "init refused");
  } else {
    Answer(login, "init ok");
  }
}

__attribute__((visibility("default"))) void gameLogin(channel_dock_reply login,
                                                      channel_dock_reply) {
  Record("gameLogin");
  std::string reply;
  {
    std::lock_guard lock(g_lock);
    // Copied under the lock in its own block, because Answer takes the lock again.
    reply = g_login_reply;
  }
  Answer(login, reply);
}

__attribute__((visibility("default"))) void gamePay(void* parent, const char* product_id,
                                                    const char* server_id, const char* server_name,
                                                    const char* role_id, const char* role_name,
                                                    const char* props_name, const char* body,
                                                    const char* cp_order_number, const char* price,
                                                    const char* extra, channel_dock_reply PayFail) {
  Record("gamePay|" + std::string(parent ? "window" : "null") +
         Join({product_id, server_id, server_name, role_id, role_name, props_name, body,
               cp_order_number, price, extra}));
  // The one callback here reports failure, so a payment ends as declined in all modes.
  Answer(PayFail, "card declined");
}

__attribute__((visibility("default"))) void gameLogout() {
  Record("gameLogout");
}

__attribute__((visibility("default"))) void gameSubmitInfo(
    int32_t type, const char* server_id, const char* server_name, const char* role_id,
    const char* role_name, const char* role_level, const char* role_createtime,
    channel_dock_reply submitSuccess, channel_dock_reply) {
  Record("gameSubmitInfo|" + std::to_string(type) +
         Join({server_id, server_name, role_id, role_name, role_level, role_createtime}));
  Answer(submitSuccess, "stored");
}

}  // extern "C"
