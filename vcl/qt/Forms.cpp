#include "vcl/Forms.h"

#include <QApplication>
#include <QThread>
#include <QCloseEvent>
#include <QMessageBox>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include <QSessionManager>
#include <QSocketNotifier>

#include <algorithm>

#include "vcl/qt/Accessibility.h"
#include "vcl/qt/Peer.h"
#include "vcl/qt/QtText.h"
#include "vcl/qt/RealtimeKit.h"
#include "vcl/SysUtils.h"
#include "winapi/Kernel.h"
#include "winapi/Priority.h"
#include "winapi/Signals.h"
#include "winapi/sound/Sound.h"

namespace vcl {

// The notifier turns what the signals wrote into the close, on the window thread.
namespace {

class SignalWatch {
 public:
  explicit SignalWatch(TApplication* app) {
    if (signals_.waitable() == winapi::kNoWaitable) return;
    notifier_ = std::make_unique<QSocketNotifier>(static_cast<qintptr>(signals_.waitable()), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this, app] {
      signals_.Drain();
      app->RequestClose();
    });
  }

 private:
  winapi::EndingSignals signals_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

class Window : public QWidget {
 public:
  explicit Window(TForm* form) : form_(form) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    // The window stays on screen until the program ends; the close only runs the handlers.
    event->ignore();
    TFormPeer::CloseRequested(form_);
  }

 private:
  TForm* form_;
};

// The content of the scroll area: the client area as the controls see it, never smaller than
// they need. The docked controls follow its size.
class SurfaceWidget : public QWidget {
 public:
  explicit SurfaceWidget(TForm* form) : form_(form) {}

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    form_->AlignControls();
  }

 private:
  TForm* form_;
};

}  // namespace

TFormPeer::TFormPeer(TForm* form)
    : window(new Window(form)), scroll(new QScrollArea(window)), surface(new SurfaceWidget(form)) {}

// Set up once the form holds its peer: the surface's resizes lay the controls out through it.
TForm::TForm() : peer_(std::make_unique<TFormPeer>(this)) {
  QWidget* window = peer_->window;
  QScrollArea* scroll = peer_->scroll;
  QWidget* surface = peer_->surface;
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scroll);
  scroll->setFrameShape(QFrame::NoFrame);
  // Neither the scroll area nor the surface is a stop for Tab; only the controls are.
  scroll->setFocusPolicy(Qt::NoFocus);
  surface->setFocusPolicy(Qt::NoFocus);
  // The surface takes the viewport's size, but never less than its minimum size, which
  // UpdateScrollRange sets; below that the scroll bars show.
  scroll->setWidgetResizable(true);
  scroll->setWidget(surface);
  surface->setAutoFillBackground(true);
  access::MarkWindow(window);
}

QWidget* WidgetOf(const TForm& form) { return form.Peer().window; }
QWidget* SurfaceOf(const TForm& form) { return form.Peer().surface; }
QScrollArea* ScrollAreaOf(const TForm& form) { return form.Peer().scroll; }

TForm::~TForm() {
  delete peer_->window;
  controls_.clear();
  components_.clear();
}

std::string TForm::Caption() const { return KeptText(peer_->window); }
void TForm::SetCaption(const std::string& caption) {
  KeepText(peer_->window, caption);
  peer_->window->setWindowTitle(ToQtTitle(caption));
}
int TForm::ClientWidth() const { return peer_->window->width(); }
int TForm::ClientHeight() const { return peer_->window->height(); }
void TForm::SetClientSize(int width, int height) { peer_->window->resize(width, height); }
bool TForm::Visible() const { return peer_->window->isVisible(); }

void TForm::SetColor(TColor colour) {
  QPalette palette = peer_->surface->palette();
  palette.setColor(QPalette::Window, ToQColor(colour, palette));
  peer_->surface->setPalette(palette);
}

void TForm::SetFont(const TFontData& font) { ApplyFont(peer_->window, font); }

void TForm::Show() {
  if (Position == TPosition::poScreenCenter) {
    ShowCentred();
  } else {
    peer_->window->show();
  }
}

void TForm::ShowCentred() {
  // A Wayland compositor places windows itself and ignores the move, silently.
  if (QScreen* screen = peer_->window->screen()) {
    QRect frame = peer_->window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    peer_->window->move(frame.topLeft());
  }
  peer_->window->show();
}

void TForm::Close() { peer_->window->close(); }

void TForm::SurfaceSize(int& width, int& height) const {
  width = peer_->surface->width();
  height = peer_->surface->height();
}

// The surface takes the viewport's size, but never less than this; below it the scroll bars show.
void TForm::SetSurfaceMinimum(int width, int height) { peer_->surface->setMinimumSize(width, height); }

