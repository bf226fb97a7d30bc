#include "vcl/qt/Accessibility.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <utility>

namespace vcl::access {
namespace {

// ---- what each marked widget is ----

enum class Kind { Window, Decoration, Link, Number };

struct Mark {
  Kind kind;
  std::function<void()> click;
  NumberModel number;
};

QHash<const QObject*, Mark>& Marks() {
  static QHash<const QObject*, Mark> marks;
  return marks;
}

void Remember(QWidget* widget, Mark mark) {
  if (!Marks().contains(widget))
    QObject::connect(widget, &QObject::destroyed, [widget] { Marks().remove(widget); });
  Marks().insert(widget, std::move(mark));
}

class LinkAccessible : public QAccessibleWidget {
 public:
  LinkAccessible(QWidget* widget, std::function<void()> click)
      : QAccessibleWidget(widget, QAccessible::Link), click_(std::move(click)) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
      if (auto* label = qobject_cast<QLabel*>(widget())) return label->text();
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.linked = true;
    return s;
  }
  // The one action, under the name links have on this desktop.
  QStringList actionNames() const override { return {ClickAction()}; }
  QString localizedActionDescription(const QString& name) const override {
    return name == ClickAction() ? QStringLiteral("Open the page") : QString();
  }
  void doAction(const QString& name) override {
    // Later, as a click arrives: the caller on the bus gets its answer first.
    if (name == ClickAction() && click_) QTimer::singleShot(0, widget(), click_);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  static QString ClickAction() { return QStringLiteral("click"); }
  std::function<void()> click_;
};

// The box's text is its line edit's, read and edited through the box itself (the toolkit gives
// the edit of a spin box no interface of its own), so typing is echoed.
class NumberAccessible : public QAccessibleWidget,
                         public QAccessibleValueInterface,
                         public QAccessibleTextInterface,
                         public QAccessibleEditableTextInterface {
 public:
  NumberAccessible(QAbstractSpinBox* box, NumberModel model)
      : QAccessibleWidget(box, QAccessible::SpinBox), model_(std::move(model)) {}

  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    if (t == QAccessible::EditableTextInterface) return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return static_cast<QAbstractSpinBox*>(widget())->text();
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.editable = !static_cast<QAbstractSpinBox*>(widget())->isReadOnly();
    return s;
  }

  // QAccessibleValueInterface
  QVariant currentValue() const override { return model_.value(); }
  void setCurrentValue(const QVariant& value) override {
    bool ok = false;
    const double v = value.toDouble(&ok);
    if (ok && model_.set) model_.set(v);
  }
  QVariant maximumValue() const override { return model_.maximum(); }
  QVariant minimumValue() const override { return model_.minimum(); }
  QVariant minimumStepSize() const override { return model_.step(); }

  // QAccessibleTextInterface, on the line edit (the toolkit gives the edit of a spin box no
  // interface of its own)
  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    if (index != 0 || !Edit()->hasSelectedText()) return;
    *start = Edit()->selectionStart();
    *end = *start + int(Edit()->selectedText().size());
  }
  int selectionCount() const override { return Edit()->hasSelectedText() ? 1 : 0; }
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  void removeSelection(int) override { Edit()->deselect(); }
  void setSelection(int, int start, int end) override { Edit()->setSelection(start, end - start); }
  int cursorPosition() const override { return Edit()->cursorPosition(); }
  void setCursorPosition(int position) override { Edit()->setCursorPosition(position); }
  QString text(int start, int end) const override {
    return start <= end ? Edit()->text().mid(start, end - start) : QString();
  }
  int characterCount() const override { return int(Edit()->text().size()); }
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint& point) const override {
    return Edit()->cursorPositionAt(Edit()->mapFromGlobal(point));
  }
  void scrollToSubstring(int, int) override {}
  QString attributes(int offset, int* start, int* end) const override {
    *start = *end = offset;
    return {};
  }

  // QAccessibleEditableTextInterface: an edit as typing would make it
  void deleteText(int start, int end) override { Edit()->setText(Edit()->text().remove(start, end - start)); }
  void insertText(int offset, const QString& text) override { Edit()->setText(Edit()->text().insert(offset, text)); }
  void replaceText(int start, int end, const QString& text) override {
    Edit()->setText(Edit()->text().replace(start, end - start, text));
  }

 private:
  QLineEdit* Edit() const { return widget()->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly); }

  NumberModel model_;
};

QAccessibleInterface* Factory(const QString&, QObject* object) {
  const auto it = Marks().constFind(object);
  if (it == Marks().constEnd()) return nullptr;
  auto* widget = static_cast<QWidget*>(object);
  switch (it->kind) {
    case Kind::Window: return new QAccessibleWidget(widget, QAccessible::Window);
    case Kind::Decoration: return new QAccessibleWidget(widget, QAccessible::Client);
    case Kind::Link: return new LinkAccessible(widget, it->click);
    case Kind::Number: return new NumberAccessible(static_cast<QAbstractSpinBox*>(widget), it->number);
  }
  return nullptr;
}

