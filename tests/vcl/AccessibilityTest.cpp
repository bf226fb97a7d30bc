// What the controls tell a screen reader, read through the toolkit's accessibility interfaces on
// the offscreen platform: roles, names, the tempo box's value and range, and a value set from
// outside. The offscreen platform has no accessibility to turn on, so the events a reader is
// sent are tested over AT-SPI, in tests/program.
#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QLineEdit>
#include <QTest>

#include <string>
#include <vector>

#include "vcl/ExtCtrls.h"
#include "vcl/FormLoader.h"
#include "vcl/Forms.h"
#include "vcl/Spin.h"
#include "vcl/StdCtrls.h"
#include "vcl/qt/Peer.h"

namespace {

// The spin box has no name of its own here: it gets one from Label1, whose FocusControl points at
// it before BeatRate has been declared. Memo1 has no label and states its AccessibleName instead.
constexpr char kLayout[] = R"(object Form1: TForm1
  ClientWidth = 400
  ClientHeight = 300
  PixelsPerInch = 96
  object Bevel1: TBevel
    Left = 0
    Top = 0
    Width = 400
    Height = 280
  end
  object Label1: TLabel
    Left = 8
    Top = 8
    Width = 135
    Height = 42
    Caption = 'Beats per minute (40 to 240)'
    FocusControl = BeatRate
  end
  object Link1: TStaticText
    Left = 0
    Top = 280
    Width = 400
    Height = 20
    Caption = 'project page'
    OnClick = LinkClick
  end
  object BeatRate: TSpinEdit
    Left = 160
    Top = 8
    Width = 57
    Height = 32
    MinValue = 40
    MaxValue = 240
    Value = 120
    OnChange = BeatRateChange
  end
  object Memo1: TMemo
    Left = 8
    Top = 60
    Width = 200
    Height = 100
    AccessibleName = 'Description'
  end
end
)";

class TTestForm : public vcl::TForm {
 public:
  TTestForm() {
    // The layout binds its events by these names, and a name with no registered handler stops the
    // load, so registration belongs in the constructor, ahead of LoadForm.
    RegisterHandler("BeatRateChange", &TTestForm::BeatRateChange);
    RegisterHandler("LinkClick", &TTestForm::LinkClick);
  }
  // Stores the text as it stands during the call, so a test can check both how often the handler
  // ran and what it could read.
  void BeatRateChange(vcl::TObject*) { changes.push_back(Find<vcl::TSpinEdit>("BeatRate")->Text()); }
  void LinkClick(vcl::TObject*) { ++clicks; }
  std::vector<std::string> changes;
  int clicks = 0;
};

class AccessibilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl::LoadForm(form_, kLayout, "TFORM1", 96);
    spin_ = form_.Find<vcl::TSpinEdit>("BeatRate");
    form_.ShowCentred();
    WidgetOf(form_)->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(WidgetOf(form_)));
    // Whatever loading and showing may have recorded is dropped, so each test starts from an empty
    // list.
    form_.changes.clear();
  }

  // Goes from the layout name to the control, to its widget, to the interface the toolkit keeps
  // for that widget. The toolkit owns the result, so callers must not delete it.
  QAccessibleInterface* Of(const std::string& name) {
    return QAccessible::queryAccessibleInterface(WidgetOf(*form_.Find<vcl::TControl>(name)));
  }

  // Members are built in this order and destroyed in reverse: the argument storage outlives the
  // application, and the application outlives the form and its widgets.
  int argc_ = 1;
  char arg0_[16] = "a11y_tests";
  char* argv_[2] = {arg0_, nullptr};
  vcl::TApplication app_{argc_, argv_};
  TTestForm form_;
  vcl::TSpinEdit* spin_ = nullptr;
};

