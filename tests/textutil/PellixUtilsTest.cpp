// The memo routines against real controls on the offscreen platform.
#include "textutil/PellixUtils.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <climits>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "tests/support/VisibleText.h"
#include "vcl/Forms.h"
#include "vcl/Memo.h"
#include "tests/support/QtTestSupport.h"
#include "vcl/Types.h"
#include "vcl/qt/Peer.h"

namespace vcl {
// GoogleTest finds this by argument-dependent lookup, so it has to sit in the namespace of TRect.
// Failed comparisons then show the four edges.
void PrintTo(const TRect& r, std::ostream* os) {
  *os << "{" << r.Left << ", " << r.Top << ", " << r.Right << ", " << r.Bottom << "}";
}
}  // namespace vcl

namespace {

using textutil::ApplyMemoMargins;
using textutil::ReflowMemo;
using vcl::TMemo;
using vcl::TRect;
using vcl::TScrollStyle;

// The initializer registers the environment before main runs the tests, and GoogleTest takes
// ownership of the pointer, so nothing here deletes it. The variable exists only to make the call
// happen.
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new qtsupport::QtEnvironment);

using testsupport::Visible;

// A memo of the program's own kind still counts as a plain memo.
class TNotesMemo : public TMemo {
 public:
  using TMemo::TMemo;
};

// The description panel as the main window builds it.
const std::string kDescription =
    " Taktora sounds a click at a steady\r\n"
    "tempo for practice.\r\n"
    "\r\n"
    "Pick a sound and press Start; the \r\n"
    "tempo may change while it runs.\r\n"
    "\r\n"
    "Right click a sound to replace its file.";
// Single breaks turn into one blank and pairs stay. The third source line already ends in a blank
// before its break, hence the two blanks in "the  tempo".
const std::string kDescriptionReflowed =
    " Taktora sounds a click at a steady tempo for practice.\r\n"
    "\r\n"
    "Pick a sound and press Start; the  tempo may change while it runs.\r\n"
    "\r\n"
    "Right click a sound to replace its file.";

// Holds one form per test and adds memos of fixed size and font to it. Geometry that depends on
// the window is measured after Show(), while Box() and TextArea() reach past the memo to the Qt
// widget, so expectations do not rest on the memo's own figures alone.
class PellixTest : public ::testing::Test {
 protected:
  template <class T = TMemo>
  T* AddMemo(TScrollStyle scroll_bars = TScrollStyle::ssNone) {
    // The counter gives each memo its own name on the form: Memo1, Memo2 and so on.
    T* memo = form_.AddControl<T>("Memo" + std::to_string(++count_));
    memo->SetBounds(16, 16, 489, 537);
    memo->SetFont({.Name = "Arial", .Height = -17});
    memo->SetScrollBars(scroll_bars);
    return memo;
  }

  void Show() {
    form_.SetClientSize(847, 597);
    WidgetOf(form_)->show();
    // Delivers the pending show, resize and layout events, so that geometry read afterwards is
    // settled.
    QApplication::processEvents();
  }

  // Gives null if the widget behind the memo is not a QPlainTextEdit; the callers use the result
  // unchecked.
  static QPlainTextEdit* Box(const TMemo* memo) {
    return qobject_cast<QPlainTextEdit*>(WidgetOf(*memo));
  }
  // Where the text area really is, in the memo's client coordinates.
  static QRect TextArea(const TMemo* memo) {
    // The viewport's geometry counts from the outer corner of the widget, frame included. With a
    // frame of 2, a viewport at x = 22 lies at 20 in client coordinates.
    const int border = Box(memo)->frameWidth();
    return Box(memo)->viewport()->geometry().translated(-border, -border);
  }

  vcl::TForm form_;
  int count_ = 0;
};

// --- ReflowMemo ---

struct ReflowCase {
  // Becomes the last part of the test's name, so it has to be unique in the table and made of
  // letters and digits.
  const char* name;
  std::string before;
  std::string after;
};
void PrintTo(const ReflowCase& c, std::ostream* os) { *os << c.name; }

// PellixTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ReflowMemoTextTest : public PellixTest, public ::testing::WithParamInterface<ReflowCase> {};

