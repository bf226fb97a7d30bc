// The main window as its layout builds it: every control's place at the screen's density, the
// tab order, scrolling below the needed size, docking when enlarged, the credit line, and the
// layout resource itself. ctest runs these on an offscreen screen of 96 and of 120 dpi.
#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <string>
#include <vector>

#include "WindowTestSupport.h"
#include "app/TaktoraTexts.h"
#include "app/U_taktora2.h"
#include "textutil/ReflowText.h"
#include "vcl/FormLoader.h"
#include "vcl/Resources.h"
#include "vcl/ShellApi.h"
#include "vcl/qt/Peer.h"

namespace {

struct Density {
  int ppi;
  QSize client;  // as the window opens
  QSize needed;  // below this, scroll bars
  int window_font, memo1_font, credit_font;
};
// 120 is the design: the tables' own figures. 96 is worked by hand: the window font goes from
// 18 to 14 pixels, whose text height is 16, so every edge is scaled by 16/21; SoundGrp's right
// edge 825 becomes 629, Memo1's bottom 553 becomes 421, and the credit line is 13-pixel text
// (15 high) with 2 pixels above and below.
constexpr Density kDensities[] = {
    {120, {847, 597}, {825, 576}, 18, 17, 17},
    {96, {645, 455}, {629, 440}, 14, 13, 13},
};

QRect Rect(const vcl::TControl* c) { return QRect(c->Left(), c->Top(), c->Width(), c->Height()); }

// Waits, events running, until done() holds; false if it never does. (QtTest's own waiting
// macros report to QtTest, not to this framework, so their failures would pass here.)
template <class F>
bool Eventually(F done) {
  return QTest::qWaitFor(done, 5000);
}

class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl::Application->CreateForm(Form1);
    Form1->Show();
    WidgetOf(*Form1)->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(WidgetOf(*Form1)));
    const int ppi = Form1->ScreenPixelsPerInch();
    for (const auto& d : kDensities)
      if (d.ppi == ppi) density = &d;
    if (!density) GTEST_SKIP() << "no figures for a screen of " << ppi << " dpi";
  }
  QScrollArea* Scroll() { return ScrollAreaOf(*Form1); }
  bool HorizontalBar() { return Scroll()->horizontalScrollBar()->isVisible(); }
  bool VerticalBar() { return Scroll()->verticalScrollBar()->isVisible(); }
  // Returns once the scroll area has followed the new size.
  void ResizeClient(QSize size) {
    Form1->SetClientSize(size.width(), size.height());
    ASSERT_TRUE(Eventually([&] { return Scroll()->size() == size; })) << size.width() << "x" << size.height();
  }
  QWidget* FocusedControl() {
    QWidget* focus = QApplication::focusWidget();
    for (vcl::TControl* c : Controls())
      if (focus && (WidgetOf(*c) == focus || WidgetOf(*c)->isAncestorOf(focus))) return WidgetOf(*c);
    return focus;
  }
  // Control names (an item's caption in the sound group), for readable failures.
  std::vector<std::string> Names(const std::vector<QWidget*>& widgets) {
    std::vector<std::string> out;
    for (QWidget* w : widgets) {
      std::string name = w ? w->metaObject()->className() : "nothing";
      for (vcl::TControl* c : Controls())
        if (WidgetOf(*c) == w) name = c->Name;
      if (auto* item = qobject_cast<QRadioButton*>(w)) name = item->text().toStdString();
      out.push_back(name);
    }
    return out;
  }
  std::vector<vcl::TControl*> Controls() {
    return {Form1->Bevel1, Form1->Label1, Form1->StaticText1, Form1->StartBtn, Form1->SoundGrp,
            Form1->Memo1,  Form1->BeatRate, Form1->Memo2,     Form1->Memo3};
  }

  testsupport::App app;
  const Density* density = nullptr;
};

