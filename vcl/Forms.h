#pragma once
// The application object and the form, on Qt Widgets. One thread runs everything; modal boxes,
// dialogs and ProcessMessages are Qt's own nested event loops.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vcl/Controls.h"

class QApplication;
class QWidget;

namespace vcl {

enum class TCloseAction { caNone, caHide, caFree, caMinimize };
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;

class TForm : public TComponent {
 public:
  TForm();
  ~TForm() override;
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  // The top-level window; controls are created on it.
  QWidget* Widget() const { return window_; }

  std::string Caption() const;
  void SetCaption(const std::string& caption);
  int ClientWidth() const;
  int ClientHeight() const;
  void SetClientSize(int width, int height);
  bool Visible() const;
  // Shows the window centred on its screen.
  void ShowCentred();
  // Asks the window to close, as the close box does.
  void Close();

  // Creates a control on the window; the form owns it.
  template <class T>
  T* AddControl(const std::string& name) {
    auto control = std::make_unique<T>(Widget());
    control->Name = name;
    T* raw = control.get();
    controls_.push_back(std::move(control));
    return raw;
  }

  // Creates a component without a place on the window (a dialog, a menu); the form owns it.
  template <class T>
  T* AddComponent(const std::string& name) {
    auto component = std::make_unique<T>();
    component->Name = name;
    T* raw = component.get();
    components_.push_back(std::move(component));
    return raw;
  }

  TNotifyEvent OnCreate;
  TCloseQueryEvent OnCloseQuery;
  TCloseEvent OnClose;

 protected:
  // Builds the controls; runs before OnCreate.
  virtual void CreateControls() {}

 private:
  friend class TApplication;
  class Window;
  void Build();
  void RunCloseSequence();

  QWidget* window_;
  std::vector<std::unique_ptr<TControl>> controls_;
  std::vector<std::unique_ptr<TComponent>> components_;
};

class TApplication : public TComponent {
 public:
  TApplication(int& argc, char** argv);
  ~TApplication() override;

  void Initialize() {}
  // Stores the new form in Reference before it is built, then builds it and runs its OnCreate;
  // the first form created becomes the main form.
  template <class T>
  void CreateForm(T*& Reference) {
    auto form = std::make_unique<T>();
    Reference = form.get();
    AddForm(std::move(form));
  }
  // Shows the main form and dispatches messages until Terminate; then destroys the forms.
  void Run();
  // Dispatches every waiting message and returns when none is left.
  void ProcessMessages();
  // Asks the message loop to end once the handlers now running have returned.
  void Terminate();
  bool Terminated() const { return terminated_; }

  std::string ExeName() const;
  // Tests stand the program file in a folder of their own, so each has its own settings file.
  void SetExeNameForTesting(std::string path) { exe_name_override_ = std::move(path); }
  // The program file's name before its first ".", all but the first character lower-cased.
  std::string Title() const;
  TForm* MainForm() const { return main_form_; }

  // The main window's close, as the close box does it; asked for by the session manager and
  // by SIGTERM, SIGHUP and SIGINT, always on this thread. Before the main window exists the
  // close is held back and runs as soon as it does.
  void RequestClose();

  // Runs a handler; whatever escapes it goes to the default error report.
  void Dispatch(const std::function<void()>& handler);
  // The default error report: a stop box with the message and one OK button.
  void ShowException(const std::string& message);

 private:
  void AddForm(std::unique_ptr<TForm> form);
  void WatchEndingSignals();
  void UnwatchEndingSignals();

  std::unique_ptr<QApplication> qt_;
  std::vector<std::unique_ptr<TForm>> forms_;
  TForm* main_form_ = nullptr;
  bool terminated_ = false;
  // Set while the windows are destroyed: no handler of the program runs then.
  bool tearing_down_ = false;
  bool close_pending_ = false;
  std::string exe_name_override_;
  class SignalWatch;
  std::unique_ptr<SignalWatch> signal_watch_;
};

extern TApplication* Application;

// The report's text: "." is added when the message is not empty and ends in a character whose
// code lies above that of ".".
std::string ErrorReportText(const std::string& message);
// Title from a program file's path, as TApplication::Title() derives it.
std::string TitleFromExeName(const std::string& exe_name);

}  // namespace vcl
