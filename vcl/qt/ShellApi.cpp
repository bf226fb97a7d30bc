#include "vcl/ShellApi.h"

#include <QDesktopServices>
#include <QUrl>

namespace vcl {

void DesktopOpen(const std::string& target) {
  const QString text = QString::fromStdString(target);
  QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty()) url = QUrl::fromLocalFile(text);
  // The desktop services start the handler detached (xdg-open and the like), never a shell.
  QDesktopServices::openUrl(url);
}

}  // namespace vcl
