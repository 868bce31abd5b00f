#pragma once
// What the shared parts of the framework (data exchange, the dialog's text
// calls) do to a control, each backend doing it with its toolkit. Text is
// read and written as bytes, through the byte-text mapping (TextCodec.h).

#include <string>
#include <string_view>
#include <vector>

#include "CString.h"

class CWnd;

std::string controlText(CWnd* w);
// Shows text up to its first zero byte; a control whose text already equals
// it is left untouched.
void setControlText(CWnd* w, std::string_view text);
// The data exchange of a text field: bSave reads the control into value,
// otherwise the control shows value (a multi-line edit box keeps what it
// needs to hand the same field back without reading itself whole).
void exchangeControlText(CWnd* w, CString& value, bool bSave);
// Focus to the control; bSelectAll also selects an edit box's whole text.
void focusControl(CWnd* w, bool bSelectAll);
bool isRadioButton(CWnd* w);
bool isButtonChecked(CWnd* w);
void setButtonChecked(CWnd* w, bool bChecked);
// Checks the button at index of one radio group and clears the others;
// an index outside the group clears them all.
void setRadioGroupChecks(const std::vector<CWnd*>& buttons, int index);
// Most characters the operator may type into an edit box (EM_LIMITTEXT).
void limitControlText(CWnd* w, int nChars);
