/*
 * Turns the text of a form layout into live controls on a TForm. LoadFormResource fetches the
 * text, LoadForm has it parsed into a tree of nodes, and a Builder, used for that one load, walks
 * the tree. The form's own properties come first because they fix the scale and the font that the
 * components depend on. Each component is then created, its properties are collected in a Pending,
 * and Finish applies those that had to wait. References between components, the tab order and the
 * event handlers follow once the whole tree exists. Input that does not fit raises EFormError and
 * ends the load.
 */
#include "vcl/FormLoader.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vcl/Dialogs.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/Graphics.h"
#include "vcl/LayoutRules.h"
#include "vcl/Memo.h"
#include "vcl/Menus.h"
#include "vcl/Resources.h"
#include "vcl/Spin.h"
#include "vcl/StdCtrls.h"

namespace vcl {
namespace {

using layout::Node;
using layout::Property;
using layout::Value;
using layout::Kind;
using layout::IsControl;
using layout::IsWindowed;
using layout::HasFont;

// What one component's properties asked for, applied once all of them are read, so their
// order in the text does not matter.
struct Pending {
  // Made by Create before the properties are read; many properties are written straight into it,
  // the rest wait in the fields below.
  TComponent* component = nullptr;
  Kind kind = Kind::Bevel;
  // Points into the parsed tree, which LoadForm keeps until Build returns.
  const Node* node = nullptr;
  // In design units. Component fills all four from a new control's own bounds, so Finish can read
  // them without a check even when the layout leaves some out.
  std::optional<int> left, top, width, height;
  // True once a Font property is read or ParentFont is False. While it is false, Finish leaves the
  // control's font alone.
  bool own_font = false;
  TFontData font;
  std::optional<TColor> colour;
  std::optional<bool> transparent;
  std::optional<int> tab_order;
  std::optional<bool> tab_stop;
  std::optional<bool> auto_size;
  // Held back because the items may come later in the text, and the index can be checked only
  // against their final count.
  std::optional<int> item_index;
  // Held back because a spin edit without a Value starts at its MinValue, which may be read later.
  std::optional<std::int32_t> value;
  std::optional<TCursor> cursor;
  TAlign align = TAlign::alNone;
};

// One row of a table that Enum searches. Several names may share a value, as poDefault and
// poDefaultPosOnly do.
template <class E>
struct Named {
  const char* name;
  E value;
};

// Holds the state of one load. The fix-ups and bindings capture this, so they have to run before
// the Builder goes away, which Build sees to.
class Builder {
 public:
  Builder(TForm& form, std::string resource, int screen_ppi)
      : form_(form), resource_(std::move(resource)), screen_ppi_(screen_ppi) {}

  // The order of the steps matters: form properties, scale, window font and size, components, then
  // what needs all components to exist.
  void Build(const Node& root) {
    // A form takes one layout in its life: the name given below marks it as built, and a second
    // load stops here.
    if (!form_.Name.empty() || form_.FindComponent(root.name))
      Fail(root.line, "the form " + root.name + " is built already");
    // The class name is put in upper case for the comparison, so the resource name has to be
    // passed in upper case: a root of class TMyForm matches TMYFORM.
    if (UpperCase(root.cls) != resource_) Fail(root.line, "the layout " + resource_ + " is for " + root.cls);
    form_.Name = root.name;
    // All are read before Scale, so Font, PixelsPerInch and TextHeight may stand in any order in
    // the text.
    for (const Property& p : root.properties) FormProperty(p);
    Scale();
    form_.SetFont(form_font_);
    if (form_colour_) form_.SetColor(*form_colour_);
    if (client_width_ || client_height_)
      form_.SetClientSize(ScaleValue(client_width_.value_or(form_.ClientWidth())),
                          ScaleValue(client_height_.value_or(form_.ClientHeight())));
    // A null menu marks the top level, where a menu item is refused.
    for (const Node& child : root.children) Component(child, nullptr);
    // Waits for the whole tree, because a label or radio group may name a component that stands
    // further down.
    for (auto& fixup : fixups_) fixup();
    TabOrder();
    form_.UpdateScrollRange();
    // Finish has only recorded each control's alignment with SetAlign; the controls are arranged
    // here together, with the client size and bounds already set.
    form_.AlignControls();
    // Events last: setting the values above must not run the program's handlers.
    for (auto& bind : bindings_) bind();
  }

