#include "vcl/Dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>

#include "vcl/Forms.h"
#include "vcl/QtText.h"

namespace vcl {

void ShowMessage(const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, ToQtTitle(Application->Title()), ToQt(text), QMessageBox::Ok);
  // Notices quote file names, which may hold "<", ">" and "&".
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

namespace {

QString PathToQt(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }
std::string PathFromQt(const QString& path) { return QFile::encodeName(path).toStdString(); }

// The toolkit reads a filter's patterns from the last parentheses of its text, so each entry
// becomes "description (patterns)" and the dialog is told to hide that added part again.
QStringList NameFilters(const std::string& filter) {
  const QStringList parts = QString::fromStdString(filter).split(u'|');
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(u';', u' ');
    out << parts[i] + " (" + patterns.simplified() + ")";
  }
  return out;
}

}  // namespace

bool TOpenDialog::Execute() {
  QFileDialog dialog(QApplication::activeWindow());
  dialog.setObjectName(Name.empty() ? QStringLiteral("OpenDialog") : QString::fromStdString(Name));
  dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // Any name may be typed, one that names no file included.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.setSizeGripEnabled(true);
  if (!Title.empty()) dialog.setWindowTitle(ToQtTitle(Title));
  const QStringList filters = NameFilters(Filter);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);

  const QString initial = PathToQt(InitialDir);
  if (!InitialDir.empty() && QFileInfo(initial).isDir()) dialog.setDirectory(initial);
  if (!FileName.empty()) {
    const QFileInfo last(PathToQt(FileName));
    if (QFileInfo(last.absolutePath()).isDir()) {
      dialog.setDirectory(last.absolutePath());
      dialog.selectFile(last.fileName());
    } else if (auto* edit = dialog.findChild<QLineEdit*>("fileNameEdit")) {
      // Its folder is gone: show the whole name, in the initial folder.
      edit->setText(last.filePath());
    }
  }

  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return false;
  FileName = PathFromQt(QDir::cleanPath(QFileInfo(chosen.first()).absoluteFilePath()));
  return true;
}

}  // namespace vcl
