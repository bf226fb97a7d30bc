// The real context menu is built in, so nothing records where it was asked to open.
#include "tests/vcl/win32/StandIns.h"

namespace vcl_test {
PopupRequest last_popup;
const bool menu_is_stand_in = false;
}  // namespace vcl_test
