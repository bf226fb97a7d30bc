#pragma once
// What a screen reader (AT-SPI on Linux) is told about the controls where the toolkit's own
// account falls short: the window's role, a decoration, a link and its action, a number box's
// value and range, an item's place in its group, and name changes that carry the new name.
#include <functional>

class QAbstractSpinBox;
class QWidget;

namespace vcl::access {

// Once, right after the toolkit's application object is made.
void Install();

// The top-level window: a frame, named by its title.
void MarkWindow(QWidget* window);
// Drawn for the eye only (a bevel): a filler, nothing to read.
void MarkDecoration(QWidget* widget);
// A line of text that opens something: a link named by its text, whose one action ("click")
// does what a click does.
void MarkLink(QWidget* widget, std::function<void()> click);

// A number box whose value lives in its owner: read on demand, so the range is always the
// owner's; set() is what a value set from outside does.
struct NumberModel {
  std::function<double()> value, minimum, maximum, step;
  std::function<void(double)> set;
};
// Its text stays readable and editable through the box as the toolkit's own spin box has it.
void MarkNumberBox(QAbstractSpinBox* box, NumberModel model);
// Tells the screen reader the box's value changed.
void NumberChanged(QAbstractSpinBox* box, double value);

}  // namespace vcl::access
