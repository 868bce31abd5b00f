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

// The font in which the controls of a dialog in font draw their fixed
// texts (labels, buttons, radio buttons, check boxes, group boxes). The
// templates' texts are laid out for 新細明體, whose Latin letters are
// proportional; AR PL UMing TW standing in for it has every Latin letter
// half an em wide, so "time(s)" takes seven average letters where the
// template gives it five and a half. In that face the texts are drawn at
// kStandInScale of the dialog's size, 7 points for the templates' 9, the
// largest whole point size at which every text fits its control (less, in
// half points, where rounded advances leave the letters wider than that
// scale of the dialog font's). The dialog units stay those of font, so the
// layout is the template's.
QFont controlFont(const QFont& font);
inline constexpr double kStandInScale = 7.0 / 9.0;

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
