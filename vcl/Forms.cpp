#include "vcl/Forms.h"

#include <QApplication>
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
#include <array>
#include <new>
#include <unistd.h>

#include "vcl/Accessibility.h"
#include "vcl/QtText.h"
#include "vcl/RealtimeKit.h"
#include "vcl/SysUtils.h"
#include "winapi/Priority.h"
#include "winapi/Signals.h"
#include "winapi/sound/Sound.h"

namespace vcl {

TApplication* Application = nullptr;

// The notifier turns what the signals wrote into the close, on the window thread.
class TApplication::SignalWatch {
 public:
  explicit SignalWatch(TApplication* app) {
    if (signals_.fd() < 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(signals_.fd(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this, app] {
      signals_.Drain();
      app->RequestClose();
    });
  }

 private:
  winapi::EndingSignals signals_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

class TForm::Window : public QWidget {
 public:
  explicit Window(TForm* form) : form_(form) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    // The window stays on screen until the program ends; the close only runs the handlers.
    event->ignore();
    form_->RunCloseSequence();
  }

 private:
  TForm* form_;
};

// The content of the scroll area: the client area as the controls see it, never smaller than
// they need. The docked controls follow its size.
class TForm::SurfaceWidget : public QWidget {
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

TForm::TForm()
    : window_(new Window(this)), scroll_(new QScrollArea(window_)), surface_(new SurfaceWidget(this)) {
  auto* layout = new QVBoxLayout(window_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scroll_);
  scroll_->setFrameShape(QFrame::NoFrame);
  // Neither the scroll area nor the surface is a stop for Tab; only the controls are.
  scroll_->setFocusPolicy(Qt::NoFocus);
  surface_->setFocusPolicy(Qt::NoFocus);
  // The surface takes the viewport's size, but never less than its minimum size, which
  // UpdateScrollRange sets; below that the scroll bars show.
  scroll_->setWidgetResizable(true);
  scroll_->setWidget(surface_);
  surface_->setAutoFillBackground(true);
  access::MarkWindow(window_);
}

TForm::~TForm() {
  delete window_;
  controls_.clear();
  components_.clear();
}

std::string TForm::Caption() const { return KeptText(window_); }
void TForm::SetCaption(const std::string& caption) {
  KeepText(window_, caption);
  window_->setWindowTitle(ToQtTitle(caption));
}
int TForm::ClientWidth() const { return window_->width(); }
int TForm::ClientHeight() const { return window_->height(); }
void TForm::SetClientSize(int width, int height) { window_->resize(width, height); }
bool TForm::Visible() const { return window_->isVisible(); }

void TForm::SetColor(TColor colour) {
  QPalette palette = surface_->palette();
  palette.setColor(QPalette::Window, ToQColor(colour, palette));
  surface_->setPalette(palette);
}

void TForm::SetFont(const TFontData& font) { ApplyFont(window_, font); }

void TForm::Show() {
  if (Position == TPosition::poScreenCenter) {
    ShowCentred();
  } else {
    window_->show();
  }
}

void TForm::ShowCentred() {
  // A Wayland compositor places windows itself and ignores the move, silently.
  if (QScreen* screen = window_->screen()) {
    QRect frame = window_->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window_->move(frame.topLeft());
  }
  window_->show();
}

void TForm::Close() { window_->close(); }

void TForm::AddName(TComponent* component) {
  if (component->Name.empty()) return;
  if (!names_.emplace(component->Name, component).second)
    throw Exception("A component named " + component->Name + " already exists");
}

TComponent* TForm::FindComponent(const std::string& name) const {
  const auto it = names_.find(name);
  return it == names_.end() ? nullptr : it->second;
}

const THandler* TForm::FindHandler(const std::string& name) const {
  const auto it = handlers_.find(name);
  return it == handlers_.end() ? nullptr : &it->second;
}

void TForm::SetAlign(TControl* control, TAlign align) {
  std::erase_if(aligned_, [control](const auto& entry) { return entry.first == control; });
  if (align != TAlign::alNone) aligned_.emplace_back(control, align);
  AlignControls();
}

TAlign TForm::Align(const TControl* control) const {
  for (const auto& [c, a] : aligned_)
    if (c == control) return a;
  return TAlign::alNone;
}

void TForm::AlignControls() {
  QRect free = surface_->rect();
  // Top and bottom docks take the full width first, then the sides share what is left.
  for (const TAlign pass : {TAlign::alTop, TAlign::alBottom, TAlign::alLeft, TAlign::alRight, TAlign::alClient}) {
    for (const auto& [control, align] : aligned_) {
      if (align != pass) continue;
      const int w = std::max(0, free.width());
      const int h = std::max(0, free.height());
      switch (align) {
        case TAlign::alTop:
          control->SetBounds(free.left(), free.top(), w, control->Height());
          free.setTop(free.top() + control->Height());
          break;
        case TAlign::alBottom:
          control->SetBounds(free.left(), free.top() + h - control->Height(), w, control->Height());
          free.setBottom(free.bottom() - control->Height());
          break;
        case TAlign::alLeft:
          control->SetBounds(free.left(), free.top(), control->Width(), h);
          free.setLeft(free.left() + control->Width());
          break;
        case TAlign::alRight:
          control->SetBounds(free.left() + w - control->Width(), free.top(), control->Width(), h);
          free.setRight(free.right() - control->Width());
          break;
        case TAlign::alClient:
          control->SetBounds(free.left(), free.top(), w, h);
          break;
        case TAlign::alNone:
          break;
      }
    }
  }
}

void TForm::UpdateScrollRange() {
  int width = 0, height = 0, docked_width = 0, docked_height = 0;
  for (const auto& control : controls_) {
    switch (Align(control.get())) {
      case TAlign::alNone:
        width = std::max(width, control->Left() + control->Width());
        height = std::max(height, control->Top() + control->Height());
        break;
      case TAlign::alTop:
      case TAlign::alBottom:
        docked_height += control->Height();
        break;
      case TAlign::alLeft:
      case TAlign::alRight:
        docked_width += control->Width();
        break;
      case TAlign::alClient:
        break;
    }
  }
  surface_->setMinimumSize(width + docked_width, height + docked_height);
}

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
  for (std::size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1]->Widget(), order[i]->Widget());
  for (TControl* control : order) {
    if (QWidget* stop = TabStopOf(control->Widget())) {
      stop->setFocus(Qt::OtherFocusReason);
      break;
    }
  }
}

int TForm::ScreenPixelsPerInch() const {
  const QScreen* screen = window_->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? qRound(screen->logicalDotsPerInchY()) : 96;
}

void TForm::Build() {
  CreateControls();
  Application->Dispatch([&] {
    if (OnCreate) OnCreate(this);
  });
}

void TForm::RunCloseSequence() {
  // A close that arrives while an earlier one has already ended the program, or while its
  // handlers still run (a signal during the report of a failed save), does nothing, so the
  // close handlers run once.
  if (Application->Terminated() || closing_) return;
  closing_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{closing_};
  bool can_close = true;
  Application->Dispatch([&] {
    if (OnCloseQuery) OnCloseQuery(this, can_close);
  });
  if (!can_close) return;
  TCloseAction action = TCloseAction::caHide;
  Application->Dispatch([&] {
    if (OnClose) OnClose(this, action);
  });
  // Even when the close handler failed and was reported, the program ends: the user must
  // always be able to leave.
  if (action != TCloseAction::caNone && Application->MainForm() == this) Application->Terminate();
}

// The toolkit's application object. Its quit request, which the session manager's order to
// end sends, runs the main window's close as the ending signals do.
class TApplication::Toolkit : public QApplication {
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

TApplication::TApplication(int& argc, char** argv) : qt_(std::make_unique<Toolkit>(argc, argv, this)) {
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
      qt_.get(), &QGuiApplication::commitDataRequest, qt_.get(),
      [this](QSessionManager& manager) {
        SaveForSession([&manager] { return manager.allowsErrorInteraction(); });
        manager.release();
      },
      Qt::DirectConnection);
  signal_watch_ = std::make_unique<SignalWatch>(this);
  // The beat loop's and the sound output's threads get their priority from the desktop where
  // the kernel does not grant it to this user.
  priority_broker_ = std::make_unique<RealtimeKitBroker>();
  winapi::SetPriorityBroker(priority_broker_.get());
}

TApplication::~TApplication() {
  signal_watch_.reset();
  forms_.clear();
  winapi::SetPriorityBroker(nullptr);
  priority_broker_.reset();
  Application = nullptr;
}

void TApplication::AddForm(std::unique_ptr<TForm> form) {
  TForm* raw = form.get();
  forms_.push_back(std::move(form));
  raw->Build();
  if (!main_form_) {
    main_form_ = raw;
  }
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

void TApplication::RunPendingClose() {
  close_pending_ = false;
  main_form_->RunCloseSequence();
  // A close handler that called the close off leaves the program running: then it shows.
  if (!terminated_) main_form_->Show();
}

void TApplication::SaveForSession(const std::function<bool()>& may_interact) {
  // Before the main window exists nothing has changed since the slot table was read.
  if (!main_form_ || terminated_ || tearing_down_) return;
  TForm* form = main_form_;
  const auto report = [&](const std::optional<std::string>& failure) {
    if (failure && may_interact()) ShowException(*failure);
  };
  bool can_close = true;
  report(Failure([&] {
    if (form->OnCloseQuery) form->OnCloseQuery(form, can_close);
  }));
  if (!can_close) return;
  TCloseAction action = TCloseAction::caHide;
  report(Failure([&] {
    if (form->OnClose) form->OnClose(form, action);
  }));
}

void TApplication::Run() {
  if (main_form_ && !terminated_) {
    if (close_pending_) {
      // Asked to close while the window was created: the close runs inside the loop, where
      // its report of a failed save can show, and the window never does.
      QMetaObject::invokeMethod(qt_.get(), [this] { RunPendingClose(); }, Qt::QueuedConnection);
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

void TApplication::Terminate() {
  terminated_ = true;
  QCoreApplication::exit(0);
}

std::string TApplication::ExeName() const {
  if (!exe_name_override_.empty()) return exe_name_override_;
  std::array<char, 4096> buf{};
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n > 0) return std::string(buf.data(), static_cast<std::size_t>(n));
  return QCoreApplication::applicationFilePath().toStdString();
}

std::string TApplication::Title() const { return TitleFromExeName(ExeName()); }

void TApplication::Dispatch(const std::function<void()>& handler) {
  if (tearing_down_) return;
  if (const auto failure = Failure(handler)) ShowException(*failure);
}

std::optional<std::string> TApplication::Failure(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const Exception& e) {
    return e.Message();
  } catch (const std::bad_alloc&) {
    return "Out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
  return std::nullopt;
}

void TApplication::ShowException(const std::string& message) {
  QMessageBox box(QMessageBox::Critical, ToQtTitle(Title()), ToQt(ErrorReportText(message)), QMessageBox::Ok);
  // A message often quotes a file name, which may hold "<", ">" and "&".
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

std::string ErrorReportText(const std::string& message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

std::string TitleFromExeName(const std::string& exe_name) {
  std::string name = ExtractFileName(exe_name);
  name = name.substr(0, name.find('.'));
  if (!name.empty()) name = name.substr(0, 1) + LowerCase(name.substr(1));
  return name;
}

}  // namespace vcl
