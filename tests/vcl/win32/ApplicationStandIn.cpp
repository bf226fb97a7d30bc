// The few members of the application that the dialogs and the menu use, while the controls
// of the Win32 backend (and with them its application) are not built: a title, the pending
// close and the handler guard.
#include "vcl/Forms.h"

namespace vcl {

struct TApplicationPeer {};
struct TFormPeer {};

TApplication* Application = nullptr;

TForm::~TForm() = default;

TApplication::TApplication(int&, char**) { Application = this; }
TApplication::~TApplication() { Application = nullptr; }

std::string TApplication::Title() const { return "Shell probe"; }
void TApplication::RequestClose() { close_pending_ = true; }
void TApplication::Dispatch(const std::function<void()>& handler) {
  try {
    handler();
  } catch (...) {
  }
}

}  // namespace vcl