TEST_F(LayoutTest, EveryControlHasItsPlaceAndSize) {
  struct Place {
    const char* name;
    QRect at120, at96;
  };
  const Place places[] = {
      {"Bevel1", {0, 0, 847, 574}, {0, 0, 645, 436}},
      {"Label1", {511, 35, 135, 42}, {389, 27, 103, 32}},
      {"StaticText1", {0, 574, 847, 23}, {0, 436, 645, 19}},
      {"StartBtn", {703, 400, 105, 75}, {536, 305, 80, 57}},
      {"SoundGrp", {511, 176, 314, 201}, {389, 134, 240, 153}},
      {"Memo1", {16, 16, 489, 537}, {12, 12, 373, 409}},
      {"BeatRate", {672, 32, 57, 32}, {512, 24, 43, 25}},
      {"Memo2", {511, 113, 314, 57}, {389, 86, 240, 44}},
      {"Memo3", {511, 400, 186, 75}, {389, 305, 142, 57}},
  };
  EXPECT_EQ(QSize(Form1->ClientWidth(), Form1->ClientHeight()), density->client);
  EXPECT_FALSE(HorizontalBar() || VerticalBar());
  for (const auto& p : places) {
    auto* control = Form1->Find<vcl::TControl>(p.name);
    EXPECT_EQ(Rect(control), density->ppi == 120 ? p.at120 : p.at96) << p.name;
    // Created in layout order, and so stacked: the bevel lowest.
    EXPECT_EQ(WidgetOf(*control)->parentWidget(), SurfaceOf(*Form1)) << p.name;
  }
  const QObjectList stack = SurfaceOf(*Form1)->children();
  EXPECT_LT(stack.indexOf(WidgetOf(*Form1->Bevel1)), stack.indexOf(WidgetOf(*Form1->Label1)));
  EXPECT_LT(stack.indexOf(WidgetOf(*Form1->Label1)), stack.indexOf(WidgetOf(*Form1->Memo3)));
}

TEST_F(LayoutTest, TextsFontsAndColoursAreTheLayouts) {
  EXPECT_EQ(Form1->Caption(), kTaktoraCaption);
  EXPECT_EQ(WidgetOf(*Form1)->font().family(), "Arial");
  EXPECT_EQ(WidgetOf(*Form1)->font().pixelSize(), density->window_font);
  EXPECT_EQ(WidgetOf(*Form1->SoundGrp)->font().pixelSize(), density->window_font);
  EXPECT_EQ(WidgetOf(*Form1->Memo1)->font().pixelSize(), density->memo1_font);
  EXPECT_EQ(WidgetOf(*Form1->StartBtn)->font().pixelSize(), density->window_font);

  const QPalette surface = SurfaceOf(*Form1)->palette();
  EXPECT_EQ(surface.color(QPalette::Window), surface.color(QPalette::Button));  // clBtnFace
  EXPECT_EQ(WidgetOf(*Form1->Memo1)->palette().color(QPalette::Base), QColor(255, 255, 221));
  for (auto* memo : {Form1->Memo2, Form1->Memo3})
    EXPECT_EQ(WidgetOf(*memo)->palette().color(QPalette::Base), surface.color(QPalette::Base));  // clWindow

  auto* label = qobject_cast<QLabel*>(WidgetOf(*Form1->Label1));
  EXPECT_EQ(label->text().toStdString(), "Beats per minute (40 to 240)");
  EXPECT_TRUE(label->autoFillBackground());
  EXPECT_EQ(label->palette().color(QPalette::Window), QColor(Qt::white));
  if (density->ppi == 120) {
    // Two lines, as the layout's height allows for.
    EXPECT_EQ(QFontMetrics(label->font()).lineSpacing() * 2, label->height());
    EXPECT_LE(QFontMetrics(label->font()).boundingRect(QRect(0, 0, label->width() + 1, 1000), Qt::TextWordWrap,
                                                       label->text()).height(),
              label->height());
  }

  auto* credit = qobject_cast<QLabel*>(WidgetOf(*Form1->StaticText1));
  EXPECT_EQ(credit->text().toStdString(), kTaktoraCreditText);
  EXPECT_EQ(credit->font().pixelSize(), density->credit_font);
  EXPECT_TRUE(credit->font().underline());
  EXPECT_EQ(credit->palette().color(QPalette::WindowText), QColor(0, 0, 255));
  EXPECT_EQ(credit->cursor().shape(), Qt::PointingHandCursor);

  EXPECT_EQ(Form1->Memo2->Text(), "Click the wave file to play.  Right click \r\nto replace a file. ");
  EXPECT_EQ(Form1->Memo3->Text(), "Click the button to \r\nStart or Stop the \r\ntaktora.");
  EXPECT_EQ(Form1->SoundGrp->Caption(), "Sound");
  EXPECT_EQ(Form1->BeatRate->Value(), 120);
  EXPECT_EQ(Form1->BeatRate->MinValue, 40);
  EXPECT_EQ(Form1->BeatRate->MaxValue, 240);
  EXPECT_EQ(Form1->OpenDialog1->Filter, "wav files (*.wav)|*.wav");
  EXPECT_EQ(Form1->Popup1->Count(), 2);
  EXPECT_EQ(Form1->Popup1->Items(0), Form1->Open1);
  EXPECT_EQ(Form1->Replace1->Caption, "Replace");
  for (auto* memo : {Form1->Memo1, Form1->Memo2, Form1->Memo3}) {
    EXPECT_TRUE(memo->WordWrap());
    EXPECT_FALSE(memo->ReadOnly());
  }
  EXPECT_EQ(Form1->Memo1->ScrollBars(), vcl::TScrollStyle::ssVertical);
  EXPECT_EQ(Form1->Memo2->ScrollBars(), vcl::TScrollStyle::ssNone);
}