// ---- the accessibility bus ----
// The toolkit's bridge talks AT-SPI on a connection of this name; what it gets wrong below is
// put right on the same connection, so every reference names the same sender.

const QString kBridgeConnection = QStringLiteral("a11y");
const QString kAccessiblePath = QStringLiteral("/org/a11y/atspi/accessible");
const QString kRootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
constexpr uint kRelationLabelFor = 1, kRelationLabelledBy = 2, kRelationControllerFor = 3,
               kRelationControlledBy = 4, kRelationMemberOf = 5;

struct ObjectReference {
  QString service;
  QDBusObjectPath path;
};
struct Relation {
  uint type = 0;
  QList<ObjectReference> targets;
};

QDBusArgument& operator<<(QDBusArgument& a, const ObjectReference& r) {
  a.beginStructure();
  a << r.service << r.path;
  a.endStructure();
  return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, ObjectReference& r) {
  a.beginStructure();
  a >> r.service >> r.path;
  a.endStructure();
  return a;
}
QDBusArgument& operator<<(QDBusArgument& a, const Relation& r) {
  a.beginStructure();
  a << r.type << r.targets;
  a.endStructure();
  return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, Relation& r) {
  a.beginStructure();
  a >> r.type >> r.targets;
  a.endStructure();
  return a;
}

QString PathOf(QAccessibleInterface* iface) {
  if (iface->role() == QAccessible::Application) return kRootPath;
  return kAccessiblePath + u'/' + QString::number(QAccessible::uniqueId(iface));
}

ObjectReference ReferenceTo(const QDBusConnection& bus, QAccessibleInterface* iface) {
  return {bus.baseService(), QDBusObjectPath(PathOf(iface))};
}

QAccessibleInterface* FromPath(const QString& path) {
  if (!path.startsWith(kAccessiblePath + u'/')) return nullptr;
  bool ok = false;
  const QAccessible::Id id = path.mid(kAccessiblePath.size() + 1).toUInt(&ok);
  return ok ? QAccessible::accessibleInterface(id) : nullptr;
}

// The toolkit sends a name change with a reference to the object where the new name belongs,
// so the reader's cache keeps the old name and nothing is spoken: send it with the name.
bool SendPropertyChange(QAccessibleEvent* event) {
  const bool name = event->type() == QAccessible::NameChanged;
  QAccessibleInterface* iface = event->accessibleInterface();
  QDBusConnection bus(kBridgeConnection);
  if (!iface || !iface->isValid() || !bus.isConnected()) return false;
  QDBusMessage signal = QDBusMessage::createSignal(PathOf(iface), QStringLiteral("org.a11y.atspi.Event.Object"),
                                                   QStringLiteral("PropertyChange"));
  signal << (name ? QStringLiteral("accessible-name") : QStringLiteral("accessible-description")) << 0 << 0
         << QVariant::fromValue(QDBusVariant(iface->text(name ? QAccessible::Name : QAccessible::Description)))
         << QVariant::fromValue(ObjectReference{bus.baseService(), QDBusObjectPath(kRootPath)});
  return bus.send(signal);
}

QAccessible::UpdateHandler previous_handler = nullptr;
// Set while NumberChanged reports a number box's change.
bool reporting_number = false;

bool IsNumberBox(QObject* object) {
  const auto it = Marks().constFind(object);
  return it != Marks().constEnd() && it->kind == Kind::Number;
}

void OnUpdate(QAccessibleEvent* event) {
  const bool text = event->type() == QAccessible::NameChanged || event->type() == QAccessible::DescriptionChanged;
  if (text && SendPropertyChange(event)) return;
  // The toolkit reports a value change for every arrow key, changed or not, and none for a
  // typed or set value; a number box reports its own, one for each change.
  if (event->type() == QAccessible::ValueChanged && !reporting_number && IsNumberBox(event->object())) return;
  if (previous_handler) return previous_handler(event);
  // The toolkit's own path, with this handler out of the way for the one call.
  QAccessible::installUpdateHandler(nullptr);
  QAccessible::updateAccessibility(event);
  QAccessible::installUpdateHandler(OnUpdate);
}