 private:
  [[noreturn]] void Fail(int line, const std::string& message) const {
    throw EFormError(resource_ + " line " + std::to_string(line) + ": " + message);
  }
  [[noreturn]] void BadValue(const std::string& owner, const Property& p, const std::string& why = {}) const {
    Fail(p.line, "bad value for " + owner + "." + p.name + (why.empty() ? "" : ": " + why));
  }

  // ---- value readers ----
  int Int(const std::string& owner, const Property& p, std::int64_t lo = INT32_MIN, std::int64_t hi = INT32_MAX) const {
    if (p.value.kind != Value::Int) BadValue(owner, p, "a number is needed");
    // The number is checked while still 64 bits wide, so 3000000000 is reported as out of range
    // and never reaches the cast to int.
    if (p.value.number < lo || p.value.number > hi) BadValue(owner, p, std::to_string(p.value.number) + " is out of range");
    return static_cast<int>(p.value.number);
  }
  std::string Str(const std::string& owner, const Property& p) const {
    if (p.value.kind != Value::String) BadValue(owner, p, "a string is needed");
    return p.value.text;
  }
  std::string Ident(const std::string& owner, const Property& p) const {
    if (p.value.kind != Value::Ident) BadValue(owner, p, "a name is needed");
    return p.value.text;
  }
  // Compared through SameText, unlike the names in Enum, which must match exactly. A value that is
  // not a name ends in the same error as a wrong name.
  bool Bool(const std::string& owner, const Property& p) const {
    const std::string v = p.value.kind == Value::Ident ? p.value.text : std::string();
    if (SameText(v, "True")) return true;
    if (SameText(v, "False")) return false;
    BadValue(owner, p, "True or False is needed");
  }
  // The table's length is taken from the array itself, so a new name needs just a new row. A name
  // without a row fails the load; there is no default.
  template <class E, std::size_t N>
  E Enum(const std::string& owner, const Property& p, const Named<E> (&table)[N]) const {
    const std::string v = Ident(owner, p);
    for (const auto& entry : table)
      if (v == entry.name) return entry.value;
    BadValue(owner, p, v);
  }
  std::vector<std::string> List(const std::string& owner, const Property& p) const {
    if (p.value.kind != Value::List) BadValue(owner, p, "a list of strings is needed");
    return p.value.items;
  }
  // Takes a number or a colour name. Numbers must fit in 24 bits: 16777215 passes, 16777216 fails.
  TColor Colour(const std::string& owner, const Property& p) const {
    if (p.value.kind == Value::Int) {
      if (p.value.number < 0 || p.value.number > 0xFFFFFF) BadValue(owner, p, std::to_string(p.value.number) + " is no colour");
      return static_cast<TColor>(p.value.number);
    }
    const std::string v = Ident(owner, p);
    if (auto c = ColorFromName(v)) return *c;
    BadValue(owner, p, v);
  }
  // T is the event type the property needs. The form's handlers are kept as a variant, so a
  // handler of another signature is found while loading, with its line, and not when the event
  // fires.
  template <class T>
  T Handler(const std::string& owner, const Property& p) const {
    const std::string name = Ident(owner, p);
    const THandler* h = form_.FindHandler(name);
    if (!h) Fail(p.line, "no handler " + name + " for " + owner + "." + p.name);
    const T* fn = std::get_if<T>(h);
    if (!fn) Fail(p.line, "the handler " + name + " does not fit " + owner + "." + p.name);
    return *fn;
  }