// Tab goes round in the layout's order and never stops at the credit line; in the sound group
// it lands on the chosen item; Shift+Tab goes back the same way.
// The description's short typed lines are joined into paragraphs once the window is made, and
// its text stands 20 pixels in from each edge at either density.
TEST_F(LayoutTest, TheDescriptionIsReflowedInsideItsMargins) {
  TForm1 bare;  // the layout alone, without the window's creation handler
  vcl::LoadForm(bare, vcl::ReadResource("TFORM1").value_or(""), "TFORM1", density->ppi);
  const std::string typed = bare.Find<vcl::TMemo>("Memo1")->Text();
  ASSERT_NE(textutil::ReflowText(typed), typed);
  EXPECT_EQ(Form1->Memo1->Text(), textutil::ReflowText(typed));
  const vcl::TRect client = Form1->Memo1->ClientRect();
  EXPECT_EQ(Form1->Memo1->TextRect(), (vcl::TRect{20, 20, client.Right - 20, client.Bottom - 20}));
}

TEST_F(LayoutTest, TabGoesRoundInTheLayoutsOrder) {
  Form1->SoundGrp->SetItemIndex(2);
  auto* chosen = WidgetOf(*Form1->SoundGrp)->findChildren<QRadioButton*>().at(2);
  const std::vector<QWidget*> ring = {WidgetOf(*Form1->StartBtn), chosen, WidgetOf(*Form1->Memo1),
                                      WidgetOf(*Form1->BeatRate), WidgetOf(*Form1->Memo2), WidgetOf(*Form1->Memo3)};
  ASSERT_TRUE(Form1->StartBtn->Focused());
  for (const auto key : {Qt::Key_Tab, Qt::Key_Backtab}) {
    std::vector<QWidget*> visited{FocusedControl()};
    for (std::size_t i = 0; i < ring.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), key);
      QWidget* focused = FocusedControl();
      visited.push_back(focused == WidgetOf(*Form1->SoundGrp) ? QApplication::focusWidget() : focused);
    }
    std::vector<QWidget*> expected = ring;
    if (key == Qt::Key_Backtab) std::reverse(expected.begin() + 1, expected.end());
    expected.push_back(ring.front());
    EXPECT_EQ(Names(visited), Names(expected)) << (key == Qt::Key_Tab ? "Tab" : "Shift+Tab");
  }
}

TEST_F(LayoutTest, ScrollBarsShowOnlyBelowTheNeededSize) {
  const QSize n = density->needed;
  struct Case {
    QSize client;
    bool horizontal, vertical;
  };
  const Case cases[] = {
      {n, false, false},
      {{n.width() - 1, n.height() + 40}, true, false},
      {{n.width() + 40, n.height() - 1}, false, true},
      {{n.width() - 100, n.height() - 100}, true, true},
      {density->client, false, false},
  };
  for (const auto& c : cases) {
    ResizeClient(c.client);
    // The scroll area settles its bars in an event of its own after the resize.
    Eventually([&] { return HorizontalBar() == c.horizontal && VerticalBar() == c.vertical; });
    EXPECT_EQ(HorizontalBar(), c.horizontal) << c.client.width() << "x" << c.client.height();
    EXPECT_EQ(VerticalBar(), c.vertical) << c.client.width() << "x" << c.client.height();
    Eventually([&] { return SurfaceOf(*Form1)->size() == Scroll()->viewport()->size().expandedTo(n); });
    const QSize viewport = Scroll()->viewport()->size();
    // Bevel and credit line are laid out over the larger of the client area and the needed size.
    const QSize area = viewport.expandedTo(n);
    EXPECT_EQ(SurfaceOf(*Form1)->size(), area);
    const int credit = Form1->StaticText1->Height();
    EXPECT_EQ(Rect(Form1->StaticText1), QRect(0, area.height() - credit, area.width(), credit));
    EXPECT_EQ(Rect(Form1->Bevel1), QRect(0, 0, area.width(), area.height() - credit));
  }
  // Too low: the credit line lies right under Memo1 and comes into view at the end.
  ResizeClient({n.width() + 40, n.height() - 100});
  EXPECT_EQ(Form1->StaticText1->Top(), Form1->Memo1->Top() + Form1->Memo1->Height());
  Scroll()->verticalScrollBar()->setValue(Scroll()->verticalScrollBar()->maximum());
  const QRect credit_in_view(WidgetOf(*Form1->StaticText1)->mapTo(Scroll()->viewport(), QPoint(0, 0)),
                             WidgetOf(*Form1->StaticText1)->size());
  EXPECT_TRUE(Scroll()->viewport()->rect().contains(credit_in_view));
}

