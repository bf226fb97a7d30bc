#include "vcl/Dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>

#include "vcl/Forms.h"
#include "vcl/qt/QtText.h"

namespace vcl {

void ShowMessage(const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, ToQtTitle(Application->Title()), ToQt(text), QMessageBox::Ok);
  // Notices quote file names, which may hold "<", ">" and "&".
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

namespace {

// The toolkit takes file names for UTF-8: a name that is not cannot be listed or chosen in its
// dialog. Paths that reach the program in other ways keep their bytes.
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

// "*" and "?" only: "[" is common in file names ("Take [2].wav") and a name typed with it
// is kept.
bool IsPattern(const QString& name) { return name.contains(u'*') || name.contains(u'?'); }

// The toolkit's dialog returns a typed "*.WAV" as a file of that name; here it filters the
// list instead, as in the open dialogs users know, and the dialog stays open.
class OpenFileDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;

  void accept() override {
    const QStringList chosen = selectedFiles();
    auto* list = findChild<QFileSystemModel*>(QStringLiteral("qt_filesystem_model"));
    if (list && chosen.size() == 1) {
      const QFileInfo typed(chosen.first());
      if (IsPattern(typed.fileName()) && !typed.exists()) {
        if (QFileInfo(typed.absolutePath()).isDir()) setDirectory(typed.absolutePath());
        list->setNameFilters({typed.fileName()});
        if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) edit->clear();
        return;
      }
    }
    QFileDialog::accept();
  }
};

}  // namespace

bool TOpenDialog::Execute() {
  // A close asked for while the window is created ends the toolkit's own loops, but a desktop's
  // dialog runs one of its own, which would keep the program from ending.
  if (Application && Application->ClosePending()) return false;
  // Not told to keep its own widgets: where the desktop has a dialog (a platform theme, the
  // portal), the toolkit shows that one.
  OpenFileDialog dialog(QApplication::activeWindow());
  dialog.setObjectName(Name.empty() ? QStringLiteral("OpenDialog") : ToQt(Name));
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // Any name may be typed, one that names no file included.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.setSizeGripEnabled(true);
  if (!Title.empty()) dialog.setWindowTitle(ToQtTitle(Title));
  const QStringList filters = NameFilters(Filter);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);

  if (const QString initial = PathToQt(InitialDir); !InitialDir.empty() && QFileInfo(initial).isDir())
    dialog.setDirectory(initial);
  if (!FileName.empty()) {
    const QFileInfo last(PathToQt(FileName));
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (last.isAbsolute() && QFileInfo(last.absolutePath()).isDir()) {
      dialog.setDirectory(last.absolutePath());
      dialog.selectFile(last.fileName());
    } else if (edit) {
      // Its folder is gone: the whole name, in the initial folder.
      edit->setText(last.filePath());
    } else {
      dialog.selectFile(last.filePath());
    }
  }

  for (;;) {
    if (dialog.exec() != QDialog::Accepted) return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return false;
    const QFileInfo info(chosen.first());
    if (IsPattern(info.fileName()) && !info.exists()) {
      // The desktop's dialog hands a typed "*.WAV" back as a name: it opens again, listing
      // what matches it, and the entries of the filter stay to choose from.
      dialog.setDirectory(info.absolutePath());
      dialog.setNameFilters(QStringList{info.fileName() + " (" + info.fileName() + ")"} + filters);
      dialog.selectNameFilter(dialog.nameFilters().first());
      dialog.selectFile(QString());
      continue;
    }
    FileName = PathFromQt(QDir::cleanPath(info.absoluteFilePath()));
    return true;
  }
}

}  // namespace vcl
