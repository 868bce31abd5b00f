#include "EditBoxQt.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QFont>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cassert>
#include <vector>

#include "TextCodecQt.h"

namespace {

// What assistive technology gets of an EditBox (below).
QAccessibleInterface* editBoxFactory(const QString& className, QObject* object);

// The user state of a block that a continuation block follows. The mark sits
// on the block before the continuation because that is where the document's
// own edits leave it right: joining two blocks keeps the state of the second
// (whether what follows continues it), and splitting one leaves its state on
// the first part, from where onContentsChange moves it to the last.
constexpr int kContinuedState = 1;

bool isUtf8Continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Whether a line of bytes passes nChars characters of the document. A byte
// becomes at most one UTF-16 character (a four-byte sequence two), so
// counting bytes errs only towards splitting a line a little early.
bool hasLineLongerThan(std::string_view bytes, size_t nChars) {
    for (size_t at = 0;;) {
        const size_t lf = bytes.find('\n', at);
        const size_t end = lf == std::string_view::npos ? bytes.size() : lf;
        if (end - at > nChars)
            return true;
        if (lf == std::string_view::npos)
            return false;
        at = lf + 1;
    }
}

bool isAscii(std::string_view bytes) {
    unsigned char high = 0;
    for (const char c : bytes)
        high |= static_cast<unsigned char>(c);
    return high < 0x80;
}

// bytesToQString(bytes, true), with a fast way for ASCII, which is what the
// receive display writes in Dec and Hex: each byte one character, CR left
// out. loneCrBreaks: a CR not followed by LF is shown as a line separator,
// so that it starts a new line on screen within its block; a CR never ends
// or starts a UTF-8 sequence, so the runs between such CRs convert as they
// would in one piece.
QString toDocumentText(std::string_view bytes, bool loneCrBreaks) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    const bool ascii = isAscii(bytes);
    const auto run = [&](std::string_view part) {
        if (!ascii) {
            text.append(bytesToQString(part, true));
            return;
        }
        size_t at = 0;
        for (size_t cr = part.find('\r'); cr != std::string_view::npos; cr = part.find('\r', at)) {
            text.append(QLatin1StringView(part.data() + at, static_cast<qsizetype>(cr - at)));
            at = cr + 1;
        }
        text.append(QLatin1StringView(part.data() + at, static_cast<qsizetype>(part.size() - at)));
    };
    if (!loneCrBreaks) {
        run(bytes);
        return text;
    }
    size_t at = 0;
    for (size_t cr = bytes.find('\r'); cr != std::string_view::npos; cr = bytes.find('\r', cr + 1)) {
        if (cr + 1 < bytes.size() && bytes[cr + 1] == '\n')
            continue;
        run(bytes.substr(at, cr - at));
        text.append(QChar::LineSeparator);
        at = cr + 1;
    }
    run(bytes.substr(at));
    return text;
}

// The length of toDocumentText(bytes, loneCrBreaks) without building it.
size_t documentTextLength(std::string_view bytes, bool loneCrBreaks) {
    if (!isAscii(bytes))
        return static_cast<size_t>(toDocumentText(bytes, loneCrBreaks).size());
    size_t hidden = 0;
    for (size_t cr = bytes.find('\r'); cr != std::string_view::npos; cr = bytes.find('\r', cr + 1))
        if (!loneCrBreaks || (cr + 1 < bytes.size() && bytes[cr + 1] == '\n'))
            ++hidden;
    return bytes.size() - hidden;
}

// The bytes of a document's raw text; loneCrBreaks: a line separator reads
// back as the lone CR that it shows.
std::string documentBytes(const QString& raw, bool loneCrBreaks) {
    if (!loneCrBreaks)
        return qStringToBytes(raw, true);
    std::string out;
    qsizetype at = 0;
    for (qsizetype sep = raw.indexOf(QChar::LineSeparator); sep >= 0;
         sep = raw.indexOf(QChar::LineSeparator, at)) {
        out += qStringToBytes(raw.mid(at, sep - at), true);
        out += '\r';
        at = sep + 1;
    }
    out += qStringToBytes(raw.mid(at), true);
    return out;
}

} // namespace