TEST_F(LayoutTest, EnlargedOrMaximisedOnlyTheBevelAndCreditLineStretch) {
  std::vector<QRect> fixed;
  for (vcl::TControl* c : Controls())
    if (c != Form1->Bevel1 && c != Form1->StaticText1) fixed.push_back(Rect(c));
  const int credit = Form1->StaticText1->Height();
  for (const bool maximise : {false, true}) {
    if (maximise) {
      WidgetOf(*Form1)->showMaximized();
      ASSERT_TRUE(Eventually([&] { return WidgetOf(*Form1)->isMaximized() && Scroll()->width() > density->client.width(); }));
    } else {
      ResizeClient(density->client + QSize(300, 200));
    }
    ASSERT_TRUE(Eventually([&] { return SurfaceOf(*Form1)->size() == WidgetOf(*Form1)->size(); }));
    const QSize size = WidgetOf(*Form1)->size();
    EXPECT_FALSE(HorizontalBar() || VerticalBar());
    EXPECT_EQ(Rect(Form1->StaticText1), QRect(0, size.height() - credit, size.width(), credit));
    EXPECT_EQ(Rect(Form1->Bevel1), QRect(0, 0, size.width(), size.height() - credit));
    std::vector<QRect> now;
    for (vcl::TControl* c : Controls())
      if (c != Form1->Bevel1 && c != Form1->StaticText1) now.push_back(Rect(c));
    EXPECT_EQ(now, fixed) << (maximise ? "maximised" : "enlarged");
  }
}

class CreditLineTest : public LayoutTest {
 protected:
  void SetUp() override {
    previous_ = vcl::SetShellOpener([this](const std::string& target) { opened.push_back(target); });
    LayoutTest::SetUp();
  }
  void TearDown() override { vcl::SetShellOpener(previous_); }
  void ClickCredit(Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(WidgetOf(*Form1->StaticText1), button);
  }

  std::vector<std::string> opened;

 private:
  vcl::TShellOpener previous_;
};

TEST_F(CreditLineTest, ALeftClickOpensTheMakersPage) {
  ClickCredit(Qt::RightButton);
  EXPECT_TRUE(opened.empty());
  ClickCredit();
  EXPECT_EQ(opened, std::vector<std::string>{kTaktoraCreditUrl});
}

TEST_F(CreditLineTest, AClickWhileTheBeatRunsOpensThePageAndTheBeatGoesOn) {
  Form1->BeatRate->SetText("240");
  std::size_t plays_at_click = 0;
  bool clicked = false;
  testsupport::When(WidgetOf(*Form1), [&] { return app.sound->Plays() >= 1; }, [&] {
    ClickCredit();
    plays_at_click = app.sound->Plays();
    clicked = true;
  });
  // The beat goes on: a click after the page was opened.
  testsupport::When(WidgetOf(*Form1), [&] { return clicked && app.sound->Plays() > plays_at_click; },
                    [&] { QTest::mouseClick(WidgetOf(*Form1->StartBtn), Qt::LeftButton); });
  QTest::mouseClick(WidgetOf(*Form1->StartBtn), Qt::LeftButton);  // returns once the beat has stopped
  EXPECT_EQ(opened, std::vector<std::string>{kTaktoraCreditUrl});
  EXPECT_GT(app.sound->Plays(), plays_at_click);
  EXPECT_EQ(Form1->StartBtn->Caption(), "Start");
}

// The real layout, each time broken in one place, fed to the real window: the loader refuses it
// and names what is wrong, so the program never shows half a window.
class LayoutResourceTest : public ::testing::Test {
 protected:
  static std::string Resource() {
    const auto text = vcl::ReadResource("TFORM1");
    EXPECT_TRUE(text.has_value());
    return text.value_or("");
  }
  testsupport::App app;
};

