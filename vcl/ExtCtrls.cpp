#include "vcl/ExtCtrls.h"

#include <algorithm>

#include <QButtonGroup>
#include <QFrame>
#include <QGroupBox>
#include <QLayout>
#include <QRadioButton>

#include "vcl/Accessibility.h"
#include "vcl/LayoutRules.h"
#include "vcl/Menus.h"
#include "vcl/QtText.h"
#include "vcl/SysUtils.h"

namespace vcl {

// A radio button whose whole row is its target, not only the circle and the text.
class TRadioGroup::Button : public QRadioButton {
 public:
  Button(const QString& text, QWidget* parent) : QRadioButton(text, parent) {
    // The whole row, not the height the button would ask for.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }

 protected:
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

namespace {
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
}  // namespace

TRadioGroup::TRadioGroup(QWidget* parent)
    : TControl(new QGroupBox(parent)), group_(new QButtonGroup(Widget())) {
  group_->setExclusive(true);
  new RowsLayout(box());
  // Mouse and arrow keys both arrive as clicks (Qt's arrow navigation clicks the next
  // button); a click on the chosen button arrives too, so only a change counts.
  QObject::connect(group_, &QButtonGroup::idClicked, box(), [this](int) { UserChose(group_->checkedId()); });
  QObject::connect(group_, &QButtonGroup::idToggled, box(), [this](int, bool) { UpdateTabStop(); });
  // The radio buttons leave right clicks to the box, so this covers the whole group.
  box()->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(box(), &QWidget::customContextMenuRequested, box(),
                   [this](const QPoint& pos) { ContextMenu(pos); });
}

QGroupBox* TRadioGroup::box() const { return static_cast<QGroupBox*>(Widget()); }

std::string TRadioGroup::Caption() const { return KeptText(box()); }
void TRadioGroup::SetCaption(const std::string& caption) {
  KeepText(box(), caption);
  box()->setTitle(ToQtCaption(caption));
}

int TRadioGroup::TItems::Count() const {
  return static_cast<int>(owner_->group_->buttons().size());
}

namespace {
QAbstractButton* ButtonAt(QButtonGroup* group, int index) {
  QAbstractButton* b = group->button(index);
  if (!b) throw Exception("List index out of bounds (" + IntToStr(index) + ")");
  return b;
}
}  // namespace

std::string TRadioGroup::TItems::Get(int index) const {
  return KeptText(ButtonAt(owner_->group_, index));
}

void TRadioGroup::TItems::Set(int index, const std::string& caption) {
  QAbstractButton* b = ButtonAt(owner_->group_, index);
  KeepText(b, caption);
  b->setText(ToQtCaption(caption));
}

void TRadioGroup::TItems::Add(const std::string& caption) {
  auto* b = new Button(ToQtCaption(caption), owner_->box());
  KeepText(b, caption);
  owner_->group_->addButton(b, Count());
  owner_->box()->layout()->addWidget(b);
  owner_->UpdateTabStop();
}

int TRadioGroup::ItemIndex() const { return group_->checkedId(); }

void TRadioGroup::SetItemIndex(int index) {
  QAbstractButton* b = group_->button(index);
  if (b) {
    b->setChecked(true);
  } else if (QAbstractButton* current = group_->checkedButton()) {
    // An exclusive group refuses to uncheck its last button.
    group_->setExclusive(false);
    current->setChecked(false);
    group_->setExclusive(true);
  }
  reported_ = ItemIndex();
}

// Tab stops only at the chosen item (the first while none is), so Tab enters the group on
// the choice and leaves it with the next press. The arrows still reach every item: Qt moves
// among auto-exclusive buttons whatever their focus policy.
void TRadioGroup::UpdateTabStop() {
  const QList<QAbstractButton*> buttons = group_->buttons();
  QAbstractButton* stop = group_->checkedButton();
  if (!stop && !buttons.isEmpty()) stop = buttons.first();
  for (QAbstractButton* b : buttons) b->setFocusPolicy(b == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

void TRadioGroup::UserChose(int index) {
  if (index == reported_) return;
  reported_ = index;
  Fire(OnClick);
}

void TRadioGroup::ContextMenu(const QPoint& pos) {
  if (!PopupMenu) return;
  const QPoint at = box()->mapToGlobal(pos);
  PopupMenu->Popup(at.x(), at.y());
}

TBevel::TBevel(QWidget* parent) : TControl(new QFrame(parent)) {
  auto* frame = static_cast<QFrame*>(Widget());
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
  auto* frame = static_cast<QFrame*>(Widget());
  const int shadow = style_ == TBevelStyle::bsLowered ? QFrame::Sunken : QFrame::Raised;
  switch (shape_) {
    case TBevelShape::bsBox: frame->setFrameStyle(QFrame::Panel | shadow); break;
    case TBevelShape::bsFrame: frame->setFrameStyle(QFrame::Box | shadow); break;
    case TBevelShape::bsSpacer: frame->setFrameStyle(QFrame::NoFrame); break;
  }
}

}  // namespace vcl
