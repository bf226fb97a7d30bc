#pragma once
// Where a context menu was last asked to open, by the menu's stand-in.
namespace vcl_test {
struct PopupRequest {
  int count = 0;
  int x = 0, y = 0;
};
extern PopupRequest last_popup;
// False once the real menu is built in: then no stand-in records the request.
extern const bool menu_is_stand_in;
}  // namespace vcl_test
