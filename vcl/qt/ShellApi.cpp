#include "vcl/ShellApi.h"

#include <QDesktopServices>
#include <QUrl>

#include <utility>

namespace vcl {
namespace {

void DesktopOpen(const std::string& target) {
  const QString text = QString::fromStdString(target);
  QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty()) url = QUrl::fromLocalFile(text);
  // The desktop services start the handler detached (xdg-open and the like), never a shell.
  QDesktopServices::openUrl(url);
}

TShellOpener& Opener() {
  static TShellOpener opener = DesktopOpen;
  return opener;
}

}  // namespace

void ShellOpen(const std::string& target) { Opener()(target); }

TShellOpener SetShellOpener(TShellOpener opener) {
  if (!opener) opener = DesktopOpen;
  return std::exchange(Opener(), std::move(opener));
}

}  // namespace vcl