  // Font.* properties; false when p is none of them.
  bool FontProperty(const std::string& owner, const Property& p, TFontData& font) const {
    if (p.name == "Font.Name") {
      font.Name = Str(owner, p);
      if (font.Name.empty()) BadValue(owner, p, "empty");
    } else if (p.name == "Font.Height") {
      // Only negative heights are accepted, down to -1000; zero and positive ones fail.
      font.Height = Int(owner, p, -1000, -1);
    } else if (p.name == "Font.Color") {
      font.Color = Colour(owner, p);
    } else if (p.name == "Font.Charset") {
      // The charset is checked but not stored: both accepted names leave the font as it is.
      const std::string v = Ident(owner, p);
      if (v != "DEFAULT_CHARSET" && v != "ANSI_CHARSET") BadValue(owner, p, v);
    } else if (p.name == "Font.Style") {
      if (p.value.kind != Value::Set) BadValue(owner, p, "a set is needed");
      // A set replaces the whole style, so the flags are cleared first. An empty set thus takes
      // away a bold that came from the window font.
      font.Bold = font.Italic = font.Underline = font.StrikeOut = false;
      for (const std::string& s : p.value.items) {
        if (s == "fsBold") font.Bold = true;
        else if (s == "fsItalic") font.Italic = true;
        else if (s == "fsUnderline") font.Underline = true;
        else if (s == "fsStrikeOut") font.StrikeOut = true;
        else BadValue(owner, p, s);
      }
    } else {
      // Nothing was read, so the caller goes on to try p as another property.
      return false;
    }
    return true;
  }

  // Fills the fields that Scale and Build use afterwards; caption and position need no scaling and
  // go to the form at once. An unknown property fails.
  void FormProperty(const Property& p) {
    const std::string& owner = form_.Name;
    if (FontProperty(owner, p, form_font_)) return;
    if (p.name == "Caption") {
      form_.SetCaption(Str(owner, p));
    } else if (p.name == "ClientWidth") {
      client_width_ = Int(owner, p, 0, 100000);
    } else if (p.name == "ClientHeight") {
      client_height_ = Int(owner, p, 0, 100000);
    } else if (p.name == "Color") {
      form_colour_ = Colour(owner, p);
    } else if (p.name == "Position") {
      static constexpr Named<TPosition> kPositions[] = {{"poScreenCenter", TPosition::poScreenCenter},
                                                        {"poDesktopCenter", TPosition::poScreenCenter},
                                                        {"poDefault", TPosition::poDefault},
                                                        {"poDefaultPosOnly", TPosition::poDefault}};
      form_.Position = Enum(owner, p, kPositions);
    } else if (p.name == "PixelsPerInch") {
      design_ppi_ = Int(owner, p, 1, 10000);
    } else if (p.name == "TextHeight") {
      design_text_height_ = Int(owner, p, 1, 10000);
    } else if (p.name == "OnCreate") {
      // The handler is looked up now, so a wrong name is reported with its line, but it is
      // assigned only when the bindings run.
      auto h = Handler<TNotifyEvent>(owner, p);
      bindings_.push_back([this, h] { form_.OnCreate = h; });
    } else if (p.name == "OnCloseQuery") {
      auto h = Handler<TCloseQueryEvent>(owner, p);
      bindings_.push_back([this, h] { form_.OnCloseQuery = h; });
    } else if (p.name == "OnClose") {
      auto h = Handler<TCloseEvent>(owner, p);
      bindings_.push_back([this, h] { form_.OnClose = h; });
    } else {
      Fail(p.line, "TForm has no property " + p.name + " (" + owner + "." + p.name + ")");
    }
  }