namespace {

// The first widget of a control that Tab stops at: itself or one of its parts.
QWidget* TabStopOf(QWidget* w) {
  auto takes_tab = [](QWidget* x) { return (x->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && x->isEnabled(); };
  if (takes_tab(w)) return w;
  for (QWidget* part : w->findChildren<QWidget*>())
    if (takes_tab(part)) return part;
  return nullptr;
}

}  // namespace

void TForm::SetTabOrder(const std::vector<TControl*>& order) {
  for (std::size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(WidgetOf(*order[i - 1]), WidgetOf(*order[i]));
  for (TControl* control : order) {
    if (QWidget* stop = TabStopOf(WidgetOf(*control))) {
      stop->setFocus(Qt::OtherFocusReason);
      break;
    }
  }
}

int TForm::ScreenPixelsPerInch() const {
  const QScreen* screen = peer_->window->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? qRound(screen->logicalDotsPerInchY()) : 96;
}

// The toolkit's application object. Its quit request, which the session manager's order to
// end sends, runs the main window's close as the ending signals do.
namespace {

class Toolkit : public QApplication {
 public:
  Toolkit(int& argc, char** argv, TApplication* owner) : QApplication(argc, argv), owner_(owner) {}

 protected:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::Quit) {
      owner_->RequestClose();
      return true;
    }
    return QApplication::event(event);
  }

 private:
  TApplication* owner_;
};

}  // namespace

struct TApplicationPeer {
  std::unique_ptr<Toolkit> toolkit;
  std::unique_ptr<SignalWatch> signal_watch;
  std::unique_ptr<RealtimeKitBroker> priority_broker;
};

TApplication::TApplication(int& argc, char** argv)
    : peer_(new TApplicationPeer{std::make_unique<Toolkit>(argc, argv, this), nullptr, nullptr}) {
  // Closing the last window must not end the loop behind the close handlers' back.
  QApplication::setQuitOnLastWindowClosed(false);
  // No style is forced: the program asks for the themed look, which in Qt terms is whatever
  // style the desktop gives (Fusion where there is no desktop), so it looks like its neighbours.
  Application = this;
  // A sound loaded into a memory stream is decoded at once (the hooks stay for the streams that
  // outlive the application).
  SetStreamHooks({&winapi::PrepareSound, &winapi::ForgetSound});
  access::Install();
  // Before a log-off the session manager asks for a save; the end comes later, as a quit.
  QObject::connect(
      peer_->toolkit.get(), &QGuiApplication::commitDataRequest, peer_->toolkit.get(),
      [this](QSessionManager& manager) {
        SaveForSession([&manager] { return manager.allowsErrorInteraction(); });
        manager.release();
      },
      Qt::DirectConnection);
  peer_->signal_watch = std::make_unique<SignalWatch>(this);
  // The beat loop's and the sound output's threads get their priority from the desktop where
  // the kernel does not grant it to this user.
  peer_->priority_broker = std::make_unique<RealtimeKitBroker>();
  winapi::SetPriorityBroker(peer_->priority_broker.get());
}

TApplication::~TApplication() {
  peer_->signal_watch.reset();
  forms_.clear();
  // Qt 6.4's Wayland connection can hang for good in its own teardown: stopped while its event
  // thread has just been handed a read but has not polled yet, the thread ends without letting go
  // of the read, and the second event thread then waits on it for ever. A moment without events
  // lets both threads reach their poll, which the stop ends cleanly; the events stay undispatched,
  // as the windows they were for are gone.
  if (QGuiApplication::platformName() == QLatin1String("wayland")) QThread::msleep(50);
  winapi::SetPriorityBroker(nullptr);
  peer_->priority_broker.reset();
  Application = nullptr;
}

void TApplication::RequestClose() {
  if (main_form_) {
    main_form_->Close();
    return;
  }
  // A box or dialog of the window's creation may be open: end its loop so the creation can
  // finish. Until the message loop starts, the toolkit then refuses every nested loop, so no
  // later box or dialog of the creation shows; the close itself waits for that loop (Run).
  close_pending_ = true;
  QCoreApplication::exit(0);
}

void TApplication::Run() {
  if (main_form_ && !terminated_) {
    if (close_pending_) {
      // Asked to close while the window was created: the close runs inside the loop, where
      // its report of a failed save can show, and the window never does.
      QMetaObject::invokeMethod(peer_->toolkit.get(), [this] { RunPendingClose(); }, Qt::QueuedConnection);
    } else {
      main_form_->Show();
    }
    QApplication::exec();
  }
  // Destroy the windows, newest first, while the toolkit is still up.
  tearing_down_ = true;
  while (!forms_.empty()) forms_.pop_back();
  main_form_ = nullptr;
}

void TApplication::SetDesktopEntry(const std::string& name) { QGuiApplication::setDesktopFileName(ToQt(name)); }

void TApplication::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }
std::int64_t TApplication::PumpStallMicros() const { return 0; }

void TApplication::Terminate() {
  terminated_ = true;
  QCoreApplication::exit(0);
}

std::string TApplication::ExeName() const {
  if (!exe_name_override_.empty()) return exe_name_override_;
  if (std::string path = winapi::ModuleFileName(); !path.empty()) return path;
  return QCoreApplication::applicationFilePath().toStdString();
}

void TApplication::ShowException(const std::string& message) {
  QMessageBox box(QMessageBox::Critical, ToQtTitle(Title()), ToQt(ErrorReportText(message)), QMessageBox::Ok);
  // A message often quotes a file name, which may hold "<", ">" and "&".
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

}  // namespace vcl
