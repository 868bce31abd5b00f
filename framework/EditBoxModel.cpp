#include "EditBoxModel.h"

#include <algorithm>

const std::string& EditBoxModel::Text() {
    noteOperatorEdits();
    if (!m_bTextValid) {
        readBack();
        m_bTextValid = true;
    }
    return m_text;
}

void EditBoxModel::SetText(std::string_view text) {
    m_field.Forget();
    showText(text);
}

void EditBoxModel::showText(std::string_view text) {
    showInBox(text, Text(), [this](std::string_view bytes, bool bAppend) { write(bytes, bAppend); });
}

void EditBoxModel::ExchangeText(CString& value, bool bSave) {
    noteOperatorEdits();
    if (!m_bTextValid)
        m_field.Forget();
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

void EditBoxModel::SetLimitText(int nChars) {
    m_nLimit = std::max(0, nChars);
    limitChanged();
}

void EditBoxModel::SetTextBound(size_t nBytes) {
    m_nBound = nBytes;
    boundChanged();
    // Room for the bound and what comes between two trims, once: growing a
    // buffer of megabytes costs a copy and fresh pages at every doubling.
    m_text.reserve(roomForBound());
}

void EditBoxModel::SetLoneCrBreaks(bool on) {
    const std::string text = Text();
    m_bLoneCrBreaks = on;
    m_field.Forget();
    reshow(text);
}

int EditBoxModel::LinesBefore(std::string_view text, size_t cut, bool loneCrBreaks) {
    const std::string_view part = text.substr(0, cut);
    int lines = static_cast<int>(std::count(part.begin(), part.end(), '\n'));
    if (loneCrBreaks)
        for (size_t i = part.find('\r'); i != std::string_view::npos; i = part.find('\r', i + 1))
            if (IsLoneCr(part, i))
                ++lines;
    return lines;
}

std::optional<EditBoxModel::BoundCut> EditBoxModel::CutForBound(std::string_view text, size_t bound) {
    if (bound == 0 || text.size() <= bound)
        return std::nullopt;
    BoundCut cut;
    cut.nExcess = text.size() - (bound - bound / 4);
    const size_t lf = text.find('\n', cut.nExcess - 1);
    cut.nLineCut = lf == std::string_view::npos ? text.size() : lf + 1;
    return cut;
}

int EditBoxModel::ToReadOffset(int position, const std::vector<int>& separators) {
    const auto before = std::lower_bound(separators.begin(), separators.end(), position) - separators.begin();
    return position - static_cast<int>(before);
}

// A separator stands before the offset when its own offset in the text as
// it reads (its position less the separators before it) is below it.
int EditBoxModel::ToPosition(int offset, const std::vector<int>& separators) {
    int before = 0;
    for (const int separator : separators) {
        if (separator - before >= offset)
            break;
        ++before;
    }
    return offset + before;
}
