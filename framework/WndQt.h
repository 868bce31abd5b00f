#pragma once
// The Qt backend's view of the framework's handles: a CWnd* is the QWidget
// of the window or control it names, an HICON a QIcon that the backend keeps
// for the life of the program. Only the Qt backend and its own tests
// include this.

#include <QDialog>
#include <QIcon>
#include <QWidget>

#include "afxtypes.h"

class CWnd;
class CDialog;

inline QWidget* QtWidget(CWnd* pWnd) {
    return reinterpret_cast<QWidget*>(pWnd);
}

inline CWnd* WndOf(QWidget* widget) {
    return reinterpret_cast<CWnd*>(widget);
}

inline const QIcon& QtIcon(HICON hIcon) {
    static const QIcon none;
    return hIcon ? *reinterpret_cast<const QIcon*>(hIcon) : none;
}

// The dialog's window, or null while there is none.
QDialog* QtWindow(const CDialog& dialog);
inline QDialog* QtWindow(const CDialog* dialog) {
    return QtWindow(*dialog);
}
