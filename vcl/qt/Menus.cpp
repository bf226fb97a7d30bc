#include "vcl/Menus.h"

#include <QAction>
#include <QMenu>

#include "vcl/qt/QtText.h"

namespace vcl {

void TPopupMenu::Popup(int X, int Y) {
  if (items_.empty()) return;
  TMenuItem* chosen = nullptr;
  {
    QMenu menu;
    menu.setObjectName(QString::fromStdString(Name));
    std::vector<QAction*> actions;
    for (const auto& item : items_) actions.push_back(menu.addAction(ToQtCaption(item->Caption)));
    QAction* picked = menu.exec(QPoint(X, Y));
    for (std::size_t i = 0; i < actions.size(); ++i) {
      if (actions[i] == picked) chosen = items_[i].get();
    }
  }
  // The menu is destroyed by now: nothing of it is on screen or grabbing the mouse.
  if (chosen) chosen->Click();
}

}  // namespace vcl
