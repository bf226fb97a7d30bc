// What the form and the application do the same on every platform: names, handlers, docking
// bookkeeping, the close sequence, the error report's text.
#include "vcl/Forms.h"

#include <algorithm>
#include <new>

namespace vcl {

TApplication* Application = nullptr;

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
  int right = 0, bottom = 0;
  SurfaceSize(right, bottom);
  int left = 0, top = 0;
  // Top and bottom docks take the full width first, then the sides share what is left.
  for (const TAlign pass : {TAlign::alTop, TAlign::alBottom, TAlign::alLeft, TAlign::alRight, TAlign::alClient}) {
    for (const auto& [control, align] : aligned_) {
      if (align != pass) continue;
      const int w = std::max(0, right - left);
      const int h = std::max(0, bottom - top);
      switch (align) {
        case TAlign::alTop:
          control->SetBounds(left, top, w, control->Height());
          top += control->Height();
          break;
        case TAlign::alBottom:
          control->SetBounds(left, top + h - control->Height(), w, control->Height());
          bottom -= control->Height();
          break;
        case TAlign::alLeft:
          control->SetBounds(left, top, control->Width(), h);
          left += control->Width();
          break;
        case TAlign::alRight:
          control->SetBounds(left + w - control->Width(), top, control->Width(), h);
          right -= control->Width();
          break;
        case TAlign::alClient:
          control->SetBounds(left, top, w, h);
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
  SetSurfaceMinimum(width + docked_width, height + docked_height);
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

void TApplication::AddForm(std::unique_ptr<TForm> form) {
  TForm* raw = form.get();
  forms_.push_back(std::move(form));
  raw->Build();
  if (!main_form_) {
    main_form_ = raw;
  }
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