  // Sets the window font for the screen and the ratio for all other measures. The font goes by
  // pixels per inch: designed at 96 and shown at 120, a height of -12 becomes -15. The other
  // measures go by text height: if that font is 16 high and TextHeight is 13, a width of 130
  // becomes 160.
  void Scale() {
    // Without PixelsPerInch, or at the same resolution, the ratio stays 1 to 1 and the font is
    // unchanged.
    if (design_ppi_ == 0 || design_ppi_ == screen_ppi_) return;
    TFontData scaled = form_font_;
    scaled.Height = MulDiv(form_font_.Height, screen_ppi_, design_ppi_);
    scale_num_ = TextHeightOf(scaled);
    // TextHeight, where given, is the text height the layout was drawn with; otherwise the design
    // font is measured here.
    scale_den_ = design_text_height_ ? design_text_height_ : TextHeightOf(form_font_);
    // Kept for the components, whose font heights Finish scales itself. Starting them from the
    // scaled font would scale the height twice.
    design_form_font_ = form_font_;
    form_font_ = scaled;
  }
  int ScaleValue(int v) const { return MulDiv(v, scale_num_, scale_den_); }

  // ---- components ----
  void Component(const Node& node, TPopupMenu* menu) {
    // Creates one component, reads its properties, applies them with Finish and then goes on to
    // its children. menu is the popup menu being filled, or null outside one.
    const layout::ClassInfo* entry = layout::FindClass(node.cls);
    if (!entry) Fail(node.line, "unknown class " + node.cls + " (" + node.name + ")");
    // Names are unique over the whole form, menu items and the form itself included, because
    // fix-ups find components by name alone.
    if (form_.FindComponent(node.name) || node.name == form_.Name)
      Fail(node.line, "a component named " + node.name + " already exists");
    // True when just one of the two holds: a menu item outside a menu, or something else inside
    // one.
    if ((entry->kind == Kind::MenuItem) != (menu != nullptr))
      Fail(node.line, node.cls + " " + node.name + (menu ? " cannot be an item of a menu" : " belongs in a menu"));

    Pending st;
    st.kind = entry->kind;
    st.node = &node;
    // Controls start with the window font; setting any part of it gives them their own.
    st.font = design_form_font_ ? *design_form_font_ : form_font_;
    st.component = Create(entry->kind, node.name, menu);
    // The control's initial bounds stand in for those the layout omits, and Finish scales them
    // like the ones it gives.
    if (auto* control = dynamic_cast<TControl*>(st.component)) {
      st.left = control->Left();
      st.top = control->Top();
      st.width = control->Width();
      st.height = control->Height();
    }
    for (const Property& p : node.properties) ComponentProperty(st, p);
    Finish(st);

    // A menu item cannot have children either, so menus are one level deep.
    if (!node.children.empty() && entry->kind != Kind::PopupMenu)
      Fail(node.children.front().line, node.name + " cannot hold " + node.children.front().name);
    // The check above lets only a popup menu get here with children, so the cast fits whenever the
    // loop runs.
    for (const Node& child : node.children) Component(child, static_cast<TPopupMenu*>(st.component));
  }