EditBox::EditBox(QWidget* parent) : QPlainTextEdit(parent) {
    static const bool factoryInstalled = (QAccessible::installFactory(editBoxFactory), true);
    (void)factoryInstalled;
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    // Laying out a line shapes all of it, and shaping dominates the cost of
    // showing long lines of received bytes. Latin text looks the same
    // without it; other scripts are still shaped. Only the strategy is set
    // here, so family and size still come from the dialog.
    QFont strategy;
    strategy.setStyleStrategy(QFont::PreferNoShaping);
    setFont(strategy);
    connect(document(), &QTextDocument::contentsChange, this, &EditBox::onContentsChange);
}

const std::string& EditBox::Text() {
    if (!m_bTextValid) {
        // Block by block, each run of a line's segments read back as one
        // piece: a continuation separator reads back as nothing. The blocks'
        // raw text keeps no-break spaces and line separators as they are, so
        // bytes that the operator did not touch read back unchanged.
        m_text.clear();
        m_pieces.clear();
        int continuations = 0;
        QString run;
        bool bContinuation = false;
        const auto flush = [&] {
            const std::string bytes = documentBytes(run, m_bLoneCrBreaks);
            m_text += bytes;
            if (!bytes.empty() || bContinuation)
                m_pieces.push_back(Piece{bytes.size(), static_cast<size_t>(run.size()), true, bContinuation});
        };
        QTextBlock block = document()->begin();
        run = block.text();
        for (bool bContinued = block.userState() == kContinuedState; (block = block.next()).isValid();
             bContinued = block.userState() == kContinuedState) {
            if (bContinued) {
                flush();
                run.clear();
                bContinuation = true;
                ++continuations;
            } else {
                run += QChar::ParagraphSeparator;
            }
            run += block.text();
        }
        flush();
        m_nContinuations = continuations;
        m_bTextValid = true;
    }
    return m_text;
}

bool EditBox::IsContinuation(const QTextBlock& block) {
    const QTextBlock before = block.previous();
    return before.isValid() && before.userState() == kContinuedState;
}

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
    int separators = 0;
    for (QTextBlock block = document()->begin().next(); block.isValid() && block.position() <= position;
         block = block.next())
        separators += IsContinuation(block) ? 1 : 0;
    return position - separators;
}

