#pragma once
// EditBoxModel: the rules of a multi-line edit box, whatever control shows
// it. It keeps the bytes the box shows, so that reading the text while the
// operator has not edited it costs nothing and writing a text that extends
// what it shows appends only the new tail; it holds the bound and where it
// cuts, the rows of a long line, the line ends and the typing limit's count.
// Each backend's EditBox derives from it and applies it to its control: it
// reads the control back, shows bytes in it, and removes what the bound
// cuts.
//
// Line ends: an LF ends a line; with lone-CR breaks on, a CR not followed by
// LF ends one on screen too and reads back as the lone CR it is; every other
// CR is not shown. The text reads back with its breaks as CR LF.
//
// Rows: in a bounded box, a line longer than kSegmentChars characters of the
// control goes on in further rows (continuations), since laying out and
// painting a line costs a control in proportion to all of it. The bytes hold
// no break there, and nothing that reads the box (its text, its length, a
// copy, assistive technology) sees one.
//
// The bound: past it, whole lines go from the top until at most three
// quarters of it remain, so that trimming happens once per quarter of the
// bound, not at every append; of a line longer than what remains, its oldest
// rows go; a single row longer than the bound goes whole.
//
// Dialog thread only, like the control it stands for.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CString.h"
#include "EditFieldExchange.h"

class EditBoxModel {
public:
    // The characters of the control after which a line goes on in a further
    // row. Above the longest line of a receive batch (1,024 bytes in Hex,
    // 5,122 characters), so that such lines stay one row each.
    static constexpr int kSegmentChars = 8192;
    // What a native EDIT holds at the end of a row that the line goes on
    // after (it breaks rows only at CR LF, and reads CR CR LF as one break).
    static constexpr std::string_view kSoftBreak = "\r\r\n";

    EditBoxModel(const EditBoxModel&) = delete;
    EditBoxModel& operator=(const EditBoxModel&) = delete;

    // The box's text, line breaks as CR LF.
    const std::string& Text();
    // Shows text up to its first zero byte; keeps the view at the bottom when
    // it was there.
    void SetText(std::string_view text);
    // The data exchange of a text field (EditFieldExchange.h): bSave reads
    // the box into value, otherwise the box shows value up to its first zero
    // byte. While the field has only grown at its end since the last exchange
    // and the operator has not edited the box, neither direction touches the
    // text the two share.
    void ExchangeText(CString& value, bool bSave);

    // Most characters the operator may type or paste, counted as the text
    // reads back (a line break as CR LF, two characters); 0: no limit. The
    // program's own writes are never cut by it.
    void SetLimitText(int nChars);
    // Most bytes of text kept (0: no bound). A bounded box keeps no undo
    // history, which would otherwise hold every byte ever shown.
    void SetTextBound(size_t nBytes);
    size_t TextBound() const { return m_nBound; }
    void SetLoneCrBreaks(bool on);

    // Line ends.
    // Whether the byte at i of bytes is a CR that no LF follows.
    static bool IsLoneCr(std::string_view bytes, size_t i) {
        return bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n');
    }
    // Whether the byte at i of bytes ends a line on screen (an LF, or a lone
    // CR with lone-CR breaks on).
    static bool EndsLine(std::string_view bytes, size_t i, bool loneCrBreaks) {
        return bytes[i] == '\n' || (loneCrBreaks && IsLoneCr(bytes, i));
    }
    // The line ends on screen in the first `cut` bytes of text.
    static int LinesBefore(std::string_view text, size_t cut, bool loneCrBreaks);
    // The typing limit's count of a text of nChars characters besides its
    // line breaks, with nBreaks line breaks: each one CR LF.
    static long long LimitLength(long long nChars, long long nBreaks) { return nChars + 2 * nBreaks; }
    // Where the typing limit cuts what the operator inserted, units start to
    // end of the control's text, the text's count with it being length:
    // units go from the end until the count is within limit, unit i counting
    // weight(i) (a line break two, where the control holds it as one unit).
    // The kept part never ends with a unit for which bindsToNext(i) holds
    // while the next is cut (the first half of a surrogate pair, or a CR of
    // CR LF where the control holds both).
    template <class Weight, class BindsToNext>
    static size_t LimitCut(size_t start, size_t end, long long length, long long limit, Weight weight,
                           BindsToNext bindsToNext) {
        size_t cut = end;
        while (cut > start && length > limit) {
            --cut;
            length -= weight(cut);
        }
        if (cut > start && cut < end && bindsToNext(cut - 1))
            --cut;
        return cut;
    }

