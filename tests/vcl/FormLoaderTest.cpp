// The layout loader on real widgets: what it builds, how it scales to the screen, how docked
// controls and the tab order come out, and how it refuses a layout that does not fit.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "vcl/Dialogs.h"
#include "vcl/ExtCtrls.h"
#include "vcl/FormLoader.h"
#include "vcl/Forms.h"
#include "vcl/Memo.h"
#include "vcl/Menus.h"
#include "tests/support/QtTestSupport.h"
#include "vcl/Spin.h"
#include "vcl/StdCtrls.h"
#include "vcl/qt/Peer.h"

namespace {

// The variable exists to make this call run during static initialisation, before the first test.
// The tests here build forms without creating an application, which has to be in place by then.
// The test framework takes ownership of the environment.
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new qtsupport::QtEnvironment);

// Its handlers come in three parameter lists, so the tests can bind an event to a handler that
// fits and to one that does not. The lists keep the sender, which tells apart controls that share
// a handler.
class TLoaderForm : public vcl::TForm {
 public:
  TLoaderForm() {
    RegisterHandler("Clicked", &TLoaderForm::Clicked);
    RegisterHandler("Changed", &TLoaderForm::Changed);
    RegisterHandler("Query", &TLoaderForm::Query);
    RegisterHandler("Closed", &TLoaderForm::Closed);
  }
  void Clicked(vcl::TObject* sender) { clicks.push_back(sender); }
  void Changed(vcl::TObject* sender) { changes.push_back(sender); }
  // The bodies are empty because the tests just check that the close events get bound.
  void Query(vcl::TObject*, bool&) {}
  void Closed(vcl::TObject*, vcl::TCloseAction&) {}

  std::vector<vcl::TObject*> clicks;
  std::vector<vcl::TObject*> changes;
};

// Layouts that state no PixelsPerInch come out unscaled at this default: a ClientWidth of 400
// stays 400.
void Load(TLoaderForm& form, const std::string& text, int ppi = 120) { vcl::LoadForm(form, text, "TLOADERFORM", ppi); }

// A failed assertion leaves this helper alone; the calling test goes on.
void ShowAndWait(vcl::TForm& form) {
  WidgetOf(form)->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(form)));
}