int EditBox::ToPosition(int offset) const {
    if (continuations() == 0)
        return offset;
    int separators = 0;
    for (QTextBlock block = document()->begin().next();
         block.isValid() && block.position() - separators - 1 < offset; block = block.next())
        separators += IsContinuation(block) ? 1 : 0;
    return offset + separators;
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

int EditBox::continuations() const {
    if (m_nContinuations < 0) {
        m_nContinuations = 0;
        for (QTextBlock block = document()->begin(); block.next().isValid(); block = block.next())
            m_nContinuations += block.userState() == kContinuedState ? 1 : 0;
    }
    return m_nContinuations;
}

void EditBox::SetText(std::string_view text) {
    m_field.Forget();
    showText(text);
}

void EditBox::ExchangeText(CString& value, bool bSave) {
    if (bSave) {
        m_field.Save(value, Text(), roomForBound());
        return;
    }
    m_field.Load(value, m_text, [this](std::string_view bytes, bool bWhole) {
        if (bWhole)
            showText(bytes);
        else
            write(bytes, true);
    });
}

void EditBox::SetLoneCrBreaks(bool on) {
    const std::string text = Text();
    m_bLoneCrBreaks = on;
    m_field.Forget();
    m_bWriting = true;
    replaceAll(text);
    m_bWriting = false;
}

void EditBox::SetTextBound(size_t nBytes) {
    m_nBound = nBytes;
    setUndoRedoEnabled(nBytes == 0);
    // Room for the bound and what comes between two trims, once: growing a
    // buffer of megabytes costs a copy and fresh pages at every doubling.
    m_text.reserve(roomForBound());
}

void EditBox::showText(std::string_view text) {
    showInBox(text, Text(), [this](std::string_view bytes, bool bAppend) { write(bytes, bAppend); });
}

void EditBox::write(std::string_view text, bool bAppend) {
    ViewHold local;
    ViewHold& hold = m_nBatchDepth > 0 ? m_batchHold : local;
    if (m_nBatchDepth == 0)
        hold = holdView();
    m_bWriting = true;
    if (bAppend)
        appendTail(text);
    else
        replaceAll(text);
    const int blocks = document()->blockCount();
    trimToBound();
    m_bWriting = false;
    hold.nBlocksTrimmed += blocks - document()->blockCount();
    hold.bReplaced = hold.bReplaced || !bAppend;
    if (m_nBatchDepth > 0)
        m_bBatchChanged = true;
    else
        restoreView(hold);
}

EditBox::ViewHold EditBox::holdView() const {
    const QScrollBar* bar = verticalScrollBar();
    return ViewHold{bar->value() >= bar->maximum(), bar->value(), 0, false};
}

void EditBox::restoreView(const ViewHold& hold) {
    QScrollBar* bar = verticalScrollBar();
    int value = bar->value();
    if (hold.bAtBottom)
        value = bar->maximum();
    else if (hold.nBlocksTrimmed > 0 && !hold.bReplaced)
        // The lines on screen stay on screen while older ones go.
        value = std::max(0, hold.nTop - hold.nBlocksTrimmed);
    if (value == bar->value())
        return;
    // With its updates on, the view works out how far to scroll what it
    // shows by laying out the new top line; the whole view is repainted
    // anyway after a change.
    viewport()->setUpdatesEnabled(false);
    bar->setValue(value);
    viewport()->setUpdatesEnabled(true);
    viewport()->update();
}

EditBox::AppendBatch::AppendBatch(EditBox* box) : m_pBox(box) {
    if (m_pBox)
        m_pBox->beginBatch();
}

EditBox::AppendBatch::~AppendBatch() {
    if (m_pBox)
        m_pBox->endBatch();
}

// The text layout tells the view of every change: the document's new size,
// which makes the view lay out the last screenful of lines to find its
// scroll range, and the areas to repaint. Held back for the batch, and told
// once at its end. The view's own appending holds the size back the same
// way.
void EditBox::beginBatch() {
    if (m_nBatchDepth++ > 0)
        return;
    m_batchHold = holdView();
    m_bBatchChanged = false;
    m_bLayoutWasBlocked = document()->documentLayout()->blockSignals(true);
}

void EditBox::endBatch() {
    assert(m_nBatchDepth > 0 && "endBatch without beginBatch");
    if (--m_nBatchDepth > 0)
        return;
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    layout->blockSignals(m_bLayoutWasBlocked);
    if (!m_bBatchChanged)
        return;
    emit layout->documentSizeChanged(layout->documentSize());
    viewport()->update();
    restoreView(m_batchHold);
}

void EditBox::appendTail(std::string_view tail) {
    QTextCursor cursor(document());
    // Inside an edit block a cursor that moves does not measure where it is
    // on screen, which would lay out its line.
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    // A CR shown as a lone one becomes half of a CR LF: its separator goes,
    // and the LF shows the one break.
    if (m_bLoneCrBreaks && !m_text.empty() && m_text.back() == '\r' && tail.front() == '\n' &&
        !m_pieces.empty()) {
        cursor.deletePreviousChar();
        --m_pieces.back().nChars;
    }
    m_text.append(tail);
    insertSegmented(cursor, tail);
    cursor.endEditBlock();
}

void EditBox::replaceAll(std::string_view text) {
    m_text.assign(text);
    m_pieces.clear();
    m_nContinuations = 0;
    if (isUndoRedoEnabled() || !hasLineLongerThan(m_text, kSegmentChars)) {
        const QString shown = toDocumentText(m_text, m_bLoneCrBreaks);
        if (!m_text.empty())
            m_pieces.push_back(Piece{m_text.size(), static_cast<size_t>(shown.size()), false, false});
        setPlainText(shown);
        return;
    }
    setPlainText(QString());
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    insertSegmented(cursor, m_text);
    cursor.endEditBlock();
}

// Segments are cut by bytes, never before a UTF-8 continuation byte, so that
// no sequence spans two pieces and each converts as the whole line would.
// A line holds no LF, so a cut never parts CR from LF either.
void EditBox::insertSegmented(QTextCursor& cursor, std::string_view bytes) {
    // The document's undo would bring a continuation separator back as a
    // line break of its own, so a box with undo history keeps lines whole.
    const size_t kSegment = isUndoRedoEnabled() ? std::string_view::npos : static_cast<size_t>(kSegmentChars);
    size_t runStart = 0;
    bool bContinuation = false; // the run from runStart goes on a continuation block
    const auto flush = [&](size_t end) {
        const std::string_view run = bytes.substr(runStart, end - runStart);
        runStart = end;
        if (bContinuation) {
            cursor.block().setUserState(kContinuedState);
            cursor.insertBlock();
            cursor.block().setUserState(-1);
            if (m_nContinuations >= 0)
                ++m_nContinuations;
        } else if (run.empty()) {
            return;
        }
        const QString text = toDocumentText(run, m_bLoneCrBreaks);
        cursor.insertText(text);
        m_pieces.push_back(Piece{run.size(), static_cast<size_t>(text.size()), false, bContinuation});
    };
    size_t lineChars = static_cast<size_t>(std::max(0, document()->lastBlock().length() - 1));
    for (size_t at = 0; kSegment != std::string_view::npos;) {
        const size_t lf = bytes.find('\n', at);
        const size_t lineEnd = lf == std::string_view::npos ? bytes.size() : lf;
        size_t room = lineChars < kSegment ? kSegment - lineChars : 0;
        while (lineEnd - at > room) {
            size_t cut = at + room;
            while (cut > at && isUtf8Continuation(bytes[cut]))
                --cut;
            if (cut == at && room > 0) {
                cut = at + room;
                while (cut < lineEnd && isUtf8Continuation(bytes[cut]))
                    ++cut;
                if (cut == lineEnd)
                    break;
            }
            flush(cut);
            bContinuation = true;
            at = cut;
            room = kSegment;
        }
        if (lf == std::string_view::npos)
            break;
        at = lf + 1;
        lineChars = 0;
    }
    flush(bytes.size());
}

// A block ends at LF, as the control shows it (a lone CR shown as a break
// stays within its block); a cut after an LF is a block boundary, and so is
// the start of a continuation piece.
size_t EditBox::trimToBound() {
    if (m_nBound == 0 || m_text.size() <= m_nBound)
        return 0;
    const size_t excess = m_text.size() - (m_nBound - m_nBound / 4);
    size_t cut = m_text.find('\n', excess - 1);
    if (cut == std::string::npos)
        cut = m_text.size(); // a single line longer than the bound, unsegmented, goes whole
    else
        ++cut;
    // A line too long to keep whole loses its oldest segments instead, so
    // that the most recent text stays in sight.
    size_t at = 0;
    for (const Piece& piece : m_pieces) {
        if (at >= cut)
            break;
        if (piece.bContinuation && at >= excess) {
            cut = at;
            break;
        }
        at += piece.nBytes;
    }
    size_t chars = takePieces(cut);
    // The cut stands at a continuation's separator: it goes too, and the
    // continuation starts the text.
    if (!m_pieces.empty() && m_pieces.front().bContinuation) {
        ++chars;
        m_pieces.front().bContinuation = false;
        if (m_nContinuations > 0)
            --m_nContinuations;
    }
    QTextCursor cursor(document());
    cursor.beginEditBlock(); // the cursor does not lay out the first line
    cursor.setPosition(static_cast<int>(chars), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.endEditBlock();
    m_text.erase(0, cut);
    m_field.Trimmed(cut);
    return cut;
}

size_t EditBox::takePieces(size_t cut) {
    // Whole pieces first; the piece that the cut falls in is measured the way
    // it went into the document. The cut falls inside a piece only just after
    // an LF, so what remains of it starts a block that is no continuation.
    size_t bytes = 0;
    size_t chars = 0;
    while (bytes < cut && !m_pieces.empty()) {
        Piece& piece = m_pieces.front();
        if (piece.bContinuation) {
            ++chars;
            piece.bContinuation = false;
            if (m_nContinuations > 0)
                --m_nContinuations;
        }
        const size_t want = cut - bytes;
        if (piece.nBytes <= want) {
            bytes += piece.nBytes;
            chars += piece.nChars;
            m_pieces.pop_front();
            continue;
        }
        const std::string_view part(m_text.data() + bytes, want);
        size_t partChars;
        if (piece.bFromDocument) {
            // A piece read back from the document starts a block and holds
            // one block break per LF.
            const auto lines = std::count(part.begin(), part.end(), '\n');
            const QTextBlock start = document()->findBlock(static_cast<int>(chars));
            partChars = static_cast<size_t>(
                document()->findBlockByNumber(start.blockNumber() + static_cast<int>(lines)).position() -
                start.position());
        } else {
            partChars = documentTextLength(part, m_bLoneCrBreaks);
        }
        piece.nBytes -= want;
        piece.nChars -= partChars;
        bytes += want;
        chars += partChars;
    }
    return chars;
}

void EditBox::onContentsChange(int position, int /*removed*/, int added) {
    if (m_bWriting)
        return;
    m_bTextValid = false;
    m_field.Forget();
    // A line separator typed or pasted is a line break like any other: it
    // becomes a block of its own, which reads back as CR LF. (Bytes that
    // decode to it are shown escaped, so only the operator brings one in.)
    breakLineSeparators(position, added);
    // Where the operator's insertion split a block, the breaks inserted are
    // lines of their own, and the last part is followed by what followed the
    // block. The count of continuations is taken again when next needed,
    // since the edit may have joined some.
    if (added > 0) {
        QTextBlock block = document()->findBlock(position);
        const QTextBlock last = document()->findBlock(position + added);
        if (block != last) {
            const int state = block.userState();
            for (; block.isValid() && block != last; block = block.next())
                block.setUserState(-1);
            QTextBlock(last).setUserState(state);
        }
    }
    m_nContinuations = -1;
    // The operator typed or pasted: hold the text to the limit by dropping
    // what went past it from the end of what was just inserted. The limit
    // counts the text as the control reports it, each line break as the two
    // characters CR LF, so that what typing allows the exchange accepts.
    if (m_nLimit > 0) {
        QTextDocument* doc = document();
        long long length = TextLength();
        if (length <= m_nLimit)
            return;
        const int end = std::min(position + added, doc->characterCount() - 1);
        int cut = end;
        while (cut > position && length > m_nLimit) {
            --cut;
            length -= doc->characterAt(cut) == QChar::ParagraphSeparator ? 2 : 1;
        }
        QTextCursor cursor(doc);
        cursor.setPosition(cut);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        m_bWriting = true;
        cursor.removeSelectedText();
        m_bWriting = false;
    }
}

long long EditBox::TextLength() const {
    // Characters of the document without its final paragraph separator, and
    // one more for each line break, which reads back as CR LF; a
    // continuation separator reads back as nothing.
    const QTextDocument* doc = document();
    return static_cast<long long>(doc->characterCount() - 1) + (doc->blockCount() - 1) -
           2LL * continuations();
}

void EditBox::breakLineSeparators(int position, int added) {
    QTextDocument* doc = document();
    for (int at = position; at < position + added; ++at) {
        if (doc->characterAt(at) != QChar::LineSeparator)
            continue;
        QTextCursor cursor(doc);
        cursor.setPosition(at);
        cursor.setPosition(at + 1, QTextCursor::KeepAnchor);
        m_bWriting = true;
        cursor.insertBlock();
        m_bWriting = false;
    }
}

// A continuation row is marked by a thin bar at the viewport's left edge,
// over the document's margin, so that it reads apart from a line of its own.
// Only the rows in sight are looked at.
void EditBox::paintEvent(QPaintEvent* e) {
    QPlainTextEdit::paintEvent(e);
    const QRect area = e->rect();
    const QPointF offset = contentOffset();
    QPainter* painter = nullptr;
    QPainter local;
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF row = blockBoundingGeometry(block).translated(offset);
        if (row.top() > area.bottom())
            break;
        if (!block.isVisible() || row.bottom() < area.top() || !IsContinuation(block))
            continue;
        if (!painter) {
            local.begin(viewport());
            painter = &local;
        }
        const qreal width = std::max<qreal>(1.0, document()->documentMargin() / 2);
        painter->fillRect(QRectF(0, row.top() + 1, width, row.height() - 2), palette().color(QPalette::Mid));
    }
}

// A copy or a drag carries the text as the control reads it: the separators
// before continuation blocks are left out. Otherwise the text is what the
// editor itself would give (line breaks as LF, no-break spaces as spaces).
QMimeData* EditBox::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    std::vector<int> separators; // their places in the selected text
    for (QTextBlock block = document()->findBlock(start).next(); block.isValid() && block.position() <= end;
         block = block.next())
        if (IsContinuation(block))
            separators.push_back(block.position() - 1 - start);
    if (separators.empty())
        return QPlainTextEdit::createMimeDataFromSelection();
    QString text = cursor.selectedText();
    for (auto it = separators.rbegin(); it != separators.rend(); ++it)
        text.remove(*it, 1);
    for (QChar& c : text) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = u'\n';
        else if (c == QChar::Nbsp)
            c = u' ';
    }
    auto* data = new QMimeData;
    data->setText(text);
    return data;
}