TEST_F(LayoutResourceTest, ABrokenLayoutStopsTheWindowWithTheCulpritNamed) {
  const std::string good = Resource();
  {
    TForm1 form;
    EXPECT_NO_THROW(vcl::LoadForm(form, good, "TFORM1", 120));
  }
  struct Case {
    const char* from;
    const char* to;
    const char* named;
  };
  const Case cases[] = {
      {"BeatRate: TSpinEdit", "BeatRate: TSpinEditor", "unknown class TSpinEditor (BeatRate)"},
      {"ScrollBars = ssVertical", "ScrollBar = ssVertical", "TMemo has no property ScrollBar (Memo1.ScrollBar)"},
      {"OnClick = StartBtnClick", "OnClick = StartButtonClick", "no handler StartButtonClick for StartBtn.OnClick"},
      {"OnCloseQuery = FormCloseQuery", "OnCloseQuery = FormClose", "FormClose does not fit Form1.OnCloseQuery"},
      {"Value = 120", "Value = 'fast'", "bad value for BeatRate.Value"},
      {"Color = 14548991", "Color = clPaleYellow", "bad value for Memo1.Color: clPaleYellow"},
      {"PopupMenu = Popup1", "PopupMenu = Popup2", "no popup menu Popup2 for SoundGrp.PopupMenu"},
  };
  for (const auto& c : cases) {
    std::string broken = good;
    const auto at = broken.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    broken.replace(at, std::string(c.from).size(), c.to);
    TForm1 form;
    try {
      vcl::LoadForm(form, broken, "TFORM1", 120);
      ADD_FAILURE() << "loaded with " << c.to;
    } catch (const vcl::EFormError& e) {
      EXPECT_NE(e.Message().find(c.named), std::string::npos) << e.Message();
    }
  }
}

}  // namespace
// The build's description of the window, which the tests that drive the program click by:
// every design place scaled as the window opened lands on that control, each of the sound
// group's rows on its item, its caption on the group and no item, and Tab stops where it says.
TEST_F(LayoutTest, TheBuildsDescriptionIsWhereTheWindowPutsItsControls) {
  QFile file(TAKTORA_BIN_DIR "/Taktora2.layout.json");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QJsonObject layout = QJsonDocument::fromJson(file.readAll()).object();
  const QJsonArray client = layout["client"].toArray();
  const double sx = double(Form1->ClientWidth()) / client[0].toInt(), sy = double(Form1->ClientHeight()) / client[1].toInt();
  auto centre = [&](const QJsonValue& rect) {
    const QJsonArray r = rect.toArray();
    return QPoint(qRound((r[0].toInt() + r[2].toInt() / 2.0) * sx), qRound((r[1].toInt() + r[3].toInt() / 2.0) * sy));
  };
  auto field = [](const QJsonValue& v, const char* key) { return v.toObject().value(QLatin1String(key)); };
  const QJsonObject controls = layout["controls"].toObject();
  ASSERT_EQ(controls.size(), static_cast<int>(Controls().size()));
  for (auto it = controls.begin(); it != controls.end(); ++it) {
    auto* control = Form1->Find<vcl::TControl>(it.key().toStdString());
    ASSERT_TRUE(control) << it.key().toStdString();
    EXPECT_TRUE(WidgetOf(*control)->geometry().contains(centre(field(it.value(), "rect")))) << it.key().toStdString();
  }
  QWidget* group = WidgetOf(*Form1->SoundGrp);
  const QList<QRadioButton*> items = group->findChildren<QRadioButton*>();
  const QJsonArray rows = field(controls["SoundGrp"], "items").toArray();
  ASSERT_EQ(rows.size(), items.size());
  for (int i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(field(rows[i], "caption").toString(), items[i]->text());
    const QPoint at = group->mapFromParent(centre(field(rows[i], "rect")));
    EXPECT_EQ(group->childAt(at), items[i]) << "row " << i;
  }
  const QPoint caption = group->mapFromParent(centre(field(controls["SoundGrp"], "caption_rect")));
  EXPECT_TRUE(group->rect().contains(caption));
  EXPECT_EQ(group->childAt(caption), nullptr);

  ASSERT_TRUE(Form1->StartBtn->Focused());
  std::vector<std::string> visited, expected;
  for (const QJsonValue& name : layout["tab_stops"].toArray()) {
    expected.push_back(name.toString().toStdString());
    visited.push_back(Names({FocusedControl()}).front());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  EXPECT_EQ(visited, expected);
  EXPECT_EQ(Names({FocusedControl()}).front(), expected.front()) << "Tab goes round";
}
