#include "EditBoxQt.h"

#include <QAbstractTextDocumentLayout>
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

#include "EditBoxAccessibleQt.h"
#include "EditBoxTextQt.h"

namespace {

// The user state of a block that a continuation block follows. The mark sits
// on the block before the continuation because that is where the document's
// own edits leave it right: joining two blocks keeps the state of the second
// (whether what follows continues it), and splitting one leaves its state on
// the first part, from where onContentsChange moves it to the last.
constexpr int kContinuedState = 1;

bool isUtf8Continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

EditBox::EditBox(QWidget* parent) : QPlainTextEdit(parent), EditBoxModel(true) {
    installEditBoxAccessible();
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

void EditBox::readBack() {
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
}

bool EditBox::IsContinuation(const QTextBlock& block) {
    const QTextBlock before = block.previous();
    return before.isValid() && before.userState() == kContinuedState;
}

int EditBox::continuations() const {
    if (m_nContinuations < 0) {
        m_nContinuations = 0;
        for (QTextBlock block = document()->begin(); block.next().isValid(); block = block.next())
            m_nContinuations += block.userState() == kContinuedState ? 1 : 0;
    }
    return m_nContinuations;
}

void EditBox::reshow(const std::string& text) {
    m_bWriting = true;
    replaceAll(text);
    m_bWriting = false;
}

void EditBox::boundChanged() {
    setUndoRedoEnabled(m_nBound == 0);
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
        for (size_t cut; (cut = RowEnd(bytes, at, lineEnd, room, isUtf8Continuation)) != lineEnd;) {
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
    const std::optional<BoundCut> bound = cutForBound();
    if (!bound)
        return 0;
    // A line too long to keep whole loses its oldest segments instead, so
    // that the most recent text stays in sight.
    size_t cut = bound->nLineCut;
    size_t at = 0;
    for (const Piece& piece : m_pieces) {
        if (at >= bound->nLineCut)
            break;
        if (const auto row = bound->AtRow(at); piece.bContinuation && row) {
            cut = *row;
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
    trimmed(cut);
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
    operatorEdited();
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
        const auto cut = static_cast<int>(LimitCut(
            static_cast<size_t>(position), static_cast<size_t>(end), length, m_nLimit,
            [doc](size_t at) {
                return doc->characterAt(static_cast<int>(at)) == QChar::ParagraphSeparator ? 2 : 1;
            },
            [doc](size_t at) { return doc->characterAt(static_cast<int>(at)).isHighSurrogate(); }));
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
    // Continuation separators are characters of the document and no break.
    const long long breaks = doc->blockCount() - 1 - continuations();
    return LimitLength(static_cast<long long>(doc->characterCount() - 1) - breaks - continuations(), breaks);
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
