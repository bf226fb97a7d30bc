#pragma once
// The application object and the form. One thread runs everything; modal boxes, dialogs and
// ProcessMessages are the platform's own nested message loops.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vcl/Controls.h"
#include "vcl/Graphics.h"
#include "vcl/SysUtils.h"

namespace vcl {

// Defined by each backend (vcl/qt/Peer.h): the platform's window and application.
struct TFormPeer;
struct TApplicationPeer;

enum class TCloseAction { caNone, caHide, caFree, caMinimize };
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
// A handler a layout can bind by name.
using THandler = std::variant<TNotifyEvent, TCloseQueryEvent, TCloseEvent>;

// Where a control sits when its parent is resized: docked to an edge (its own height or
// width, the full length of that edge), filling what the docked ones leave, or fixed.
enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum class TPosition { poDefault, poScreenCenter };

class TForm : public TComponent {
 public:
  TForm();
  ~TForm() override;
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  // The top-level window. Its client area is a scroll area whose content holds the controls;
  // scroll bars show when the client area is smaller than the controls need.
  TFormPeer& Peer() const { return *peer_; }

  std::string Caption() const;
  void SetCaption(const std::string& caption);
  int ClientWidth() const;
  int ClientHeight() const;
  void SetClientSize(int width, int height);
  bool Visible() const;
  void SetColor(TColor colour);
  // The window font, which every control takes that sets none of its own.
  void SetFont(const TFontData& font);
  // The window's place when first shown; centred unless the layout says otherwise.
  TPosition Position = TPosition::poScreenCenter;
  // Shows the window where Position puts it.
  void Show();
  // Shows the window centred on its screen.
  void ShowCentred();
  // Asks the window to close, as the close box does.
  void Close();

  // Creates a control on the window; the form owns it. Names are unique within the form.
  template <class T>
  T* AddControl(const std::string& name) {
    auto control = std::make_unique<T>(this);
    control->Name = name;
    T* raw = control.get();
    AddName(raw);
    controls_.push_back(std::move(control));
    return raw;
  }

  // Creates a component without a place on the window (a dialog, a menu); the form owns it.
  template <class T>
  T* AddComponent(const std::string& name) {
    auto component = std::make_unique<T>();
    component->Name = name;
    T* raw = component.get();
    AddName(raw);
    components_.push_back(std::move(component));
    return raw;
  }

  // Makes a component that something else owns (a menu's item) findable by its name.
  void AddName(TComponent* component);
  // Null when the form has no component of that name.
  TComponent* FindComponent(const std::string& name) const;
  // The component of that name and class; raises Exception when there is none.
  template <class T>
  T* Find(const std::string& name) const {
    T* found = dynamic_cast<T*>(FindComponent(name));
    if (!found) throw Exception(Name + " has no component " + name + " of the class its field needs");
    return found;
  }

  // Handlers a layout may bind, by name; a derived form registers its methods.
  template <class F>
  void RegisterHandler(const std::string& name, void (F::*method)(TObject*)) {
    F* self = static_cast<F*>(this);
    handlers_[name] = TNotifyEvent([self, method](TObject* s) { (self->*method)(s); });
  }
  template <class F>
  void RegisterHandler(const std::string& name, void (F::*method)(TObject*, bool&)) {
    F* self = static_cast<F*>(this);
    handlers_[name] = TCloseQueryEvent([self, method](TObject* s, bool& c) { (self->*method)(s, c); });
  }
  template <class F>
  void RegisterHandler(const std::string& name, void (F::*method)(TObject*, TCloseAction&)) {
    F* self = static_cast<F*>(this);
    handlers_[name] = TCloseEvent([self, method](TObject* s, TCloseAction& a) { (self->*method)(s, a); });
  }
  // Null when no handler has that name.
  const THandler* FindHandler(const std::string& name) const;

  // Docks the control (see TAlign); the docked controls are laid out again at every resize.
  void SetAlign(TControl* control, TAlign align);
  TAlign Align(const TControl* control) const;
  // Lays the docked controls out over the surface as it is now.
  void AlignControls();
  // The size below which scroll bars show: the right and bottom edges of the fixed controls,
  // plus the widths and heights of those docked to the sides and edges.
  void UpdateScrollRange();
  // Tab goes from each control to the next in this order; the first of them that takes the
  // focus has it when the window opens.
  void SetTabOrder(const std::vector<TControl*>& order);

