// Writes what a form's layout gives the window, for the tests that drive the program as a
// person does and must know where its controls are: layoutdump <layout file> <json file>.
// Positions are the layout's own pixels, at its PixelsPerInch; the window scales them all by
// one factor at load, so a test scales them by the window's size over "client".
//
//   {"form": "Form1", "class": "TForm1", "caption": "...", "pixels_per_inch": 120,
//    "text_height": 21, "client": [847, 597],
//    "controls": {"StartBtn": {"class": "TButton", "rect": [703, 400, 105, 75], "align": "alNone"},
//                 "SoundGrp": {"class": "TRadioGroup", "rect": [...], "caption": "Sound",
//                              "caption_rect": [...], "items": [{"caption": "Click1", "rect": [...]}, ...]},
//                 ...},
//    "tab_order": [every windowed control, in the order Tab visits them],
//    "tab_stops": [those Tab stops at, in that order]}
//
// Rectangles are [left, top, width, height] in the window's client area; a radio group's items
// are its rows as it lays them out (layout::RadioRows), its caption one line of its font.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "vcl/LayoutRules.h"
#include "vcl/LayoutText.h"

namespace {

using vcl::layout::Node;
using vcl::layout::Property;
using vcl::layout::Value;

const Value* Find(const Node& node, const std::string& name) {
  for (const Property& p : node.properties)
    if (p.name == name) return &p.value;
  return nullptr;
}
std::optional<int> IntOf(const Node& node, const std::string& name) {
  const Value* v = Find(node, name);
  if (v && v->kind == Value::Int) return static_cast<int>(v->number);
  return std::nullopt;
}
std::string TextOf(const Node& node, const std::string& name) {
  const Value* v = Find(node, name);
  return v && (v->kind == Value::String || v->kind == Value::Ident) ? v->text : std::string();
}
std::optional<bool> BoolOf(const Node& node, const std::string& name) {
  const Value* v = Find(node, name);
  if (!v || v->kind != Value::Ident) return std::nullopt;
  return v->text == "True" || v->text == "true";
}

std::string Quoted(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}
std::string RectText(const vcl::layout::Rect& r) {
  return "[" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.width) + ", " +
         std::to_string(r.height) + "]";
}
std::string List(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + Quoted(names[i]);
  return out + "]";
}

std::string Describe(const Node& form, const std::string& resource) {
  const int text_height = IntOf(form, "TextHeight").value_or(0);
  const int form_font = IntOf(form, "Font.Height").value_or(0);
  std::ostringstream out;
  out << "{\"form\": " << Quoted(form.name) << ", \"class\": " << Quoted(form.cls)
      << ", \"caption\": " << Quoted(TextOf(form, "Caption"))
      << ", \"pixels_per_inch\": " << IntOf(form, "PixelsPerInch").value_or(0) << ", \"text_height\": " << text_height
      << ", \"client\": [" << IntOf(form, "ClientWidth").value_or(0) << ", " << IntOf(form, "ClientHeight").value_or(0)
      << "],\n \"controls\": {";
  std::vector<std::string> windowed;
  std::vector<bool> stops;
  std::vector<std::optional<int>> orders;
  bool first = true;
  for (const Node& c : form.children) {
    const vcl::layout::ClassInfo* info = vcl::layout::FindClass(c.cls);
    if (!info) throw vcl::EFormError(resource + " line " + std::to_string(c.line) + ": unknown class " + c.cls);
    if (!vcl::layout::IsControl(info->kind)) continue;
    const vcl::layout::Rect rect{IntOf(c, "Left").value_or(0), IntOf(c, "Top").value_or(0),
                                 IntOf(c, "Width").value_or(0), IntOf(c, "Height").value_or(0)};
    out << (first ? "" : ",") << "\n  " << Quoted(c.name) << ": {\"class\": " << Quoted(c.cls)
        << ", \"rect\": " << RectText(rect);
    first = false;
    const std::string align = TextOf(c, "Align");
    out << ", \"align\": " << Quoted(align.empty() ? "alNone" : align);
    if (info->kind == vcl::layout::Kind::RadioGroup) {
      // The group's own font, or the window's; its line as the layout's text height scales.
      const bool parent_font = BoolOf(c, "ParentFont").value_or(false);
      const int font = parent_font ? form_font : IntOf(c, "Font.Height").value_or(form_font);
      const int line = form_font ? static_cast<int>(std::int64_t{text_height} * font / form_font) : text_height;
      const Value* items = Find(c, "Items.Strings");
      const std::vector<std::string> captions = items ? items->items : std::vector<std::string>{};
      const auto rows = vcl::layout::RadioRows(rect.width, rect.height, static_cast<int>(captions.size()), line);
      out << ", \"caption\": " << Quoted(TextOf(c, "Caption"))
          << ", \"caption_rect\": " << RectText({rect.left, rect.top, rect.width, line}) << ", \"items\": [";
      for (std::size_t i = 0; i < rows.size(); ++i)
        out << (i ? ", " : "") << "{\"caption\": " << Quoted(captions[i]) << ", \"rect\": "
            << RectText({rect.left + rows[i].left, rect.top + rows[i].top, rows[i].width, rows[i].height}) << "}";
      out << "]";
    }
    out << "}";
    if (vcl::layout::IsWindowed(info->kind)) {
      windowed.push_back(c.name);
      orders.push_back(IntOf(c, "TabOrder"));
      const bool settable = info->kind != vcl::layout::Kind::RadioGroup;
      stops.push_back(settable ? BoolOf(c, "TabStop").value_or(vcl::layout::TabStopByDefault(info->kind))
                               : vcl::layout::TabStopByDefault(info->kind));
    }
  }
  std::vector<std::string> order, tab_stops;
  for (int i : vcl::layout::TabSequence(orders)) {
    order.push_back(windowed[i]);
    if (stops[i]) tab_stops.push_back(windowed[i]);
  }
  out << "},\n \"tab_order\": " << List(order) << ",\n \"tab_stops\": " << List(tab_stops) << "}\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: layoutdump <layout file> <json file>\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "layoutdump: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  try {
    const std::string json = Describe(vcl::layout::Parse(text.str(), argv[1]), argv[1]);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << json;
    if (!out.flush()) {
      std::cerr << "layoutdump: cannot write " << argv[2] << "\n";
      return 1;
    }
  } catch (const vcl::Exception& e) {
    std::cerr << "layoutdump: " << e.Message() << "\n";
    return 1;
  }
  return 0;
}
