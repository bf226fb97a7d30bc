/*
 * Checks how an error becomes a message box: first the two text rules on their own, as tables of
 * input and expected result, then the whole path from a throwing click handler to the box and back
 * to a running program.
 */
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "WindowTestSupport.h"
#include "vcl/StdCtrls.h"
#include "vcl/SysUtils.h"
#include "vcl/qt/Peer.h"

namespace {

TEST(ErrorReport, TextGetsAFullStopByTheCharacterCodeRule) {
  struct Case {
    const char* message;
    const char* shown;
  };
  // The last character is compared with '.', code 46: '-' (45) stays bare, '/' (47) gets a stop.
  // "\xe9" must count as 233; as a signed char it would be negative and fall below.
  const Case cases[] = {
      {"", ""},          {"Stream read error", "Stream read error."},
      {"done.", "done."}, {"what!", "what!"},   // '!' lies below '.'
      {"a-", "a-"},      {"path/", "path/."},   // '/' lies above '.'
      {"x ", "x "},      {"\xe9", "\xe9."},     // an 8-bit character lies above '.'
  };
  for (const auto& c : cases) EXPECT_EQ(vcl::ErrorReportText(c.message), c.shown) << c.message;
}

TEST(ErrorReport, TitleComesFromTheProgramFileName) {
  struct Case {
    const char* exe;
    const char* title;
  };
  // The name is cut at its first dot, so "my.prog.bin" gives "my" and ".hidden" nothing. Capitals
  // after the first letter are lowered, but a small first letter is not raised.
  const Case cases[] = {
      {"/opt/taktora/Taktora2", "Taktora2"}, {"/x/CLICKER.EXE", "Clicker"},
      {"/x/my.prog.bin", "my"},              {"Plain", "Plain"},
      {"/x/.hidden", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(vcl::TitleFromExeName(c.exe), c.title) << c.exe;
}

// A handler that throws: the report shows, the handler stays abandoned, the program goes on.
TEST(ErrorReport, AnExceptionFromAHandlerIsReportedAndTheLoopGoesOn) {
  testsupport::App app;
  class Form : public vcl::TForm {
   public:
    vcl::TButton* Button = nullptr;
    int after_throw = 0;
    void CreateControls() override {
      Button = AddControl<vcl::TButton>("Button1");
      Button->OnClick = [this](vcl::TObject*) {
        throw vcl::Exception("Stream read error");
        ++after_throw;
      };
    }
  };
  Form* form = nullptr;
  vcl::Application->CreateForm(form);
  form->ShowCentred();

  QString text, title;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  int buttons = 0;
  // Set up before the click, because the box is answered while mouseClick is still running. The
  // box's details are copied into locals here, to be compared once it has closed.
  testsupport::WhenModal([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    text = box->text();
    title = box->windowTitle();
    icon = box->icon();
    buttons = static_cast<int>(box->buttons().size());
    box->button(QMessageBox::Ok)->click();
  });
  QTest::mouseClick(static_cast<QPushButton*>(WidgetOf(*form->Button)), Qt::LeftButton);
  EXPECT_EQ(text.toStdString(), "Stream read error.");
  EXPECT_EQ(title.toStdString(), vcl::Application->Title());
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_EQ(buttons, 1);
  EXPECT_EQ(form->after_throw, 0);
  EXPECT_FALSE(vcl::Application->Terminated());
}

}  // namespace
