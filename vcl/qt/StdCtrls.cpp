#include "vcl/StdCtrls.h"

#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QPushButton>

#include "vcl/qt/Accessibility.h"
#include "vcl/qt/Peer.h"
#include "vcl/qt/QtText.h"

namespace vcl {

namespace {

// Enter and the keypad's Enter press the focused button as Space does: down on the press, the
// click on the release, nothing for a held key's repeats.
class PushButton : public QPushButton {
 public:
  explicit PushButton(QWidget* parent) : QPushButton(parent) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (!IsEnter(event)) return QPushButton::keyPressEvent(event);
    QKeyEvent space(event->type(), Qt::Key_Space, event->modifiers(), QStringLiteral(" "), event->isAutoRepeat());
    QPushButton::keyPressEvent(&space);
    event->setAccepted(space.isAccepted());
  }
  void keyReleaseEvent(QKeyEvent* event) override {
    if (!IsEnter(event)) return QPushButton::keyReleaseEvent(event);
    QKeyEvent space(event->type(), Qt::Key_Space, event->modifiers(), QStringLiteral(" "), event->isAutoRepeat());
    QPushButton::keyReleaseEvent(&space);
    event->setAccepted(space.isAccepted());
  }

 private:
  static bool IsEnter(const QKeyEvent* event) {
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  }
};

QPushButton* ButtonOf(const TButton* button) { return static_cast<QPushButton*>(WidgetOf(*button)); }
QLabel* LabelOf(const TLabel* label) { return static_cast<QLabel*>(WidgetOf(*label)); }

}  // namespace

TButton::TButton(TForm* parent) : TControl(new TControlPeer{new PushButton(SurfaceOf(*parent))}) {
  ButtonOf(this)->setFocusPolicy(Qt::StrongFocus);
  // Never the default button: only a button that holds the focus reacts to a key.
  ButtonOf(this)->setAutoDefault(false);
  QObject::connect(ButtonOf(this), &QPushButton::clicked, ButtonOf(this), [this] { Fire(OnClick); });
}

std::string TButton::Caption() const { return KeptText(ButtonOf(this)); }
void TButton::SetCaption(const std::string& caption) {
  KeepText(ButtonOf(this), caption);
  ButtonOf(this)->setText(ToQtCaption(caption));
}

void TButton::Click() {
  ButtonOf(this)->setFocus(Qt::MouseFocusReason);
  if (ButtonOf(this)->hasFocus()) ButtonOf(this)->click();
}

// Text is measured in fractional pixels, and a line a fraction of a pixel wider than its label
// would be broken, as the tempo caption's first line can be on the width the layout gives it.
// Wrapping at one pixel more keeps such lines whole.
constexpr int kWrapSlack = 1;

namespace {

// A label that wraps its caption with the slack above; painting is clipped to the label.
// Scaled to another density the font and the label do not shrink by quite the same ratio (the
// font by the density, the label by the font's new text height), so a caption that filled its
// label at design can need a line more than the label holds. It is then set a little narrower,
// never below 85 %, rather than losing its last line.
class CaptionLabel : public QLabel {
 public:
  explicit CaptionLabel(QWidget* parent) : QLabel(parent) {
    // Captions are never markup.
    setTextFormat(Qt::PlainText);
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (!wordWrap()) return QLabel::paintEvent(event);
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(0, 0, kWrapSlack, 0);
    const int flags = static_cast<int>(alignment()) | Qt::TextWordWrap;
    QFont narrowed = font();
    for (int stretch = 100; stretch >= 85; stretch -= 3) {
      narrowed.setStretch(stretch);
      const QRect needed = QFontMetrics(narrowed).boundingRect(QRect(0, 0, area.width(), 1 << 20), flags, text());
      if (needed.height() <= area.height()) break;
    }
    painter.setFont(narrowed);
    style()->drawItemText(&painter, area, flags, palette(), isEnabled(), text(), foregroundRole());
  }
};

}  // namespace

TLabel::TLabel(TForm* parent) : TLabel(new TControlPeer{new CaptionLabel(SurfaceOf(*parent))}, true) {}

TLabel::TLabel(TControlPeer* peer, bool auto_size) : TControl(peer), auto_size_(auto_size) {
  LabelOf(this)->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

std::string TLabel::Caption() const { return KeptText(LabelOf(this)); }
void TLabel::SetCaption(const std::string& caption) {
  KeepText(LabelOf(this), caption);
  LabelOf(this)->setText(ToQt(caption));
  AdjustSize();
}

bool TLabel::WordWrap() const { return LabelOf(this)->wordWrap(); }
void TLabel::SetWordWrap(bool on) {
  LabelOf(this)->setWordWrap(on);
  AdjustSize();
}

void TLabel::SetAlignment(TAlignment alignment) {
  const Qt::Alignment vertical = LabelOf(this)->alignment() & Qt::AlignVertical_Mask;
  Qt::Alignment horizontal = Qt::AlignLeft;
  if (alignment == TAlignment::taCenter) horizontal = Qt::AlignHCenter;
  if (alignment == TAlignment::taRightJustify) horizontal = Qt::AlignRight;
  LabelOf(this)->setAlignment(horizontal | vertical);
}

void TLabel::AdjustSize() {
  if (!auto_size_) return;
  const QFontMetrics metrics(LabelOf(this)->font());
  if (WordWrap()) {
    const QRect r = metrics.boundingRect(QRect(0, 0, std::max(1, Width() + kWrapSlack), 1 << 20), Qt::TextWordWrap,
                                         LabelOf(this)->text());
    SetBounds(Left(), Top(), Width(), r.height());
  } else {
    const QSize s = metrics.size(0, LabelOf(this)->text());
    SetBounds(Left(), Top(), s.width(), s.height());
  }
}

void TLabel::SetFocusControl(TControl* control) {
  LabelOf(this)->setBuddy(control ? WidgetOf(*control) : nullptr);
}

void TLabel::UpdateBackground() {
  LabelOf(this)->setAutoFillBackground(!transparent_);
  if (transparent_) return;
  QPalette palette = LabelOf(this)->palette();
  palette.setColor(QPalette::Window, ToQColor(colour_, palette));
  LabelOf(this)->setPalette(palette);
}

// Reports a left click, and keeps its height in step with its font.
class TStaticText::Text : public CaptionLabel {
 public:
  Text(TStaticText* owner, QWidget* parent) : CaptionLabel(parent), owner_(owner) {}

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    event->accept();
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    if (click) owner_->Fire(owner_->OnClick);
  }
  void changeEvent(QEvent* event) override {
    CaptionLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) owner_->AdjustSize();
  }

 private:
  TStaticText* owner_;
  bool pressed_ = false;
};

TStaticText::TStaticText(TForm* parent) : TLabel(new TControlPeer{new Text(this, SurfaceOf(*parent))}, true) {
  LabelOf(this)->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // It reports clicks, so to a screen reader it is a link whose action is the click.
  access::MarkLink(LabelOf(this), [this] { Fire(OnClick); });
  AdjustSize();
}

void TStaticText::SetTabStop(bool on) { LabelOf(this)->setFocusPolicy(on ? Qt::TabFocus : Qt::NoFocus); }

// The platform's static text leaves this much above and below the text.
constexpr int kStaticTextGap = 2;

void TStaticText::AdjustSize() {
  if (!AutoSize()) return;
  SetBounds(Left(), Top(), Width(), QFontMetrics(LabelOf(this)->font()).height() + 2 * kStaticTextGap);
}

}  // namespace vcl
