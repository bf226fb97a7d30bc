#include <gtest/gtest.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QDialog>
#include <QFileDialog>
#include <QListView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "WindowTestSupport.h"
#include "app/U_taktora2.h"
#include "vcl/qt/QtText.h"
#include "vcl/qt/Peer.h"

using testsupport::After;
using testsupport::ModalScript;

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Buffer() {
  const auto* p = static_cast<const char*>(Form1->SoundStream->Memory());
  return p ? std::string(p, Form1->SoundStream->Size()) : std::string();
}

// Runs action from whichever loop runs once ready() holds, or after timeout_ms all the same so
// that a test that never sees it fails instead of waiting for ever.
void WhenReady(std::function<bool()> ready, std::function<void()> action, int timeout_ms = 10000) {
  auto* timer = new QTimer;
  auto* waited = new QElapsedTimer;
  waited->start();
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [=] {
    if (!ready() && waited->elapsed() < timeout_ms) return;
    timer->stop();
    timer->deleteLater();
    delete waited;
    action();
  });
  timer->start();
}

// The size of the last sound handed to the output, 0 before any.
std::size_t LastPlayed(const testsupport::App& app) {
  const auto plays = app.Plays();
  return plays.empty() ? 0 : plays.back().bytes.size();
}

std::vector<std::string> Captions() {
  std::vector<std::string> out;
  for (int i = 0; i < Form1->SoundGrp->Items.Count(); ++i) out.push_back(Form1->SoundGrp->Items[i]);
  return out;
}

// Steps for the modal windows.
ModalScript::Step Ok(std::string* text = nullptr) {
  return [text](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    if (text) *text = box->text().toStdString();
    box->button(QMessageBox::Ok)->click();
  };
}
// Answers a box and keeps the text it showed, as a user reads it.
ModalScript::Step OkShown(QString* shown) {
  return [shown](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    *shown = qtsupport::Shown(box->findChild<QLabel*>("qt_msgbox_label"));
    box->button(QMessageBox::Ok)->click();
  };
}
ModalScript::Step Cancel() {
  return [](QWidget* w) {
    ASSERT_NE(w->findChild<QLineEdit*>("fileNameEdit"), nullptr) << "not the file dialog";
    QTest::keyClick(w, Qt::Key_Escape);
  };
}
// Double-clicks the one entry of the dialog's list that shows as shown, once the list shows
// it (the toolkit reads a folder on a thread of its own); false when there is no such entry or
// there are several.
bool DoubleClickListed(QWidget* dialog, const QString& shown) {
  auto* view = dialog->findChild<QListView*>("listView");
  if (!view || !view->model()) return false;
  QModelIndexList found;
  const auto look = [&] {
    found.clear();
    const QModelIndex root = view->rootIndex();
    for (int i = 0; i < view->model()->rowCount(root); ++i) {
      const QModelIndex at = view->model()->index(i, 0, root);
      if (at.data().toString() == shown) found << at;
    }
    return !found.isEmpty();
  };
  if (!QTest::qWaitFor(look, 5000) || found.size() != 1) return false;
  view->scrollTo(found.first());
  const QPoint at = view->visualRect(found.first()).center();
  // As the window system delivers it: a click, then the second press.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
  return true;
}
// Picks a file from the dialog's list, as a user does: opens each folder on the way, then
// double-clicks the file.
ModalScript::Step Pick(QString shown, QStringList folders = {}) {
  return [=](QWidget* w) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    for (const QString& folder : folders + QStringList{shown}) {
      if (!DoubleClickListed(w, folder)) {
        ADD_FAILURE() << "the dialog lists no single entry shown as " << folder.toStdString();
        return static_cast<QDialog*>(w)->reject();
      }
    }
    if (w->isVisible()) {
      ADD_FAILURE() << "the dialog did not take " << shown.toStdString();
      static_cast<QDialog*>(w)->reject();
    }
  };
}
// Types a name into the file dialog and presses Enter, as a user does.
ModalScript::Step Type(std::string name, QStringList* filters = nullptr, std::string* folder = nullptr) {
  return [=](QWidget* w) {
    auto* d = qobject_cast<QDialog*>(w);
    ASSERT_NE(d, nullptr);
    if (filters) {
      // What the user sees in the file-type box.
      auto* types = d->findChild<QComboBox*>("fileTypeCombo");
      ASSERT_NE(types, nullptr);
      for (int i = 0; i < types->count(); ++i) filters->push_back(types->itemText(i));
    }
    if (folder) *folder = qobject_cast<QFileDialog*>(d)->directory().absolutePath().toStdString();
    auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(edit, nullptr);
    // With the focus in the box, as a user types: the dialog then drops the selection it
    // started with in favour of the typed name.
    ASSERT_TRUE(QTest::qWaitForWindowActive(d));
    edit->setFocus(Qt::OtherFocusReason);
    edit->setText(QString::fromStdString(name));
    QTest::keyClick(edit, Qt::Key_Return);
    if (d->isVisible()) {
      ADD_FAILURE() << "the dialog did not take " << name;
      d->reject();
    }
  };
}