TEST_F(AccessibilityTest, RolesAndNamesComeFromTheLayout) {
  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(WidgetOf(form_));
  EXPECT_EQ(window->role(), QAccessible::Window);
  EXPECT_EQ(Of("Bevel1")->role(), QAccessible::Client);  // drawn only: nothing to read
  EXPECT_EQ(Of("Memo1")->text(QAccessible::Name), "Description");

  QAccessibleInterface* spin = Of("BeatRate");
  EXPECT_EQ(spin->role(), QAccessible::SpinBox);
  EXPECT_EQ(spin->text(QAccessible::Name), "Beats per minute (40 to 240)");
  // A reader should meet one object here, not a box with an edit field inside it, so the text has
  // to be available from the box itself.
  EXPECT_EQ(spin->childCount(), 0);
  ASSERT_NE(spin->textInterface(), nullptr);
  EXPECT_EQ(spin->textInterface()->text(0, spin->textInterface()->characterCount()), "120");

  QAccessibleInterface* link = Of("Link1");
  EXPECT_EQ(link->role(), QAccessible::Link);
  EXPECT_EQ(link->text(QAccessible::Name), "project page");
  ASSERT_NE(link->actionInterface(), nullptr);
  EXPECT_EQ(link->actionInterface()->actionNames(), QStringList{"click"});
  link->actionInterface()->doAction("click");
  EXPECT_EQ(form_.clicks, 0) << "the click runs once the caller has its answer";
  EXPECT_TRUE(QTest::qWaitFor([this] { return form_.clicks == 1; }, 2000));
}

TEST_F(AccessibilityTest, TheRangeIsTheBoxsOwnAsItIsNow) {
  // Fetched once and kept while the box changes below, which shows that the interface reads the
  // box at each call instead of holding a copy.
  QAccessibleValueInterface* value = Of("BeatRate")->valueInterface();
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->currentValue().toInt(), 120);
  EXPECT_EQ(value->minimumValue().toInt(), 40);
  EXPECT_EQ(value->maximumValue().toInt(), 240);
  EXPECT_EQ(value->minimumStepSize().toInt(), 1);
  spin_->MinValue = 60;
  spin_->Increment = 5;
  EXPECT_EQ(value->minimumValue().toInt(), 60);
  EXPECT_EQ(value->minimumStepSize().toInt(), 5);
  // A half-typed number reads as the box reads it.
  spin_->SetText("7");
  // 7 lies under the minimum of 60 set above, and it is still reported unclamped.
  EXPECT_EQ(value->currentValue().toInt(), 7);
}

TEST_F(AccessibilityTest, AValueSetFromOutsideIsAnEditWithinTheRange) {
  QAccessibleValueInterface* value = Of("BeatRate")->valueInterface();
  struct Case {
    double given;
    const char* shown;
  };
  // Fractions round to the nearest whole number and the result is held within 40 to 240. The order
  // matters, because the handler runs just on a change: 239.6 and 300 both end at 240, so -5,
  // which gives 40, stands between them.
  for (const Case& c : {Case{150, "150"}, Case{239.6, "240"}, Case{-5, "40"}, Case{300, "240"}, Case{88.4, "88"}}) {
    form_.changes.clear();
    value->setCurrentValue(c.given);
    EXPECT_EQ(spin_->Text(), c.shown) << c.given;
    EXPECT_EQ(form_.changes, std::vector<std::string>{c.shown}) << "the change handler, once: " << c.given;
    EXPECT_EQ(value->currentValue().toInt(), std::stoi(c.shown));
  }
  form_.changes.clear();
  // The last case left the box at 88.
  value->setCurrentValue(88);  // the same again: nothing changes
  EXPECT_EQ(form_.changes, std::vector<std::string>{});
}

TEST(AccessibilityLayoutTest, ACaptionForAControlThatIsNotThereStopsTheLoad) {
  int argc = 1;
  char arg0[] = "a11y_tests";
  char* argv[] = {arg0, nullptr};
  vcl::TApplication app(argc, argv);
  std::string text = kLayout;
  // 23 is the length of the text being replaced, so the one difference from the good layout is the
  // missing final letter of the control's name.
  text.replace(text.find("FocusControl = BeatRate"), 23, "FocusControl = BeatRat");
  TTestForm form;
  try {
    vcl::LoadForm(form, text, "TFORM1", 96);
    ADD_FAILURE() << "loaded";
  } catch (const vcl::EFormError& e) {
    EXPECT_NE(std::string(e.what()).find("no control BeatRat for Label1.FocusControl"), std::string::npos) << e.what();
  }
}

}  // namespace
