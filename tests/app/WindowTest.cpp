#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>

#include "WindowTestSupport.h"
#include "app/U_taktora2.h"
#include "beat/BeatClock.h"
#include "winapi/Kernel.h"
#include "vcl/qt/Peer.h"

namespace {

// The window with every counter reading its beat loop takes noted, so a test can hold the
// clicks against the moments the loop itself saw rather than against when the calls arrived.
class CountedForm : public TForm1 {
 public:
  std::vector<std::int64_t> readings;

 private:
  std::int64_t QueryPerformanceCounter() override {
    readings.push_back(winapi::CounterNow());
    return readings.back();
  }
};

class WindowTest : public ::testing::Test {
 protected:
  virtual void Create() { vcl::Application->CreateForm(Form1); }
  void SetUp() override {
    Create();
    Form1->ShowCentred();
    ASSERT_TRUE(testsupport::WaitForWindow(WidgetOf(*Form1)));
  }
  // Focus moves within a window only while it has the keyboard focus, which a compositor
  // without a seat never gives.
  bool NoKeyboardFocus() { return !WidgetOf(*Form1)->isActiveWindow(); }
  QPushButton* Button() { return static_cast<QPushButton*>(WidgetOf(*Form1->StartBtn)); }
  QLineEdit* Box() { return WidgetOf(*Form1->BeatRate)->findChild<QLineEdit*>(); }
  void TypeIntoBox(const QString& text) {
    Box()->setFocus(Qt::MouseFocusReason);
    Box()->selectAll();
    if (text.isEmpty()) {
      QTest::keyClick(Box(), Qt::Key_Delete);
    } else {
      QTest::keyClicks(Box(), text);
    }
  }
  void PressStart() { QTest::mouseClick(Button(), Qt::LeftButton); }
  // Runs action from inside the beat loop once n more clicks than now have been handed to the
  // sound output.
  void AfterPlays(std::size_t n, std::function<void()> action) {
    const std::size_t target = app.sound->Plays() + n;
    testsupport::When(WidgetOf(*Form1), [this, target] { return app.sound->Plays() >= target; }, std::move(action));
  }

