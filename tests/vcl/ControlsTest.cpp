// The radio group, its context menu and the file-open dialog (the toolkit's widget dialog),
// driven as a user would drive them, on the offscreen platform.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QListView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "vcl/Dialogs.h"
#include "vcl/ExtCtrls.h"
#include "tests/support/QtTestSupport.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"
#include "vcl/StdCtrls.h"
#include "vcl/SysUtils.h"
#include "vcl/qt/Peer.h"

namespace {

namespace fs = std::filesystem;

using qtsupport::ChooseFromMenu;
using qtsupport::Shown;
using qtsupport::WhenModal;
using qtsupport::WhenPopup;
using qtsupport::WhenUp;

// Looks through all top-level windows, so it also finds a menu that is still on screen but is no
// longer the active popup.
bool AnyMenuVisible() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (qobject_cast<QMenu*>(w) && w->isVisible()) return true;
  }
  return false;
}

// One application and one window per test.
class ControlsTest : public ::testing::Test {
 protected:
  // Keys go to the focus widget of the active window, so the tests can't start typing until the
  // window is active. Derived fixtures call this before or after their own setup, depending on
  // whether their controls must be there when the window is shown.
  void SetUp() override {
    form_.SetClientSize(400, 300);
    form_.ShowCentred();
    WidgetOf(form_)->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(WidgetOf(form_)));
  }

  // The base part of a fixture is built first, so the application already exists when a derived
  // fixture constructs its menus or dialogs.
  int argc_ = 1;
  char arg0_[16] = "controls_tests";
  char* argv_[2] = {arg0_, nullptr};
  vcl::TApplication app_{argc_, argv_};
  vcl::TForm form_;
};

class RadioGroupTest : public ControlsTest {
 protected:
  // The group is filled and given its menu before the base class shows the window, so the window
  // comes up complete.
  void SetUp() override {
    grp_ = form_.AddControl<vcl::TRadioGroup>("SoundGrp");
    grp_->SetBounds(20, 20, 314, 201);
    grp_->SetCaption("Sound");
    // Five items, indexes 0 to 4. The last two share a caption, so items have to be told apart by
    // index and not by text.
    for (const char* caption : {"Click1", "Click2", "Click3", "Unused", "Unused"}) grp_->Items.Add(caption);
    grp_->SetItemIndex(0);
    // Reads the index back from the group instead of assuming it: by the time the handler runs,
    // the new choice must already be in place.
    grp_->OnClick = [this](vcl::TObject* sender) {
      EXPECT_EQ(sender, grp_);
      index_in_handler_.push_back(grp_->ItemIndex());
    };
    // The name reaches the menu widget as its object name, by which the right-click test
    // recognises the menu that opened.
    popup_.Name = "Popup1";
    popup_.Add("Open1", "Open")->OnClick = [this](vcl::TObject*) { menu_saw_index_ = grp_->ItemIndex(); };
    popup_.Add("Replace1", "Replace");
    grp_->PopupMenu = &popup_;
    ControlsTest::SetUp();
  }
  // Relies on the buttons being found in the order in which the items were added, so that position
  // i is item i. The button is looked up afresh on each call.
  QRadioButton* Item(int i) { return WidgetOf(*grp_)->findChildren<QRadioButton*>().at(i); }
  // A right click as the window system delivers it; a click sent to the widget itself makes
  // no context-menu event.
  void RightClickAt(QWidget* w, QPoint pos) {
    // The native window exists once the form has been shown. It takes positions in its own
    // coordinates, hence the mapping from the widget's.
    QWindow* window = WidgetOf(form_)->windowHandle();
    QTest::mouseClick(window, Qt::RightButton, {}, w->mapTo(WidgetOf(form_), pos));
  }

  vcl::TRadioGroup* grp_ = nullptr;
  vcl::TPopupMenu popup_;
  std::vector<int> index_in_handler_;
  // -1 is a real answer, meaning nothing is chosen, so -2 stands for a menu handler that has not
  // run.
  int menu_saw_index_ = -2;
};