  TComponent* Create(Kind kind, const std::string& name, TPopupMenu* menu) {
    switch (kind) {
      case Kind::Bevel: return form_.AddControl<TBevel>(name);
      case Kind::Label: return form_.AddControl<TLabel>(name);
      case Kind::StaticText: return form_.AddControl<TStaticText>(name);
      case Kind::Button: return form_.AddControl<TButton>(name);
      case Kind::RadioGroup: return form_.AddControl<TRadioGroup>(name);
      case Kind::Memo: return form_.AddControl<TMemo>(name);
      case Kind::SpinEdit: return form_.AddControl<TSpinEdit>(name);
      case Kind::OpenDialog: return form_.AddComponent<TOpenDialog>(name);
      case Kind::PopupMenu: return form_.AddComponent<TPopupMenu>(name);
      case Kind::MenuItem: {
        // menu is not null here, because Component has already refused a menu item outside a menu.
        TMenuItem* item = menu->Add(name, "");
        form_.AddName(item);
        return item;
      }
    }
    return nullptr;
  }
  // Tries the properties shared by several kinds first, then those of the one kind. Each match
  // returns, so whatever reaches the end is unknown. A new property that depends on another one
  // belongs in Pending, to be applied by Finish.
  void ComponentProperty(Pending& st, const Property& p) {
    const std::string& owner = st.node->name;
    const Kind k = st.kind;
    if (IsControl(k)) {
      // The limits also keep the sums in Finish small: Left plus Width is at most 200000, far from
      // overflowing an int.
      if (p.name == "Left") return void(st.left = Int(owner, p, -100000, 100000));
      if (p.name == "Top") return void(st.top = Int(owner, p, -100000, 100000));
      if (p.name == "Width") return void(st.width = Int(owner, p, 0, 100000));
      if (p.name == "Height") return void(st.height = Int(owner, p, 0, 100000));
      if (p.name == "Align") {
        static constexpr Named<TAlign> kAligns[] = {{"alNone", TAlign::alNone},     {"alTop", TAlign::alTop},
                                                    {"alBottom", TAlign::alBottom}, {"alLeft", TAlign::alLeft},
                                                    {"alRight", TAlign::alRight},   {"alClient", TAlign::alClient}};
        return void(st.align = Enum(owner, p, kAligns));
      }
      if (p.name == "Cursor") {
        static constexpr Named<TCursor> kCursors[] = {
            {"crDefault", TCursor::crDefault}, {"crArrow", TCursor::crArrow},         {"crHandPoint", TCursor::crHandPoint},
            {"crIBeam", TCursor::crIBeam},     {"crCross", TCursor::crCross},         {"crHourGlass", TCursor::crHourGlass},
            {"crSizeAll", TCursor::crSizeAll}, {"crNo", TCursor::crNo}};
        return void(st.cursor = Enum(owner, p, kCursors));
      }
      // Not shown: what a screen reader calls a control without a caption.
      if (p.name == "AccessibleName") return static_cast<TControl*>(st.component)->SetAccessibleName(Str(owner, p));
    }
    if (HasFont(k)) {
      // Any font property gives the control its own font, starting from the window's, so
      // Font.Style alone keeps the window's name and height. Of this and ParentFont, the one read
      // last decides.
      if (FontProperty(owner, p, st.font)) return void(st.own_font = true);
      if (p.name == "ParentFont") return void(st.own_font = !Bool(owner, p));
    }
    if (IsWindowed(k)) {
      if (p.name == "TabOrder") return void(st.tab_order = Int(owner, p, 0, 100000));
      // A radio group is left out because it moves the tab stop among its buttons itself; TabStop
      // on one is reported as unknown.
      if (p.name == "TabStop" && k != Kind::RadioGroup) return void(st.tab_stop = Bool(owner, p));
    }
    if (k == Kind::Label || k == Kind::StaticText || k == Kind::Memo || k == Kind::SpinEdit) {
      if (p.name == "Color") return void(st.colour = Colour(owner, p));
      if (p.name == "ParentColor") {
        // Drops a colour read so far, and Finish then leaves the control's colour alone.
        // ParentColor = False changes nothing.
        if (Bool(owner, p)) st.colour.reset();
        return;
      }
    }
    if (k == Kind::Label || k == Kind::StaticText) {
      // The cast serves static texts too, so TStaticText has to stay derived from TLabel.
      auto* label = static_cast<TLabel*>(st.component);
      if (p.name == "Caption") return label->SetCaption(Str(owner, p));
      if (p.name == "AutoSize") return void(st.auto_size = Bool(owner, p));
      if (p.name == "Alignment") {
        static constexpr Named<TAlignment> kAlignments[] = {{"taLeftJustify", TAlignment::taLeftJustify},
                                                            {"taRightJustify", TAlignment::taRightJustify},
                                                            {"taCenter", TAlignment::taCenter}};
        return label->SetAlignment(Enum(owner, p, kAlignments));
      }
    }
    switch (k) {
      case Kind::Bevel: {
        auto* bevel = static_cast<TBevel*>(st.component);
        if (p.name == "Shape") {
          static constexpr Named<TBevelShape> kShapes[] = {
              {"bsBox", TBevelShape::bsBox}, {"bsFrame", TBevelShape::bsFrame}, {"bsSpacer", TBevelShape::bsSpacer}};
          return bevel->SetShape(Enum(owner, p, kShapes));
        }
        if (p.name == "Style") {
          static constexpr Named<TBevelStyle> kStyles[] = {{"bsLowered", TBevelStyle::bsLowered},
                                                           {"bsRaised", TBevelStyle::bsRaised}};
          return bevel->SetStyle(Enum(owner, p, kStyles));
        }
        break;
      }
      case Kind::Label: {
        auto* label = static_cast<TLabel*>(st.component);
        if (p.name == "WordWrap") return label->SetWordWrap(Bool(owner, p));
        if (p.name == "Transparent") return void(st.transparent = Bool(owner, p));
        if (p.name == "FocusControl") {
          const std::string name = Ident(owner, p);
          // owner and p are captured as copies, for the error message. The cast gives null both
          // for a missing name and for a component that is no control, so one check covers both.
          fixups_.push_back([this, label, name, owner, p] {
            auto* control = dynamic_cast<TControl*>(form_.FindComponent(name));
            if (!control) Fail(p.line, "no control " + name + " for " + owner + ".FocusControl");
            label->SetFocusControl(control);
          });
          return;
        }
        break;
      }
      case Kind::StaticText: {
        auto* text = static_cast<TStaticText*>(st.component);
        if (p.name == "OnClick") return Bind(text->OnClick, Handler<TNotifyEvent>(owner, p));
        break;
      }
      case Kind::Button: {
        auto* button = static_cast<TButton*>(st.component);
        if (p.name == "Caption") return button->SetCaption(Str(owner, p));
        if (p.name == "OnClick") return Bind(button->OnClick, Handler<TNotifyEvent>(owner, p));
        break;
      }
      case Kind::RadioGroup: {
        auto* group = static_cast<TRadioGroup*>(st.component);
        if (p.name == "Caption") return group->SetCaption(Str(owner, p));
        if (p.name == "Items.Strings") {
          // The captions are appended in list order, which gives each its index from 0.
          for (const std::string& item : List(owner, p)) group->Items.Add(item);
          return;
        }
        // -1 chooses no item. The upper limit is checked in Finish, when all items are there.
        if (p.name == "ItemIndex") return void(st.item_index = Int(owner, p, -1, INT32_MAX));
        if (p.name == "Columns") {
          Int(owner, p, 1, 1);  // the group lays its items out in one column
          return;
        }
        if (p.name == "PopupMenu") {
          const std::string name = Ident(owner, p);
          // Deferred because the popup menu may stand after the group in the layout.
          fixups_.push_back([this, group, name, owner, p] {
            auto* menu = dynamic_cast<TPopupMenu*>(form_.FindComponent(name));
            if (!menu) Fail(p.line, "no popup menu " + name + " for " + owner + ".PopupMenu");
            group->PopupMenu = menu;
          });
          return;
        }
        if (p.name == "OnClick") return Bind(group->OnClick, Handler<TNotifyEvent>(owner, p));
        break;
      }
      case Kind::Memo: {
        auto* memo = static_cast<TMemo*>(st.component);
        if (p.name == "Lines.Strings") {
          // Lines are joined by CR LF; the last has no break after it.
          std::string text;
          const std::vector<std::string> lines = List(owner, p);
          // The lines "a" and "b" give "a", CR LF, "b". An empty list gives an empty text.
          for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\r\n" : "") + lines[i];
          return memo->SetText(text);
        }
        if (p.name == "ScrollBars") {
          static constexpr Named<TScrollStyle> kStyles[] = {{"ssNone", TScrollStyle::ssNone},
                                                            {"ssHorizontal", TScrollStyle::ssHorizontal},
                                                            {"ssVertical", TScrollStyle::ssVertical},
                                                            {"ssBoth", TScrollStyle::ssBoth}};
          return memo->SetScrollBars(Enum(owner, p, kStyles));
        }
        if (p.name == "WordWrap") return memo->SetWordWrap(Bool(owner, p));
        if (p.name == "ReadOnly") return memo->SetReadOnly(Bool(owner, p));
        if (p.name == "OnChange") return Bind(memo->OnChange, Handler<TNotifyEvent>(owner, p));
        break;
      }
      case Kind::SpinEdit: {
        auto* spin = static_cast<TSpinEdit*>(st.component);
        if (p.name == "MinValue") return void(spin->MinValue = Int(owner, p));
        if (p.name == "MaxValue") return void(spin->MaxValue = Int(owner, p));
        if (p.name == "Increment") return void(spin->Increment = Int(owner, p));
        if (p.name == "Value") return void(st.value = Int(owner, p));
        if (p.name == "OnChange") return Bind(spin->OnChange, Handler<TNotifyEvent>(owner, p));
        if (p.name == "OnClick") return Bind(spin->OnClick, Handler<TNotifyEvent>(owner, p));
        break;
      }
      case Kind::OpenDialog: {
        auto* dialog = static_cast<TOpenDialog*>(st.component);
        if (p.name == "Filter") return void(dialog->Filter = Str(owner, p));
        if (p.name == "Title") return void(dialog->Title = Str(owner, p));
        if (p.name == "InitialDir") return void(dialog->InitialDir = Str(owner, p));
        break;
      }
      // No properties of its own; its items arrive as child nodes.
      case Kind::PopupMenu:
        break;
      case Kind::MenuItem: {
        auto* item = static_cast<TMenuItem*>(st.component);
        if (p.name == "Caption") return void(item->Caption = Str(owner, p));
        if (p.name == "OnClick") return Bind(item->OnClick, Handler<TNotifyEvent>(owner, p));
        break;
      }
    }
    // Reached when nothing above returned. A misspelt property stops the load instead of being
    // dropped.
    Fail(p.line, st.node->cls + " has no property " + p.name + " (" + owner + "." + p.name + ")");
  }