class SoundChoiceTest : public ::testing::Test {
 protected:
  void Create() {
    vcl::Application->CreateForm(Form1);
    Form1->ShowCentred();
    WidgetOf(*Form1)->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(WidgetOf(*Form1)));
  }
  void WriteSettings(const std::string& text) { std::ofstream(app.dir + "Taktora.ini", std::ios::binary) << text; }
  std::string Click(int n) { return ReadFile(app.dir + "Click" + std::to_string(n) + ".wav"); }
  QRadioButton* Item(int i) { return WidgetOf(*Form1->SoundGrp)->findChildren<QRadioButton*>().at(i); }
  void Choose(int i) { QTest::mouseClick(Item(i), Qt::LeftButton, {}, QPoint(20, Item(i)->height() / 2)); }
  void PressStart() { QTest::mouseClick(static_cast<QPushButton*>(WidgetOf(*Form1->StartBtn)), Qt::LeftButton); }
  void RightClick(QWidget* w) {
    QTest::mouseClick(WidgetOf(*Form1)->windowHandle(), Qt::RightButton, {}, w->mapTo(WidgetOf(*Form1), QPoint(20, 5)));
  }
  // A wave file of the user's own, in a folder apart from the program.
  std::string OwnSound(const std::string& name) {
    fs::create_directories(app.dir + "mine");
    const std::string path = app.dir + "mine/" + name;
    fs::copy_file(app.dir + "Click2.wav", path);
    return path;
  }

  testsupport::App app;
};

TEST_F(SoundChoiceTest, WithoutSettingsTheDefaultsShowAndTheFirstClickIsLoaded) {
  Create();
  EXPECT_EQ(Captions(), (std::vector<std::string>{"Click1", "Click2", "Click3", "Unused", "Unused"}));
  EXPECT_EQ(SoundFiles, (std::vector<std::string>{app.dir + "Click1.wav", app.dir + "Click2.wav",
                                                  app.dir + "Click3.wav", "Unused", "Unused"}));
  EXPECT_TRUE(Buffer() == Click(1));
  EXPECT_EQ(Form1->OpenDialog1->InitialDir, app.dir);
}

TEST_F(SoundChoiceTest, CaptionsComeFromTheSettingsFile) {
  WriteSettings("[Names]\r\nFile1=" + app.dir + "Click3.wav\r\nFile2=/x/My Sound.WAV\r\nFile3=unused\r\n"
                "File4=/x/readme.txt\r\nFile5=Unused\r\n");
  Create();
  EXPECT_EQ(Captions(), (std::vector<std::string>{"Click3", "My Sound", "unused", "readme.txt", "Unused"}));
  EXPECT_TRUE(Buffer() == Click(3));
}