// Through a real memo, so the line breaks cross the control's boundary both ways.
TEST_P(ReflowMemoTextTest, MemoHoldsTheReflowedText) {
  const ReflowCase& c = GetParam();
  TMemo* memo = AddMemo();
  memo->SetText(c.before);
  ReflowMemo(*memo);
  EXPECT_EQ(Visible(memo->Text()), Visible(c.after));
  ReflowMemo(*memo);
  EXPECT_EQ(Visible(memo->Text()), Visible(c.after)) << "a second pass changes nothing";
}

// Breaks pair up from the left, so three of them give one paragraph break and a blank. A bare CR
// CR comes out as a paragraph break too, while a lone CR or LF is kept.
INSTANTIATE_TEST_SUITE_P(
    Breaks, ReflowMemoTextTest,
    ::testing::Values(ReflowCase{"LineBreak", "x\r\ny", "x y"},
                      ReflowCase{"ParagraphBreak", "x\r\n\r\ny", "x\r\n\r\ny"},
                      ReflowCase{"ThreeBreaks", "x\r\n\r\n\r\ny", "x\r\n\r\n y"},
                      ReflowCase{"BlankBeforeBreak", "x \r\ny", "x  y"},
                      ReflowCase{"AtTheEnds", "\r\nx\r\n", " x "},
                      ReflowCase{"CrCrIsAParagraph", "x\r\ry", "x\r\n\r\ny"},
                      ReflowCase{"LoneCr", "x\ry", "x\ry"}, ReflowCase{"LoneLf", "x\ny", "x\ny"},
                      ReflowCase{"BreakThenCr", "x\r\n\ry", "x \ry"}, ReflowCase{"Empty", "", ""},
                      ReflowCase{"Description", kDescription, kDescriptionReflowed}),
    [](const auto& info) { return std::string(info.param.name); });

// Each memo starts with wrap off, and they differ in what could stop the switch: a text that
// changes, a text that does not, and a derived class with no text set.
TEST_F(PellixTest, PlainMemosGetWordWrapOn) {
  TMemo* wrapped_off = AddMemo();
  wrapped_off->SetWordWrap(false);
  wrapped_off->SetText("x\r\ny");
  TMemo* no_break = AddMemo();
  no_break->SetWordWrap(false);
  no_break->SetText("x");
  TNotesMemo* derived = AddMemo<TNotesMemo>();
  derived->SetWordWrap(false);

  ReflowMemo(*wrapped_off);
  ReflowMemo(*no_break);
  ReflowMemo(*derived);

  EXPECT_TRUE(wrapped_off->WordWrap());
  EXPECT_EQ(wrapped_off->Text(), "x y");
  EXPECT_TRUE(no_break->WordWrap()) << "even when the text had nothing to reflow";
  EXPECT_EQ(no_break->Text(), "x");
  EXPECT_TRUE(derived->WordWrap()) << "a class derived from TMemo is a plain memo";
}

TEST_F(PellixTest, SwitchedOnWrapBreaksTheJoinedParagraph) {
  TMemo* memo = AddMemo();
  memo->SetWordWrap(false);
  memo->SetText(kDescription);
  Show();
  ReflowMemo(*memo);
  // Five blocks are text, empty, text, empty, text, so number 2 is the joined "Pick a sound"
  // paragraph. More than one layout line in it means that the wrap took effect on screen, not just
  // in the property.
  const QTextLayout* layout = Box(memo)->document()->findBlockByNumber(2).layout();
  EXPECT_EQ(Box(memo)->document()->blockCount(), 5);
  EXPECT_GT(layout->lineCount(), 1);
}

// A TEdit goes through the same call, but here only its text is checked: the single break turns
// into a blank and the pair survives.
TEST_F(PellixTest, OtherTextControlsAreReflowedOnly) {
  auto* edit = form_.AddControl<vcl::TEdit>("Edit1");
  edit->SetText("x\r\ny\r\n\r\nz");
  ReflowMemo(*edit);
  EXPECT_EQ(Visible(edit->Text()), "x␣y<CR><LF><CR><LF>z");
}

