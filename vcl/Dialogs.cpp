#include "vcl/Dialogs.h"

#include <QMessageBox>

#include "vcl/Forms.h"

namespace vcl {

void ShowMessage(const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(Application->Title()),
                  QString::fromStdString(text), QMessageBox::Ok);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

}  // namespace vcl