  testsupport::App app;
};

class CountedWindowTest : public WindowTest {
 protected:
  void Create() override {
    vcl::Application->CreateForm(counted);
    Form1 = counted;
  }
  CountedForm* counted = nullptr;
};

TEST_F(WindowTest, AnEmptyBufferBeatsSilentlyAndStopEndsTheLoop) {
  Form1->SoundStream->Clear();
  app.sound->Clear();
  // The click call on a null block is the stop form, so here every call is a stop: the first
  // click's, then the beat's stop and click. (The order of the two is checked with a sound.)
  std::string caption_while_running;
  testsupport::When(WidgetOf(*Form1), [&] { return app.sound->Stops() >= 3; }, [&] {
    caption_while_running = Form1->StartBtn->Caption();
    PressStart();
  });
  PressStart();  // returns once the beat loop has ended
  EXPECT_EQ(caption_while_running, "Stop");
  EXPECT_EQ(Form1->StartBtn->Caption(), "Start");
  EXPECT_EQ(Form1->Tag, 1);
  EXPECT_EQ(app.sound->Plays(), 0u);
  EXPECT_GE(app.sound->Stops(), 3u + 1);  // and the Stop step's own
}

TEST_F(CountedWindowTest, EveryBeatPlaysTheBufferAtTheTempo) {
  const std::vector<std::byte> image(1000, std::byte{1});
  Form1->SoundStream->Clear();
  // Hand-fill the buffer as a load would: through a file.
  const std::string path = testing::TempDir() + "beat.bin";
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
  }
  Form1->SoundStream->LoadFromFile(path);
  TypeIntoBox("240");
  app.sound->Clear();
  AfterPlays(5, [&] { PressStart(); });
  PressStart();
  // Each beat with the whole buffer; every one after the first stops the sound before its
  // click, and the Stop step stops it once more.
  const auto events = app.sound->Events();
  const auto plays = app.Plays();
  ASSERT_GE(plays.size(), 5u);
  for (const auto& p : plays) EXPECT_EQ(p.bytes, image);
  std::vector<audio::RecordingSound::Event::Kind> kinds, alternating;
  for (const auto& e : events) kinds.push_back(e.kind);
  for (std::size_t i = 0; i < plays.size(); ++i) {
    if (i) alternating.push_back(audio::RecordingSound::Event::Kind::kStop);
    alternating.push_back(audio::RecordingSound::Event::Kind::kPlay);
  }
  alternating.push_back(audio::RecordingSound::Event::Kind::kStop);
  EXPECT_EQ(kinds, alternating);
  // Held against the loop's own counter readings, so a thread preempted on its way to the call
  // does not count: each click follows the reading that found its beat due, the beat one whole
  // interval after the last one's, and no reading before it had found it due already.
  const std::int64_t interval = beat::IntervalRule(1'000'000'000, 240);
  const std::vector<std::int64_t>& r = counted->readings;
  std::int64_t last_beat = 0;
  for (std::size_t i = 0; i < plays.size(); ++i) {
    const auto after = std::upper_bound(r.begin(), r.end(), plays[i].time);
    ASSERT_NE(after, r.begin()) << "click " << i << " before any reading";
    const std::int64_t beat = *(after - 1);
    if (i) {
      EXPECT_GE(beat - last_beat, interval) << "click " << i;
      ASSERT_NE(after - 1, r.begin());
      EXPECT_LT(*(after - 2) - last_beat, interval) << "click " << i << " a pass late";
    }
    last_beat = beat;
  }
}

TEST_F(WindowTest, TempoBoxValueAndRewriteOnLeaving) {
  if (NoKeyboardFocus()) GTEST_SKIP() << "the window has no keyboard focus";
  struct Case {
    const char* typed;
    std::int32_t value;         // read without clamping
    const char* after_leaving;  // the text once the focus has gone to the button
  };
  const Case cases[] = {
      {"0", 0, "40"},        {"300", 300, "240"},     {"", 40, ""},
      {"-", 40, "-"},        {" 120", 120, " 120"},   {"+120", 120, "+120"},
      {"12a", 40, "12a"},    {"4294967336", 40, "4294967336"},
      {"-5", -5, "40"},      {"39", 39, "40"},        {"241", 241, "240"},
  };
  for (const auto& c : cases) {
    TypeIntoBox(c.typed);
    EXPECT_EQ(Form1->BeatRate->Text(), c.typed);  // any text may stand while typing
    EXPECT_EQ(Form1->BeatRate->Value(), c.value) << c.typed;
    Button()->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(Form1->BeatRate->Text(), c.after_leaving) << c.typed;
  }
}

TEST_F(WindowTest, KeysStepByOneAndClamp) {
  struct Case {
    const char* start;
    Qt::Key key;
    const char* after;
  };
  const Case cases[] = {
      {"120", Qt::Key_Up, "121"},       {"120", Qt::Key_Down, "119"},     {"240", Qt::Key_Up, "240"},
      {"40", Qt::Key_Down, "40"},       {"300", Qt::Key_Down, "240"},     {"", Qt::Key_Up, "41"},
      // The toolkit would step by 10 here.
      {"120", Qt::Key_PageUp, "120"},   {"120", Qt::Key_PageDown, "120"},
  };
  for (const auto& c : cases) {
    TypeIntoBox(c.start);
    QTest::keyClick(WidgetOf(*Form1->BeatRate), c.key);
    EXPECT_EQ(Form1->BeatRate->Text(), c.after) << c.start << " " << c.key;
  }
}

TEST_F(WindowTest, TheWheelStepsByOneWhateverKeyIsHeld) {
  struct Case {
    Qt::KeyboardModifiers keys;
    std::vector<int> deltas;  // in eighths of a degree; a notch is 120
    const char* after;
  };
  const Case cases[] = {
      {Qt::NoModifier, {120}, "121"},       {Qt::NoModifier, {-120}, "119"},
      {Qt::ControlModifier, {120}, "121"},  {Qt::ControlModifier, {-120}, "119"},
      {Qt::ShiftModifier, {120}, "121"},    {Qt::NoModifier, {60, 60}, "121"},
      {Qt::NoModifier, {240}, "122"},       {Qt::ControlModifier, {120, 120, 120}, "123"},
  };
  QWidget* box = WidgetOf(*Form1->BeatRate);
  for (const auto& c : cases) {
    TypeIntoBox("120");
    for (const int delta : c.deltas) {
      const QPointF at(box->width() / 2.0, box->height() / 2.0);
      QWheelEvent wheel(at, box->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, c.keys,
                        Qt::NoScrollPhase, false);
      QApplication::sendEvent(box, &wheel);
    }
    EXPECT_EQ(Form1->BeatRate->Text(), c.after) << c.keys.toInt() << " " << c.deltas.size();
  }
}

TEST_F(WindowTest, EveryTextChangeReachesTheTempoHandler) {
  if (NoKeyboardFocus()) GTEST_SKIP() << "the window has no keyboard focus";
  // Before the first Start the interval stays 0; BeatsPerMinute shows the handler ran.
  TypeIntoBox("");
  QTest::keyClicks(Box(), "2");
  EXPECT_EQ(Form1->BeatsPerMinute, 2);
  QTest::keyClicks(Box(), "0");
  EXPECT_EQ(Form1->BeatsPerMinute, 20);
  QTest::keyClick(WidgetOf(*Form1->BeatRate), Qt::Key_Up);
  EXPECT_EQ(Form1->BeatsPerMinute, 40);  // 21 clamped to 40 and written back
  TypeIntoBox("500");
  Button()->setFocus(Qt::TabFocusReason);  // the rewrite to 240 is a change too
  EXPECT_EQ(Form1->BeatsPerMinute, 240);
  EXPECT_EQ(Form1->BeatInterval, 0);
}

TEST_F(WindowTest, ClickIntoAnEmptyBoxWhileRunningAppliesForty) {
  std::int64_t interval_after_click = 0;
  AfterPlays(1, [&] {
    Box()->setText("");
    QTest::mouseClick(Box(), Qt::LeftButton);
    interval_after_click = Form1->BeatInterval;
    PressStart();
  });
  PressStart();
  EXPECT_EQ(interval_after_click, beat::IntervalRule(1'000'000'000, 40));
}

TEST_F(WindowTest, PressingStartLeavesTheBoxFirstSoTheTempoIsClamped) {
  if (NoKeyboardFocus()) GTEST_SKIP() << "the window has no keyboard focus";
  TypeIntoBox("300");
  std::int32_t bpm_in_loop = 0;
  std::string text_in_loop;
  AfterPlays(1, [&] {
    bpm_in_loop = Form1->BeatsPerMinute;
    text_in_loop = Form1->BeatRate->Text();
    PressStart();
  });
  PressStart();
  EXPECT_EQ(bpm_in_loop, 240);
  EXPECT_EQ(text_in_loop, "240");
  EXPECT_EQ(Form1->BeatInterval, beat::IntervalRule(1'000'000'000, 240));
}

TEST_F(WindowTest, DigitByDigitWhileRunningOnlyTheThirdEntryChangesTheInterval) {
  TypeIntoBox("60");
  std::vector<std::int64_t> intervals;
  AfterPlays(1, [&] {
    TypeIntoBox("");
    intervals.push_back(Form1->BeatInterval);
    for (const char* digit : {"1", "2", "0"}) {
      QTest::keyClicks(Box(), digit);
      intervals.push_back(Form1->BeatInterval);
    }
    PressStart();
  });
  PressStart();
  const std::int64_t at60 = beat::IntervalRule(1'000'000'000, 60);
  EXPECT_EQ(intervals, (std::vector<std::int64_t>{at60, at60, at60, beat::IntervalRule(1'000'000'000, 120)}));
}

TEST_F(WindowTest, CloseWhileRunningEndsTheLoopWithTheCaptionStillStop) {
  AfterPlays(1, [&] { Form1->Close(); });
  PressStart();
  EXPECT_EQ(Form1->StartBtn->Caption(), "Stop");
  EXPECT_EQ(Form1->Tag, 1);
  EXPECT_TRUE(vcl::Application->Terminated());
  EXPECT_TRUE(Form1->Visible());  // on screen until the program ends
}

TEST_F(WindowTest, StartButtonHasTheFocusAndSpaceOrEitherEnterPressesIt) {
  if (NoKeyboardFocus()) GTEST_SKIP() << "the window has no keyboard focus";
  EXPECT_TRUE(Form1->StartBtn->Focused());
  struct Case {
    const char* what;
    Qt::Key key;
    Qt::KeyboardModifiers keys;
  };
  const Case cases[] = {
      {"Space", Qt::Key_Space, Qt::NoModifier},
      {"Enter", Qt::Key_Return, Qt::NoModifier},
      {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier},
  };
  for (const auto& c : cases) {
    const std::size_t stops = app.sound->Stops();
    std::string caption_while_running;
    AfterPlays(1, [&] {
      caption_while_running = Form1->StartBtn->Caption();
      QTest::keyClick(Button(), c.key, c.keys);
    });
    QTest::keyClick(Button(), c.key, c.keys);  // returns once the second press has stopped the beat
    EXPECT_EQ(caption_while_running, "Stop") << c.what;
    EXPECT_EQ(Form1->StartBtn->Caption(), "Start") << c.what;
    EXPECT_GT(app.sound->Stops(), stops) << c.what;
  }
}

TEST_F(WindowTest, AHeldKeyPressesTheButtonOnce) {
  // A held key repeats its press; only the release clicks, so the beat starts and is not
  // stopped by the repeats.
  for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
    std::string caption_while_running;
    AfterPlays(1, [&] {
      caption_while_running = Form1->StartBtn->Caption();
      PressStart();
    });
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(Button(), &press);
    for (int i = 0; i < 3; ++i) {
      QKeyEvent again(QEvent::KeyPress, key, Qt::NoModifier, QStringLiteral(" "), true);
      QApplication::sendEvent(Button(), &again);
    }
    EXPECT_EQ(Form1->StartBtn->Caption(), "Start") << key;  // nothing clicked yet
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(Button(), &release);  // the click: the beat runs until the mouse stops it
    EXPECT_EQ(caption_while_running, "Stop") << key;
    EXPECT_EQ(Form1->StartBtn->Caption(), "Start") << key;
  }
}

}  // namespace
