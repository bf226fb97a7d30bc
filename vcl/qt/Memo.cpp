#include "vcl/Memo.h"

#include <algorithm>

#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QEvent>
#include <QScrollBar>
#include <QTextDocument>

#include "vcl/qt/Peer.h"

namespace vcl {
namespace {

// The document splits lines at every CR and LF, so lone ones are held as private characters
// and given back unchanged.
constexpr char16_t kLoneCr = 0xE00D;
constexpr char16_t kLoneLf = 0xE00A;

QString ToWidgetText(const std::string& text) {
  const QString in = QString::fromStdString(text);
  QString out;
  out.reserve(in.size());
  for (qsizetype i = 0; i < in.size(); ++i) {
    const QChar c = in[i];
    if (c == u'\r' && i + 1 < in.size() && in[i + 1] == u'\n') {
      out += u'\n';
      ++i;
    } else if (c == u'\r') {
      out += QChar(kLoneCr);
    } else if (c == u'\n') {
      out += QChar(kLoneLf);
    } else {
      out += c;
    }
  }
  return out;
}

// Takes the raw text, not toPlainText(), which turns no-break spaces into blanks.
std::string FromWidgetText(const QString& raw) {
  QString out;
  out.reserve(raw.size() + raw.size() / 16);
  for (const QChar c : raw) {
    if (c == QChar::ParagraphSeparator) {
      out += u"\r\n";
    } else if (c == QChar(kLoneCr)) {
      out += u'\r';
    } else if (c == QChar(kLoneLf)) {
      out += u'\n';
    } else {
      out += c;
    }
  }
  return out.toStdString();
}

QLineEdit* EditOf(const TEdit* edit) { return static_cast<QLineEdit*>(WidgetOf(*edit)); }

}  // namespace

TEdit::TEdit(TForm* parent) : TCustomEdit(new TControlPeer{new QLineEdit(SurfaceOf(*parent))}) {
  QObject::connect(EditOf(this), &QLineEdit::textChanged, EditOf(this), [this] { Fire(OnChange); });
}

std::string TEdit::Text() const { return EditOf(this)->text().toStdString(); }

void TEdit::SetText(const std::string& text) {
  if (text != Text()) EditOf(this)->setText(QString::fromStdString(text));
}

bool TEdit::ReadOnly() const { return EditOf(this)->isReadOnly(); }
void TEdit::SetReadOnly(bool on) { EditOf(this)->setReadOnly(on); }

// The text rectangle is made of viewport margins, which only the widget itself may set; it
// also has to hear of its own resizes to keep the rectangle in force.
class TMemo::Box : public QPlainTextEdit {
 public:
  Box(TMemo* owner, QWidget* parent) : QPlainTextEdit(parent), owner_(owner) {
    QObject::connect(this, &QPlainTextEdit::textChanged, this,
                     [this] { owner_->Fire(owner_->OnChange); });
  }

  void SetMargins(const QMargins& margins) {
    setViewportMargins(margins);
    viewport()->update();
  }

 protected:
  // Not resizeEvent(): a scroll area hands it the viewport's resizes, not its own.
  bool event(QEvent* event) override {
    const bool handled = QPlainTextEdit::event(event);
    if (event->type() == QEvent::Resize) owner_->UpdateMargins();
    return handled;
  }

 private:
  TMemo* owner_;
};

TMemo::TMemo(TForm* parent) : TCustomEdit(new TControlPeer{new Box(this, SurfaceOf(*parent))}) {
  box()->setFocusPolicy(Qt::StrongFocus);
  box()->setTabChangesFocus(true);
  box()->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // The text rectangle alone decides where text goes.
  box()->document()->setDocumentMargin(0);
  // The margins around the text area show the text area's colour.
  box()->setAutoFillBackground(true);
  box()->setBackgroundRole(QPalette::Base);
  SetScrollBars(TScrollStyle::ssNone);
}

TMemo::Box* TMemo::box() const { return static_cast<Box*>(WidgetOf(*this)); }

std::string TMemo::Text() const { return FromWidgetText(box()->document()->toRawText()); }

void TMemo::SetText(const std::string& text) {
  if (text != Text()) box()->setPlainText(ToWidgetText(text));
}

bool TMemo::ReadOnly() const { return box()->isReadOnly(); }
void TMemo::SetReadOnly(bool on) { box()->setReadOnly(on); }

bool TMemo::WordWrap() const { return box()->lineWrapMode() == QPlainTextEdit::WidgetWidth; }

void TMemo::SetWordWrap(bool on) {
  if (on == WordWrap()) return;
  box()->setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void TMemo::SetScrollBars(TScrollStyle style) {
  scroll_bars_ = style;
  const bool vertical = style == TScrollStyle::ssVertical || style == TScrollStyle::ssBoth;
  const bool horizontal = style == TScrollStyle::ssHorizontal || style == TScrollStyle::ssBoth;
  box()->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  box()->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  // The client area changed under a rectangle that stays where it was.
  UpdateMargins();
}

void TMemo::SetColor(TColor colour) { ApplyTextBackground(box(), colour); }

TRect TMemo::ClientRect() const {
  // Worked out from the widget's size rather than read from the viewport, whose geometry lags
  // behind while the widget is hidden; it matches the scroll area's own layout.
  QRect area = box()->contentsRect();
  if (box()->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn)
    area.setRight(area.right() - box()->verticalScrollBar()->sizeHint().width());
  if (box()->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn)
    area.setBottom(area.bottom() - box()->horizontalScrollBar()->sizeHint().height());
  return TRect{0, 0, std::max(0, area.width()), std::max(0, area.height())};
}

void TMemo::UpdateMargins() {
  const TRect client = ClientRect();
  const TRect text = TextRect();
  // 64-bit, since a rectangle may hold any 32-bit edges. Each margin is cut to what the client
  // area leaves over, so the text area is never of negative size.
  const std::int64_t width = client.Right;
  const std::int64_t height = client.Bottom;
  const std::int64_t left = std::clamp<std::int64_t>(text.Left, 0, width);
  const std::int64_t top = std::clamp<std::int64_t>(text.Top, 0, height);
  const std::int64_t right = std::clamp<std::int64_t>(width - text.Right, 0, width - left);
  const std::int64_t bottom = std::clamp<std::int64_t>(height - text.Bottom, 0, height - top);
  box()->SetMargins(QMargins(static_cast<int>(left), static_cast<int>(top),
                             static_cast<int>(right), static_cast<int>(bottom)));
}

}  // namespace vcl
