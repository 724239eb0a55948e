// `skald run` as a player sees the update: the launcher's prompts on the terminal (answered
// from the keyboard, or all accepted with --yes), a progress bar while downloading, and
// --language CODE to run in one of the five languages.
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/application.h"
#include "engine/game_object.h"
#include "engine/runtime.h"
#include "media/lang/language_manager.h"
#include "tools/run_options.h"
#include "update/assetbundle_background_updater.h"
#include "update/assetbundle_updater.h"
#include "update/ui_notice_tip.h"
#include "util/config.h"
#include "util/text.h"

namespace skald::tools {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Ties three jobs to one end-of-frame hook: answering a waiting prompt, drawing download progress
// and noting what the updaters did. A shown prompt reaches OnShown, which either presses the first
// button at once or sets `waiting` so that later frames poll the keyboard. Everything shared
// between frames lives in this one state, because the updaters can vanish with their scene while
// the summary still needs their figures. The finish hook prints that summary and detaches the
// observer.
struct State {
  bool yes = false;
  // Runtime that already has the frame hook; compared by address only, so the hook is added once
  // per runtime.
  engine::Runtime* hooked = nullptr;
  bool waiting = false;  // a prompt waits for the keyboard
  std::string line;      // typed so far
  bool progressShown = false;
  bool progressDone = false;
  SteadyClock::time_point lastDraw{};
  // The default time point means that no sample has been taken yet.
  SteadyClock::time_point lastSample{};
  int64_t lastSampleKB = 0;
  double speedKBs = 0;
  // --exit-when-current, and what the summary tells.
  bool exitWhenCurrent = false;
  // Consecutive frames in which nothing was left to fetch; background work sets it back to 0.
  int currentFrames = 0;
  std::string version;
  int updatedFiles = 0;
  double updatedKB = 0;
  int backgroundFiles = 0;
  bool handedBack = false;
  SteadyClock::time_point began = SteadyClock::now();
};

State& state() {
  static State s;
  return s;
}

bool OutputIsTerminal() {
  return isatty(STDOUT_FILENO) == 1;
}

// The bar is redrawn on one line without a newline, so other output must call this first or it
// would continue on the bar's line.
void EndProgressLine() {
  State& s = state();
  if (s.progressShown && OutputIsTerminal()) std::fputs("\n", stdout);
  s.progressShown = false;
}

void PrintPrompt(UINoticeTip& tip) {
  EndProgressLine();
  std::printf("\n== %s ==\n%s\n", tip.titleTextValue().c_str(), tip.noticeTextValue().c_str());
  // Labels are numbered from 1 for the reader, while PressButton takes an index from 0.
  auto labels = tip.shownButtonLabels();
  for (size_t i = 0; i < labels.size(); ++i) std::printf("  [%zu] %s\n", i + 1, labels[i].c_str());
  std::fflush(stdout);
}

// Reads what is typed without blocking the frame; true once a whole line is in.
bool PollKeyboardLine(std::string* line, bool* closed) {
  State& s = state();
  for (;;) {
    fd_set in;
    FD_ZERO(&in);
    FD_SET(STDIN_FILENO, &in);
    timeval none{0, 0};
    // A zero timeout makes select a pure poll. With nothing to read, the characters typed so far
    // stay in the state and the next frame carries on from there.
    if (select(STDIN_FILENO + 1, &in, nullptr, nullptr, &none) <= 0) return false;
    char c = 0;
    // Reads straight from the descriptor, one byte at a time: stdio would buffer ahead, and select
    // could then report nothing while a line sat in that buffer.
    ssize_t n = read(STDIN_FILENO, &c, 1);
    // End of input or a read error; a last line without a newline is not delivered as an answer.
    if (n <= 0) {
      *closed = true;
      return false;
    }
    if (c == '\n') {
      *line = text::Trim(s.line);
      s.line.clear();
      return true;
    }
    // Characters past 256 are dropped until the newline, which bounds the buffer and still ends
    // the line normally.
    if (c != '\r' && s.line.size() < 256) s.line += c;
  }
}

void AnswerFromKeyboard() {
  State& s = state();
  UINoticeTip* tip = UINoticeTip::HasInstance() ? UINoticeTip::Instance() : nullptr;
  // The prompt may have closed without the keyboard, so there is nothing left to answer.
  if (!tip || !tip->IsShowing()) {
    s.waiting = false;
    return;
  }
  std::string line;
  bool closed = false;
  if (!PollKeyboardLine(&line, &closed)) {
    if (closed) {
      s.waiting = false;
      FailRun("a prompt needs an answer but standard input is closed; run with --yes");
      engine::Application::Quit();
    }
    return;
  }
  // Plain Enter keeps this default, the first button.
  int64_t choice = 1;
  size_t count = tip->shownButtonLabels().size();
  // With two buttons, "2" passes and presses index 1, while "3" or "x" asks again and leaves
  // `waiting` set for the next line.
  if (!line.empty() &&
      (!text::ParseInt(line, &choice) || choice < 1 || choice > static_cast<int64_t>(count))) {
    std::printf("answer 1 to %zu (Enter: 1) > ", count);
    std::fflush(stdout);
    return;
  }
  // Cleared before the press: if the press shows another prompt at once, OnShown sets `waiting`
  // again, and clearing it afterwards would leave that prompt unanswered.
  s.waiting = false;
  tip->PressButton(static_cast<int>(choice - 1));
}

std::string Megabytes(double kb) {
  return FormatOneDecimal(kb / 1024.0);
}

void DrawProgress() {
  State& s = state();
  auto* updater = engine::GameObject::FindObjectOfType<AssetbundleUpdater>();
  if (!updater || updater->totalDownloadCount() == 0 || s.progressDone) return;
  auto now = SteadyClock::now();
  const double total = updater->downloadSize();
  const int64_t done = updater->doneKB();
  const int stored = static_cast<int>(updater->DownLoadedList().size());
  // An idle updater alone does not count as finished: the queue must be empty and the stored files
  // must reach the total.
  const bool finished = !updater->isDownloading() && updater->needDownloadList().empty() &&
                        stored >= updater->totalFileNum();
  double since = std::chrono::duration<double>(now - s.lastSample).count();
  if (since >= 0.5) {
    // The first pass only sets the baseline. Later ones average old and new equally: at 1000 KB/s,
    // a gain of 600 KB in 0.5 s gives a rate of 1200 and a shown speed of 1100.
    if (s.lastSample != SteadyClock::time_point{}) {
      double rate = static_cast<double>(done - s.lastSampleKB) / since;
      s.speedKBs = s.speedKBs == 0 ? rate : 0.5 * s.speedKBs + 0.5 * rate;
    }
    s.lastSample = now;
    s.lastSampleKB = done;
  }
  const bool tty = OutputIsTerminal();
  double gap = std::chrono::duration<double>(now - s.lastDraw).count();
  // Redraws at most ten times a second on a terminal and once a second in a log; the final state
  // skips the limit so that 100% is shown.
  if (!finished && gap < (tty ? 0.1 : 1.0)) return;
  s.lastDraw = now;
  // Without a known size the file count stands in: 3 of 4 files stored gives 0.75. With neither,
  // the ratio is 1.
  double ratio = total > 0
                     ? std::min(1.0, static_cast<double>(done) / total)
                     : (updater->totalFileNum() ? double(stored) / updater->totalFileNum() : 1.0);
  if (finished) ratio = 1.0;
  // The small addition guards against truncation: 0.29 * 100 lands just under 29 in floating point
  // and would otherwise show as 28.
  int percent = static_cast<int>(ratio * 100.0 + 1e-9);
  std::string figures = std::to_string(percent) + "%  " +
                        Megabytes(finished ? total : static_cast<double>(done)) + "/" +
                        Megabytes(total) + " MB  " + std::to_string(stored) + "/" +
                        std::to_string(updater->totalFileNum()) + " files  " +
                        Megabytes(std::max(0.0, s.speedKBs)) + " MB/s";
  if (tty) {
    constexpr int kWidth = 30;
    // Half done gives 15 marks, and the resize below fills the other 15 places with dashes.
    int filled = static_cast<int>(ratio * kWidth);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(kWidth, '-');
    // The carriage return overwrites the previous bar, and the trailing spaces cover leftovers
    // when the new text is slightly shorter.
    std::printf("\r[%s] %s   ", bar.c_str(), figures.c_str());
    s.progressShown = true;
  } else {
    std::printf("update: %s\n", figures.c_str());
  }
  std::fflush(stdout);
  if (finished) {
    EndProgressLine();
    // Stops further drawing for the rest of the run, even if an updater is found again.
    s.progressDone = true;
  }
}

// Notes what the updaters did (they go with their scene on restart) and, with
// --exit-when-current, ends the run once nothing is left to fetch.
void Observe() {
  State& s = state();
  auto* updater = engine::GameObject::FindObjectOfType<AssetbundleUpdater>();
  auto* background = engine::GameObject::FindObjectOfType<AssetbundleBackgroundUpdater>();
  if (updater) {
    if (!updater->serverResVersion.empty()) s.version = updater->serverResVersion;
    if (updater->totalDownloadCount() > 0) {
      // Keeps the highest figure seen, so a fresh updater with a shorter list cannot lower the
      // summary.
      s.updatedFiles = std::max(s.updatedFiles, static_cast<int>(updater->DownLoadedList().size()));
      s.updatedKB = std::max(s.updatedKB, updater->downloadSize());
    }
    // The check has ended with no downloads to make. The flag stays set once raised, even after
    // the updater is gone.
    if (updater->checkStarted() && !updater->checkRunning() && updater->totalDownloadCount() == 0) {
      s.handedBack = true;
    }
  }
  if (background) {
    s.backgroundFiles =
        std::max(s.backgroundFiles, static_cast<int>(background->DownLoadedList().size()));
  }
  if (!s.exitWhenCurrent || !s.handedBack) return;
  bool backgroundBusy = background && background->running();
  // Restarting the count while the background download runs means the 30 frames must be
  // consecutive idle ones.
  s.currentFrames = backgroundBusy ? 0 : s.currentFrames + 1;
  // A few frames more, so the game's scripts may react to the last step.
  if (s.currentFrames >= 30) engine::Application::Quit();
}

void PrintSummary() {
  State& s = state();
  // No updater reported a server version, so there is nothing to summarise.
  if (s.version.empty()) return;
  double seconds = std::chrono::duration<double>(SteadyClock::now() - s.began).count();
  std::printf(
      "update summary: version %s; %d bundles (%s MB) in the foreground; %d in the "
      "background; %s in %.1f s\n",
      s.version.c_str(), s.updatedFiles, FormatOneDecimal(s.updatedKB / 1024).c_str(),
      s.backgroundFiles, s.handedBack ? "content current" : "not finished", seconds);
  std::fflush(stdout);
}

void EnsureFrameHook(engine::Runtime& runtime) {
  State& s = state();
  // Both the start hook and the first prompt call this; a second hook would draw and poll twice
  // per frame.
  if (s.hooked == &runtime) return;
  s.hooked = &runtime;
  runtime.AddHook(engine::Runtime::Phase::EndOfFrame, [] {
    if (state().waiting) AnswerFromKeyboard();
    DrawProgress();
    Observe();
  });
}

void OnShown(UINoticeTip& tip) {
  // A prompt can appear before the start hooks run, and without the frame hook its answer would
  // not be read.
  if (engine::Runtime* runtime = engine::Runtime::Current()) EnsureFrameHook(*runtime);
  PrintPrompt(tip);
  State& s = state();
  if (s.yes) {
    auto labels = tip.shownButtonLabels();
    std::printf("> %s (--yes)\n", labels.empty() ? "" : labels[0].c_str());
    std::fflush(stdout);
    // Returns without setting `waiting`, so the keyboard is not polled for a prompt already
    // answered.
    tip.PressButton(0);
    return;
  }
  std::printf("answer (Enter: 1) > ");
  std::fflush(stdout);
  s.waiting = true;
}

bool ApplyExitWhenCurrent(const std::vector<std::string>&, std::string*) {
  state().exitWhenCurrent = true;
  return true;
}

bool ApplyYes(const std::vector<std::string>&, std::string*) {
  state().yes = true;
  return true;
}

bool ApplyLanguage(const std::vector<std::string>& values, std::string* error) {
  if (values.size() != 1 || !LanguageType::IsKnown(values[0])) {
    *error = "expects one of CH, CN, EN, IN, TH";
    return false;
  }
  Config::Set(LanguageManager::kLanguageSetting, values[0]);
  return true;
}

RegisterRunOption yes{{"--yes", nullptr, "accept every prompt (scripts, CI)", ApplyYes}};
RegisterRunOption exitWhenCurrent{
    {"--exit-when-current", nullptr,
     "end the run once the update check found nothing left to fetch and the background "
     "download (if started) has finished; prints a summary",
     ApplyExitWhenCurrent}};
RegisterRunOption language{{"--language", "CODE",
                            "run in CH, CN, EN, IN or TH (before the stored choice)",
                            ApplyLanguage}};

RegisterRunHooks hooks{{
    [](engine::Runtime& runtime) {
      UINoticeTip::SetShowObserver(OnShown);
      EnsureFrameHook(runtime);
    },
    [](engine::Runtime&) {
      EndProgressLine();
      PrintSummary();
      // Detaches the observer so that prompts shown after the run no longer print or wait for
      // input.
      UINoticeTip::SetShowObserver({});
    },
}};

// Until the run command calls its start hooks, the first prompt installs the observer's
// frame hook itself.
struct InstallObserver {
  InstallObserver() { UINoticeTip::SetShowObserver(OnShown); }
} install_observer;

}  // namespace
}  // namespace skald::tools
