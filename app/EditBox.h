#pragma once
// EditBox: a multi-line edit control. It keeps the bytes it shows, so that
// reading its text while the operator has not edited it costs nothing, and
// writing a text that extends what it shows appends only the new tail. With
// a bound set, it keeps only the most recent text: whole lines are removed
// from the top once the bytes shown pass the bound.

#include <QPlainTextEdit>
#include <string>
#include <string_view>

class EditBox : public QPlainTextEdit {
public:
    explicit EditBox(QWidget* parent = nullptr);

    // The control's text, line breaks as CR LF.
    const std::string& Text();
    // Shows text up to its first zero byte; keeps the view at the bottom when
    // it was there.
    void SetText(std::string_view text);

    // Most characters the operator may type (0: no limit).
    void SetLimitText(int nChars) { m_nLimit = nChars; }
    // Most bytes of text kept (0: no bound).
    void SetTextBound(size_t nBytes) { m_nBound = nBytes; }

private:
    void onContentsChange(int position, int removed, int added);
    void appendTail(std::string_view tail);
    void trimToBound();

    std::string m_text;     // what the control shows, as bytes
    bool m_bTextValid = true;  // false once the operator has edited the control
    bool m_bWriting = false;   // the program is changing the document
    int m_nLimit = 0;
    size_t m_nBound = 0;
};
