#include "MessageBox.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>

#include "DialogUnitsQt.h"
#include "TextCodecQt.h"
#include "WndQt.h"

namespace {

// Ctrl+C in a box copies its text wherever the focus is in it: the part
// selected, or the whole text when nothing is (a Windows box copies its
// caption, text and buttons; the text is what an operator pastes).
class BoxTextCopier : public QObject {
public:
    explicit BoxTextCopier(QMessageBox& box) : QObject(&box), m_box(box) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::KeyPress || !static_cast<QKeyEvent*>(e)->matches(QKeySequence::Copy))
            return QObject::eventFilter(watched, e);
        const auto* label = m_box.findChild<QLabel*>("qt_msgbox_label");
        const QString text = label && label->hasSelectedText() ? label->selectedText() : m_box.text();
        QGuiApplication::clipboard()->setText(text);
        return true;
    }

private:
    QMessageBox& m_box;
};

// Everything of a box but how it is shown.
void prepareBox(QMessageBox& box, const MessageBoxCall& call) {
    box.setWindowTitle(QString::fromUtf8(call.caption));
    // Shown as it stands: a text that looks like markup is no markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(bytesToQString(call.text, true));
    // The operator can select the text with the keyboard (Tab to it, then
    // Shift and the arrow keys) as with the mouse, and copy it.
    box.setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    // The toolkit lets only a click give such a text the focus.
    if (auto* label = box.findChild<QLabel*>("qt_msgbox_label"))
        label->setFocusPolicy(Qt::StrongFocus);
    // Screen readers announce an alert's description with its title.
    box.setAccessibleDescription(box.text());
    switch (call.type & MB_ICONMASK) {
    case MB_ICONSTOP:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONEXCLAMATION:
        box.setIcon(QMessageBox::Warning);
        break;
    default:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.button(QMessageBox::Ok)->setText("確定");
    // The focus starts on the button, as before the text took the focus too.
    box.setDefaultButton(QMessageBox::Ok);
    auto* copier = new BoxTextCopier(box);
    box.installEventFilter(copier);
    for (QWidget* child : box.findChildren<QWidget*>())
        child->installEventFilter(copier);
}

} // namespace

int showMessageBox(CWnd* owner, const MessageBoxCall& call) {
    if (auto hook = currentMessageBoxHook())
        return hook(call);
    QMessageBox box(QtWidget(owner));
    prepareBox(box, call);
    box.exec();
    return IDOK;
}

void showNotice(CWnd* owner, const MessageBoxCall& call) {
    if (auto hook = currentMessageBoxHook()) {
        hook(call);
        return;
    }
    auto* box = new QMessageBox(QtWidget(owner));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    prepareBox(*box, call);
    box->show();
}

void announceText(CWnd* owner, const std::string& text) {
    if (auto hook = currentAnnounceHook()) {
        hook(text);
        return;
    }
    QWidget* window = QtWidget(owner);
    if (!window)
        return;
    // The alert's object is the window; its description carries the text.
    window->setAccessibleDescription(QString::fromUtf8(text));
    QAccessibleEvent alert(window, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

std::string executablePath() {
    // Qt knows the path only once the application object exists; until then the empty result makes
    // AfxGetAppName use its fallback.
    if (!QCoreApplication::instance())
        return {};
    return QCoreApplication::applicationFilePath().toStdString();
}

void initDialogBackend() {
    installDialogFontSubstitutes();
}