// An event belongs to a change of choice made by mouse or keyboard. Clicking the item already
// chosen, and changes made by the program, must stay silent.
TEST_F(RadioGroupTest, ClickEventOnlyWhenTheUserChangesTheChoice) {
  struct Step {
    const char* what;
    std::function<void()> act;
    int index_after;
    std::vector<int> new_events;  // ItemIndex as each handler call saw it
  };
  // The far-right position is 3 pixels from the row's end, well past a short caption, and checks
  // that the row takes clicks over its full width.
  const auto click = [this](int item, bool far_right) {
    QRadioButton* b = Item(item);
    const QPoint at = far_right ? QPoint(b->width() - 3, b->height() / 2) : QPoint(30, b->height() / 2);
    QTest::mouseClick(b, Qt::LeftButton, {}, at);
  };
  // Types into whatever has the focus, so it depends on an earlier click having put the focus in
  // the group. A failed assertion here leaves just this lambda, not the test.
  const auto key = [this](Qt::Key k) {
    QWidget* f = QApplication::focusWidget();
    ASSERT_NE(f, nullptr);
    QTest::keyClick(f, k);
  };
  // The steps share one group and run in order, each from the state the last one left: 0, 2, 3, 3,
  // 4, 3, 1, 1, 1, -1, 1. The same click on item 1 is made twice near the end: it is silent while
  // 1 is already chosen, and gives an event after the choice was cleared to -1.
  const std::vector<Step> steps = {
      {"left click on the chosen item", [&] { click(0, false); }, 0, {}},
      {"left click on another item", [&] { click(2, false); }, 2, {2}},
      {"left click on the far blank end of another row", [&] { click(3, true); }, 3, {3}},
      {"left click on the item just chosen", [&] { click(3, true); }, 3, {}},
      {"arrow down from the chosen item", [&] { key(Qt::Key_Down); }, 4, {4}},
      {"arrow up", [&] { key(Qt::Key_Up); }, 3, {3}},
      {"set by the program", [&] { grp_->SetItemIndex(1); }, 1, {}},
      {"re-caption the chosen and another item",
       [&] {
         // Item 1 is the chosen one at this point; a new caption must neither drop the choice nor
         // count as a click.
         grp_->Items.Set(1, "Mine");
         grp_->Items.Set(4, "Other");
       },
       1, {}},
      {"click after the program chose", [&] { click(1, false); }, 1, {}},
      {"clear by the program", [&] { grp_->SetItemIndex(-1); }, -1, {}},
      {"click after clearing", [&] { click(1, false); }, 1, {1}},
  };
  for (const auto& s : steps) {
    // Emptied before each step, so the comparison sees the events of that step alone.
    index_in_handler_.clear();
    s.act();
    EXPECT_EQ(grp_->ItemIndex(), s.index_after) << s.what;
    EXPECT_EQ(index_in_handler_, s.new_events) << s.what;
  }
  EXPECT_EQ(grp_->Items[1], "Mine");
  EXPECT_EQ(grp_->Items.Get(4), "Other");
  EXPECT_EQ(Item(4)->text(), "Other");
  EXPECT_EQ(grp_->Items.Count(), 5);
  // With five items the last valid index is 4. Setting index 5 throws and does not append.
  EXPECT_THROW(grp_->Items.Set(5, "x"), vcl::Exception);
}

// The choice is fixed at item 1 and the right clicks land on and around it. None of them may move
// the choice or run OnClick.
TEST_F(RadioGroupTest, RightClickAnywhereOpensTheMenuAtThePointerAndKeepsTheChoice) {
  grp_->SetItemIndex(1);
  struct Case {
    const char* what;
    std::function<QWidget*()> widget;
    std::function<QPoint(QWidget*)> pos;
  };
  const std::vector<Case> cases = {
      {"caption band of the group", [this] { return WidgetOf(*grp_); }, [](QWidget*) { return QPoint(150, 4); }},
      {"the chosen item", [this] { return Item(1); }, [](QWidget* w) { return QPoint(30, w->height() / 2); }},
      {"an item not chosen", [this] { return Item(3); }, [](QWidget* w) { return QPoint(30, w->height() / 2); }},
      {"blank end of an item's row", [this] { return Item(4); },
       [](QWidget* w) { return QPoint(w->width() - 3, w->height() / 2); }},
  };
  for (const auto& c : cases) {
    QWidget* w = c.widget();
    const QPoint local = c.pos(w);
    QString opened;
    QPoint menu_at;
    // Must be arranged before the click, since the menu runs a loop of its own and the click
    // returns after it has closed. The locals filled here by reference are then ready for the
    // checks below.
    WhenPopup([&](QMenu* menu) {
      opened = menu->objectName();
      menu_at = menu->pos();
      // Escape closes the menu without running a command, so the menu's handler stays unused until
      // the last part of the test.
      QTest::keyClick(menu, Qt::Key_Escape);
    });
    RightClickAt(w, local);
    EXPECT_EQ(opened, "Popup1") << c.what;
    // The menu's top left corner must be exactly the clicked point in screen coordinates, wherever
    // in the group the click fell.
    EXPECT_EQ(menu_at, w->mapToGlobal(local)) << c.what;
    EXPECT_EQ(grp_->ItemIndex(), 1) << c.what;
    EXPECT_TRUE(index_in_handler_.empty()) << c.what;
  }
  // A command chosen after right-clicking another item acts on the chosen one.
  WhenPopup([](QMenu* menu) { ChooseFromMenu(menu, 0); });
  // The pointer is on item 3 while item 1 is chosen. A result of 1 shows both that the command
  // ran, as the field still held -2, and that it used the choice instead of the item under the
  // pointer.
  RightClickAt(Item(3), QPoint(30, Item(3)->height() / 2));
  EXPECT_EQ(menu_saw_index_, 1);
}

