#pragma once
// Tool tips of a dialog's controls: one TOOLTIPS_CLASS window per top-level
// window, made when its first tip is set and destroyed with that window.
// Dialog thread only.

#include <string>
#include <string_view>

#include "afxtypes.h" // <windows.h>, without the min and max macros

// The tip shown when the pointer rests on hControl (or on a window inside
// it, such as a combo box's field); text is UTF-8, empty: no tip.
void setControlToolTip(HWND hControl, std::string_view text);
// The tip set for hControl, UTF-8; empty when it has none.
std::string controlToolTip(HWND hControl);
