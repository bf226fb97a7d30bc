// The memo and the edit box on real Qt widgets, without a display.
#include "vcl/Memo.h"
#include "tests/support/QtTestSupport.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <climits>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "tests/support/VisibleText.h"
#include "vcl/Forms.h"
#include "vcl/Types.h"
#include "vcl/qt/Peer.h"
#include "winapi/Messages.h"

namespace vcl {
// Lives in the namespace of TRect so that gtest finds it by argument lookup. A failed comparison
// then shows the four edges instead of raw bytes.
void PrintTo(const TRect& r, std::ostream* os) {
  *os << "{" << r.Left << ", " << r.Top << ", " << r.Right << ", " << r.Bottom << "}";
}
}  // namespace vcl

namespace {

using vcl::TMemo;
using vcl::TRect;
using vcl::TScrollStyle;

// The variable exists only for its initialiser, which registers the environment before the tests
// start. gtest takes ownership, so it must not be deleted here.
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new qtsupport::QtEnvironment);

using testsupport::Visible;

class MemoTest : public ::testing::Test {
 protected:
  // The form is built but not shown. Tests that depend on real geometry or laid-out text call Show
  // themselves, and some compare the state before with the state after.
  void SetUp() override {
    form_.SetClientSize(800, 600);
    memo_ = form_.AddControl<TMemo>("Memo1");
    memo_->SetBounds(16, 16, 300, 200);
    memo_->SetFont({.Name = "Arial", .Height = -17});
  }

  // Showing only queues part of the work. Handling the events lets pending resizes and layout
  // finish before a test measures anything.
  void Show() {
    WidgetOf(form_)->show();
    QApplication::processEvents();
  }

  // The tests look at the Qt widget behind the memo, so they check what is really displayed and
  // not merely what the memo reports. The cast gives null if the widget is of another class.
  QPlainTextEdit* Box() const { return qobject_cast<QPlainTextEdit*>(WidgetOf(*memo_)); }

  // The client area's origin inside the widget: just inside the border.
  QPoint ClientOrigin() const { return QPoint(Box()->frameWidth(), Box()->frameWidth()); }

  // Where the text area really is, in client coordinates.
  QRect ViewportInClient() const {
    // Qt gives the viewport's place relative to the whole widget, border included. Subtracting the
    // border makes it comparable with ClientRect and TextRect, which start at 0 inside the border.
    return Box()->viewport()->geometry().translated(-ClientOrigin());
  }

  // The message carries the rectangle's address as an integer. Several tests pass a temporary, so
  // the memo must have taken over the four values by the time Perform returns.
  void SetRect(const TRect& rect) {
    memo_->Perform(winapi::EM_SETRECT, 0, reinterpret_cast<std::intptr_t>(&rect));
  }

  vcl::TForm form_;
  TMemo* memo_ = nullptr;
};

// --- Text at the boundary ---

struct TextCase {
  const char* name;
  std::string text;
  int blocks;  // lines the widget shows
};
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class MemoTextTest : public MemoTest, public ::testing::WithParamInterface<TextCase> {};

// Only the pair CR LF starts a new line; a lone CR or LF stays an ordinary character within it. In
// "x\r\r\ny" the first CR therefore belongs to line one and the following pair breaks, which gives
// two blocks. A trailing pair opens an empty last line, so "\r\nx\r\n" has three.
TEST_P(MemoTextTest, TextComesBackExactlyAndOnlyCrLfBreaksLines) {
  const TextCase& c = GetParam();
  memo_->SetText(c.text);
  // Compared in the visible spelling, so a failure shows which control characters differ.
  EXPECT_EQ(Visible(memo_->Text()), Visible(c.text));
  EXPECT_EQ(Box()->document()->blockCount(), c.blocks);
}