// Relations as the toolkit's bridge gives them, and for a button of a group the whole group as
// "member of", last button first: the order GTK lists a group in, which screen readers count
// the position from ("4 of 5").
QList<Relation> RelationsOf(QAccessibleInterface* iface, const QDBusConnection& bus) {
  QList<Relation> out;
  for (const auto& [other, relation] : iface->relations()) {
    uint type = 0;
    if (relation & QAccessible::Label) type = kRelationLabelledBy;
    else if (relation & QAccessible::Labelled) type = kRelationLabelFor;
    else if (relation & QAccessible::Controller) type = kRelationControlledBy;
    else if (relation & QAccessible::Controlled) type = kRelationControllerFor;
    if (type && other) out.append({type, {ReferenceTo(bus, other)}});
  }
  auto* button = qobject_cast<QAbstractButton*>(iface->object());
  if (QButtonGroup* group = button ? button->group() : nullptr) {
    Relation members{kRelationMemberOf, {}};
    const QList<QAbstractButton*> buttons = group->buttons();
    for (auto it = buttons.crbegin(); it != buttons.crend(); ++it)
      if (QAccessibleInterface* member = QAccessible::queryAccessibleInterface(*it))
        members.targets.append(ReferenceTo(bus, member));
    out.append(members);
  }
  return out;
}

bool InGroup(QAccessibleInterface* iface) {
  auto* button = iface ? qobject_cast<QAbstractButton*>(iface->object()) : nullptr;
  return button && button->group();
}

// Stands in front of the toolkit's bridge on the bus: answers the relation set of a grouped
// button itself (the bridge knows no "member of") and hands everything else on.
class BridgeFront : public QDBusVirtualObject {
 public:
  explicit BridgeFront(QDBusVirtualObject* bridge) : QDBusVirtualObject(bridge), bridge_(bridge) {}

  QString introspect(const QString& path) const override { return bridge_ ? bridge_->introspect(path) : QString(); }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.type() == QDBusMessage::MethodCallMessage &&
        message.interface() == QStringLiteral("org.a11y.atspi.Accessible") &&
        message.member() == QStringLiteral("GetRelationSet")) {
      QAccessibleInterface* iface = FromPath(message.path());
      if (iface && iface->isValid() && InGroup(iface))
        return connection.send(message.createReply(QVariant::fromValue(RelationsOf(iface, connection))));
    }
    return bridge_ && bridge_->handleMessage(message, connection);
  }

 private:
  QPointer<QDBusVirtualObject> bridge_;
};

void FrontTheBridge() {
  QDBusConnection bus(kBridgeConnection);
  if (!bus.isConnected()) return;
  auto* bridge = qobject_cast<QDBusVirtualObject*>(bus.objectRegisteredAt(kAccessiblePath));
  if (!bridge || dynamic_cast<BridgeFront*>(bridge)) return;
  auto* front = new BridgeFront(bridge);
  bus.unregisterObject(kAccessiblePath);
  if (!bus.registerVirtualObject(kAccessiblePath, front, QDBusConnection::SubPath)) {
    bus.registerVirtualObject(kAccessiblePath, bridge, QDBusConnection::SubPath);
    delete front;
  }
}

// The bridge registers itself on the bus right after it turns accessibility on.
class Activation : public QAccessible::ActivationObserver {
 public:
  void accessibilityActiveChanged(bool active) override {
    if (active) QTimer::singleShot(0, [] { FrontTheBridge(); });
  }
};

}  // namespace

void Install() {
  // The toolkit drops its factories and observers with each application object.
  static QPointer<QCoreApplication> installed_for;
  if (!QCoreApplication::instance() || installed_for == QCoreApplication::instance()) return;
  static const bool once = [] {
    qDBusRegisterMetaType<ObjectReference>();
    qDBusRegisterMetaType<QList<ObjectReference>>();
    qDBusRegisterMetaType<Relation>();
    qDBusRegisterMetaType<QList<Relation>>();
    previous_handler = QAccessible::installUpdateHandler(OnUpdate);
    return true;
  }();
  (void)once;
  installed_for = QCoreApplication::instance();
  QAccessible::installFactory(Factory);
  static Activation activation;
  QAccessible::installActivationObserver(&activation);
  if (QAccessible::isActive()) FrontTheBridge();
}

void MarkWindow(QWidget* window) { Remember(window, {Kind::Window, {}, {}}); }
void MarkDecoration(QWidget* widget) { Remember(widget, {Kind::Decoration, {}, {}}); }
void MarkLink(QWidget* widget, std::function<void()> click) { Remember(widget, {Kind::Link, std::move(click), {}}); }
void MarkNumberBox(QAbstractSpinBox* box, NumberModel model) { Remember(box, {Kind::Number, {}, std::move(model)}); }

void NumberChanged(QAbstractSpinBox* box, double value) {
  QAccessibleValueChangeEvent event(box, value);
  reporting_number = true;
  QAccessible::updateAccessibility(&event);
  reporting_number = false;
}

}  // namespace vcl::access
