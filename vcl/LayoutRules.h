#pragma once
// What a layout's tree (LayoutText.h) means where no toolkit is needed: which classes it may
// name and what kind of component each is, the order Tab visits the controls in, and where a
// radio group puts its items. The builder (FormLoader.h) and the controls follow these, and so
// does the build's description of the window for the tests that drive it (tools/layoutdump).
#include <optional>
#include <string_view>
#include <vector>

namespace vcl::layout {

enum class Kind { Bevel, Label, StaticText, Button, RadioGroup, Memo, SpinEdit, OpenDialog, PopupMenu, MenuItem };

struct ClassInfo {
  const char* name;
  Kind kind;
};
inline constexpr ClassInfo kClasses[] = {
    {"TBevel", Kind::Bevel},         {"TLabel", Kind::Label},           {"TStaticText", Kind::StaticText},
    {"TButton", Kind::Button},       {"TRadioGroup", Kind::RadioGroup}, {"TMemo", Kind::Memo},
    {"TSpinEdit", Kind::SpinEdit},   {"TOpenDialog", Kind::OpenDialog}, {"TPopupMenu", Kind::PopupMenu},
    {"TMenuItem", Kind::MenuItem},
};
// The class of that name, or null.
const ClassInfo* FindClass(std::string_view name);

inline bool IsControl(Kind k) { return k != Kind::OpenDialog && k != Kind::PopupMenu && k != Kind::MenuItem; }
// Windowed controls: they have a place in the tab order.
inline bool IsWindowed(Kind k) { return IsControl(k) && k != Kind::Bevel && k != Kind::Label; }
inline bool HasFont(Kind k) { return IsControl(k) && k != Kind::Bevel; }
// Whether Tab stops at a windowed control whose layout sets no TabStop (a static text is a
// label that takes no focus).
inline bool TabStopByDefault(Kind k) { return IsWindowed(k) && k != Kind::StaticText; }

// The tab order of the windowed controls, given each one's TabOrder in the order they are
// written (none: after those that have one): their indices, by TabOrder, ties as written.
std::vector<int> TabSequence(const std::vector<std::optional<int>>& tab_orders);

struct Rect {
  int left = 0, top = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The rows a radio group of that size gives its count items, in its own pixels: one line of
// its font (line_height high) for the caption, then rows of equal height that fill the group
// down to its margin, each as wide as the group less its margins. Edges are spread, not sizes,
// so the rows fill the group exactly.
std::vector<Rect> RadioRows(int width, int height, int count, int line_height);

}  // namespace vcl::layout