// Some literals are split after a hex escape because the escape would otherwise swallow a
// following b or e as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Boundary, MemoTextTest,
    ::testing::Values(TextCase{"Empty", "", 1}, TextCase{"OneLine", "x", 1},
                      TextCase{"CrLf", "x\r\ny", 2}, TextCase{"Paragraph", "x\r\n\r\ny", 3},
                      TextCase{"LeadingAndTrailing", "\r\nx\r\n", 3},
                      TextCase{"LoneCr", "x\ry", 1}, TextCase{"LoneLf", "x\ny", 1},
                      TextCase{"CrCr", "x\r\ry", 1}, TextCase{"LfCr", "x\n\ry", 1},
                      TextCase{"CrCrLf", "x\r\r\ny", 2},
                      TextCase{"NoBreakSpaceKept", "a\xC2\xA0" "b", 1},
                      TextCase{"NonAscii", "Gr\xC3\xBC\xC3\x9F" "e\r\nd\xC3\xA9j\xC3\xA0", 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Breaks made in the widget, by the Return key or by inserting "\n", are real line breaks and must
// come back as CR LF. That differs from a lone LF passed to SetText, which comes back as LF.
TEST_F(MemoTest, TypedLineBreaksReadBackAsCrLf) {
  QTest::keyClicks(Box(), "ab");
  QTest::keyClick(Box(), Qt::Key_Return);
  QTest::keyClicks(Box(), "c");
  Box()->insertPlainText("\nd");
  EXPECT_EQ(Visible(memo_->Text()), "ab<CR><LF>c<CR><LF>d");
}

TEST_F(MemoTest, TabLeavesTheTextAlone) {
  QTest::keyClicks(Box(), "a");
  QTest::keyClick(Box(), Qt::Key_Tab);
  EXPECT_EQ(memo_->Text(), "a");
}

// Writing the same text again must do nothing at all. Replacing the document with equal content
// would reset the caret and the scroll position and report a change that never happened.
TEST_F(MemoTest, WritingTheHeldTextKeepsCaretScrollAndRaisesNoChange) {
  // Low enough that forty lines don't fit, so there is something to scroll.
  memo_->SetBounds(16, 16, 200, 60);
  memo_->SetScrollBars(TScrollStyle::ssVertical);
  Show();
  std::string text;
  for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i) + "\r\n";
  memo_->SetText(text);
  int changes = 0;
  // Attached after the first SetText, so the count begins at zero with the text already in place.
  memo_->OnChange = [&](vcl::TObject* sender) {
    EXPECT_EQ(sender, memo_);
    ++changes;
  };

  QTextCursor cursor = Box()->textCursor();
  cursor.setPosition(57);
  Box()->setTextCursor(cursor);
  // Set after the caret, because moving the caret can scroll the view.
  Box()->verticalScrollBar()->setValue(20);
  // The scroll bar limits a value to its range. If 20 weren't reached, the later check would say
  // nothing about keeping the position.
  ASSERT_EQ(Box()->verticalScrollBar()->value(), 20);

  memo_->SetText(text);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(Box()->textCursor().position(), 57);
  EXPECT_EQ(Box()->verticalScrollBar()->value(), 20);

  memo_->SetText(text + "more");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(memo_->Text(), text + "more");
}

TEST_F(MemoTest, StartsEditableWrappingWithoutScrollBars) {
  EXPECT_FALSE(memo_->ReadOnly());
  EXPECT_TRUE(memo_->WordWrap());
  EXPECT_EQ(memo_->ScrollBars(), TScrollStyle::ssNone);
  QTest::keyClicks(Box(), "typed");
  EXPECT_EQ(memo_->Text(), "typed");

  // Read-only has to stop the keyboard only after it is switched on; the same kind of typing was
  // accepted a few lines earlier.
  memo_->SetReadOnly(true);
  QTest::keyClicks(Box(), "more");
  EXPECT_EQ(memo_->Text(), "typed");
}

TEST_F(MemoTest, WordWrapBreaksLongLinesOnlyWhenOn) {
  Show();
  // The insert puts the sentence in front of thirty w's. Without a CR LF it is a single block, so
  // more than one line can come only from wrapping.
  memo_->SetText(std::string(30, 'w').insert(0, "a long line of words that cannot fit in "));
  // Counts the display lines of the first block. The layout is fetched anew on each call, so the
  // count reflects the current wrap setting.
  const auto lines = [&] { return Box()->document()->firstBlock().layout()->lineCount(); };
  EXPECT_GT(lines(), 1);
  memo_->SetWordWrap(false);
  EXPECT_FALSE(memo_->WordWrap());
  EXPECT_EQ(lines(), 1);
  memo_->SetWordWrap(true);
  EXPECT_GT(lines(), 1);
}

// --- Client area ---

struct ScrollCase {
  const char* name;
  TScrollStyle style;
  // Whether the bar must be visible. The text is empty in this test, so a bar that is expected has
  // to show even with nothing to scroll.
  bool vertical;
  bool horizontal;
};
void PrintTo(const ScrollCase& c, std::ostream* os) { *os << c.name; }

class MemoClientTest : public MemoTest, public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(MemoClientTest, ClientAreaIsInsideTheBorderAndEndsAtTheScrollBars) {
  const ScrollCase& c = GetParam();
  memo_->SetScrollBars(c.style);
  // Taken before the window is shown; code that sets the text rectangle at creation depends on
  // this value being right already.
  const TRect hidden = memo_->ClientRect();
  Show();
  const TRect client = memo_->ClientRect();
  EXPECT_EQ(client, hidden) << "a hidden memo must know its client area already";
  EXPECT_EQ(client.Left, 0);
  EXPECT_EQ(client.Top, 0);

  const int border = Box()->frameWidth();
  QScrollBar* vbar = Box()->verticalScrollBar();
  QScrollBar* hbar = Box()->horizontalScrollBar();
  EXPECT_EQ(vbar->isVisible(), c.vertical);
  EXPECT_EQ(hbar->isVisible(), c.horizontal);
  // The expected edge comes from the real widgets: the scroll bar's near side, or the inside of
  // the border where there is no bar. It is measured from the widget's corner, so the border is
  // subtracted once more below. Without bars, a memo 300 wide with border b has a client width of
  // 300 - 2b.
  const int right = c.vertical ? vbar->mapTo(Box(), QPoint(0, 0)).x() : Box()->width() - border;
  const int bottom = c.horizontal ? hbar->mapTo(Box(), QPoint(0, 0)).y() : Box()->height() - border;
  EXPECT_EQ(client.Right, right - border);
  EXPECT_EQ(client.Bottom, bottom - border);

  // The whole client area as text rectangle is exactly the space the scroll area leaves.
  SetRect(client);
  EXPECT_EQ(ViewportInClient(), QRect(0, 0, client.Right, client.Bottom));
}

INSTANTIATE_TEST_SUITE_P(
    ScrollBars, MemoClientTest,
    ::testing::Values(ScrollCase{"None", TScrollStyle::ssNone, false, false},
                      ScrollCase{"Vertical", TScrollStyle::ssVertical, true, false},
                      ScrollCase{"Horizontal", TScrollStyle::ssHorizontal, false, true},
                      ScrollCase{"Both", TScrollStyle::ssBoth, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Text rectangle ---

struct RectCase {
  const char* name;
  // Functions rather than fixed values, since the client size depends on the border and scroll bar
  // and is known only once the memo is shown.
  std::function<TRect(int w, int h)> rect;
  std::function<QRect(int w, int h)> area;  // the text area that results, in client coordinates
};
void PrintTo(const RectCase& c, std::ostream* os) { *os << c.name; }

class MemoRectTest : public MemoTest, public ::testing::WithParamInterface<RectCase> {};

// Checks two things that must not be mixed up: the rectangle the memo remembers, which stays as
// given even when it makes no sense, and the area it really uses, which is cut to the client area.
TEST_P(MemoRectTest, TextAreaFollowsTheRectangleAndNeverTurnsNegative) {
  const RectCase& c = GetParam();
  memo_->SetScrollBars(TScrollStyle::ssVertical);
  memo_->SetText("some text\r\n\r\nand more text that has to wrap somewhere in a narrow area");
  Show();
  const TRect client = memo_->ClientRect();
  const TRect rect = c.rect(client.Right, client.Bottom);
  SetRect(rect);
  EXPECT_EQ(memo_->TextRect(), rect) << "the rectangle is kept as given";
  EXPECT_EQ(ViewportInClient(), c.area(client.Right, client.Bottom));
  EXPECT_EQ(memo_->ClientRect(), client) << "margins must not eat into the client area";
  QApplication::processEvents();  // paints and lays out a possibly empty area
}

// The edges are cut to the client area first and then subtracted, with a negative size becoming 0.
// BeyondTheRightEdge: w + 5 and w + 50 both become w, so the width is 0. Inverted: 100 - 150 is
// negative, so the area is empty but keeps its corner at 150, 120. The extreme rows demand that
// order, since INT_MAX - INT_MIN doesn't fit in an int.
INSTANTIATE_TEST_SUITE_P(
    Rectangles, MemoRectTest,
    ::testing::Values(
        RectCase{"Inset", [](int w, int h) { return TRect{20, 20, w - 20, h - 20}; },
                 [](int w, int h) { return QRect(20, 20, w - 40, h - 40); }},
        RectCase{"Uneven", [](int w, int h) { return TRect{3, 0, w - 50, h - 7}; },
                 [](int w, int h) { return QRect(3, 0, w - 53, h - 7); }},
        RectCase{"LargerThanClient", [](int w, int h) { return TRect{-30, -30, w + 30, h + 30}; },
                 [](int w, int h) { return QRect(0, 0, w, h); }},
        RectCase{"Extreme", [](int, int) { return TRect{INT_MIN, INT_MIN, INT_MAX, INT_MAX}; },
                 [](int w, int h) { return QRect(0, 0, w, h); }},
        RectCase{"Inverted", [](int, int) { return TRect{150, 120, 100, 60}; },
                 [](int, int) { return QRect(150, 120, 0, 0); }},
        RectCase{"InvertedExtreme", [](int, int) { return TRect{INT_MAX, INT_MAX, INT_MIN, INT_MIN}; },
                 [](int w, int h) { return QRect(w, h, 0, 0); }},
        RectCase{"BeyondTheRightEdge", [](int w, int h) { return TRect{w + 5, 10, w + 50, h}; },
                 [](int w, int h) { return QRect(w, 10, 0, h - 10); }},
        RectCase{"Empty", [](int, int) { return TRect{40, 40, 40, 40}; },
                 [](int, int) { return QRect(40, 40, 0, 0); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MemoTest, NullRectangleRestoresTheDefaultAndOtherFormsAreIgnored) {
  Show();
  const TRect client = memo_->ClientRect();
  const QRect before = ViewportInClient();
  // The default leaves two pixels free at the left and right and none above or below, hence the
  // width less 4.
  EXPECT_EQ(before, QRect(2, 0, client.Right - 4, client.Bottom));

  const TRect inset{10, 10, 100, 100};
  // Neither a first parameter other than 0 nor a different message number may change the
  // rectangle, although both carry a valid address.
  memo_->Perform(winapi::EM_SETRECT, 1, reinterpret_cast<std::intptr_t>(&inset));
  memo_->Perform(0xB4, 0, reinterpret_cast<std::intptr_t>(&inset));
  EXPECT_EQ(ViewportInClient(), before);

  SetRect(inset);
  EXPECT_EQ(ViewportInClient(), QRect(10, 10, 90, 90));
  // A null address means going back to the default, not an empty rectangle. Afterwards TextRect
  // reports the default too, rather than the last one set.
  memo_->Perform(winapi::EM_SETRECT, 0, 0);
  EXPECT_EQ(ViewportInClient(), before);
  EXPECT_EQ(memo_->TextRect(), (TRect{2, 0, client.Right - 2, client.Bottom}));
}

TEST_F(MemoTest, RectangleSetWhileHiddenHoldsOnceShown) {
  memo_->SetScrollBars(TScrollStyle::ssVertical);
  memo_->SetBounds(16, 16, 489, 537);  // a pending resize, as at window creation
  const TRect client = memo_->ClientRect();
  // Set before the window exists on screen. It must be measured against the new size, and showing
  // the memo must not put the default back.
  SetRect({20, 20, client.Right - 20, client.Bottom - 20});
  Show();
  EXPECT_EQ(memo_->ClientRect(), client);
  EXPECT_EQ(ViewportInClient(), QRect(20, 20, client.Right - 40, client.Bottom - 40));
}

TEST_F(MemoTest, RectangleStaysInForceAcrossResizes) {
  Show();
  const TRect client = memo_->ClientRect();
  // Computed once from the first size and not again, so the steps below show whether it stays
  // fixed while the memo changes around it.
  const TRect rect{20, 20, client.Right - 20, client.Bottom - 20};
  SetRect(rect);
  const QRect area = ViewportInClient();

  memo_->SetBounds(16, 16, 360, 260);
  QApplication::processEvents();
  EXPECT_EQ(memo_->TextRect(), rect);
  EXPECT_EQ(ViewportInClient(), area) << "the rectangle is in client coordinates, not insets";

  // Smaller than the rectangle: the area is cut at the client edge, never negative.
  memo_->SetBounds(16, 16, 100, 50);
  QApplication::processEvents();
  const TRect small = memo_->ClientRect();
  // The rectangle now reaches past the client area on both sides. Its corner stays at 20, 20 and
  // the size is what remains up to the edge.
  EXPECT_EQ(ViewportInClient(), QRect(20, 20, small.Right - 20, small.Bottom - 20));

  memo_->SetBounds(16, 16, 10, 10);
  QApplication::processEvents();
  // Ten pixels less the border on both sides. The rectangle's corner at 20 lies outside such a
  // small area, so nothing is left for the text.
  EXPECT_EQ(memo_->ClientRect(), (TRect{0, 0, 10 - 2 * Box()->frameWidth(), 10 - 2 * Box()->frameWidth()}));
  EXPECT_TRUE(ViewportInClient().isEmpty());

  memo_->SetBounds(16, 16, 300, 200);
  QApplication::processEvents();
  // The full area comes back, which works only if the memo kept the rectangle as it was set and
  // not the version cut down at the smaller sizes.
  EXPECT_EQ(ViewportInClient(), area);

  // A scroll bar narrows the client area; the rectangle still fits and stays put.
  memo_->SetScrollBars(TScrollStyle::ssVertical);
  QApplication::processEvents();
  // Makes sure the scroll bar really took some width; otherwise the next check would repeat the
  // one before.
  ASSERT_LT(memo_->ClientRect().Right, client.Right);
  EXPECT_EQ(ViewportInClient(), area);
}

TEST_F(MemoTest, TextIsLaidOutInsideTheRectangle) {
  memo_->SetScrollBars(TScrollStyle::ssVertical);
  Show();
  const TRect client = memo_->ClientRect();
  SetRect({20, 20, client.Right - 20, client.Bottom - 20});
  memo_->SetText(
      "A paragraph long enough to need several lines in this memo, made of ordinary words "
      "that the memo has to wrap before the right edge of its text rectangle.");

  QTextCursor start(Box()->document());
  // The caret's place is given relative to the viewport, so it is mapped to the widget and then
  // freed of the border to reach client coordinates.
  const QPoint first = Box()->viewport()->mapTo(Box(), Box()->cursorRect(start).topLeft()) -
                       ClientOrigin();
  // One pixel of play is allowed sideways and none downwards. A document margin added by the text
  // widget would push the first letter further in.
  EXPECT_GE(first.x(), 20);
  EXPECT_LE(first.x(), 21) << "no extra gap inside the rectangle";
  EXPECT_EQ(first.y(), 20);

  const QTextLayout* layout = Box()->document()->firstBlock().layout();
  // With fewer lines the loop below would hardly test wrapping.
  ASSERT_GT(layout->lineCount(), 2);
  for (int i = 0; i < layout->lineCount(); ++i)
    EXPECT_LE(layout->lineAt(i).naturalTextWidth(), client.Right - 40.0) << "line " << i;
}

TEST_F(MemoTest, MarginsShowTheTextAreaColour) {
  // Red is in the lowest byte and blue in the highest: 221 * 65536 + 255 * 256 + 255 = 14548991.
  // Red and blue swapped would give a different tint from the one expected below.
  memo_->SetColor(14548991);  // red 255, green 255, blue 221
  Show();
  const TRect client = memo_->ClientRect();
  SetRect({20, 20, client.Right - 20, client.Bottom - 20});
  QApplication::processEvents();
  // The picture covers the whole widget, border included, so the points below are moved by the
  // client origin.
  const QImage image = Box()->grab().toImage();
  const QColor pale(255, 255, 221);
  const QPoint o = ClientOrigin();
  // Five pixels in from the edge lies within the margin of 20, outside the text area itself. The
  // margin must still have the memo's colour and not the window's.
  EXPECT_EQ(image.pixelColor(o + QPoint(5, 5)), pale) << "top-left margin";
  EXPECT_EQ(image.pixelColor(o + QPoint(client.Right - 5, client.Bottom / 2)), pale)
      << "right margin";
  EXPECT_EQ(image.pixelColor(o + QPoint(client.Right / 2, client.Bottom - 5)), pale)
      << "bottom margin";
  // No text has been set, so the centre shows the plain background.
  EXPECT_EQ(image.pixelColor(o + QPoint(client.Right / 2, client.Bottom / 2)), pale)
      << "empty text area";
}

// --- The one-line edit ---

TEST(EditTest, HoldsTextVerbatimAndReportsChanges) {
  vcl::TForm form;
  auto* edit = form.AddControl<vcl::TEdit>("Edit1");
  int changes = 0;
  // Attached before the first SetText, unlike in the memo test, so the first write counts as the
  // one change and the repeated write must add nothing.
  edit->OnChange = [&](vcl::TObject*) { ++changes; };
  edit->SetText("x\r\ny\rz\n");
  // A one-line box still has to hand back CR and LF exactly as they were set, neither dropped nor
  // turned into spaces.
  EXPECT_EQ(Visible(edit->Text()), "x<CR><LF>y<CR>z<LF>");
  edit->SetText("x\r\ny\rz\n");
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(edit->ReadOnly());
}

}  // namespace
