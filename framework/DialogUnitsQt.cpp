#include "DialogUnitsQt.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QStringList>

namespace {
// Adding c / 2 rounds non-negative values to nearest: 50 * 7 / 4 is 87.5 and gives 88. The product
// is 64-bit so it cannot overflow.
int mulDiv(int a, int b, int c) {
    return static_cast<int>((static_cast<long long>(a) * b + c / 2) / c);
}
} // namespace

void installDialogFontSubstitutes() {
    QFont::insertSubstitutions(QStringLiteral("新細明體"),
                               QStringList{"AR PL UMing TW", "Noto Sans CJK TC", "Noto Sans CJK SC"});
}

QFont dialogFont(const char* face, int pointSize) {
    QFont font(QString::fromUtf8(face));
    font.setPointSize(pointSize);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    return font;
}

namespace {
double averageLetterWidth(const QFont& font) {
    return QFontMetricsF(font).horizontalAdvance(
               QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
           52;
}
} // namespace

QFont controlFont(const QFont& font) {
    if (QFontInfo(font).family() != QLatin1String("AR PL UMing TW"))
        return font;
    // Where the glyphs' advances are rounded to whole pixels (a hinting
    // desktop), 7/9 of the size may still give letters too wide: the size
    // goes down in half points until they are at most 7/9 of the dialog
    // font's.
    const double widest = averageLetterWidth(font) * kStandInScale + 1e-6;
    QFont smaller = font;
    double size = font.pointSizeF() * kStandInScale;
    smaller.setPointSizeF(size);
    while (size > 1 && averageLetterWidth(smaller) > widest) {
        size -= 0.5;
        smaller.setPointSizeF(size);
    }
    return smaller;
}

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics fm(font);
    const int width = fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The 52 letters divided by 26 give twice the average, which is then halved rounding up: 338
    // gives 13, then 7.
    m_baseX = (width / 26 + 1) / 2;
    m_baseY = fm.height();
    if (m_baseX <= 0)
        m_baseX = 6;
    if (m_baseY <= 0)
        m_baseY = 12;
}

QSize DialogUnits::toPixels(QSize units) const {
    return {mulDiv(units.width(), m_baseX, 4), mulDiv(units.height(), m_baseY, 8)};
}

QRect DialogUnits::toPixels(QRect units) const {
    return {mulDiv(units.x(), m_baseX, 4), mulDiv(units.y(), m_baseY, 8), mulDiv(units.width(), m_baseX, 4),
            mulDiv(units.height(), m_baseY, 8)};
}