TEST_F(SoundChoiceTest, FreeFirstSlotKeepsItsCaptionAndAsksBeforeTheWindowShows) {
  WriteSettings("[Names]\r\nFile1=Unused\r\n");
  std::string notice;
  bool window_shown_during = true;
  ModalScript script({Ok(&notice), [&](QWidget* w) {
                        window_shown_during = Form1 && Form1->Visible();
                        Cancel()(w);
                      }});
  vcl::Application->CreateForm(Form1);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(notice, "File Unused not found. Click OK to continue");
  EXPECT_FALSE(window_shown_during);
  EXPECT_EQ(script.titles.at(0), vcl::Application->Title());
  EXPECT_EQ(script.titles.at(1), "Select a \"tick-tock\" file");
  EXPECT_EQ(Captions().at(0), "Click1");
  EXPECT_EQ(Form1->SoundStream->Size(), 0u);  // cancelled: the window opens with an empty buffer
}

TEST_F(SoundChoiceTest, FileNamesShowAsTypedInNoticesReportsAndCaptions) {
  Create();
  const struct {
    std::string name;
    QString caption;
  } cases[] = {
      // A name holds no "/": this path is the folder "<b>x<" and the file "b>.wav".
      {"<b>x</b>.wav", u"b>"_qs},
      {"<u>y<br>.wav", u"<u>y<br>"_qs},
      {"a&amp;b.wav", u"a&amp;b"_qs},
      {"R&D.wav", u"R&D"_qs},
      {"<i>", u"<i>"_qs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string gone = app.dir + "gone/" + c.name;
    SoundFiles[3] = gone;
    QString notice, report;
    ModalScript script({OkShown(&notice), Type(gone), OkShown(&report)});
    Choose(3);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(notice, QString::fromStdString("File " + gone + " not found. Click OK to continue"));
    EXPECT_EQ(report, QString::fromStdString("Cannot open file \"" + gone + "\". No such file or directory."));
    EXPECT_EQ(qtsupport::Shown(Item(3)), c.caption);
    Choose(0);
  }
}

TEST_F(SoundChoiceTest, ChoosingAnotherItemStopsTheSoundAndLoadsItsFile) {
  Create();
  const std::size_t stops = app.sound->Stops();
  Choose(2);
  EXPECT_TRUE(Buffer() == Click(3));
  EXPECT_EQ(app.sound->Stops(), stops + 1);
  // The item already chosen does nothing, even when its file has gone meanwhile.
  fs::remove(app.dir + "Click3.wav");
  const std::size_t stops_before = app.sound->Stops();
  Choose(2);  // no reload and no notice: a notice would wait here for ever
  EXPECT_EQ(app.sound->Stops(), stops_before);
}

// The sound playing may still be reading the buffer: Replace and a new choice stop it while the
// buffer holds the old file, and only then load the new one.
TEST_F(SoundChoiceTest, ReplaceAndAChoiceStopTheSoundBeforeLoading) {
  Create();
  const std::string bell = OwnSound("Bell.wav");
  std::vector<bool> old_at_stop;
  std::string old = Click(1);
  app.sound->OnStop([&] { old_at_stop.push_back(Buffer() == old); });
  {
    ModalScript script({Type(bell)});
    Form1->Replace1Click(nullptr);
    EXPECT_TRUE(script.Done());
  }
  EXPECT_TRUE(Buffer() == ReadFile(bell));
  EXPECT_EQ(old_at_stop, std::vector<bool>{true}) << "Replace";
  old_at_stop.clear();
  old = ReadFile(bell);
  Choose(2);
  EXPECT_TRUE(Buffer() == Click(3));
  EXPECT_EQ(old_at_stop, std::vector<bool>{true}) << "a choice";
  app.sound->OnStop(nullptr);
}

TEST_F(SoundChoiceTest, AFreeSlotAsksForAFileAndTakesIt) {
  Create();
  const std::string bell = OwnSound("Bell.wav");
  std::string notice, folder;
  QStringList filters;
  ModalScript script({Ok(&notice), Type(bell, &filters, &folder)});
  Choose(3);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(notice, "File Unused not found. Click OK to continue");
  EXPECT_EQ(filters, QStringList{"wav files (*.wav)"});
  EXPECT_EQ(folder + "/", app.dir);
  EXPECT_EQ(SoundFiles[3], bell);
  EXPECT_EQ(Captions()[3], "Bell");
  EXPECT_TRUE(Buffer() == ReadFile(bell));
  // Saved at close, with the other keys.
  Form1->Close();
  EXPECT_NE(ReadFile(app.dir + "Taktora.ini").find("File4=" + bell + "\r\n"), std::string::npos);
}

TEST_F(SoundChoiceTest, CancellingTheDialogLeavesTheSlotFreeAndTheSoundAsItWas) {
  Create();
  ModalScript script({Ok(), Cancel()});
  Choose(4);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(SoundFiles[4], "Unused");
  EXPECT_EQ(Captions()[4], "Unused");
  EXPECT_EQ(Form1->SoundGrp->ItemIndex(), 4);  // the list shows the new choice all the same
  EXPECT_TRUE(Buffer() == Click(1));
}

TEST_F(SoundChoiceTest, ATypedNameOfNoFileIsKeptAndItsLoadFails) {
  Create();
  const std::string nothing = app.dir + "nothing.wav";
  std::string report;
  ModalScript script({Ok(), Type(nothing), Ok(&report)});
  Choose(3);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(report, "Cannot open file \"" + nothing + "\". No such file or directory.");
  EXPECT_EQ(SoundFiles[3], nothing);
  EXPECT_EQ(Captions()[3], "nothing");
  EXPECT_TRUE(Buffer() == Click(1));
  // Chosen again later, it is a missing file like any other.
  Choose(0);
  std::string notice;
  ModalScript again({Ok(&notice), Cancel()});
  Choose(3);
  EXPECT_EQ(notice, "File " + nothing + " not found. Click OK to continue");
}

TEST_F(SoundChoiceTest, AChoiceWhileTheBeatRunsPlaysFromTheNextBeat) {
  Create();
  Form1->BeatRate->SetText("240");
  std::size_t plays_at_choice = 0;
  testsupport::When(WidgetOf(*Form1), [&] { return app.sound->Plays() >= 2; }, [&] {
    Choose(1);
    plays_at_choice = app.sound->Plays();
  });
  // Stopped once the new sound has played, and no sooner than the fourth beat.
  const auto heard_after_choice = [&] {
    return plays_at_choice && app.sound->Plays() >= std::max<std::size_t>(4, plays_at_choice + 1);
  };
  testsupport::When(WidgetOf(*Form1), heard_after_choice, [&] { PressStart(); });
  PressStart();
  const std::size_t first = Click(1).size(), second = Click(2).size();
  const auto plays = app.Plays();
  ASSERT_GE(plays.size(), 4u);
  EXPECT_EQ(plays.front().bytes.size(), first);
  EXPECT_EQ(plays.back().bytes.size(), second);
  EXPECT_EQ(Form1->StartBtn->Caption(), "Start");
}

TEST_F(SoundChoiceTest, AMissingFileWhileTheBeatRunsHaltsItWithTheCaptionStillStop) {
  Create();
  ModalScript script({Ok(), Cancel()});
  After(300, [&] { Choose(3); });
  PressStart();  // returns when the loop has ended
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(Form1->StartBtn->Caption(), "Stop");
  EXPECT_EQ(Form1->Tag, 1);
  PressStart();  // the first press turns it back to Start...
  EXPECT_EQ(Form1->StartBtn->Caption(), "Start");
  const std::size_t plays = app.sound->Plays();
  testsupport::When(WidgetOf(*Form1), [&] { return app.sound->Plays() > plays; }, [&] { PressStart(); });
  PressStart();  // ...and the second starts the beat again
  EXPECT_EQ(Form1->StartBtn->Caption(), "Start");
}

TEST_F(SoundChoiceTest, RightClickReplaceActsOnTheChosenSlotWhileTheBeatGoesOn) {
  Create();
  const std::string bell = OwnSound("Bell.wav");
  Form1->BeatRate->SetText("240");
  ModalScript script({Type(bell)});
  After(300, [&] {
    testsupport::WhenPopup([](QMenu* menu) { testsupport::ChooseFromMenu(menu, 1); });  // Replace
    RightClick(Item(3));
  });
  // Stopped once the new sound was played, however long the menu and the dialog took to come.
  const std::size_t bell_size = ReadFile(bell).size();
  WhenReady([&] { return script.Done() && LastPlayed(app) == bell_size; }, [&] { PressStart(); });
  PressStart();
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(Form1->SoundGrp->ItemIndex(), 0);
  EXPECT_EQ(SoundFiles[0], bell);
  EXPECT_EQ(SoundFiles[3], "Unused");
  EXPECT_EQ(Captions()[0], "Bell");
  EXPECT_EQ(app.Plays().back().bytes.size(), ReadFile(bell).size());
  EXPECT_EQ(Form1->StartBtn->Caption(), "Start");  // Replace did not stop the beat
}

TEST_F(SoundChoiceTest, OpenReadsTheFileAgain) {
  Create();
  std::ofstream(app.dir + "Click1.wav", std::ios::binary | std::ios::trunc) << "changed on disk";
  testsupport::WhenPopup([](QMenu* menu) { testsupport::ChooseFromMenu(menu, 0); });  // Open
  RightClick(Item(2));
  EXPECT_TRUE(Buffer() == "changed on disk");
}

}  // namespace