  // Keeps a reference to the component's event field, so the component must stay where it is until
  // Build runs the bindings. The handler itself is already found and checked by then.
  void Bind(TNotifyEvent& event, TNotifyEvent handler) {
    bindings_.push_back([&event, handler] { event = handler; });
  }

  // Applies what Pending collected, after the last property of the component. Things that are not
  // controls, such as an open dialog, were set directly and leave at once.
  void Finish(Pending& st) {
    auto* control = dynamic_cast<TControl*>(st.component);
    if (!control) return;
    const std::string& owner = st.node->name;

    if (st.own_font) {
      TFontData font = st.font;
      // A font of its own is still in design units, while controls without one follow the window
      // font that Scale has already converted.
      font.Height = ScaleValue(font.Height);
      control->SetFont(font);
    }
    if (st.cursor) control->SetCursor(*st.cursor);

    // Edges, not sizes, so what touches at design still touches.
    const int left = ScaleValue(*st.left), top = ScaleValue(*st.top);
    // At a ratio of 16 to 13, rounding to nearest, Left 6 and Width 6 run from 7 to 15, and a
    // neighbour at 12 starts at 15 too. Scaling the width by itself would give 7 and leave a gap
    // of one pixel.
    control->SetBounds(left, top, ScaleValue(*st.left + *st.width) - left, ScaleValue(*st.top + *st.height) - top);

    switch (st.kind) {
      case Kind::Label: {
        auto* label = static_cast<TLabel*>(control);
        // A colour makes the label opaque unless Transparent says otherwise, since a transparent
        // one would not show it. With neither given, the label keeps its own setting.
        if (st.colour) {
          label->SetColor(*st.colour);
          label->SetTransparent(st.transparent.value_or(false));
        } else if (st.transparent) {
          label->SetTransparent(*st.transparent);
        }
        label->SetAutoSize(st.auto_size.value_or(true));
        break;
      }
      case Kind::StaticText: {
        auto* text = static_cast<TStaticText*>(control);
        if (st.colour) {
          text->SetColor(*st.colour);
          // Static texts have no Transparent property here, so a colour always makes them opaque.
          text->SetTransparent(false);
        }
        text->SetAutoSize(st.auto_size.value_or(true));
        break;
      }
      case Kind::RadioGroup: {
        auto* group = static_cast<TRadioGroup*>(control);
        if (st.item_index) {
          // With three items, -1 to 2 pass and 3 fails. SetItemIndex would quietly take 3 as no
          // choice, so the mistake has to be caught here. The line reported is the component's,
          // because Pending keeps just the number.
          if (*st.item_index >= group->Items.Count())
            Fail(st.node->line, "bad value for " + owner + ".ItemIndex: there is no item " + std::to_string(*st.item_index));
          group->SetItemIndex(*st.item_index);
        }
        break;
      }
      case Kind::Memo:
        if (st.colour) static_cast<TMemo*>(control)->SetColor(*st.colour);
        break;
      case Kind::SpinEdit: {
        auto* spin = static_cast<TSpinEdit*>(control);
        if (st.colour) spin->SetColor(*st.colour);
        // Set after all properties, so that without a Value the MinValue from the layout is used.
        spin->SetValue(st.value.value_or(spin->MinValue));
        break;
      }
      default:
        break;
    }
    if (st.tab_stop) control->SetTabStop(*st.tab_stop);
    // Added in creation order, with an empty order where the layout gives none; TabOrder relies on
    // these positions.
    if (IsWindowed(st.kind)) tab_.push_back({control, st.tab_order});
    if (st.align != TAlign::alNone) form_.SetAlign(control, st.align);
  }

