#pragma once
// The texts of the port controls (the Open/Setting button, the DTR and RTS
// buttons and their labels) as one value, so that a test compares them all
// at once and a failure prints every one of them.
#include <ostream>
#include <string>

struct Texts {
    std::string open, dtrButton, rtsButton, dtrLabel, rtsLabel;
    friend bool operator==(const Texts&, const Texts&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Texts& t) {
        return os << '[' << t.open << '|' << t.dtrButton << '|' << t.rtsButton << '|' << t.dtrLabel << '|'
                  << t.rtsLabel << ']';
    }
};