TEST_F(RadioGroupTest, TabEntersTheGroupOnTheChosenItemAndLeavesWithTheNextPress) {
  // Created after the group: the window's tab chain is the group, then this box.
  auto* other = new QLineEdit(WidgetOf(form_));
  // The window was already up when this box was made, so it has to be shown explicitly.
  other->setGeometry(20, 240, 100, 24);
  other->show();
  struct Case {
    int chosen;
    Qt::Key key;
  };
  // With two stops in the chain, Tab and Backtab from the box both lead into the group. The cases
  // take a middle item, the last and the first, so entering at either end of the group by mistake
  // would be noticed.
  for (const Case c : {Case{2, Qt::Key_Tab}, Case{2, Qt::Key_Backtab}, Case{4, Qt::Key_Tab}, Case{0, Qt::Key_Backtab}}) {
    grp_->SetItemIndex(c.chosen);
    other->setFocus(Qt::TabFocusReason);
    QTest::keyClick(other, c.key);
    EXPECT_EQ(QApplication::focusWidget(), Item(c.chosen)) << c.chosen << " " << c.key;
    // One more press in the same direction must leave the group, not step to a neighbouring
    // button: the five buttons count as a single stop.
    QTest::keyClick(QApplication::focusWidget(), c.key);
    EXPECT_EQ(QApplication::focusWidget(), other) << c.chosen << " " << c.key;
  }
  // The user's choice moves the tab stop too.
  QTest::mouseClick(Item(3), Qt::LeftButton, {}, QPoint(30, Item(3)->height() / 2));
  // The loop above ended with item 0 chosen by the program, so focus landing on item 3 can come
  // from the click alone.
  other->setFocus(Qt::TabFocusReason);
  QTest::keyClick(other, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), Item(3));
}

class MenuTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    for (const char* name : {"Open1", "Replace1"}) {
      // The name is compared as a std::string because comparing two char pointers would compare
      // addresses, not text.
      vcl::TMenuItem* item = menu_.Add(name, name == std::string("Open1") ? "Open" : "Replace");
      // The item pointer is captured by value: the handler runs long after this loop variable is
      // gone.
      item->OnClick = [this, item](vcl::TObject* sender) {
        EXPECT_EQ(sender, item);
        // The menu is gone, its loop and object included, before the handler runs: the
        // handler may open dialogs of its own.
        const bool menu_left = QApplication::activePopupWidget() || AnyMenuVisible() || open_menu_;
        // A menu that is still around turns the entry into something like "Open1+menu", so the
        // comparison with "Open1" fails and the output says why.
        fired_.push_back(item->Name + (menu_left ? "+menu" : ""));
      };
    }
  }
  vcl::TPopupMenu menu_;
  std::vector<std::string> fired_;
  // Turns null by itself when the menu object is destroyed, which lets the handler see whether the
  // object is gone and not merely hidden.
  QPointer<QMenu> open_menu_;
};

