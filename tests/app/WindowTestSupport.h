#pragma once
// Shared pieces of the widget tests: the application on the offscreen platform, a sound output
// that records instead of playing, and a way to answer the next modal box.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "vcl/Forms.h"
#include "winapi/Sound.h"

namespace testsupport {

class RecordedSound : public winapi::SoundOutput {
 public:
  struct Play {
    std::int64_t call_time;
    std::size_t size;
  };
  bool Play(std::span<const std::byte> image, std::int64_t call_time) override {
    plays.push_back({call_time, image.size()});
    return true;
  }
  void Stop() override { ++stops; }
  std::vector<struct Play> plays;
  int stops = 0;
};

// One application per test, with its own recording sound output.
class App {
 public:
  App() : app_(std::make_unique<vcl::TApplication>(argc_, argv_)) {
    auto rec = std::make_unique<RecordedSound>();
    sound = rec.get();
    winapi::SetSoundOutput(std::move(rec));
  }
  ~App() {
    app_.reset();
    winapi::SetSoundOutput(nullptr);
  }
  RecordedSound* sound;

 private:
  int argc_ = 1;
  char arg0_[16] = "widget_tests";
  char* argv_[2] = {arg0_, nullptr};
  std::unique_ptr<vcl::TApplication> app_;
};

// Runs action once a modal widget is up, from inside its own event loop.
inline void WhenModal(std::function<void(QWidget*)> action) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, action] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      timer->stop();
      timer->deleteLater();
      action(w);
    }
  });
  timer->start();
}

// Runs action after ms of real time, from whichever event loop is running then.
inline void After(int ms, std::function<void()> action) { QTimer::singleShot(ms, action); }

}  // namespace testsupport
