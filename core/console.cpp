// The on-screen console.
#include "core/console.h"

#include <ctime>

#include "engine/application.h"
#include "engine/player_prefs.h"
#include "util/text.h"

namespace skald {
namespace {

// Collects engine log lines and draws them, with a frame rate, on the game screen. Main-thread
// lines enter HandleLog straight from the log hook; lines from other threads wait in queued_ until
// Update passes them on, so the hook and the queue never build an entry at the same time.
// HandleLog feeds two bounded lists: listExceptions, which OnGUI draws directly, and _messageList,
// which LogWindow shows and _lockSign guards. Awake must run before OnEnable, since it decides
// whether this object is the accepted console; a refused one does nothing in OnEnable, OnDisable
// and OnDestroy.
fpsPrint::WallClock& wallClock() {
  static fpsPrint::WallClock c;
  return c;
}

std::string LocalTime() {
  // An unset clock is an empty std::function, so the system time is used until SetClock supplies
  // one; passing an empty function there restores it.
  auto now = wallClock() ? wallClock()() : std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
  return buf;
}

template <class T>
void TrimOldest(std::vector<T>& list) {
  // Trimming in blocks of 100 spares a shift of the whole vector on each new entry. A list of 201
  // drops to 101 and the caller's push makes it 102; a list of exactly 200 is left alone and grows
  // to 201.
  if (list.size() > fpsPrint::kTrimAbove) {
    list.erase(list.begin(), list.begin() + fpsPrint::kTrimCount);
  }
}

}  // namespace

void fpsPrint::SetClock(WallClock clock) {
  wallClock() = std::move(clock);
}

// Takes effect on the next OnGUI, which reads debugMode, and survives a restart, since the first
// OnEnable reads the stored value back.
void fpsPrint::setOpenError() {
  debugMode = true;
  engine::PlayerPrefs::SetInt("OpenError", 1);
  engine::PlayerPrefs::Save();
}

void fpsPrint::setCloseError() {
  debugMode = false;
  engine::PlayerPrefs::SetInt("OpenError", 0);
  engine::PlayerPrefs::Save();
}

void fpsPrint::Awake() {
  if (fpsPrint* live = s_instance.get(); live && live != this) {
    // The first console stays the one; this one neither listens nor draws.
    engine::EngineLog::Error("multi instance!");
    // Set before SetEnabled, so that an OnDisable it triggers returns early instead of undoing
    // hooks this object never added.
    refused_ = true;
    SetEnabled(false);
    return;
  }
  s_instance = this;
  _sb.clear();
  float w = float(engine::Screen::width()), h = float(engine::Screen::height());
  _logButtonRect = {10, 10, w - 20, 40};
  _logWindowRect = {10, 60, w - 20, h - 60};
}

void fpsPrint::OnEnable() {
  if (refused_) return;
  if (!first_enable_done_) {
    first_enable_done_ = true;
    _labStyle.fontSize = 30;
    _labStyle2.fontSize = engine::Screen::width() / 50;
    _labErrorStyle.fontSize = 18;
    _labErrorStyle.textColor = engine::Color::Red();
    _lastInterval = engine::Time::realtimeSinceStartup();
    _frames = 0;
    debugMode = engine::PlayerPrefs::GetInt("OpenError", 0) == 1;
  }
  OverlayDrawer::OnEnable();
  // An id of 0 means not registered, so repeated enabling cannot add a second hook and double each
  // entry.
  if (!hook_id_) {
    engine::Ref<fpsPrint> self(this);
    hook_id_ = engine::EngineLog::AddHook(
        [self](const std::string& c, const std::string& s, engine::LogType t) {
          if (fpsPrint* me = self.get()) me->HandleLog(c, s, t);
        });
  }
  if (!sink_id_) {
    sink_id_ = engine::EngineLog::AddSink([this](engine::LogType t, std::string_view text) {
      // Main-thread lines arrive through the hook with their stack trace.
      if (engine::EngineLog::IsMainThread()) return;
      std::lock_guard lock(queue_lock_);
      // Caps the backlog at 800 lines if Update stops running; further lines are discarded until
      // the next drain.
      if (queued_.size() < 4 * kTrimAbove) queued_.push_back({std::string(text), t});
    });
  }
}

void fpsPrint::OnDisable() {
  if (refused_) return;
  OverlayDrawer::OnDisable();
  if (hook_id_) engine::EngineLog::RemoveHook(hook_id_);
  if (sink_id_) engine::EngineLog::RemoveSink(sink_id_);
  hook_id_ = sink_id_ = 0;
}

void fpsPrint::OnDestroy() {
  if (refused_) return;
  if (s_instance.get() == this || !s_instance) s_instance.reset();
}

void fpsPrint::DrainOtherThreads() {
  std::vector<ConsoleMessage> lines;
  {
    // The swap keeps the lock short, and HandleLog then runs without queue_lock_, so other threads
    // can go on logging. Entries get the time of this drain, not of the original write.
    std::lock_guard lock(queue_lock_);
    lines.swap(queued_);
  }
  for (const ConsoleMessage& m : lines) HandleLog(m.message, "", m.type);
}

void fpsPrint::Update() {
  DrainOtherThreads();
  ++_frames;
  double now = engine::Time::realtimeSinceStartup();
  double passed = now - _lastInterval;
  if (passed > _updateInterval) {
    // 61 frames in 1.02 seconds give 59.8, and adding 0.5 before the cast rounds it to "60 FPS".
    _currFPS = float(_frames / passed);
    _frames = 0;
    _lastInterval = now;
    _format = text::Format("{0} FPS", int(_currFPS + 0.5f));
    _labStyle.textColor = _currFPS < 10   ? engine::Color::Red()
                          : _currFPS < 25 ? engine::Color{1, 0.92156863f, 0.015686275f, 1}
                                          : engine::Color::Green();
  }
}

void fpsPrint::HandleLog(const std::string& condition, const std::string& stackTrace,
                         engine::LogType type) {
  // The excluded message is kept out of the red on-screen list only; it still becomes an entry of
  // the log window.
  if ((type == engine::LogType::Error || type == engine::LogType::Exception) &&
      condition.find("AsyncUploadManager: Failed to close file archive") == std::string::npos) {
    TrimOldest(listExceptions);
    listExceptions.push_back(condition + "\n" + stackTrace);
  }
  _sb.clear();
  _sb += "\n----------------------------[";
  _sb += LocalTime();
  _sb += "]--------------------------------\n";
  _sb += condition;
  _sb += "\n";
  _sb += stackTrace;
  std::lock_guard lock(_lockSign);
  TrimOldest(_messageList);
  _messageList.push_back({_sb, type});
}

std::vector<ConsoleMessage> fpsPrint::messages() const {
  std::lock_guard lock(_lockSign);
  return _messageList;
}

void fpsPrint::OnGUI() {
  using engine::Overlay;
  if (!debugMode) return;
  float w = float(engine::Screen::width());
  if (engine::Application::platform() != engine::RuntimePlatform::WindowsPlayer) {
    engine::Color before = Overlay::color();
    Overlay::SetColor(engine::Color::Red());
    float y = 0;
    for (const std::string& e : listExceptions) {
      engine::Vec2 size = Overlay::TextSize(e, _labErrorStyle.fontSize);
      Overlay::Label({0, y, std::max(size.x + 8, 1.0f), size.y + 4}, e, &_labErrorStyle);
      y += size.y + 4;
    }
    Overlay::SetColor(before);
  }
  _display = Overlay::Toggle({w / 2, 10, 200, 30}, _display, "Debug");
  if (!_display) return;
  Overlay::skin().textField.fontSize = 18;
  Overlay::skin().button.fontSize = 18;
  Overlay::Label(_labRect, _format, &_labStyle);
  if (Overlay::Button(_logButtonRect, _logButtonName)) _display = false;
  _logWindowRect = Overlay::Window(
      WINDOW_ID, _logWindowRect, [this](int) { LogWindow(); }, "LogInfo");
}

void fpsPrint::LogWindow() {
  using engine::Overlay;
  // Title, the row of controls and the gaps around them.
  float view_h = std::max(0.0f, _logWindowRect.height - 20 - 40 - 12);
  {
    // Held only while the list is drawn: the Clear button below locks the same non-recursive
    // mutex, so extending this scope over it would deadlock.
    std::lock_guard lock(_lockSign);
    _scrollPos = Overlay::BeginScrollView(_scrollPos, view_h);
    engine::OverlayStyle style = _labStyle2;
    for (size_t i = 0; i < _messageList.size(); ++i) {
      const ConsoleMessage& m = _messageList[i];
      if (_collapse && i > 0 && _messageList[i - 1].message == m.message) continue;
      engine::Color c = engine::Color::White();
      if (m.type == engine::LogType::Error || m.type == engine::LogType::Exception) {
        c = {0, 1, 0, 1};
      } else if (m.type == engine::LogType::Warning) {
        c = {1, 0.92156863f, 0.015686275f, 1};
      }
      Overlay::SetColor(c);
      style.textColor = c;
      Overlay::LayoutLabel(m.message, &style);
    }
    Overlay::SetColor(engine::Color::White());
    Overlay::EndScrollView();
  }
  Overlay::BeginHorizontal();
  if (Overlay::LayoutButton(_clearLabel.text)) {
    std::lock_guard lock(_lockSign);
    _messageList.clear();
    listExceptions.clear();
  }
  // A copy, so that switching off stretching does not alter the skin's shared toggle style.
  engine::OverlayStyle no_stretch = Overlay::skin().toggle;
  no_stretch.stretchWidth = false;
  _collapse = Overlay::LayoutToggle(_collapse, _collapseLabel.text, &no_stretch);
  Overlay::EndHorizontal();
  Overlay::DragWindow(_dragRect);
}

}  // namespace skald
