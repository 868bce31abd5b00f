/*
 * Renders one SVG resource into an icon holding a separate pixmap per size.
 */
#include "AppIcon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

QIcon loadAppIcon() {
    QSvgRenderer renderer(QStringLiteral(":/res/varnolink.svg"));
    QIcon icon;
    // An SVG that did not load gives a null icon, not blank pixmaps.
    if (!renderer.isValid())
        return icon;
    for (int size : {16, 20, 24, 32, 40, 48, 64, 96, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
