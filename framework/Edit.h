#pragma once
// What a multi-line edit box offers beyond its text: a bound on what it
// keeps, how it shows lone CRs, and batches of changes made by the program.
// Its text itself goes through CDialog's text calls and data exchange.

#include <cstddef>
#include <memory>

#include "CString.h"

class CWnd;

class CEdit {
public:
    // pWnd: a multi-line edit box; for anything else, null included, every
    // call does nothing.
    explicit CEdit(CWnd* pWnd) : m_pWnd(pWnd) {}

    // Most bytes of text kept (0: no bound). When the text passes the bound,
    // whole lines go from the top until at most three quarters of it remain.
    void SetTextBound(size_t nBytes);
    // A CR not followed by LF starts a new line on screen, as a terminal
    // shows it, and reads back as the lone CR it is; CR LF stays one break.
    // Otherwise a CR is not shown.
    void SetLoneCrBreaks(bool on);
    // The data exchange of the box alone (DDX_Text for its one field):
    // bSave reads the box into value, otherwise the box shows value.
    void ExchangeText(CString& value, bool bSave);

    // Holds the box's view (scroll range, position, repaint) while the
    // program makes several changes in a row; the view catches up once, when
    // the outermost batch ends. What the box holds and reads back is current
    // throughout.
    class AppendBatch {
    public:
        explicit AppendBatch(CWnd* pWnd);
        ~AppendBatch();
        AppendBatch(const AppendBatch&) = delete;
        AppendBatch& operator=(const AppendBatch&) = delete;

    private:
        struct Impl;
        std::unique_ptr<Impl> m_pImpl;
    };

private:
    CWnd* m_pWnd;
};
