#pragma once
// What assistive technology gets of a multi-line EDIT that an EditBox keeps:
// the system's own object for it, with the text given as the control reads
// it. The soft breaks (CR CR LF) after which a long line goes on in the next
// row are no break of the text, so a line is read whole, as copying gives
// it. Dialog thread only.

#include "afxtypes.h" // <windows.h>

// The answer to WM_GETOBJECT for the box's window: its client object, or 0
// for the objects it leaves to the system (then pass the message on).
LRESULT answerEditBoxObject(HWND hWnd, WPARAM wParam, LPARAM lParam);
