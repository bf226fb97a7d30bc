/*
 * Wraps Qt's push button and label as controls. Each constructor hands its new widget to TControl,
 * which is why the accessors may cast Widget() back to that type. Clicks reach OnClick through the
 * button's clicked signal, whether the user or Click() makes them.
 */
#include "vcl/StdCtrls.h"

#include <QLabel>
#include <QPushButton>

namespace vcl {

TButton::TButton(QWidget* parent) : TControl(new QPushButton(parent)) {
  button()->setFocusPolicy(Qt::StrongFocus);
  // Never the default button: only a button that holds the focus reacts to a key.
  button()->setAutoDefault(false);
  QObject::connect(button(), &QPushButton::clicked, button(), [this] { Fire(OnClick); });
}

QPushButton* TButton::button() const { return static_cast<QPushButton*>(Widget()); }

std::string TButton::Caption() const { return button()->text().toStdString(); }
void TButton::SetCaption(const std::string& caption) {
  button()->setText(QString::fromStdString(caption));
}

void TButton::Click() {
  button()->setFocus(Qt::MouseFocusReason);
  // The focus may not arrive, for instance on a disabled button; then no click is made.
  if (button()->hasFocus()) button()->click();
}

TLabel::TLabel(QWidget* parent) : TControl(new QLabel(parent)) {
  label()->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

QLabel* TLabel::label() const { return static_cast<QLabel*>(Widget()); }

std::string TLabel::Caption() const { return label()->text().toStdString(); }
void TLabel::SetCaption(const std::string& caption) {
  label()->setText(QString::fromStdString(caption));
}
void TLabel::SetWordWrap(bool on) { label()->setWordWrap(on); }

}  // namespace vcl
