#pragma once
// The application title and message boxes. Boxes are shown on the dialog
// thread; a box asked for from another thread is served there (see
// CDialog::MessageBox).

#include <functional>
#include <string>

#include "afxtypes.h"

class CWnd;
class CDialog;

// The application title: the file name of the program's own executable
// without its extension, so that a renamed copy captions its boxes with its
// own name. Taken once, when first asked for after the dialog layer is set
// up.
const char* AfxGetAppName();
// The title for an executable's path: its file name without the extension
// (the part from the last dot on); the whole name when that would leave
// nothing.
std::string appTitleFromPath(const std::string& path);

struct MessageBoxCall {
    std::string text;
    std::string caption;
    UINT type = MB_OK; // buttons | icon
    // A notice (showNotice): nobody waits for it to be closed.
    bool notice = false;
};
// A hook that answers every modal box (message boxes, the file dialog's
// counterpart lives in FileDialog.h) in place of a real modal loop. Tests
// install one; it runs on the dialog thread and returns the box's result.
using MessageBoxHook = std::function<int(const MessageBoxCall&)>;
void AfxSetMessageBoxHook(MessageBoxHook hook);

// A box owned by the main dialog, captioned with the application title.
int AfxMessageBox(const char* pszText, UINT nType = MB_OK);
int AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK);
// The main dialog's window (owner of every box), or null.
CWnd* AfxGetMainWindow();
// Sets up the dialog layer once the window system is (the Qt backend: once
// the QApplication exists): the dialog font's substitutes and the reporter
// that shows CException reports in boxes.
void AfxInitDialogLayer();

// The dialog layer's side. The first dialog created owns every box until it
// is destroyed; showMessageBox shows one box (or asks the hook) on the
// dialog thread.
void AfxClaimBoxOwner(CDialog* dialog);
void AfxReleaseBoxOwner(CDialog* dialog);
int showMessageBox(CWnd* owner, const MessageBoxCall& call);
// The hook installed now, or none.
MessageBoxHook currentMessageBoxHook();
// A box with an OK button that nobody waits for: it stays on screen while
// the dialog goes on (its timer, its controls) until the operator closes
// it. Shown on the dialog thread, or answered by the hook. On Windows it is
// a system message box, modal to the dialog's input, shown from the loop
// so that the caller returns first and the dialog's timer goes on.
void showNotice(CWnd* owner, const MessageBoxCall& call);

// Tells screen readers a text at once, without moving the focus: an alert
// of the owner's window. Tests install a hook that records the texts in
// place of the system's accessibility layer. Dialog thread.
using AnnounceHook = std::function<void(const std::string&)>;
void AfxSetAnnounceHook(AnnounceHook hook);
AnnounceHook currentAnnounceHook();
void announceText(CWnd* owner, const std::string& text);
// The backend's side: the path of the program's own executable, as the
// system reports it, and the set-up its toolkit needs.
std::string executablePath();
void initDialogBackend();
