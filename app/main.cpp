#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "Dialog.h"
#include "TerminalApp.h"

int main(int argc, char** argv) {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!platform || !*platform) && (!display || !*display) && (!wayland || !*wayland)) {
        std::fprintf(stderr, "varnolink: no display available (DISPLAY and WAYLAND_DISPLAY are not set)\n");
        return 1;
    }
    applyProcessPolicy();
    QApplication app(argc, argv);
    QApplication::setApplicationName("varnolink");
    // Lets the desktop match the window with its entry and icon.
    QGuiApplication::setDesktopFileName("org.varnolink.varnolink");
    AfxInitDialogLayer();
    theApp.InitInstance();
    return 0;
}
