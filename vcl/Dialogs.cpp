#include "vcl/Dialogs.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vcl/Forms.h"
#include "vcl/QtText.h"
#include "vcl/SysUtils.h"

namespace vcl {

void ShowMessage(const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, ToQtTitle(Application->Title()), ToQt(text), QMessageBox::Ok);
  // Notices quote file names, which may hold "<", ">" and "&".
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

namespace {

// Paths are bytes here from end to end. The toolkit's own dialog cannot be used: Qt 6 takes
// every file name for UTF-8 whatever the locale, and its folder listing leaves out each name
// that is not, so a file named on an older system ("caf\xE9.wav") could be neither seen nor
// chosen there, and a name typed into it comes back as UTF-8.

bool IsFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string CurrentFolder() {
  std::string buf(4096, '\0');
  if (!::getcwd(buf.data(), buf.size())) return "/";
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

// An absolute path with "." and ".." worked out and no separator doubled or at its end; the
// file system is not asked, as a typed "../x.wav" means the folder above the one shown.
std::string CleanPath(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(at, end - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

std::string Join(const std::string& folder, const std::string& name) {
  return CleanPath(folder + "/" + name);
}

struct NameFilter {
  QString description;
  std::vector<std::string> patterns;  // none: every file
};

// "description|patterns|description|patterns", patterns separated by ";".
std::vector<NameFilter> ParseFilter(const std::string& filter) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  for (;;) {
    const std::size_t bar = filter.find('|', at);
    parts.push_back(filter.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
    if (bar == std::string::npos) break;
    at = bar + 1;
  }
  std::vector<NameFilter> out;
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    NameFilter f{ToQt(parts[i]), {}};
    std::size_t p = 0;
    for (;;) {
      const std::size_t semi = parts[i + 1].find(';', p);
      std::string pattern = parts[i + 1].substr(p, semi == std::string::npos ? std::string::npos : semi - p);
      while (!pattern.empty() && pattern.front() == ' ') pattern.erase(pattern.begin());
      while (!pattern.empty() && pattern.back() == ' ') pattern.pop_back();
      if (!pattern.empty()) f.patterns.push_back(pattern);
      if (semi == std::string::npos) break;
      p = semi + 1;
    }
    out.push_back(std::move(f));
  }
  return out;
}

// The open dialog: a folder's entries, a name box, a file-type box. It keeps the bytes of
// every name it lists, so the name chosen comes back exactly as the file system holds it.
class FileDialog : public QDialog {
 public:
  FileDialog(QWidget* parent, std::vector<NameFilter> filters) : QDialog(parent), filters_(std::move(filters)) {
    auto* grid = new QGridLayout(this);
    auto* look_in_label = new QLabel(QStringLiteral("Look in:"), this);
    look_in_ = new QLineEdit(this);
    look_in_->setObjectName(QStringLiteral("lookInEdit"));
    look_in_->setReadOnly(true);
    look_in_->setFocusPolicy(Qt::ClickFocus);
    auto* up = new QToolButton(this);
    up->setObjectName(QStringLiteral("toParentButton"));
    up->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    up->setToolTip(QStringLiteral("Parent folder"));
    up->setAutoRaise(true);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("listView"));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* name_label = new QLabel(QStringLiteral("File &name:"), this);
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("fileNameEdit"));
    name_label->setBuddy(name_);
    auto* type_label = new QLabel(QStringLiteral("Files of &type:"), this);
    types_ = new QComboBox(this);
    types_->setObjectName(QStringLiteral("fileTypeCombo"));
    type_label->setBuddy(types_);
    for (const NameFilter& f : filters_) types_->addItem(f.description);
    types_->setEnabled(types_->count() > 1);
    auto* buttons = new QDialogButtonBox(Qt::Vertical, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    QPushButton* open = buttons->addButton(QStringLiteral("&Open"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    open->setDefault(true);

    grid->addWidget(look_in_label, 0, 0);
    grid->addWidget(look_in_, 0, 1);
    grid->addWidget(up, 0, 2);
    grid->addWidget(list_, 1, 0, 1, 3);
    grid->addWidget(name_label, 2, 0);
    grid->addWidget(name_, 2, 1);
    grid->addWidget(type_label, 3, 0);
    grid->addWidget(types_, 3, 1);
    grid->addWidget(buttons, 2, 2, 2, 1);
    setSizeGripEnabled(true);
    resize(560, 380);

    QObject::connect(up, &QToolButton::clicked, this, [this] { Show(Join(folder_, "..")); });
    QObject::connect(buttons, &QDialogButtonBox::accepted, this, [this] { Accept(); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    QObject::connect(types_, &QComboBox::currentIndexChanged, this, [this] { Show(folder_); });
    QObject::connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) { Picked(item); });
    QObject::connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
      if (Entry* e = EntryOf(item); e && e->folder) return Show(Join(folder_, e->name));
      Picked(item);
      Accept();
    });
    list_->installEventFilter(this);
  }

  // Shows the folder (the current one when it is none) with the name box holding name.
  void Start(const std::string& folder, const std::string& name) {
    Show(IsFolder(folder) ? CleanPath(folder) : CurrentFolder());
    SetName(name);
    name_->setFocus(Qt::OtherFocusReason);
    name_->selectAll();
  }

  const std::string& Chosen() const { return chosen_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Backspace in the list goes up a folder, as in the toolkit's dialog.
    if (watched == list_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Backspace) {
      Show(Join(folder_, ".."));
      return true;
    }
    return QDialog::eventFilter(watched, event);
  }

 private:
  struct Entry {
    std::string name;
    QString shown;
    bool folder;
  };

  Entry* EntryOf(QListWidgetItem* item) {
    if (!item) return nullptr;
    const auto i = item->data(Qt::UserRole).toULongLong();
    return i < entries_.size() ? &entries_[i] : nullptr;
  }

  bool Matches(const std::string& name) const {
    const int current = types_->currentIndex();
    if (current < 0 || static_cast<std::size_t>(current) >= filters_.size()) return true;
    const auto& patterns = filters_[static_cast<std::size_t>(current)].patterns;
    if (patterns.empty()) return true;
    for (const std::string& p : patterns)
      if (::fnmatch(p.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
    return false;
  }

  void Show(const std::string& folder) {
    if (!IsFolder(folder)) return;
    folder_ = folder;
    look_in_->setText(ToQt(folder_));
    entries_.clear();
    if (DIR* dir = ::opendir(folder_.c_str())) {
      while (const dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        // Hidden entries stay hidden, as in other file dialogs of the desktop.
        if (name.empty() || name.front() == '.') continue;
        const bool folder_entry = IsFolder(Join(folder_, name));
        if (!folder_entry && !Matches(name)) continue;
        entries_.push_back({name, ToQt(name), folder_entry});
      }
      ::closedir(dir);
    }
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
      if (a.folder != b.folder) return a.folder;
      const int c = a.shown.compare(b.shown, Qt::CaseInsensitive);
      return c != 0 ? c < 0 : a.name < b.name;
    });
    list_->clear();
    const QIcon folder_icon = style()->standardIcon(QStyle::SP_DirIcon);
    const QIcon file_icon = style()->standardIcon(QStyle::SP_FileIcon);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      auto* item = new QListWidgetItem(entries_[i].folder ? folder_icon : file_icon, entries_[i].shown);
      item->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(i));
      list_->addItem(item);
    }
    list_->setCurrentItem(nullptr);
  }

