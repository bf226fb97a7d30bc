#pragma once
// Numbers of the window messages the component layer answers through Perform.

namespace winapi {

// wParam 0, lParam the address of a vcl::TRect in client coordinates (or 0 for the default):
// the rectangle inside which a multi-line edit lays out and draws its text.
inline constexpr unsigned EM_SETRECT = 0xB3;

}  // namespace winapi