TEST_F(MenuTest, TheChosenItemRunsAfterTheMenuHasClosed) {
  struct Case {
    const char* what;
    std::function<void(QMenu*)> act;
    std::vector<std::string> fired;
  };
  const std::vector<Case> cases = {
      {"second item by mouse", [](QMenu* m) { ChooseFromMenu(m, 1); }, {"Replace1"}},
      {"first item by keyboard",
       [](QMenu* m) {
         // Nothing is highlighted when the menu opens, so the first Down lands on the first item
         // and Return picks it.
         QTest::keyClick(m, Qt::Key_Down);
         QTest::keyClick(m, Qt::Key_Return);
       },
       {"Open1"}},
      {"dismissed", [](QMenu* m) { QTest::keyClick(m, Qt::Key_Escape); }, {}},
  };
  for (const auto& c : cases) {
    fired_.clear();
    QStringList shown;
    // The captions are copied while the menu is up; by the time they are checked, the menu object
    // no longer exists.
    WhenPopup([&](QMenu* m) {
      open_menu_ = m;
      for (QAction* a : m->actions()) shown << a->text();
      c.act(m);
    });
    // Returns after the menu has closed and any chosen handler has run, so both records can be
    // read straight away.
    menu_.Popup(100, 100);
    EXPECT_EQ(shown, QStringList({"Open", "Replace"})) << c.what;
    EXPECT_EQ(fired_, c.fired) << c.what;
  }
}

TEST_F(MenuTest, AnErrorInTheHandlerGoesToTheErrorReport) {
  // Replaces the handler set up by the fixture with one that fails, and leaves the second item as
  // it was.
  menu_.Items(0)->OnClick = [](vcl::TObject*) { throw vcl::Exception("Cannot open file \"x\". Gone"); };
  QString report;
  // The answer to the error box is arranged from inside the menu's answer, before the item is
  // chosen. The box comes up while Popup is still running, so nothing after that call could close
  // it.
  WhenPopup([&](QMenu* m) {
    WhenModal([&](QWidget* box) {
      report = static_cast<QMessageBox*>(box)->text();
      QTest::keyClick(box, Qt::Key_Return);
    });
    ChooseFromMenu(m, 0);
  });
  EXPECT_NO_THROW(menu_.Popup(100, 100));
  // The report ends the message with a full stop when its last character sorts above '.', as the
  // "e" of "Gone" does.
  EXPECT_EQ(report, "Cannot open file \"x\". Gone.");
}

