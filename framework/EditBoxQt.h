#pragma once
// EditBox: a multi-line edit control, the Qt backend's. Its rules (the text
// kept, the exchange with a field, the bound, the rows of a long line, the
// line ends, the typing limit) are EditBoxModel's; this applies them to a
// QPlainTextEdit.
//
// In a box without undo history (a bounded one), a line longer than
// kSegmentChars characters is held in the document as several blocks, its
// segments: laying out or painting a block costs in proportion to all of
// it, so a line that grows by a tick's bytes would otherwise cost more at
// every tick, seconds once it holds megabytes. Every block after the first
// of a line is marked as a continuation; the bytes hold no break there, and
// nothing that reads the control (its text, its length, a copy or a drag)
// sees one. On screen a continuation shows as the next row, marked at its
// left edge.
//
// Assistive technology reads the text as the control reads it too: a line
// is one line however many continuation blocks it takes (the accessible
// interface of EditBoxAccessibleQt.cpp, with offsets counted without the
// separators).
//
// Dialog thread only.

#include <QPlainTextEdit>
#include <QTextBlock>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "CString.h"
#include "EditBoxModel.h"

class EditBox : public QPlainTextEdit, public EditBoxModel {
public:
    explicit EditBox(QWidget* parent = nullptr);

    // The length of the text as the typing limit counts it.
    long long TextLength() const;

    // Whether block is a continuation of the line of the block before it.
    static bool IsContinuation(const QTextBlock& block);

    // The document's text as the control reads it, line breaks as LF: no
    // break before a continuation block. What a screen reader is given.
    QString ReadText() const;
    // A position in the document as an offset in ReadText() and back.
    int ToReadOffset(int position) const;
    int ToPosition(int offset) const;

    // Holds the view while the program makes several changes in a row (a
    // tick showing its batches): the scroll range, the position kept at the
    // bottom or on the lines in sight, and the repaint are brought up to date
    // once, at the end of the outermost batch, instead of at every change.
    // Keeping them up to date lays out the lines in sight; a line of
    // thousands of characters costs milliseconds to lay out, so doing it per
    // change would cost more than the change itself. What the box holds and
    // reads back is current throughout.
    class AppendBatch {
    public:
        explicit AppendBatch(EditBox* box);
        ~AppendBatch();
        AppendBatch(const AppendBatch&) = delete;
        AppendBatch& operator=(const AppendBatch&) = delete;

    private:
        EditBox* m_pBox;
    };

protected:
    void paintEvent(QPaintEvent* e) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    // Where the view stood before a change, and what the change did to the
    // lines above it.
    struct ViewHold {
        bool bAtBottom = false;
        int nTop = 0;
        int nBlocksTrimmed = 0; // lines trimmed from the top since
        bool bReplaced = false; // the whole text was replaced since
    };

    // A run of m_text as it went into the document, with the number of
    // characters it became there. Bytes that were converted in one piece
    // convert the same way again from any line start inside them; bytes read
    // back from the document after an edit have one LF per block break. A
    // piece holds no continuation inside it: each continuation block starts
    // a piece, whose separator before it is one character of the document
    // and no byte.
    struct Piece {
        size_t nBytes = 0;
        size_t nChars = 0; // without the continuation separator before it
        bool bFromDocument = false;
        bool bContinuation = false;
    };

    // The model's hooks.
    void readBack() override;
    void write(std::string_view text, bool bAppend) override;
    void reshow(const std::string& text) override;
    void boundChanged() override;

    void onContentsChange(int position, int removed, int added);
    // Turns each line separator in the added range into a block break.
    void breakLineSeparators(int position, int added);
    ViewHold holdView() const;
    void restoreView(const ViewHold& hold);
    void beginBatch();
    void endBatch();
    void appendTail(std::string_view tail);
    void replaceAll(std::string_view text);
    // Inserts bytes at the end of the document (where cursor stands), a line
    // that passes kSegmentChars going on in continuation blocks; adds their
    // pieces.
    void insertSegmented(QTextCursor& cursor, std::string_view bytes);
    // Removes whole lines from the top when the text is over the bound, and
    // of a line longer than what is kept, its oldest segments; returns how
    // many bytes went.
    size_t trimToBound();
    // Drops the pieces before byte cut of m_text (just after an LF, at the
    // start of a continuation piece, or the end) and returns how many
    // characters of the document they were, with the continuation
    // separators before them.
    size_t takePieces(size_t cut);
    // Continuation blocks in the document (walks it when an edit may have
    // changed their number).
    int continuations() const;
    // The positions of the separators before continuation blocks.
    std::vector<int> continuationSeparators() const;
    std::deque<Piece> m_pieces;       // m_text split as it went into the document
    bool m_bWriting = false;          // the program is changing the document
    mutable int m_nContinuations = 0; // -1: not known since an edit
    int m_nBatchDepth = 0;
    ViewHold m_batchHold;         // the view before the outermost batch
    bool m_bBatchChanged = false; // a write happened in the batch
    bool m_bLayoutWasBlocked = false;
};
