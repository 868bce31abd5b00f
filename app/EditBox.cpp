#include "EditBox.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cstring>

#include "TextCodec.h"

EditBox::EditBox(QWidget* parent) : QPlainTextEdit(parent) {
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    connect(document(), &QTextDocument::contentsChange, this, &EditBox::onContentsChange);
}

const std::string& EditBox::Text() {
    if (!m_bTextValid) {
        m_text = QStringToBytes(toPlainText(), true);
        m_bTextValid = true;
    }
    return m_text;
}

void EditBox::SetText(std::string_view text) {
    if (const auto nul = text.find('\0'); nul != std::string_view::npos)
        text = text.substr(0, nul);
    const std::string& current = Text();
    if (text.size() == current.size() && std::memcmp(text.data(), current.data(), text.size()) == 0)
        return;

    QScrollBar* bar = verticalScrollBar();
    const bool atBottom = bar->value() >= bar->maximum();
    m_bWriting = true;
    if (text.size() > current.size() && std::memcmp(text.data(), current.data(), current.size()) == 0) {
        appendTail(text.substr(current.size()));
    } else {
        m_text.assign(text);
        setPlainText(BytesToQString(m_text, true));
    }
    trimToBound();
    m_bWriting = false;
    if (atBottom)
        bar->setValue(bar->maximum());
}

void EditBox::appendTail(std::string_view tail) {
    m_text.append(tail);
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(BytesToQString(tail, true));
}

// Removes whole lines from the top until at most m_nBound bytes remain. A
// line ends at LF, as the control shows it; CR is not shown.
void EditBox::trimToBound() {
    if (m_nBound == 0 || m_text.size() <= m_nBound)
        return;
    const size_t excess = m_text.size() - m_nBound;
    size_t cut = m_text.find('\n', excess - 1);
    if (cut == std::string::npos)
        cut = m_text.size();  // a single line longer than the bound goes whole
    else
        ++cut;
    const auto lines = std::count(m_text.begin(), m_text.begin() + static_cast<std::ptrdiff_t>(cut), '\n');
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::Start);
    if (cut == m_text.size())
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    else
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, static_cast<int>(lines));
    cursor.removeSelectedText();
    m_text.erase(0, cut);
}

void EditBox::onContentsChange(int position, int /*removed*/, int added) {
    if (m_bWriting)
        return;
    m_bTextValid = false;
    // The operator typed or pasted: hold the text to the limit by dropping
    // what went past it from what was just inserted.
    if (m_nLimit > 0) {
        const int length = document()->characterCount() - 1;
        if (length > m_nLimit) {
            const int excess = std::min(length - m_nLimit, added);
            QTextCursor cursor(document());
            cursor.setPosition(position + added - excess);
            cursor.setPosition(position + added, QTextCursor::KeepAnchor);
            m_bWriting = true;
            cursor.removeSelectedText();
            m_bWriting = false;
        }
    }
}