  // TabSequence sees only the numbers and answers with indexes into them. orders and tab_ run in
  // parallel, so each index also finds its control.
  void TabOrder() {
    std::vector<std::optional<int>> orders;
    for (const auto& entry : tab_) orders.push_back(entry.order);
    std::vector<TControl*> order;
    for (int i : layout::TabSequence(orders)) order.push_back(tab_[i].control);
    form_.SetTabOrder(order);
  }

  struct TabEntry {
    TControl* control;
    std::optional<int> order;
  };

  TForm& form_;
  // In upper case; it is compared with the root's class and starts each error message.
  std::string resource_;
  int screen_ppi_;
  // 0 means the layout gave no PixelsPerInch, and nothing is scaled. A given value is at least 1.
  int design_ppi_ = 0;
  // 0 means no TextHeight was given, and Scale measures the design font instead.
  int design_text_height_ = 0;
  // Numerator and denominator of the ratio ScaleValue applies; 1 and 1 leave values as they are.
  int scale_num_ = 1;
  int scale_den_ = 1;
  // In design units until Scale runs, for the screen afterwards.
  TFontData form_font_;
  // Set only when Scale changed the font; while empty, form_font_ is still the design font.
  std::optional<TFontData> design_form_font_;
  std::optional<TColor> form_colour_;
  std::optional<int> client_width_, client_height_;
  std::vector<TabEntry> tab_;
  // Lookups of components by name, run when all of them exist. They may fail the load.
  std::vector<std::function<void()>> fixups_;
  // Assignments of handlers already checked, run as the last step of Build.
  std::vector<std::function<void()>> bindings_;
};

}  // namespace

// The tree is a local here and outlives the Builder, which holds pointers into it. If building
// fails midway, the form keeps its name and the components made so far, so the same form cannot be
// loaded again.
void LoadForm(TForm& form, std::string_view text, const std::string& resource, int screen_pixels_per_inch) {
  const Node root = layout::Parse(text, resource);
  Builder(form, resource, screen_pixels_per_inch).Build(root);
}

// Loads a layout stored in the program, scaled for the form's own screen. A missing resource
// raises EFormError before the form is touched.
void LoadFormResource(TForm& form, const std::string& resource) {
  const std::optional<std::string> text = ReadResource(resource);
  if (!text) throw EFormError("The program file holds no layout " + resource);
  LoadForm(form, *text, resource, form.ScreenPixelsPerInch());
}

}  // namespace vcl