TEST(FormLoader, BuildsEachComponentWithItsPropertiesAndBindsItsEvents) {
  TLoaderForm form;
  Load(form, R"(// a comment before the form
object Form: TLoaderForm
  Caption = 'It''s ' + 'a test' // joined across the plus
  ClientWidth = 400
  ClientHeight = 300
  Font.Color = clNavy
  OnCloseQuery = Query
  OnClose = Closed
  object Group1: TRadioGroup
    Left = 10
    Top = 10
    Width = 150
    Height = 120
    Caption = 'Pick'
    Items.Strings = (
      'one'
      'tw'#111)
    ItemIndex = 1
    PopupMenu = Menu1
    OnClick = Clicked
  end
  object Memo1: TMemo
    Left = 170
    Top = 10
    Width = 200
    Height = 100
    Lines.Strings = (
      'first line '
      ''
      'dot '#183' dot')
    ScrollBars = ssVertical
    OnChange = Changed
  end
  object Spin1: TSpinEdit
    Color = clYellow
    MinValue = 40
    MaxValue = 240
    Value = 300
    OnChange = Changed
  end
  object Dialog1: TOpenDialog
    Filter = 'wav files (*.wav)|*.wav'
    Title = 'Pick a "file"'
  end
  object Menu1: TPopupMenu
    object Item1: TMenuItem
      Caption = 'Open'
      OnClick = Clicked
    end
  end
end
)");
  EXPECT_EQ(form.Name, "Form");
  // A doubled quote inside a string stands for one quote, and the plus joins the two parts.
  EXPECT_EQ(form.Caption(), "It's a test");
  EXPECT_EQ(form.ClientWidth(), 400);

  auto* group = form.Find<vcl::TRadioGroup>("Group1");
  EXPECT_EQ(group->Items.Count(), 2);
  // Built from 'tw' and the character with code 111, which is "o".
  EXPECT_EQ(group->Items[1], "two");
  EXPECT_EQ(group->ItemIndex(), 1);
  // A reference to a component further down the layout.
  EXPECT_EQ(group->PopupMenu, form.Find<vcl::TPopupMenu>("Menu1"));
  // The window font's colour reaches the controls that have no font of their own.
  EXPECT_EQ(WidgetOf(*group)->palette().color(QPalette::WindowText), QColor(0, 0, 128));

  auto* memo = form.Find<vcl::TMemo>("Memo1");
  // Lines are joined with CR LF and none follows the last. The trailing space and the empty line
  // survive, and character 183 comes out as the two UTF-8 bytes C2 B7.
  EXPECT_EQ(memo->Text(), "first line \r\n\r\ndot \xC2\xB7 dot");
  EXPECT_EQ(memo->ScrollBars(), vcl::TScrollStyle::ssVertical);
  auto* spin = form.Find<vcl::TSpinEdit>("Spin1");
  EXPECT_EQ(spin->Text(), "240");  // clamped to the range set beside it
  EXPECT_EQ(WidgetOf(*spin)->palette().color(QPalette::Base), QColor(255, 255, 0));
  EXPECT_EQ(form.Find<vcl::TOpenDialog>("Dialog1")->Title, "Pick a \"file\"");

  // Setting the values ran no handler; the events are bound all the same.
  EXPECT_TRUE(form.changes.empty());
  memo->SetText("typed");
  form.Find<vcl::TMenuItem>("Item1")->Click();
  EXPECT_EQ(form.changes, std::vector<vcl::TObject*>{memo});
  // Group1 is bound to the same handler, so the recorded sender is what shows that the menu item
  // ran it.
  EXPECT_EQ(form.clicks, std::vector<vcl::TObject*>{form.Find<vcl::TMenuItem>("Item1")});
  // The layout names the two close events and not OnCreate, which must therefore stay empty.
  EXPECT_TRUE(form.OnCloseQuery && form.OnClose && !form.OnCreate);

  // A field that asks for the wrong class finds nothing.
  EXPECT_THROW(form.Find<vcl::TMemo>("Group1"), vcl::Exception);
}

// Each broken layout differs from a good one in one place; the message names the culprit and
// the line it is on.
TEST(FormLoader, ABrokenLayoutIsRefusedWithTheCulpritNamed) {
  const std::string good = R"(object Form: TLoaderForm
  Caption = 'x'
  object Button1: TButton
    Left = 1
    Caption = 'Go'
    OnClick = Clicked
  end
  object Group1: TRadioGroup
    Items.Strings = ('a' 'b')
    ItemIndex = 1
    PopupMenu = Menu1
  end
  object Memo1: TMemo
    ScrollBars = ssVertical
  end
  object Menu1: TPopupMenu
    object Item1: TMenuItem
      OnClick = Clicked
    end
  end
end
)";
  {
    TLoaderForm form;
    // Without this check, a fault in the shared text could make the cases below fail to load for
    // the wrong reason.
    EXPECT_NO_THROW(Load(form, good));
  }
  struct Case {
    const char* from;
    const char* to;
    std::vector<std::string> named;  // all of these appear in the message
  };
  // Some cases sit at a limit. 4294967296 is 2 to the power of 32 and would become 0 if cut to 32
  // bits. ItemIndex 2 is one past the end of a two-item list. Memo1 is an existing component but
  // not a popup menu. Longer search texts tie a change to Button1 where the same property line
  // occurs again further down.
  const Case cases[] = {
      {"Button1: TButton", "Button1: TPushButton", {"line 3", "unknown class TPushButton", "Button1"}},
      {"Left = 1", "Lef = 1", {"line 4", "no property Lef", "Button1.Lef"}},
      {"Caption = 'Go'", "Font.Weight = 5", {"line 5", "Font.Weight", "Button1"}},
      {"OnClick = Clicked\n  end\n  object Group1", "OnClick = Clikced\n  end\n  object Group1",
       {"line 6", "no handler Clikced", "Button1.OnClick"}},
      {"OnClick = Clicked\n  end\n  object Group1", "OnClick = Query\n  end\n  object Group1",
       {"line 6", "Query does not fit", "Button1.OnClick"}},
      {"ScrollBars = ssVertical", "ScrollBars = ssDiagonal", {"line 14", "bad value for Memo1.ScrollBars", "ssDiagonal"}},
      {"Left = 1", "Left = 'one'", {"line 4", "bad value for Button1.Left"}},
      {"Left = 1", "Left = 4294967296", {"line 4", "Button1.Left", "4294967296"}},
      {"ItemIndex = 1", "ItemIndex = 2", {"bad value for Group1.ItemIndex"}},
      {"PopupMenu = Menu1", "PopupMenu = Menu2", {"line 11", "no popup menu Menu2", "Group1.PopupMenu"}},
      {"PopupMenu = Menu1", "PopupMenu = Memo1", {"line 11", "no popup menu Memo1"}},
      {"Memo1: TMemo", "Button1: TMemo", {"line 13", "Button1 already exists"}},
      {"ScrollBars = ssVertical", "ScrollBars = ssVertical\n    object Inner: TButton\n    end",
       {"line 15", "Memo1 cannot hold Inner"}},
      {"object Item1: TMenuItem", "object Item1: TButton", {"line 17", "Item1"}},
      {"Form: TLoaderForm", "Form: TOtherForm", {"line 1", "TLOADERFORM", "TOtherForm"}},
      // The text's own faults come from its reader (LayoutTextTest); here they stop the load too.
      {"Caption = 'x'", "Caption = 'x", {"line 2", "unterminated string"}},
  };
  for (const auto& c : cases) {
    std::string broken = good;
    const auto at = broken.find(c.from);
    // A search text that no longer matches would leave the layout intact, so it is caught here
    // instead of showing up as an unexpected load.
    ASSERT_NE(at, std::string::npos) << c.from;
    broken.replace(at, std::string(c.from).size(), c.to);
    TLoaderForm form;
    try {
      Load(form, broken);
      ADD_FAILURE() << "loaded with " << c.to;
    } catch (const vcl::EFormError& e) {
      const std::string message = e.Message();
      // Searching backwards from position 0 can match at the start alone, so this tests that the
      // message begins with the layout's name.
      EXPECT_EQ(message.rfind("TLOADERFORM ", 0), 0u) << message;
      for (const auto& part : c.named) EXPECT_NE(message.find(part), std::string::npos) << message << "\n  lacks: " << part;
    }
  }
}

TEST(FormLoader, ALayoutTheProgramFileDoesNotHoldIsRefused) {
  TLoaderForm form;
  try {
    // Takes the layout from the program file by name instead of from a string. The error has no
    // line number because there is no text to point into.
    vcl::LoadFormResource(form, "TLOADERFORM");
    ADD_FAILURE() << "loaded a layout this test program does not hold";
  } catch (const vcl::EFormError& e) {
    EXPECT_EQ(e.Message(), "The program file holds no layout TLOADERFORM");
  }
}

// Hand-worked from the rule: the window font is scaled by the density first (18 px at 120
// becomes 14 at 96 and 22 at 144), its text height measured (16 and 25 pixels of Liberation
// Sans), and everything else scaled by that over the layout's 21.
TEST(FormLoader, ScalesEdgesAndOwnFontsByTheNewTextHeight) {
  // A ends at 10 + 31 = 41, exactly where B starts, which makes a gap or overlap from rounding
  // visible.
  const std::string layout = R"(object Form: TLoaderForm
  ClientWidth = 847
  ClientHeight = 597
  Font.Height = -18
  Font.Name = 'Arial'
  PixelsPerInch = 120
  TextHeight = 21
  object A: TButton
    Left = 10
    Top = 16
    Width = 31
    Height = 537
  end
  object B: TButton
    Left = 41
    Top = 16
    Width = 20
    Height = 20
  end
  object Memo1: TMemo
    Font.Height = -17
    Font.Name = 'Arial'
  end
end
)";
  struct Case {
    int ppi;
    QSize client;
    int window_font;
    QRect a;
    int b_left;
    int memo_font;
  };
  // At 96 the factor is 16/21. A's left edge 10 becomes 7.6, so 8, and its right edge 41 becomes
  // 31.2, so 31, which leaves a width of 23. Scaling the width 31 by itself would give 23.6, so
  // 24, and A would overlap B by a pixel. The memo's font goes from 17 to 12.95, so 13.
  const Case cases[] = {
      {120, {847, 597}, 18, {10, 16, 31, 537}, 41, 17},
      {96, {645, 455}, 14, {8, 12, 23, 409}, 31, 13},
      {144, {1008, 711}, 22, {12, 19, 37, 639}, 49, 20},
  };
  for (const auto& c : cases) {
    TLoaderForm form;
    Load(form, layout, c.ppi);
    EXPECT_EQ(QSize(form.ClientWidth(), form.ClientHeight()), c.client) << c.ppi;
    // The layout gives the font height as a negative number, which sets the size of the letters in
    // pixels: -18 at the design density is a pixel size of 18.
    EXPECT_EQ(WidgetOf(form)->font().pixelSize(), c.window_font) << c.ppi;
    auto* a = form.Find<vcl::TButton>("A");
    EXPECT_EQ(QRect(a->Left(), a->Top(), a->Width(), a->Height()), c.a) << c.ppi;
    // Edges are scaled, so B still starts where A ends.
    EXPECT_EQ(form.Find<vcl::TButton>("B")->Left(), c.b_left) << c.ppi;
    EXPECT_EQ(form.Find<vcl::TButton>("B")->Left(), a->Left() + a->Width()) << c.ppi;
    EXPECT_EQ(WidgetOf(*form.Find<vcl::TMemo>("Memo1"))->font().pixelSize(), c.memo_font) << c.ppi;
    // A control without a font of its own shows the window's.
    EXPECT_EQ(WidgetOf(*a)->font().pixelSize(), c.window_font) << c.ppi;
  }
}

