// The program's start on Qt, icons, and the label services of the About
// box.

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Dialog.h"
#include "WndQt.h"

// The handle is a pointer to a QIcon that the static map owns, so callers must not free it. A name
// without a valid SVG gives null and leaves an empty entry, so the next call tries the resource
// again.
HICON AfxLoadIcon(const char* pszName) {
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<QIcon>> icons;
    std::lock_guard guard(lock);
    auto& icon = icons[pszName];
    if (!icon) {
        QSvgRenderer renderer(QStringLiteral(":/res/%1.svg").arg(QString::fromUtf8(pszName)));
        if (!renderer.isValid())
            return nullptr;
        icon = std::make_unique<QIcon>();
        // Rendering the SVG once per size keeps small and large uses sharp, where one scaled
        // bitmap would blur.
        for (int size : {16, 20, 24, 32, 40, 48, 64, 96, 128, 256}) {
            QPixmap pixmap(size, size);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            renderer.render(&painter);
            // The painter has to let go of the pixmap before the icon takes its copy.
            painter.end();
            icon->addPixmap(pixmap);
        }
    }
    return reinterpret_cast<HICON>(icon.get());
}

void SetControlIcon(CWnd* pCtl, HICON hIcon) {
    if (auto* label = qobject_cast<QLabel*>(QtWidget(pCtl)))
        label->setPixmap(QtIcon(hIcon).pixmap(label->size()));
}

void SetControlPathText(CWnd* pCtl, const char* pszPath) {
    if (auto* label = qobject_cast<QLabel*>(QtWidget(pCtl))) {
        const QString path = QString::fromUtf8(pszPath);
        // The cut fits the label's width at this call; a later resize does not redo it.
        label->setText(label->fontMetrics().elidedText(path, Qt::ElideMiddle, label->width()));
        label->setToolTip(path);
        // The label shows as much as fits; a screen reader reads it whole.
        label->setAccessibleName(path);
    }
}

int AfxRunApplication(int argc, char** argv, const char* pszAppName, const char* pszDesktopId,
                      const std::function<void()>& run) {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // Qt aborts the process when it finds no display, so this check comes before QApplication is
    // built. An empty variable counts as unset, and QT_QPA_PLATFORM alone is enough, as with
    // "offscreen".
    if ((!platform || !*platform) && (!display || !*display) && (!wayland || !*wayland)) {
        std::fprintf(stderr, "%s: no display available (DISPLAY and WAYLAND_DISPLAY are not set)\n",
                     pszAppName);
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(pszAppName));
    // Lets the desktop match the window with its entry and icon.
    if (pszDesktopId)
        QGuiApplication::setDesktopFileName(QString::fromUtf8(pszDesktopId));
    AfxInitDialogLayer();
    // No event loop is started here, so run has to process events itself while app is alive.
    run();
    return 0;
}