class OpenDialogTest : public ControlsTest {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so it needs a writable string, and the string
    // holds the real folder name afterwards.
    std::string templ = (fs::temp_directory_path() / "taktora-dialog-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    fs::create_directory(dir_ / "sub");
    // The files differ in what the filter must tell apart: the ending in either letter case,
    // another ending, a hidden name, and one file a level down that must not show in the top
    // folder.
    for (const char* name : {"a.wav", "B.WAV", "b.txt", ".hidden.wav", "sub/c.wav"}) std::ofstream(dir_ / name) << "RIFF";
    dlg_.Name = "OpenDialog1";
    dlg_.Filter = "wav files (*.wav)|*.wav";
    dlg_.Title = "Select a \"tick-tock\" file";
    dlg_.InitialDir = dir_.string();
    ControlsTest::SetUp();
  }
  void TearDown() override {
    // The error_code form does not throw on file system errors, so a failed cleanup can't fail the
    // test. It also runs when setup stopped before dir_ was set; an empty path removes nothing.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Types a name into the name box as a user does, focus first, so the dialog drops any
  // selection it started with in favour of the typed name; then presses Enter.
  static void TypeName(QDialog* d, const QString& name) {
    auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(edit, nullptr) << "not the toolkit's widget dialog";
    ASSERT_TRUE(QTest::qWaitForWindowActive(d));
    edit->setFocus(Qt::OtherFocusReason);
    edit->setText(name);
    // A box the dialog raises about the name would wait for a person: fail and close it.
    QTimer stray;
    // A box raised on Enter runs its own event loop inside the key click below. A timer still
    // fires in that loop, where plain code after the click would not be reached until somebody
    // closed the box.
    stray.setInterval(10);
    QObject::connect(&stray, &QTimer::timeout, [d] {
      QWidget* m = QApplication::activeModalWidget();
      // The file dialog itself is the expected modal window, and none is left once it has closed.
      // Anything else is a stray box.
      if (!m || m == d) return;
      ADD_FAILURE() << "the dialog raised a box: " << m->windowTitle().toStdString();
      if (auto* box = qobject_cast<QDialog*>(m)) box->reject();
    });
    stray.start();
    QTest::keyClick(edit, Qt::Key_Return);
    stray.stop();
  }
  // Types a name and expects the dialog to take it, or cancels it when name is null.
  static void Answer(QDialog* d, const char* name) {
    if (!name) {
      QTest::keyClick(d, Qt::Key_Escape);
      return;
    }
    TypeName(d, QString::fromUtf8(name));
    // A dialog still open has refused the name, or TypeName gave up at one of its assertions,
    // which return from that function alone. Rejecting it ends the loop inside Execute, so the
    // test fails instead of hanging.
    if (d->isVisible()) {
      ADD_FAILURE() << "the dialog did not take " << name;
      d->reject();
    }
  }

  // Opens the dialog, records where it starts, answers it; returns Execute's result.
  struct Start {
    QString folder;
    QString name;
  };
  // The callback copies the two pointers, and what they point at must live until Execute returns.
  // That holds because Execute blocks until the dialog has been answered.
  bool Run(const char* answer, Start* start = nullptr) {
    WhenModal([=](QWidget* w) {
      auto* d = qobject_cast<QFileDialog*>(w);
      ASSERT_NE(d, nullptr);
      if (start) {
        // Read before the answer is typed, since typing replaces the name the dialog opened with.
        start->folder = d->directory().absolutePath();
        start->name = d->findChild<QLineEdit*>("fileNameEdit")->text();
      }
      Answer(d, answer);
    });
    return dlg_.Execute();
  }
  std::string In(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
  vcl::TOpenDialog dlg_;
};

// What the dialog's list shows, in order of name.
QStringList Listed(QWidget* d) {
  auto* view = d->findChild<QListView*>("listView");
  QStringList out;
  if (!view || !view->model()) return out;
  const QModelIndex root = view->rootIndex();
  // The model holds more than the folder on show, so rows are counted under the view's root index
  // and not at the top of the model.
  for (int i = 0; i < view->model()->rowCount(root); ++i) out << view->model()->index(i, 0, root).data().toString();
  // The sort is by character code, capitals before small letters, so expected lists are written as
  // "B.WAV", "a.wav", "sub".
  out.sort();
  return out;
}
// The toolkit reads a folder on a thread of its own: waits until the list shows these names.
void ExpectListed(QWidget* d, const QStringList& names) {
  (void)QTest::qWaitFor([&] { return Listed(d) == names; }, 5000);
  // Compared once more after the wait, whose result is ignored: on a timeout this prints both
  // lists, where a bare failed wait would say nothing about them.
  EXPECT_EQ(Listed(d), names);
}

TEST_F(OpenDialogTest, ShowsTheFilterTitleAndFolderAsSet) {
  WhenModal([&](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->objectName(), "OpenDialog1");
    EXPECT_EQ(d->windowTitle(), "Select a \"tick-tock\" file");
    EXPECT_TRUE(d->isModal());
    auto* types = d->findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(types, nullptr);
    ASSERT_EQ(types->count(), 1);
    // The part of the filter before the bar is shown as it stands; the part after it does the
    // filtering.
    EXPECT_EQ(types->itemText(0), "wav files (*.wav)");
    EXPECT_EQ(d->directory().absolutePath(), QString::fromStdString(dir_.string()));
    // Folders, and the files that match in any letter case; hidden names stay hidden.
    ExpectListed(d, {"B.WAV", "a.wav", "sub"});
    EXPECT_EQ(d->findChild<QCheckBox*>(), nullptr);  // no read-only box
    EXPECT_NE(d->minimumSize(), d->maximumSize());   // resizable
    // The name box takes the keyboard once the dialog is up, so a name can be typed at once.
    auto* name = d->findChild<QLineEdit*>("fileNameEdit");
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == name; }, 2000));
    Answer(d, nullptr);
  });
  // Escape gives false, as no name was accepted.
  EXPECT_FALSE(dlg_.Execute());
}