    // Rows. A line of units (bytes, or UTF-16 characters of a control) from
    // `at` to lineEnd, in a row with `room` units left: where the row ends
    // and the line goes on, or lineEnd when the rest fits. A row never ends
    // before a unit for which continues() holds (the inside of a character):
    // such a cut moves back, or, when that leaves nothing of the row, on.
    template <class Unit, class Continues>
    static size_t RowEnd(std::basic_string_view<Unit> units, size_t at, size_t lineEnd, size_t room,
                         Continues continues) {
        if (lineEnd - at <= room)
            return lineEnd;
        size_t cut = at + room;
        while (cut > at && continues(units[cut]))
            --cut;
        if (cut == at && room > 0) {
            cut = at + room;
            while (cut < lineEnd && continues(units[cut]))
                ++cut;
        }
        return cut;
    }
    // The text of a native EDIT without its soft breaks: what its text reads
    // as, and what assistive technology is given.
    template <class Char>
    static std::basic_string<Char> WithoutSoftBreaks(std::basic_string_view<Char> text) {
        std::basic_string<Char> out;
        out.reserve(text.size());
        for (size_t i = 0; i < text.size(); ++i) {
            if (IsSoftBreakAt(text, i)) {
                i += kSoftBreak.size() - 1;
                continue;
            }
            out += text[i];
        }
        return out;
    }
    // Whether a soft break starts at i of a native EDIT's text.
    template <class Char> static bool IsSoftBreakAt(std::basic_string_view<Char> text, size_t i) {
        return i + 2 < text.size() && text[i] == Char('\r') && text[i + 1] == Char('\r') &&
               text[i + 2] == Char('\n');
    }

    // The text as it reads (what assistive technology and a copy get) has
    // no break where a line goes on in a further row. separators: the
    // positions in the control's text of the characters that stand there
    // (a Qt document's block separators), ascending. A position of the
    // control's text as an offset in the text as it reads, and back.
    static int ToReadOffset(int position, const std::vector<int>& separators);
    static int ToPosition(int offset, const std::vector<int>& separators);

    // The bound's cut over a text, before the rows are looked at.
    struct BoundCut {
        size_t nExcess = 0;  // bytes that must go at least
        size_t nLineCut = 0; // just after the first LF that covers them, or the end
        // Where the cut stands when a row of the line that nLineCut ends
        // starts at byte rowStart (the rows looked at from the top): at that
        // row when it starts past the excess, otherwise nullopt.
        std::optional<size_t> AtRow(size_t rowStart) const {
            if (rowStart >= nExcess && rowStart < nLineCut)
                return rowStart;
            return std::nullopt;
        }
    };
    // Nothing when text is within bound (0: no bound).
    static std::optional<BoundCut> CutForBound(std::string_view text, size_t bound);

protected:
    // bTextKnown: whether the control starts as the empty text the model
    // starts with, or must be read back first.
    explicit EditBoxModel(bool bTextKnown) : m_bTextValid(bTextKnown) {}
    virtual ~EditBoxModel() = default;

    // What a backend does to its control.
    // Notes edits of the operator that the control has not told of yet.
    virtual void noteOperatorEdits() {}
    // m_text becomes the control's text.
    virtual void readBack() = 0;
    // The program's change: bytes appended or replacing the text, then the
    // bound applied; the view stays at the bottom when it was there,
    // otherwise on the lines it showed.
    virtual void write(std::string_view bytes, bool bAppend) = 0;
    // The same text shown again after the line ends changed.
    virtual void reshow(const std::string& text) = 0;
    virtual void limitChanged() {}
    virtual void boundChanged() {}

    // The operator changed the control: its text is read back when next
    // needed, and the next exchange goes the whole way.
    void operatorEdited() {
        m_bTextValid = false;
        m_field.Forget();
    }
    // The bound's cut of m_text, when it is over the bound.
    std::optional<BoundCut> cutForBound() const { return CutForBound(m_text, m_nBound); }
    // The first cut bytes of m_text went from the control.
    void trimmed(size_t cut) {
        m_text.erase(0, cut);
        m_field.Trimmed(cut);
    }
    // Bytes a bounded box's text and field may need: the bound and a
    // margin for the text added between two trims.
    size_t roomForBound() const { return m_nBound ? m_nBound + m_nBound / 2 : 0; }

    std::string m_text;       // what the control shows, as bytes
    bool m_bTextValid = true; // false once the operator has edited the control
    int m_nLimit = 0;
    size_t m_nBound = 0;
    bool m_bLoneCrBreaks = false;
    // The field of the last exchange, and where m_text starts in it.
    EditFieldExchange m_field;

private:
    // The comparing path of SetText, without forgetting the field.
    void showText(std::string_view text);
};