// Docked controls take their strips from the window's edges and alClient gets what is left. The
// fixed button keeps its own position and may lie over the others.
TEST(FormLoader, DockedControlsShareTheSurfaceAndSetTheScrollRange) {
  TLoaderForm form;
  Load(form, R"(object Form: TLoaderForm
  ClientWidth = 400
  ClientHeight = 300
  object Top1: TBevel
    Height = 10
    Align = alTop
  end
  object Bottom1: TBevel
    Height = 20
    Align = alBottom
  end
  object Left1: TBevel
    Width = 30
    Align = alLeft
  end
  object Right1: TBevel
    Width = 40
    Align = alRight
  end
  object Rest1: TBevel
    Align = alClient
  end
  object Fixed1: TButton
    Left = 100
    Top = 50
    Width = 200
    Height = 100
  end
end
)");
  ShowAndWait(form);
  auto rect = [&](const char* name) {
    auto* c = form.Find<vcl::TControl>(name);
    return QRect(c->Left(), c->Top(), c->Width(), c->Height());
  };
  struct Case {
    QSize client;
    std::vector<std::pair<const char*, QRect>> expected;
  };
  // At 400 by 300 the top and bottom strips span the full width. The side strips get 300 - 10 - 20
  // = 270 in height, and the rest is 400 - 30 - 40 = 330 wide. At 600 by 400 the rest grows to 530
  // by 370 while the fixed button stays put.
  const Case cases[] = {
      {{400, 300}, {{"Top1", {0, 0, 400, 10}}, {"Bottom1", {0, 280, 400, 20}}, {"Left1", {0, 10, 30, 270}},
                    {"Right1", {360, 10, 40, 270}}, {"Rest1", {30, 10, 330, 270}}, {"Fixed1", {100, 50, 200, 100}}}},
      {{600, 400}, {{"Bottom1", {0, 380, 600, 20}}, {"Rest1", {30, 10, 530, 370}}, {"Fixed1", {100, 50, 200, 100}}}},
  };
  for (const auto& c : cases) {
    // The new size reaches the inner surface through the event loop, so the positions are not
    // compared until the surface has that size.
    form.SetClientSize(c.client.width(), c.client.height());
    // QtTest's own waiting macros would report to QtTest, not here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return SurfaceOf(form)->size() == c.client; }, 5000)) << c.client.width();
    for (const auto& [name, r] : c.expected) EXPECT_EQ(rect(name), r) << name << " at " << c.client.width();
  }
  // The fixed control's right and bottom edges, with the docked widths and heights added.
  EXPECT_EQ(SurfaceOf(form)->minimumSize(), QSize(300 + 30 + 40, 150 + 10 + 20));
}