TEST_F(OpenDialogTest, FiltersWithSeveralEntriesAndPatterns) {
  // Labels and pattern lists alternate between bars, and a semicolon separates patterns within a
  // list. Four fields therefore make two entries, the first with two patterns.
  dlg_.Filter = "Sounds|*.wav;*.aiff|All files (*.*)|*";
  // Upper case against the lower-case pattern *.aiff, so the second pattern of an entry is also
  // checked for ignoring case.
  std::ofstream(dir_ / "d.AIFF") << "RIFF";
  WhenModal([&](QWidget* w) {
    auto* types = w->findChild<QComboBox*>("fileTypeCombo");
    ASSERT_EQ(types->count(), 2);
    EXPECT_EQ(types->itemText(0), "Sounds");
    EXPECT_EQ(types->itemText(1), "All files (*.*)");
    ExpectListed(w, {"B.WAV", "a.wav", "d.AIFF", "sub"});
    types->setCurrentIndex(1);
    types->activated(1);  // as a user's pick of the entry signals it
    // The pattern * adds b.txt, but .hidden.wav still stays out: hiding does not depend on the
    // filter.
    ExpectListed(w, {"B.WAV", "a.wav", "b.txt", "d.AIFF", "sub"});
    Answer(static_cast<QDialog*>(w), nullptr);
  });
  dlg_.Execute();
}

TEST_F(OpenDialogTest, OpenOnAHighlightedFolderEntersItThoughTheNameBoxHoldsAName) {
  // Fills the name box with a valid name. Open could therefore return a.wav at once, and the
  // highlighted folder has to win over it.
  dlg_.FileName = In("a.wav");
  WhenModal([&](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(d));
    ExpectListed(d, {"B.WAV", "a.wav", "sub"});
    auto* view = d->findChild<QListView*>("listView");
    QModelIndex sub;
    // Looks the folder up by its text, so the test does not depend on the order of the rows.
    for (int i = 0; i < view->model()->rowCount(view->rootIndex()); ++i) {
      const QModelIndex at = view->model()->index(i, 0, view->rootIndex());
      if (at.data().toString() == "sub") sub = at;
    }
    ASSERT_TRUE(sub.isValid());
    // visualRect gives viewport coordinates, so the click goes to the viewport and not to the view
    // around it.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(sub).center());
    auto* buttons = d->findChild<QDialogButtonBox*>("buttonBox");
    ASSERT_NE(buttons, nullptr);
    buttons->buttons().first()->click();  // Open
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->directory().absolutePath(), QString::fromStdString(In("sub")));
    ExpectListed(d, {"c.wav"});
    Answer(d, "c.wav");
  });
  EXPECT_TRUE(dlg_.Execute());
  EXPECT_EQ(dlg_.FileName, In("sub/c.wav"));
}

