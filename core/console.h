// The on-screen console that testers switch on in released builds: it records every line of
// the engine's log with its time and stack trace, keeps the recent ones, and while debug mode
// is on draws a "Debug" switch; switched on, a draggable log window with "Clear" and
// "Collapse". Errors are listed in red at the top-left corner too. It lives on "Boot".
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/log.h"
#include "engine/ui/overlay.h"

namespace skald {

struct ConsoleMessage {
  std::string message;
  engine::LogType type;
};

class fpsPrint : public engine::OverlayDrawer {
 public:
  static fpsPrint* instance() { return s_instance.get(); }
  static inline bool debugMode = false;
  static constexpr int WINDOW_ID = 121121;
  // Both lists drop their oldest 100 entries before an entry is added to more than 200.
  static constexpr size_t kTrimAbove = 200;
  static constexpr size_t kTrimCount = 100;

  // Debug mode on / off, kept in the store as "OpenError" (1 = on).
  static void setOpenError();
  static void setCloseError();

  // The clock of the entries' time stamps (tests set their own).
  using WallClock = std::function<std::chrono::system_clock::time_point()>;
  static void SetClock(WallClock clock);

  std::vector<std::string> listExceptions;
  // A copy of the window's entries, oldest first.
  std::vector<ConsoleMessage> messages() const;
  bool display() const { return _display; }
  bool collapse() const { return _collapse; }
  float currFPS() const { return _currFPS; }
  const std::string& fpsText() const { return _format; }
  engine::UIRect logWindowRect() const { return _logWindowRect; }
  engine::Vec2 scrollPos() const { return _scrollPos; }

  // One entry of the engine's log (main thread).
  void HandleLog(const std::string& condition, const std::string& stackTrace, engine::LogType type);
  void OnGUI() override;

 protected:
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void LogWindow();
  void DrainOtherThreads();

  static inline engine::Ref<fpsPrint> s_instance;
  bool refused_ = false;
  bool first_enable_done_ = false;
  int hook_id_ = 0;
  int sink_id_ = 0;

  std::vector<ConsoleMessage> _messageList;
  mutable std::mutex _lockSign;
  std::string _sb;
  bool _display = false;
  bool _collapse = false;
  engine::Vec2 _scrollPos;
  float _updateInterval = 1.0f;
  double _lastInterval = 0;
  int32_t _frames = 0;
  float _currFPS = 0;
  std::string _format;
  engine::UIRect _labRect{10, 70, 100, 20};
  engine::UIRect _logButtonRect;
  std::string _logButtonName = "关闭日志";
  engine::UIRect _logWindowRect;
  engine::UIRect _dragRect{0, 0, 10000, 20};
  engine::OverlayStyle _labStyle;
  engine::OverlayStyle _labStyle2;
  engine::OverlayStyle _labErrorStyle;
  struct Label {
    std::string text, tooltip;
  };
  Label _clearLabel{"Clear", "Clear the contents of the console."};
  Label _collapseLabel{"Collapse", "Hide repeated messages."};

  // Lines written on other threads, waiting for the main thread.
  std::mutex queue_lock_;
  std::vector<ConsoleMessage> queued_;
};

}  // namespace skald
