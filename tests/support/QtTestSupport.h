#pragma once
// Helpers shared by the widget tests: one application for a whole test program, and ways to act
// from inside the nested loop of a modal window or a popup menu that the code under test opens.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "vcl/Forms.h"

// gtest prints QStrings as text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace qtsupport {

// One application object for the whole run, on the offscreen platform unless told otherwise,
// with a private runtime folder.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    char dir[] = "/tmp/taktora-qt-XXXXXX";  // mkdtemp makes it 0700
    if (mkdtemp(dir)) {
      runtime_dir_ = dir;
      qputenv("XDG_RUNTIME_DIR", dir);
    }
    app_ = std::make_unique<vcl::TApplication>(argc_, argv_);
  }
  void TearDown() override {
    app_.reset();
    if (!runtime_dir_.empty()) std::filesystem::remove_all(runtime_dir_);
  }

 private:
  int argc_ = 1;
  char arg0_[16] = "widget_tests";
  char* argv_[2] = {arg0_, nullptr};
  std::string runtime_dir_;
  std::unique_ptr<vcl::TApplication> app_;
};

// Runs action from inside the next nested loop once found() returns a widget.
inline void WhenUp(std::function<QWidget*()> found, std::function<void(QWidget*)> action) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, found, action] {
    if (QWidget* w = found()) {
      timer->stop();
      timer->deleteLater();
      action(w);
    }
  });
  timer->start();
}
inline void WhenModal(std::function<void(QWidget*)> action) {
  WhenUp([] { return QApplication::activeModalWidget(); }, std::move(action));
}
inline void WhenPopup(std::function<void(QMenu*)> action) {
  WhenUp([] { return QApplication::activePopupWidget(); },
         [action](QWidget* w) { action(qobject_cast<QMenu*>(w)); });
}

// The text a widget shows, as assistive tools read it: with the toolkit's own reading of
// markup and "&" applied, so a caption taken as markup or a shortcut shows here as it does on
// screen.
inline QString Shown(QObject* widget) {
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget);
  return a ? a->text(QAccessible::Name) : QString();
}

// Picks an entry of an open menu with the mouse, as a user does.
inline void ChooseFromMenu(QMenu* menu, int index) {
  QAction* action = menu->actions().at(index);
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
}

}  // namespace qtsupport