namespace {

TEST_F(SoundChoiceTest, AFailedSaveAtCloseIsReportedAndTheProgramStillEnds) {
  WriteSettings("[Names]\r\nFile2=" + app.dir + "Click2.wav\r\n");
  std::filesystem::permissions(app.dir + "Taktora.ini", std::filesystem::perms::owner_read);
  Create();
  std::string report;
  ModalScript script({Ok(&report)});
  Form1->Close();
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(report, "Unable to write to " + app.dir + "Taktora.ini.");
  EXPECT_EQ(Form1->Tag, 1);
  EXPECT_TRUE(vcl::Application->Terminated());
  EXPECT_EQ(ReadFile(app.dir + "Taktora.ini"), "[Names]\r\nFile2=" + app.dir + "Click2.wav\r\n");
}

TEST_F(SoundChoiceTest, ASaveForTheSessionHaltsTheBeatKeepsTheWindowAndReportsOnlyWhenAllowed) {
  Create();
  SoundFiles[3] = "/x/Bell.wav";
  // While the beat runs: the loop ends, the caption stays "Stop", the table is saved.
  testsupport::When(WidgetOf(*Form1), [&] { return app.sound->Plays() >= 1; },
                    [] { vcl::Application->SaveForSession([] { return true; }); });
  PressStart();  // returns when the loop has ended
  EXPECT_EQ(Form1->StartBtn->Caption(), "Stop");
  EXPECT_EQ(Form1->Tag, 1);
  EXPECT_FALSE(vcl::Application->Terminated());
  EXPECT_TRUE(Form1->Visible());
  EXPECT_NE(ReadFile(app.dir + "Taktora.ini").find("File4=/x/Bell.wav\r\n"), std::string::npos);

  // A failed save is reported only when the session manager lets the program use the screen.
  std::filesystem::permissions(app.dir + "Taktora.ini", std::filesystem::perms::owner_read);
  for (const bool allowed : {false, true}) {
    std::string report;
    ModalScript script({Ok(&report)});
    vcl::Application->SaveForSession([allowed] { return allowed; });
    EXPECT_EQ(script.Done(), allowed);
    if (allowed) {
      EXPECT_EQ(report, "Unable to write to " + app.dir + "Taktora.ini.");
    }
    EXPECT_FALSE(vcl::Application->Terminated());
  }
}

TEST_F(SoundChoiceTest, NamesTheSettingsFileCannotHoldAreRefusedAndChangeNothing) {
  WriteSettings("[Names]\r\nFile4=Unused\r\n");
  Create();
  const std::string odd = app.dir + "odd/";
  fs::create_directories(odd);
  struct Case {
    std::string name;
    QString shown;  // in the dialog's list; empty: typed, as the list's filter leaves it out
    std::string problem;
  };
  const std::vector<Case> cases = {
      {"a\nb.wav", u"a\nb.wav"_qs, "a path with a line break"},
      {"c\rd.wav", u"c\rd.wav"_qs, "a path with a line break"},
      {"x\r\nFile5=evil.wav", u"x\r\nFile5=evil.wav"_qs, "a path with a line break"},
      {"trail.wav ", QString(), "a path that ends in a blank"},
  };
  for (const auto& c : cases) fs::copy_file(app.dir + "Click2.wav", odd + c.name);
  Form1->OpenDialog1->FileName = odd + "none.wav";  // the dialog opens in that folder
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string report_text = "Cannot use the file \"" + odd + c.name + "\": " + c.problem +
                                    " cannot be kept in Taktora.ini.";
    // Replace on the chosen slot, then the free slot's dialog.
    const ModalScript::Step choose = c.shown.isEmpty() ? Type(odd + c.name) : Pick(c.shown);
    QString report;
    testsupport::WhenPopup([](QMenu* menu) { testsupport::ChooseFromMenu(menu, 1); });
    {
      ModalScript script({choose, OkShown(&report)});
      RightClick(Item(0));
      EXPECT_TRUE(script.Done());
    }
    EXPECT_EQ(report, vcl::ToQt(report_text));
    ModalScript script({Ok(), choose, OkShown(&report)});
    Choose(3);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(report, vcl::ToQt(report_text));
    // Slots, captions, buffer and the dialog's last name as they were.
    EXPECT_EQ(SoundFiles[0], app.dir + "Click1.wav");
    EXPECT_EQ(SoundFiles[3], "Unused");
    EXPECT_EQ(Captions(), (std::vector<std::string>{"Click1", "Click2", "Click3", "Unused", "Unused"}));
    EXPECT_TRUE(Buffer() == Click(1));
    EXPECT_EQ(Form1->OpenDialog1->FileName, odd + "none.wav");
    Choose(0);
  }
  // A typed path too long to be read back whole.
  const std::string longest = "/nowhere/" + std::string(2100, 'x') + ".wav";
  std::string report;
  ModalScript script({Ok(), Type(longest), Ok(&report)});
  Choose(4);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(report, "Cannot use the file \"" + longest + "\": a path longer than 2047 characters cannot be kept in Taktora.ini.");
  EXPECT_EQ(SoundFiles[4], "Unused");
  // The file is written as the table stands, and nothing spilled into it.
  Form1->Close();
  EXPECT_EQ(ReadFile(app.dir + "Taktora.ini"), "[Names]\r\nFile4=Unused\r\nFile1=" + app.dir + "Click1.wav\r\nFile2=" +
                                                   app.dir + "Click2.wav\r\nFile3=" + app.dir +
                                                   "Click3.wav\r\nFile5=Unused\r\n");
}

