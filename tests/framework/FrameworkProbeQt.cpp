// The framework's test probes over the Qt backend: key presses through
// QTest, the clipboard, the edit box's cursor and scroll bar.

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <algorithm>

#include "Dialog.h"
#include "EditBoxQt.h"
#include "FrameworkProbe.h"
#include "WndQt.h"

namespace {

EditBox* editBox(CWnd* pCtl) {
    return dynamic_cast<EditBox*>(QtWidget(pCtl));
}

// A document position as a position of the text read back: one more
// character for every line break before it.
int readBackPosition(const EditBox& box, int position) {
    const QTextBlock block = box.document()->findBlock(position);
    return position + block.blockNumber();
}

int documentPosition(const EditBox& box, int readBack) {
    for (QTextBlock block = box.document()->begin(); block.isValid(); block = block.next()) {
        const int start = block.position() + block.blockNumber();
        if (readBack <= start + block.length() - 1 || !block.next().isValid())
            return block.position() + std::min(readBack - start, block.length() - 1);
    }
    return 0;
}

// The box's lines as it shows them: a block breaks into rows at each line
// separator, which is how the box shows a lone CR as a break (a line
// separator of the bytes is shown escaped).
QStringList shownLines(const EditBox& box) {
    QStringList lines;
    for (QTextBlock block = box.document()->begin(); block.isValid(); block = block.next())
        lines += block.text().split(QChar::LineSeparator);
    return lines;
}

// The shown line that a document position is on.
int shownLineAt(const EditBox& box, int position) {
    const QTextBlock at = box.document()->findBlock(position);
    int line = 0;
    for (QTextBlock block = box.document()->begin(); block.isValid() && block != at; block = block.next())
        line += 1 + static_cast<int>(block.text().count(QChar::LineSeparator));
    return line + static_cast<int>(at.text().left(position - at.position()).count(QChar::LineSeparator));
}

} // namespace

void probeActivate(CDialog& dialog) {
    QApplication::setActiveWindow(QtWindow(dialog));
}

bool probeHasFocus(CWnd* pCtl) {
    return QtWidget(pCtl)->hasFocus();
}

void probeType(CWnd* pCtl, std::string_view ascii) {
    QTest::keyClicks(QtWidget(pCtl), QString::fromLatin1(ascii.data(), static_cast<qsizetype>(ascii.size())));
}

void probeCtrlEnter(CWnd* pCtl) {
    QTest::keyClick(QtWidget(pCtl), Qt::Key_Return, Qt::ControlModifier);
}

void probePaste(CWnd* pCtl, std::string_view text) {
    QApplication::clipboard()->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    if (EditBox* box = editBox(pCtl))
        box->paste();
    else if (auto* line = qobject_cast<QLineEdit*>(QtWidget(pCtl)))
        line->paste();
}

void probeCaretToEnd(CWnd* pCtl) {
    if (EditBox* box = editBox(pCtl))
        box->moveCursor(QTextCursor::End);
    else if (auto* line = qobject_cast<QLineEdit*>(QtWidget(pCtl)))
        line->end(false);
}

void probeSelect(CWnd* pCtl, int from, int to) {
    if (EditBox* box = editBox(pCtl)) {
        QTextCursor cursor(box->document());
        cursor.setPosition(documentPosition(*box, from));
        cursor.setPosition(documentPosition(*box, to), QTextCursor::KeepAnchor);
        box->setTextCursor(cursor);
    } else if (auto* line = qobject_cast<QLineEdit*>(QtWidget(pCtl))) {
        line->setSelection(from, to - from);
    }
}

std::pair<int, int> probeSelection(CWnd* pCtl) {
    if (EditBox* box = editBox(pCtl)) {
        const QTextCursor cursor = box->textCursor();
        return {readBackPosition(*box, cursor.selectionStart()),
                readBackPosition(*box, cursor.selectionEnd())};
    }
    if (auto* line = qobject_cast<QLineEdit*>(QtWidget(pCtl))) {
        if (!line->hasSelectedText())
            return {line->cursorPosition(), line->cursorPosition()};
        return {line->selectionStart(), line->selectionEnd()};
    }
    return {0, 0};
}

int probeLineCount(CWnd* pCtl) {
    EditBox* box = editBox(pCtl);
    return box ? static_cast<int>(shownLines(*box).size()) : 0;
}

int probeFirstVisibleLine(CWnd* pCtl) {
    EditBox* box = editBox(pCtl);
    return box ? shownLineAt(*box, box->cursorForPosition(QPoint(2, 2)).position()) : 0;
}

void probeScrollTo(CWnd* pCtl, int line) {
    // Without wrapping, the scroll bar counts lines.
    if (EditBox* box = editBox(pCtl))
        box->verticalScrollBar()->setValue(line);
}

bool probeLastLineInSight(CWnd* pCtl) {
    EditBox* box = editBox(pCtl);
    if (!box)
        return false;
    const QTextBlock last = box->document()->lastBlock();
    const QRect viewport = box->viewport()->rect();
    const QRect lastRow = box->cursorRect(QTextCursor(last));
    return box->verticalScrollBar()->value() == box->verticalScrollBar()->maximum() &&
           viewport.contains(lastRow.center());
}

std::string probeLineText(CWnd* pCtl, int line) {
    EditBox* box = editBox(pCtl);
    return box ? shownLines(*box).value(line).toStdString() : std::string();
}

bool probeWindowShown(CDialog& dialog) {
    QDialog* window = QtWindow(dialog);
    return window && window->isVisible();
}

bool probeUnderWine() {
    return false;
}
