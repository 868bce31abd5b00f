#pragma once
// Which label names an edit box or combo box, from the dialog's template:
// what either backend gives assistive technology as the box's name.

#include <vector>

#include "Dialog.h"

// A label names an edit box when it ends at most this many dialog units
// before the box and its middle lies within the box's height.
inline constexpr int kMaxLabelGap = 12;

// The nearest label with text on the box's left on the same line, or null.
inline const CDialog::Control* labelOnLeft(const CDialog::Control& box,
                                           const std::vector<CDialog::Control>& controls) {
    const ControlTemplate& b = *box.tmpl;
    const CDialog::Control* best = nullptr;
    int bestGap = kMaxLabelGap + 1;
    for (const CDialog::Control& c : controls) {
        const ControlTemplate& l = *c.tmpl;
        if (l.kind != ControlKind::Label || !*l.text)
            continue;
        const int middle = l.y + l.cy / 2;
        const int gap = b.x - (l.x + l.cx);
        if (middle < b.y || middle > b.y + b.cy || gap < 0 || gap >= bestGap)
            continue;
        best = &c;
        bestGap = gap;
    }
    return best;
}
