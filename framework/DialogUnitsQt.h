#pragma once
// Dialog units, as Windows dialogs convert them: the horizontal base unit is
// the average width of "A".."Z" and "a".."z" in the dialog font, the
// vertical one the font's height; x pixels = x units * base / 4 and
// y pixels = y units * base / 8, rounded to nearest.

#include <QFont>
#include <QRect>

// The dialog font. "新細明體" maps to AR PL UMing TW (the free Ming face with
// the same half-width Latin metrics), or to Noto Sans CJK TC when UMing is
// missing; nothing on a Linux desktop maps the name by itself.
QFont dialogFont(const char* face, int pointSize);
// Installs the substitution above; call once after the application exists.
void installDialogFontSubstitutes();

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    int baseX() const { return m_baseX; }
    int baseY() const { return m_baseY; }
    QSize toPixels(QSize units) const;
    QRect toPixels(QRect units) const;

private:
    int m_baseX;
    int m_baseY;
};