TEST_F(PellixTest, ReflowingReflowedTextRaisesNoChange) {
  TMemo* memo = AddMemo();
  memo->SetText(kDescription);
  int changes = 0;
  // Attached after SetText, so the first assignment is not counted. The first reflow changes the
  // text and raises one event; the second finds nothing to change and has to leave the count at 1.
  memo->OnChange = [&](vcl::TObject*) { ++changes; };
  ReflowMemo(*memo);
  EXPECT_EQ(changes, 1);
  ReflowMemo(*memo);
  EXPECT_EQ(changes, 1);
}

// --- ApplyMemoMargins ---

struct MarginCase {
  // The expectation is a function because the client size is known only once the form is shown.
  // The lambdas in the table capture nothing, so they convert to the plain function pointer.
  const char* name;
  std::int32_t left, top, right, bottom;
  // The rectangle expected, from the client width and height.
  TRect (*expected)(std::int32_t w, std::int32_t h);
};
void PrintTo(const MarginCase& c, std::ostream* os) { *os << c.name; }

class ApplyMarginsTest : public PellixTest,
                         public ::testing::WithParamInterface<std::tuple<MarginCase, bool>> {};

TEST_P(ApplyMarginsTest, SetsTheRectangleFromTheClientAreaAndReflows) {
  const auto& [c, with_scroll_bar] = GetParam();
  TMemo* memo = AddMemo(with_scroll_bar ? TScrollStyle::ssVertical : TScrollStyle::ssNone);
  memo->SetWordWrap(false);
  memo->SetText(kDescription);
  Show();
  // Read after Show(), and with the scroll bar variant too, so the expected rectangle follows the
  // real client area and not the bounds set in AddMemo.
  const TRect client = memo->ClientRect();
  const TRect expected = c.expected(client.Right, client.Bottom);

  ApplyMemoMargins(*memo, c.left, c.top, c.right, c.bottom);
  EXPECT_EQ(memo->TextRect(), expected);
  // TRect's right and bottom edges lie just outside the area, while a QRect built from two points
  // includes the second one. Edges 20 and 469 mean columns 20 to 468, a width of 449, hence the -1
  // on both.
  EXPECT_EQ(TextArea(memo),
            QRect(QPoint(expected.Left, expected.Top), QPoint(expected.Right, expected.Bottom))
                .adjusted(0, 0, -1, -1));
  EXPECT_EQ(Visible(memo->Text()), Visible(kDescriptionReflowed));
  EXPECT_TRUE(memo->WordWrap());

  // Margins count from the client area, not from the current text rectangle: a second call with 20
  // has to leave the left edge at 20 and not move it to 40.
  ApplyMemoMargins(*memo, c.left, c.top, c.right, c.bottom);
  EXPECT_EQ(memo->TextRect(), expected) << "margins do not add up";
}

// Negative margins count as 0, down to INT_MIN, which has no positive counterpart in an int. Mixed
// uses a different value per side, so swapped sides would show up.
const MarginCase kMarginCases[] = {
    {"Twenty", 20, 20, 20, 20, [](std::int32_t w, std::int32_t h) { return TRect{20, 20, w - 20, h - 20}; }},
    {"NoneNegative", -1, -1, -1, -1, [](std::int32_t w, std::int32_t h) { return TRect{0, 0, w, h}; }},
    {"NoneZero", 0, 0, 0, 0, [](std::int32_t w, std::int32_t h) { return TRect{0, 0, w, h}; }},
    {"Mixed", 7, INT_MIN, 0, 31, [](std::int32_t w, std::int32_t h) { return TRect{7, 0, w, h - 31}; }},
};

// Four margin cases, each without and with a scroll bar, give eight tests; the suffix keeps their
// names apart.
INSTANTIATE_TEST_SUITE_P(Margins, ApplyMarginsTest,
                         ::testing::Combine(::testing::ValuesIn(kMarginCases), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "WithScrollBar" : "");
                         });

