#include "EditBoxAccessibleQt.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <vector>

#include "EditBoxQt.h"

QString EditBox::ReadText() const {
    QString text;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        if (block != document()->begin() && !IsContinuation(block))
            text += u'\n';
        text += block.text();
    }
    for (QChar& c : text)
        if (c == QChar::Nbsp)
            c = u' ';
    return text;
}

int EditBox::ToReadOffset(int position) const {
    if (continuations() == 0)
        return position;
    return EditBoxModel::ToReadOffset(position, continuationSeparators());
}

int EditBox::ToPosition(int offset) const {
    if (continuations() == 0)
        return offset;
    return EditBoxModel::ToPosition(offset, continuationSeparators());
}

std::vector<int> EditBox::continuationSeparators() const {
    std::vector<int> separators;
    for (QTextBlock block = document()->begin().next(); block.isValid(); block = block.next())
        if (IsContinuation(block))
            separators.push_back(block.position() - 1);
    return separators;
}

namespace {

// What assistive technology gets of an EditBox: its text as the control
// reads it, so that a line that goes on in continuation blocks is read, and
// moved through, as the one line it is. Offsets are those of ReadText();
// the lines, words and characters around an offset are found in it by the
// interface's own boundary rules.
class EditBoxAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit EditBoxAccessible(EditBox* box) : QAccessibleWidget(box, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QAccessible::State state() const override {
        QAccessible::State st = QAccessibleWidget::state();
        st.multiLine = true;
        st.editable = !box()->isReadOnly();
        st.readOnly = box()->isReadOnly();
        st.selectableText = true;
        return st;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return box()->ReadText();
        return QAccessibleWidget::text(t);
    }

    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        const QTextCursor cursor = box()->textCursor();
        if (index != 0 || !cursor.hasSelection())
            return;
        *start = box()->ToReadOffset(cursor.selectionStart());
        *end = box()->ToReadOffset(cursor.selectionEnd());
    }
    int selectionCount() const override { return box()->textCursor().hasSelection() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override {
        if (index != 0)
            return;
        QTextCursor cursor = box()->textCursor();
        cursor.clearSelection();
        box()->setTextCursor(cursor);
    }
    void setSelection(int index, int start, int end) override {
        if (index != 0)
            return;
        QTextCursor cursor = box()->textCursor();
        cursor.setPosition(box()->ToPosition(start));
        cursor.setPosition(box()->ToPosition(end), QTextCursor::KeepAnchor);
        box()->setTextCursor(cursor);
    }
    int cursorPosition() const override { return box()->ToReadOffset(box()->textCursor().position()); }
    void setCursorPosition(int offset) override {
        QTextCursor cursor = box()->textCursor();
        cursor.setPosition(box()->ToPosition(offset));
        box()->setTextCursor(cursor);
    }
    // Only the part asked for is read from the document: a reader asks
    // for a line at a time of a text that may hold megabytes.
    QString text(int start, int end) const override {
        const int count = characterCount();
        start = std::clamp(start, 0, count);
        end = std::clamp(end, start, count);
        QTextCursor cursor(box()->document());
        cursor.setPosition(box()->ToPosition(start));
        cursor.setPosition(box()->ToPosition(end), QTextCursor::KeepAnchor);
        QString part = cursor.selectedText();
        // Block breaks read as U+2029; those before continuation blocks
        // are no break of the text.
        QString out;
        out.reserve(part.size());
        int position = cursor.selectionStart();
        for (QChar c : part) {
            if (c == QChar::ParagraphSeparator) {
                if (!EditBox::IsContinuation(box()->document()->findBlock(position + 1)))
                    out += u'\n';
            } else
                out += c == QChar::Nbsp ? QChar(u' ') : c;
            ++position;
        }
        return out;
    }
    int characterCount() const override {
        return box()->ToReadOffset(box()->document()->characterCount() - 1);
    }
    QRect characterRect(int offset) const override {
        QTextCursor cursor = box()->textCursor();
        cursor.setPosition(std::clamp(box()->ToPosition(offset), 0, box()->document()->characterCount() - 1));
        const QRect r = box()->cursorRect(cursor);
        const QPoint at = box()->viewport()->mapToGlobal(r.topLeft());
        return {at, QSize(std::max(1, box()->fontMetrics().averageCharWidth()), r.height())};
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint at = box()->viewport()->mapFromGlobal(point);
        return box()->ToReadOffset(box()->cursorForPosition(at).position());
    }
    void scrollToSubstring(int start, int end) override {
        QTextCursor cursor = box()->textCursor();
        cursor.setPosition(box()->ToPosition(end));
        cursor.setPosition(box()->ToPosition(start), QTextCursor::KeepAnchor);
        box()->setTextCursor(cursor);
        box()->ensureCursorVisible();
    }
    QString attributes(int offset, int* start, int* end) const override {
        *start = 0;
        *end = std::max(offset, characterCount());
        return {};
    }

private:
    EditBox* box() const { return static_cast<EditBox*>(widget()); }
};

QAccessibleInterface* editBoxFactory(const QString&, QObject* object) {
    if (auto* box = dynamic_cast<EditBox*>(object))
        return new EditBoxAccessible(box);
    return nullptr;
}

} // namespace

void installEditBoxAccessible() {
    static const bool installed = (QAccessible::installFactory(editBoxFactory), true);
    (void)installed;
}
