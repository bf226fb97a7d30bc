#include "vcl/ExtCtrls.h"

#include <algorithm>

#include <QButtonGroup>
#include <QFrame>
#include <QGroupBox>
#include <QLayout>
#include <QRadioButton>

#include "vcl/LayoutRules.h"
#include "vcl/qt/Accessibility.h"
#include "vcl/qt/Peer.h"
#include "vcl/qt/QtText.h"
#include "vcl/SysUtils.h"

namespace vcl {

namespace {

// A radio button whose whole row is its target, not only the circle and the text.
class Button : public QRadioButton {
 public:
  Button(const QString& text, QWidget* parent) : QRadioButton(text, parent) {
    // The whole row, not the height the button would ask for.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }

 protected:
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// The items in the rows layout::RadioRows gives the box, the rule the build's description of
// the window follows too.
class RowsLayout : public QLayout {
 public:
  using QLayout::QLayout;
  ~RowsLayout() override {
    while (QLayoutItem* item = takeAt(0)) delete item;
  }
  void addItem(QLayoutItem* item) override { items_.append(item); }
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int i) const override { return items_.value(i); }
  QLayoutItem* takeAt(int i) override { return i >= 0 && i < items_.size() ? items_.takeAt(i) : nullptr; }
  QSize sizeHint() const override {
    QSize size;
    for (QLayoutItem* item : items_) size = QSize(std::max(size.width(), item->sizeHint().width()), size.height() + item->sizeHint().height());
    return size;
  }
  // The whole box, not the part below the title the style leaves to a layout.
  void setGeometry(const QRect& r) override {
    QLayout::setGeometry(r);
    const QWidget* box = parentWidget();
    const auto rows = layout::RadioRows(box->width(), box->height(), count(), box->fontMetrics().height());
    for (int i = 0; i < count(); ++i) {
      const layout::Rect& row = rows[i];
      items_[i]->setGeometry(QRect(row.left, row.top, row.width, row.height));
    }
  }

 private:
  QList<QLayoutItem*> items_;
};

QGroupBox* BoxOf(const TRadioGroup* group) { return static_cast<QGroupBox*>(WidgetOf(*group)); }
QButtonGroup* ButtonsOf(const TRadioGroup* group) { return group->Peer().buttons; }

// Tab stops only at the chosen item (the first while none is), so Tab enters the group on
// the choice and leaves it with the next press. The arrows still reach every item: Qt moves
// among auto-exclusive buttons whatever their focus policy.
void UpdateTabStop(QButtonGroup* group) {
  const QList<QAbstractButton*> buttons = group->buttons();
  QAbstractButton* stop = group->checkedButton();
  if (!stop && !buttons.isEmpty()) stop = buttons.first();
  for (QAbstractButton* b : buttons) b->setFocusPolicy(b == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

}  // namespace

TRadioGroup::TRadioGroup(TForm* parent) : TControl(new TControlPeer{new QGroupBox(SurfaceOf(*parent))}) {
  QGroupBox* box = BoxOf(this);
  QButtonGroup* group = Peer().buttons = new QButtonGroup(box);
  group->setExclusive(true);
  new RowsLayout(box);
  // Mouse and arrow keys both arrive as clicks (Qt's arrow navigation clicks the next
  // button); a click on the chosen button arrives too, so only a change counts.
  QObject::connect(group, &QButtonGroup::idClicked, box, [this, group](int) { UserChose(group->checkedId()); });
  QObject::connect(group, &QButtonGroup::idToggled, box, [group](int, bool) { UpdateTabStop(group); });
  // The radio buttons leave right clicks to the box, so this covers the whole group.
  box->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(box, &QWidget::customContextMenuRequested, box, [this, box](const QPoint& pos) {
    const QPoint at = box->mapToGlobal(pos);
    ContextMenu(at.x(), at.y());
  });
}

std::string TRadioGroup::Caption() const { return KeptText(BoxOf(this)); }
void TRadioGroup::SetCaption(const std::string& caption) {
  KeepText(BoxOf(this), caption);
  BoxOf(this)->setTitle(ToQtCaption(caption));
}

int TRadioGroup::TItems::Count() const {
  return static_cast<int>(ButtonsOf(owner_)->buttons().size());
}

namespace {
QAbstractButton* ButtonAt(QButtonGroup* group, int index) {
  QAbstractButton* b = group->button(index);
  if (!b) throw Exception("List index out of bounds (" + IntToStr(index) + ")");
  return b;
}
}  // namespace

std::string TRadioGroup::TItems::Get(int index) const {
  return KeptText(ButtonAt(ButtonsOf(owner_), index));
}

void TRadioGroup::TItems::Set(int index, const std::string& caption) {
  QAbstractButton* b = ButtonAt(ButtonsOf(owner_), index);
  KeepText(b, caption);
  b->setText(ToQtCaption(caption));
}

void TRadioGroup::TItems::Add(const std::string& caption) {
  auto* b = new Button(ToQtCaption(caption), BoxOf(owner_));
  KeepText(b, caption);
  ButtonsOf(owner_)->addButton(b, Count());
  BoxOf(owner_)->layout()->addWidget(b);
  UpdateTabStop(ButtonsOf(owner_));
}

int TRadioGroup::ItemIndex() const { return ButtonsOf(this)->checkedId(); }

void TRadioGroup::SetItemIndex(int index) {
  QAbstractButton* b = ButtonsOf(this)->button(index);
  if (b) {
    b->setChecked(true);
  } else if (QAbstractButton* current = ButtonsOf(this)->checkedButton()) {
    // An exclusive group refuses to uncheck its last button.
    ButtonsOf(this)->setExclusive(false);
    current->setChecked(false);
    ButtonsOf(this)->setExclusive(true);
  }
  reported_ = ItemIndex();
}

TBevel::TBevel(TForm* parent) : TControl(new TControlPeer{new QFrame(SurfaceOf(*parent))}) {
  auto* frame = static_cast<QFrame*>(WidgetOf(*this));
  frame->setLineWidth(1);
  frame->setMidLineWidth(0);
  frame->setAttribute(Qt::WA_TransparentForMouseEvents);
  frame->setFocusPolicy(Qt::NoFocus);
  access::MarkDecoration(frame);
  SetFrame(shape_, style_);
}

void TBevel::SetShape(TBevelShape shape) { SetFrame(shape, style_); }
void TBevel::SetStyle(TBevelStyle style) { SetFrame(shape_, style); }

void TBevel::SetFrame(TBevelShape shape, TBevelStyle style) {
  shape_ = shape;
  style_ = style;
  auto* frame = static_cast<QFrame*>(WidgetOf(*this));
  const int shadow = style_ == TBevelStyle::bsLowered ? QFrame::Sunken : QFrame::Raised;
  switch (shape_) {
    case TBevelShape::bsBox: frame->setFrameStyle(QFrame::Panel | shadow); break;
    case TBevelShape::bsFrame: frame->setFrameStyle(QFrame::Box | shadow); break;
    case TBevelShape::bsSpacer: frame->setFrameStyle(QFrame::NoFrame); break;
  }
}

}  // namespace vcl