TEST_F(PellixTest, RightMarginStartsAtTheScrollBar) {
  TMemo* memo = AddMemo(TScrollStyle::ssVertical);
  Show();
  ApplyMemoMargins(*memo, 20, 20, 20, 20);
  QScrollBar* bar = Box(memo)->verticalScrollBar();
  ASSERT_TRUE(bar->isVisible());
  // The bar's left edge in the box's own coordinates, the same system as the viewport geometry
  // below. QRect::right() is the last column inside, so one is added before the gap of 20 is
  // measured.
  const int bar_inner_edge = bar->mapTo(Box(memo), QPoint(0, 0)).x();
  const QRect viewport = Box(memo)->viewport()->geometry();
  EXPECT_EQ(bar_inner_edge - (viewport.right() + 1), 20);
  EXPECT_EQ(viewport.left() - Box(memo)->frameWidth(), 20);
}

TEST_F(PellixTest, MarginsLargerThanTheClientAreaAreSentUnaltered) {
  TMemo* memo = AddMemo(TScrollStyle::ssVertical);
  memo->SetText(kDescription);
  Show();
  const TRect client = memo->ClientRect();
  // The memo is 489 wide, so 400 from both sides puts the right edge left of the left one. The
  // rectangle is still reported that way, and the viewport is merely empty.
  ApplyMemoMargins(*memo, 400, 300, 400, 300);
  EXPECT_EQ(memo->TextRect(), (TRect{400, 300, client.Right - 400, client.Bottom - 300}));
  EXPECT_TRUE(TextArea(memo).isEmpty());
  // The largest margins still fit the arithmetic: a client size of zero or more minus INT_MAX
  // stays within an int.
  ApplyMemoMargins(*memo, INT_MAX, INT_MAX, INT_MAX, INT_MAX);
  EXPECT_EQ(memo->TextRect(),
            (TRect{INT_MAX, INT_MAX, client.Right - INT_MAX, client.Bottom - INT_MAX}));
  QApplication::processEvents();  // lays out and paints into nothing
  EXPECT_EQ(memo->Text(), kDescriptionReflowed);

  // Ordinary margins have to work again after the impossible ones. This QRect takes a width and
  // height, so both margins come off each: 40.
  ApplyMemoMargins(*memo, 20, 20, 20, 20);
  EXPECT_EQ(TextArea(memo), QRect(20, 20, client.Right - 40, client.Bottom - 40));
}

// As the main window does it: margins and reflow while hidden, then a second reflow, then shown.
TEST_F(PellixTest, DescriptionPanelAtStartUp) {
  TMemo* memo = AddMemo(TScrollStyle::ssVertical);
  memo->SetColor(14548991);
  memo->SetText(kDescription);
  // Applied before the form is shown, yet checked below against the client area after it, so the
  // margins have to hold through showing.
  ApplyMemoMargins(*memo, 20, 20, 20, 20);
  ReflowMemo(*memo);
  Show();

  const TRect client = memo->ClientRect();
  EXPECT_EQ(memo->TextRect(), (TRect{20, 20, client.Right - 20, client.Bottom - 20}));
  EXPECT_EQ(memo->Text(), kDescriptionReflowed);

  QPlainTextEdit* box = Box(memo);
  const QPoint origin(box->frameWidth(), box->frameWidth());
  // cursorRect is relative to the viewport. Mapping it to the box and taking off the frame gives
  // the first character's place in client coordinates, where one pixel of slack is allowed
  // sideways and none downwards.
  const QPoint first =
      box->viewport()->mapTo(box, box->cursorRect(QTextCursor(box->document())).topLeft()) - origin;
  EXPECT_GE(first.x(), 20);
  EXPECT_LE(first.x(), 21);
  EXPECT_EQ(first.y(), 20);

  // The client width less 20 on either side. No laid-out line may be wider, and at least one block
  // must need several lines, or the width check would prove little.
  const double width = client.Right - 40;
  int wrapped = 0;
  for (QTextBlock block = box->document()->begin(); block.isValid(); block = block.next()) {
    const QTextLayout* layout = block.layout();
    if (layout->lineCount() > 1) ++wrapped;
    for (int i = 0; i < layout->lineCount(); ++i)
      EXPECT_LE(layout->lineAt(i).naturalTextWidth(), width) << "block " << block.blockNumber();
  }
  EXPECT_GE(wrapped, 1) << "a joined paragraph wraps inside the rectangle";
}

}  // namespace