  // The screen's logical density, in pixels per inch, as the toolkit reports it.
  int ScreenPixelsPerInch() const;

  TNotifyEvent OnCreate;
  TCloseQueryEvent OnCloseQuery;
  TCloseEvent OnClose;

 protected:
  // Builds the controls; runs before OnCreate.
  virtual void CreateControls() {}

 private:
  friend class TApplication;
  friend struct TFormPeer;
  void Build();
  void RunCloseSequence();
  // The backend's side of the docking and the scroll range: the surface's size now, and the
  // size below which its scroll bars show.
  void SurfaceSize(int& width, int& height) const;
  void SetSurfaceMinimum(int width, int height);
  bool closing_ = false;  // while the close handlers run

  std::unique_ptr<TFormPeer> peer_;
  std::vector<std::unique_ptr<TControl>> controls_;
  std::vector<std::unique_ptr<TComponent>> components_;
  std::map<std::string, TComponent*> names_;
  std::map<std::string, THandler> handlers_;
  // Docked controls in creation order.
  std::vector<std::pair<TControl*, TAlign>> aligned_;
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
  // How long the message system may hold ProcessMessages up by itself, whatever the program's
  // own messages (microseconds; 0 where it does not).
  std::int64_t PumpStallMicros() const;
  // Asks the message loop to end once the handlers now running have returned.
  void Terminate();
  bool Terminated() const { return terminated_; }

  std::string ExeName() const;
  // The desktop's menu entry for the program (its file name less ".desktop"), by which a Wayland
  // shell ties the windows to the entry's name and icon.
  void SetDesktopEntry(const std::string& name);
  // Tests stand the program file in a folder of their own, so each has its own settings file.
  void SetExeNameForTesting(std::string path) { exe_name_override_ = std::move(path); }
  // The program file's name before its first ".", all but the first character lower-cased.
  std::string Title() const;
  TForm* MainForm() const { return main_form_; }

  // The main window's close, as the close box does it; asked for by SIGTERM, SIGHUP and
  // SIGINT and by the session manager when the session ends, always on this thread. Before the
  // main window exists the close is held back, ends the box or dialog then open, and runs once
  // the message loop does, before the window shows.
  void RequestClose();
  // A close asked for during the window's creation waits for the message loop; meanwhile no
  // box or dialog should open.
  bool ClosePending() const { return close_pending_; }
  // The session manager's request to save before a log-off or shut-down: the main window's
  // close query and close handler run, so a running beat halts and the slot table is saved,
  // but the program goes on, since the user may still call the log-off off; it ends when the
  // session does. An error is reported only when may_interact() says the screen may be used.
  void SaveForSession(const std::function<bool()>& may_interact);

  // Runs a handler; whatever escapes it goes to the default error report.
  void Dispatch(const std::function<void()>& handler);
  // Runs a handler and returns the message of whatever escaped it; nullopt when nothing did.
  static std::optional<std::string> Failure(const std::function<void()>& handler);
  // The default error report: a stop box with the message and one OK button.
  void ShowException(const std::string& message);

 private:
  void AddForm(std::unique_ptr<TForm> form);
  void RunPendingClose();

  friend struct TApplicationPeer;
  // First, so it goes last: the toolkit outlives the forms.
  std::unique_ptr<TApplicationPeer> peer_;
  std::vector<std::unique_ptr<TForm>> forms_;
  TForm* main_form_ = nullptr;
  bool terminated_ = false;
  // Set while the windows are destroyed: no handler of the program runs then.
  bool tearing_down_ = false;
  bool close_pending_ = false;
  std::string exe_name_override_;
};

extern TApplication* Application;

// The report's text: "." is added when the message is not empty and ends in a character whose
// code lies above that of ".".
std::string ErrorReportText(const std::string& message);
// Title from a program file's path, as TApplication::Title() derives it.
std::string TitleFromExeName(const std::string& exe_name);

}  // namespace vcl