  void SetName(const std::string& name) {
    picked_ = name;
    picked_shown_ = ToQt(name);
    name_->setText(picked_shown_);
  }

  void Picked(QListWidgetItem* item) {
    if (Entry* e = EntryOf(item); e && !e->folder) SetName(e->name);
  }

  // The bytes the name box stands for: those of the name listed or given at the start while
  // the box still shows it; otherwise what was typed, as UTF-8, unless only a listed name
  // shows like that.
  std::string Typed() const {
    const QString text = name_->text();
    if (!picked_.empty() && text == picked_shown_) return picked_;
    std::string typed = FromQt(text);
    if (typed == "~" || typed.rfind("~/", 0) == 0) {
      if (const char* home = std::getenv("HOME")) typed = home + typed.substr(1);
    }
    if (typed.find('/') == std::string::npos && !Exists(Join(folder_, typed))) {
      const Entry* only = nullptr;
      int alike = 0;
      for (const Entry& e : entries_) {
        if (e.shown == text) {
          only = &e;
          ++alike;
        }
      }
      if (alike == 1) return only->name;
    }
    return typed;
  }

  static bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
  }

  void Accept() {
    // Enter on a folder in the list opens it.
    if (list_->hasFocus()) {
      if (Entry* e = EntryOf(list_->currentItem()); e && e->folder) return Show(Join(folder_, e->name));
    }
    if (name_->text().isEmpty()) return;
    const std::string typed = Typed();
    const std::string path = typed.front() == '/' ? CleanPath(typed) : Join(folder_, typed);
    if (IsFolder(path)) {
      Show(path);
      SetName("");
      return;
    }
    chosen_ = path;
    accept();
  }

  std::vector<NameFilter> filters_;
  QLineEdit* look_in_;
  QListWidget* list_;
  QLineEdit* name_;
  QComboBox* types_;
  std::string folder_;
  std::vector<Entry> entries_;
  // The name last put into the name box by the dialog itself, and how the box shows it.
  std::string picked_;
  QString picked_shown_;
  std::string chosen_;
};

}  // namespace

bool TOpenDialog::Execute() {
  FileDialog dialog(QApplication::activeWindow(), ParseFilter(Filter));
  dialog.setObjectName(Name.empty() ? QStringLiteral("OpenDialog") : ToQt(Name));
  dialog.setWindowModality(Qt::ApplicationModal);
  if (!Title.empty()) dialog.setWindowTitle(ToQtTitle(Title));
  std::string folder = InitialDir;
  std::string name;
  if (!FileName.empty()) {
    const std::string last_folder = ExtractFilePath(FileName);
    if (FileName.front() == '/' && IsFolder(last_folder)) {
      folder = last_folder;
      name = ExtractFileName(FileName);
    } else {
      // Its folder is gone: the whole name, in the initial folder.
      name = FileName;
    }
  }
  dialog.Start(folder, name);
  if (dialog.exec() != QDialog::Accepted) return false;
  FileName = dialog.Chosen();
  return true;
}

}  // namespace vcl