// Shape picks panel, frame or nothing, and Style picks lowered or raised. A bevel that states
// neither comes out as a lowered panel.
TEST(FormLoader, BevelsTakeTheirShapeAndStyle) {
  TLoaderForm form;
  Load(form, R"(object Form: TLoaderForm
  object Plain: TBevel
  end
  object Raised: TBevel
    Style = bsRaised
  end
  object Frame: TBevel
    Shape = bsFrame
  end
  object RaisedFrame: TBevel
    Style = bsRaised
    Shape = bsFrame
  end
  object Spacer: TBevel
    Shape = bsSpacer
  end
end
)");
  struct Case {
    const char* name;
    // A frame shape and a shadow combined in one number, as frameStyle returns them.
    int style;
  };
  // A box is a lowered or raised panel, a frame an etched line; a spacer draws nothing.
  const Case cases[] = {
      {"Plain", QFrame::Panel | QFrame::Sunken}, {"Raised", QFrame::Panel | QFrame::Raised},
      {"Frame", QFrame::Box | QFrame::Sunken},   {"RaisedFrame", QFrame::Box | QFrame::Raised},
      {"Spacer", QFrame::NoFrame},
  };
  for (const auto& c : cases) {
    auto* frame = qobject_cast<QFrame*>(WidgetOf(*form.Find<vcl::TBevel>(c.name)));
    ASSERT_NE(frame, nullptr) << c.name;
    EXPECT_EQ(frame->frameStyle(), c.style) << c.name;
    EXPECT_EQ(frame->lineWidth(), 1) << c.name;
    // A bevel can cover other controls, so mouse clicks have to pass through it to whatever lies
    // beneath.
    EXPECT_TRUE(frame->testAttribute(Qt::WA_TransparentForMouseEvents)) << c.name;
  }
}