// A file named on an older system, in Latin-1, kept in the settings file: the start-up load,
// the slot table and the file written at close keep its bytes, so the next start loads it again.
// (The file dialog cannot show such a name; the other ways in keep it whole.)
TEST(SoundChoiceAcrossStarts, ALatin1NameInTheSettingsFileRoundTripsByteForByte) {
  const fs::path own = fs::path(testing::TempDir()) / ("taktora-latin-" + std::to_string(::getpid()));
  fs::remove_all(own);
  fs::create_directories(own / "M\xFCsik");
  const std::string cafe = (own / "M\xFCsik" / "caf\xE9.wav").string();
  std::string settings = "[Names]\r\nFile1=" + cafe + "\r\n";
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    testsupport::App app;
    if (start == 0) fs::copy_file(app.dir + "Click3.wav", cafe);
    std::ofstream(app.dir + "Taktora.ini", std::ios::binary) << settings;
    vcl::Application->CreateForm(Form1);
    EXPECT_EQ(SoundFiles[0], cafe);
    EXPECT_EQ(Form1->SoundGrp->Items[0], "caf\xE9");
    EXPECT_EQ(qtsupport::Shown(WidgetOf(*Form1->SoundGrp)->findChildren<QRadioButton*>().at(0)), u"caf\u00E9"_qs);
    EXPECT_TRUE(Buffer() == ReadFile(cafe));  // the start's own load of the first slot
    Form1->Close();
    settings = ReadFile(app.dir + "Taktora.ini");
    EXPECT_EQ(settings.rfind("[Names]\r\nFile1=" + cafe + "\r\n", 0), 0u);
  }
  fs::remove_all(own);
}

}  // namespace
