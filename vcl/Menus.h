#pragma once
// The context menu and its items. The menu holds no window between openings: each Popup
// builds one, so the menu object may live anywhere and be destroyed at any time.
#include <memory>
#include <string>
#include <vector>

#include "vcl/Classes.h"

namespace vcl {

class TMenuItem : public TComponent {
 public:
  std::string Caption;
  TNotifyEvent OnClick;
  // Runs OnClick as a choice from the menu does; an error that escapes it goes to the
  // application's error report.
  void Click();
};

class TPopupMenu : public TComponent {
 public:
  // Appends an item, owned by the menu.
  TMenuItem* Add(const std::string& name, const std::string& caption);
  int Count() const { return static_cast<int>(items_.size()); }
  TMenuItem* Items(int index) const { return items_.at(static_cast<std::size_t>(index)).get(); }

  // Shows the menu at a screen point and returns once it has closed. The chosen item's
  // OnClick runs after the menu has gone, so a handler may open dialogs of its own.
  void Popup(int X, int Y);

 private:
  std::vector<std::unique_ptr<TMenuItem>> items_;
};

}  // namespace vcl
