#pragma once
// Shared pieces of the widget tests: the application on the offscreen platform with the recording
// sound output installed, and a way to answer the next modal box.
#include <QApplication>
#include <QMessageBox>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <functional>
#include <memory>
#include <vector>

#include "tests/support/QtTestSupport.h"
#include "tests/support/RecordingSound.h"
#include "vcl/Forms.h"
#include "audio/Sound.h"

namespace testsupport {

// The run on Wayland (QT_QPA_PLATFORM=wayland) goes to the compositor of the test command, which
// names its socket in TAKTORA_WAYLAND_DISPLAY rather than WAYLAND_DISPLAY, so that no other
// client of the run goes there; without one the run is skipped.
class WaylandEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qgetenv("QT_QPA_PLATFORM") != "wayland") return;
    const QByteArray socket = qgetenv("TAKTORA_WAYLAND_DISPLAY");
    if (socket.isEmpty()) {
      std::puts("skipped: no Wayland compositor (TAKTORA_WAYLAND_DISPLAY)");
      std::fflush(stdout);
      std::_Exit(77);
    }
    qputenv("WAYLAND_DISPLAY", socket);
    // The headless compositor has no seat, and Qt 6.4's Wayland text input dereferences the
    // missing seat at the first key a line edit gets; a desktop always has one. The compose
    // input method, Qt's own on X without an input method server, keeps clear of it.
    qputenv("QT_IM_MODULE", "compose");
  }
};
inline ::testing::Environment* const kWaylandEnvironment =
    ::testing::AddGlobalTestEnvironment(new WaylandEnvironment);

// Waits for a shown window: until it is active where the program may activate its own window,
// until it is exposed on Wayland, where the compositor alone gives the keyboard focus.
inline bool WaitForWindow(QWidget* w) {
  if (QGuiApplication::platformName() == "wayland") return QTest::qWaitForWindowExposed(w);
  w->activateWindow();
  return QTest::qWaitForWindowActive(w);
}

// One application per test, with its own recording sound output, standing in a program folder
// of its own (with the bundled clicks unless asked otherwise), so each test has its own
// settings file.
class App {
 public:
  explicit App(bool with_clicks = true) : app_(std::make_unique<vcl::TApplication>(argc_, argv_)) {
    static std::atomic<int> count{0};
    const auto folder = std::filesystem::temp_directory_path() /
                        ("taktora-test-" + std::to_string(::getpid()) + "-" + std::to_string(count++));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    dir = folder.string() + "/";
    if (with_clicks) {
      for (const char* click : {"Click1.wav", "Click2.wav", "Click3.wav"})
        std::filesystem::copy_file(std::filesystem::path(TAKTORA_BIN_DIR) / click, folder / click);
    }
    app_->SetExeNameForTesting(dir + "Taktora2");
    auto rec = std::make_unique<audio::RecordingSound>();
    sound = rec.get();
    audio::SetSoundOutput(std::move(rec));
  }
  ~App() {
    app_.reset();
    audio::SetSoundOutput(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  // The clicks handed to the sound output so far, in order.
  std::vector<audio::RecordingSound::Event> Plays() const {
    return sound->Events(audio::RecordingSound::Event::Kind::kPlay);
  }
  audio::RecordingSound* sound;
  std::string dir;  // the program's folder, ending in "/"

 private:
  int argc_ = 1;
  char arg0_[16] = "widget_tests";
  char* argv_[2] = {arg0_, nullptr};
  std::unique_ptr<vcl::TApplication> app_;
};

// Answers the modal windows that come up, one step each, in order: each step runs from inside
// the modal window's own loop once a modal window that no earlier step saw is showing.
class ModalScript {
 public:
  using Step = std::function<void(QWidget*)>;
  explicit ModalScript(std::vector<Step> steps) : steps_(std::move(steps)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(10);
  }
  bool Done() const { return next_ == steps_.size(); }
  std::vector<std::string> titles;  // of every modal window answered

 private:
  void Poll() {
    if (Done()) return;
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible()) return;
    for (const auto& seen : seen_)
      if (seen == w) return;
    seen_.emplace_back(w);
    titles.push_back(w->windowTitle().toStdString());
    steps_[next_++](w);
  }
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  std::vector<QPointer<QWidget>> seen_;
  QTimer timer_;
};

using qtsupport::ChooseFromMenu;
using qtsupport::WhenModal;
using qtsupport::WhenPopup;

// Runs action after ms of real time, from whichever event loop is running then.
inline void After(int ms, std::function<void()> action) { QTimer::singleShot(ms, action); }

// Runs action, from whichever event loop is running then, as soon as ready() holds: the event a
// test needs, not a time that a busy machine may overrun. Should it never come, the action runs
// after limit_ms all the same, so the test fails on its checks instead of beating for ever. The
// end of context cancels it.
inline void When(QObject* context, std::function<bool()> ready, std::function<void()> action,
                 int limit_ms = 10000) {
  auto* timer = new QTimer(context);
  timer->setInterval(1);
  const auto since = std::chrono::steady_clock::now();
  QObject::connect(timer, &QTimer::timeout, [timer, ready, action, since, limit_ms] {
    if (!ready() && std::chrono::steady_clock::now() - since < std::chrono::milliseconds(limit_ms)) return;
    timer->stop();
    timer->deleteLater();
    action();
  });
  timer->start();
}

}  // namespace testsupport
