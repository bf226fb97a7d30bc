#pragma once
// The radio group and the bevel.
#include <string>

#include "vcl/Controls.h"

namespace vcl {

class TPopupMenu;

// A captioned box with one column of radio buttons, of which at most one is chosen. The
// buttons share the box's height evenly and each reacts to a click anywhere on its row.
class TRadioGroup : public TControl {
 public:
  explicit TRadioGroup(TForm* parent);

  std::string Caption() const;
  void SetCaption(const std::string& caption);

  // The item captions, one button each. Indexes outside 0..Count()-1 raise Exception.
  class TItems {
   public:
    int Count() const;
    std::string operator[](int index) const { return Get(index); }
    std::string Get(int index) const;
    // Re-captions the item: the choice stays and no event fires.
    void Set(int index, const std::string& caption);
    void Add(const std::string& caption);

   private:
    friend class TRadioGroup;
    explicit TItems(TRadioGroup* owner) : owner_(owner) {}
    TRadioGroup* owner_;
  };
  TItems Items{this};

  // The chosen item, -1 for none.
  int ItemIndex() const;
  // Chooses an item without raising OnClick; any index outside the items chooses none.
  void SetItemIndex(int index);

  // Raised when the user changes the choice, by mouse or keyboard; a click on the item that
  // is already chosen raises nothing.
  TNotifyEvent OnClick;
  // Opened by a right click anywhere on the group, its items included; the choice stays.
  TPopupMenu* PopupMenu = nullptr;

 private:
  void UserChose(int index);
  // Opens PopupMenu at a screen point.
  void ContextMenu(int x, int y);

  // The choice OnClick last reported or SetItemIndex made, to tell a change from a repeat.
  int reported_ = -1;
};

enum class TBevelShape { bsBox, bsFrame, bsSpacer };
enum class TBevelStyle { bsLowered, bsRaised };

// A frame drawn under the controls; it takes no input. A box (the default) is a filled panel,
// a frame an etched line, a spacer nothing; lowered (the default) or raised.
class TBevel : public TControl {
 public:
  explicit TBevel(TForm* parent);
  void SetShape(TBevelShape shape);
  void SetStyle(TBevelStyle style);

 private:
  void SetFrame(TBevelShape shape, TBevelStyle style);
  TBevelShape shape_ = TBevelShape::bsBox;
  TBevelStyle style_ = TBevelStyle::bsLowered;
};

}  // namespace vcl