// Link1 has the lowest TabOrder but takes no focus, so the first stop is B1. B2 and B3 are
// numbered against their order of creation, to tell the two orders apart.
TEST(FormLoader, TabGoesByTabOrderAndTheFirstStopHasTheFocus) {
  TLoaderForm form;
  Load(form, R"(object Form: TLoaderForm
  object Link1: TStaticText
    Caption = 'not a stop'
    TabOrder = 0
  end
  object B1: TButton
    Top = 40
    TabOrder = 1
  end
  object B2: TButton
    Top = 80
    TabOrder = 3
  end
  object B3: TButton
    Top = 120
    TabOrder = 2
  end
end
)");
  ShowAndWait(form);
  WidgetOf(form)->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(WidgetOf(form)));
  std::vector<std::string> visited;
  // Four rounds for three stops, so the last one shows that Tab wraps round to the start. The
  // focus is noted before each press, which makes the first entry the control focused on showing.
  for (int i = 0; i < 4; ++i) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    for (const char* name : {"Link1", "B1", "B2", "B3"})
      if (WidgetOf(*form.Find<vcl::TControl>(name)) == focus) visited.push_back(name);
    QTest::keyClick(focus, Qt::Key_Tab);
  }
  // Not the order of creation, which would go B1, B2, B3.
  EXPECT_EQ(visited, (std::vector<std::string>{"B1", "B3", "B2", "B1"}));
}

// The layout asks for a height of 50, but the control sets its own from its font and keeps just
// the width it was given.
TEST(FormLoader, StaticTextIsAClickableLineAsHighAsItsFont) {
  TLoaderForm form;
  Load(form, R"(object Form: TLoaderForm
  ClientWidth = 300
  ClientHeight = 100
  object Link1: TStaticText
    Width = 300
    Height = 50
    Alignment = taCenter
    Caption = 'a <b>link</b> & more'
    Cursor = crHandPoint
    Font.Height = -17
    Font.Name = 'Arial'
    Font.Style = [fsUnderline]
    Font.Color = clBlue
    OnClick = Clicked
  end
end
)");
  ShowAndWait(form);
  auto* link = form.Find<vcl::TStaticText>("Link1");
  auto* label = qobject_cast<QLabel*>(WidgetOf(*link));
  ASSERT_NE(label, nullptr);
  // 19 pixels of text and 2 above and below.
  EXPECT_EQ(link->Height(), 23);
  EXPECT_EQ(link->Width(), 300);
  // Plain text makes the label show the tags and the ampersand in the caption as characters, not
  // as markup.
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  // Alignment is a set of flags that also holds the vertical part, so the one bit is tested
  // instead of comparing the whole value.
  EXPECT_TRUE(label->alignment() & Qt::AlignHCenter);
  EXPECT_TRUE(label->font().underline());
  EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0, 0, 255));
  EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);

  // The right button goes first, while the list is still empty, so a click it caused could not be
  // mistaken for the left button's.
  QTest::mouseClick(label, Qt::RightButton);
  EXPECT_TRUE(form.clicks.empty());
  QTest::mouseClick(label, Qt::LeftButton);
  EXPECT_EQ(form.clicks, std::vector<vcl::TObject*>{link});
}

}  // namespace