// A pattern filters the folder on show, or the folder named in front of it: "sub/?.wav" enters sub
// and lists c.wav there. Letter case is ignored, as *.TXT finds b.txt, and folders stay listed
// beside the matches.
TEST_F(OpenDialogTest, ATypedPatternFiltersTheListAndIsNeverReturned) {
  const struct {
    const char* typed;
    std::string folder;
    QStringList listed;
  } cases[] = {
      {"*.TXT", dir_.string(), {"b.txt", "sub"}},
      {"sub/?.wav", In("sub"), {"c.wav"}},
      {"*", dir_.string(), {"B.WAV", "a.wav", "b.txt", "sub"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    WhenModal([&](QWidget* w) {
      auto* d = qobject_cast<QFileDialog*>(w);
      // TypeName is used directly because Answer would count a dialog that stays open as a
      // failure, and staying open is what a pattern must lead to.
      TypeName(d, QString::fromUtf8(c.typed));
      ASSERT_TRUE(d->isVisible()) << "the pattern was taken as a name";
      EXPECT_EQ(d->directory().absolutePath(), QString::fromStdString(c.folder));
      ExpectListed(d, c.listed);
      EXPECT_EQ(d->findChild<QLineEdit*>("fileNameEdit")->text(), "");
      Answer(d, "new.wav");  // the dialog goes on taking names
    });
    EXPECT_TRUE(dlg_.Execute());
    EXPECT_EQ(dlg_.FileName, (fs::path(c.folder) / "new.wav").string());
    // The next opening starts in the folder of the last file name. Without this, the "*" case
    // would open in sub, left there by the case before it, and not in dir_.
    dlg_.FileName.clear();
  }
}

TEST_F(OpenDialogTest, AcceptedNamesComeBackAsFullPathsAndCancelKeepsTheLast) {
  struct Case {
    const char* what;
    const char* typed;  // null: cancel
    bool accepted;
    std::string file_name_after;
    std::string starts_in;  // the folder and name the next opening shows
    const char* starts_with;
  };
  const std::string other = (fs::temp_directory_path() / "taktora-no-such-dir" / "x.wav").string();
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "/";
  // The order is part of the test, because each accepted name decides where the next opening
  // starts. After "sub/c.txt" the dialog opens in sub, so "../a.wav" typed there comes back as
  // a.wav in the top folder. A name in a folder that does not exist sends the next opening to
  // InitialDir, with the whole path in the name box.
  const std::vector<Case> cases = {
      {"existing file", "a.wav", true, In("a.wav"), dir_.string(), "a.wav"},
      {"cancel", nullptr, false, In("a.wav"), dir_.string(), "a.wav"},
      {"name of no file", "new one.wav", true, In("new one.wav"), dir_.string(), "new one.wav"},
      {"brackets are no pattern", "take [2].wav", true, In("take [2].wav"), dir_.string(), "take [2].wav"},
      {"another ending, in a subfolder", "sub/c.txt", true, In("sub/c.txt"), In("sub"), "c.txt"},
      {"relative with ..", "../a.wav", true, In("a.wav"), dir_.string(), "a.wav"},
      {"in the home folder", "~/taktora-none.wav", true, home + "/taktora-none.wav", home, "taktora-none.wav"},
      {"full path in a folder that does not exist", other.c_str(), true, other, dir_.string(), other.c_str()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.typed), c.accepted) << c.what;
    EXPECT_EQ(dlg_.FileName, c.file_name_after) << c.what;
    Start next;
    // A second opening, cancelled at once, just to see where the dialog starts. The cancel must
    // leave FileName alone, as the next case builds on it.
    Run(nullptr, &next);
    EXPECT_EQ(next.folder.toStdString(), c.starts_in) << c.what;
    EXPECT_EQ(next.name.toStdString(), c.starts_with) << c.what;
  }
}

// The toolkit takes every file name for UTF-8: a name that is not is left out of the list, and a
// name typed comes back as UTF-8, whatever file of an older 8-bit name shows alike elsewhere.
TEST_F(OpenDialogTest, NamesThatAreNotUtf8AreNeitherListedNorReturned) {
  // The first two names hold single bytes that are not valid UTF-8; the third is valid, with its
  // accented letter in two bytes. Just the third may appear in the list.
  for (const char* name : {"caf\xE9.wav", "x\xFF.wav", "J\xC3\xB6rg.wav"}) std::ofstream(dir_ / name) << "RIFF";
  WhenModal([&](QWidget* w) {
    ExpectListed(w, {"B.WAV", u"J\u00F6rg.wav"_qs, "a.wav", "sub"});
    Answer(static_cast<QDialog*>(w), "caf\xC3\xA9.wav");
  });
  EXPECT_TRUE(dlg_.Execute());
  // The typed name has the bytes C3 A9 where the file on disk has the single byte E9. The two look
  // alike, but what comes back is the typed name and not the existing file.
  EXPECT_EQ(dlg_.FileName, In("caf\xC3\xA9.wav"));
}

// Names a Linux file may have, each with what the user must see: the bytes as typed, read as
// UTF-8, and a byte of an older 8-bit name as its Latin-1 letter.
struct ShownCase {
  // The bytes given to a control, kept apart from the text expected on screen because they need
  // not be valid UTF-8.
  std::string text;
  QString shown;
};
// Each text holds something a toolkit could take for its own notation: markup tags, an entity, an
// ampersand that could mark a shortcut key, and the [*] that a window title uses for unsaved
// changes.
const std::vector<ShownCase> kShownCases = {
    {"<b>x</b>.wav", u"<b>x</b>.wav"_qs}, {"a&amp;b.wav", u"a&amp;b.wav"_qs}, {"R&D.wav", u"R&D.wav"_qs},
    {"<i>", u"<i>"_qs},                   {"x[*]y", u"x[*]y"_qs},             {"&&", u"&&"_qs},
    {"caf\xE9.wav", u"caf\u00E9.wav"_qs}, {"J\xC3\xB6rg", u"J\u00F6rg"_qs},
};

TEST_F(ControlsTest, EveryTextIsShownAsTyped) {
  auto* button = form_.AddControl<vcl::TButton>("Button1");
  auto* label = form_.AddControl<vcl::TLabel>("Label1");
  auto* group = form_.AddControl<vcl::TRadioGroup>("Group1");
  group->Items.Add("first");
  vcl::TPopupMenu menu;
  // Created once with no caption. The loop sets Caption before each opening, so the menu must pick
  // up the item's current text when it pops up.
  vcl::TMenuItem* item = menu.Add("Item1", "");
  for (const auto& c : kShownCases) {
    SCOPED_TRACE(c.text);
    form_.SetCaption(c.text);
    button->SetCaption(c.text);
    label->SetCaption(c.text);
    group->SetCaption(c.text);
    group->Items.Set(0, c.text);
    // The title is taken from the native window, past the widget's own handling of [*], so it is
    // what the window system receives.
    EXPECT_EQ(WidgetOf(form_)->windowHandle()->title(), c.shown);
    EXPECT_EQ(Shown(WidgetOf(*button)), c.shown);
    EXPECT_EQ(Shown(WidgetOf(*label)), c.shown);
    EXPECT_EQ(Shown(WidgetOf(*group)), c.shown);
    EXPECT_EQ(Shown(WidgetOf(*group)->findChild<QRadioButton*>()), c.shown);
    // Read back, each gives exactly the bytes it was given.
    EXPECT_EQ(form_.Caption(), c.text);
    // For the name with the byte E9 this needs the original bytes to be kept: text rebuilt from
    // the widget as UTF-8 would hold C3 A9 in that place.
    EXPECT_EQ(button->Caption(), c.text);
    EXPECT_EQ(label->Caption(), c.text);
    EXPECT_EQ(group->Caption(), c.text);
    EXPECT_EQ(group->Items[0], c.text);

    item->Caption = c.text;
    QString in_menu;
    WhenPopup([&](QMenu* m) {
      // Read while the menu is open, as a screen reader would get it, so shortcut-key handling of
      // the ampersand shows up in the result.
      in_menu = QAccessible::queryAccessibleInterface(m)->child(0)->text(QAccessible::Name);
      QTest::keyClick(m, Qt::Key_Escape);
    });
    menu.Popup(100, 100);
    EXPECT_EQ(in_menu, c.shown);
  }
}

TEST_F(ControlsTest, NoticesAndErrorReportsShowTheirTextAndTitleAsTyped) {
  for (const auto& c : kShownCases) {
    SCOPED_TRACE(c.text);
    // The title is the program file's name (after its last "/") before its first ".", all but
    // its first letter in lower case.
    app_.SetExeNameForTesting("/opt/" + c.text);
    // Two texts show the rule. "<b>x</b>.wav" contains a slash, so its file name is "b>.wav" and
    // its title "b>". "R&D.wav" gives "R&d". When there is no slash the search returns -1 and the
    // cut starts at 0; when there is no dot, left(-1) keeps the whole text.
    QString title = c.shown.mid(c.shown.lastIndexOf(u'/') + 1);
    title = title.left(title.indexOf(u'.'));
    // Starts at 1 to keep the first letter, and lowers just A to Z, so accented letters stay as
    // they are.
    for (qsizetype i = 1; i < title.size(); ++i)
      if (title[i] >= u'A' && title[i] <= u'Z') title[i] = title[i].toLower();
    struct Seen {
      QString text, title;
    };
    // Makes a callback that copies what a box shows and then closes it with OK. It writes through
    // the pointer, so the Seen object must outlive the box.
    const auto answer = [](Seen* seen) {
      return [seen](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        seen->text = Shown(box->findChild<QLabel*>("qt_msgbox_label"));
        seen->title = box->windowHandle()->title();
        box->button(QMessageBox::Ok)->click();
      };
    };
    Seen notice, report;
    WhenModal(answer(&notice));
    // Blocks until the box is closed, which is why its answer is arranged on the line before.
    vcl::ShowMessage("File " + c.text + " not found");
    EXPECT_EQ(notice.text, "File " + c.shown + " not found");
    EXPECT_EQ(notice.title, title);
    WhenModal(answer(&report));
    // Dispatch catches what the function throws and shows it in a box, so the exception does not
    // reach the test.
    vcl::Application->Dispatch([&] { throw vcl::Exception("Cannot open file \"" + c.text + "\""); });
    EXPECT_EQ(report.text, "Cannot open file \"" + c.shown + "\"");  // '"' lies below '.': no "." added
    EXPECT_EQ(report.title, title);
  }
}

}  // namespace
