/*
 * Answers the probe's questions from Qt: QtWidget gives the widget behind a CWnd, whose geometry,
 * flags, style or accessibility interface is then read, and WndOf leads back from a widget to its
 * CWnd. Apart from the two watches, the functions do their work at once and keep no state of their
 * own. The watches, whenModalShows and whenPopupMenuShows, only start a 1 ms timer and return;
 * their function runs later, from whatever event loop then serves the thread. A test therefore
 * sets the watch first and opens the window or menu afterwards, since opening it may block in that
 * loop.
 */
#include "AppProbe.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QGlyphRun>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <memory>

#include "Dialog.h"
#include "DialogUnitsQt.h"
#include "WndQt.h"

namespace probe {

PixelRect controlRect(CWnd* control) {
    QWidget* w = QtWidget(control);
    // Mapped to the top-level window, not the direct parent, so a control inside a group box or
    // other container still gets window coordinates.
    const QPoint at = w->mapTo(w->window(), QPoint(0, 0));
    return {at.x(), at.y(), w->width(), w->height()};
}

PixelRect clientRect(CWnd* window) {
    QWidget* w = QtWidget(window);
    return {0, 0, w->width(), w->height()};
}

PixelRect dialogUnitsToPixels(CWnd* window, PixelRect units) {
    const QRect r =
        DialogUnits(QtWidget(window)->font()).toPixels(QRect(units.x, units.y, units.width, units.height));
    return {r.x(), r.y(), r.width(), r.height()};
}

std::pair<int, int> baseUnits(CWnd* window) {
    const DialogUnits du(QtWidget(window)->font());
    return {du.baseX(), du.baseY()};
}

bool isWindowShown(CWnd* window) {
    return QtWidget(window)->isVisible();
}

Frame frameOf(CWnd* window) {
    QWidget* w = QtWidget(window);
    const Qt::WindowFlags flags = w->windowFlags();
    Frame f;
    QWindow* handle = w->windowHandle();
    // Ownership is read from the QWindow's transient parent. A widget has no QWindow until it
    // becomes native, so before that a missing handle counts as having no owner.
    f.topLevel = w->windowType() == Qt::Window && (!handle || !handle->transientParent());
    f.modal = w->windowModality() != Qt::NonModal;
    // A window of fixed size has equal minimum and maximum sizes; a difference in either direction
    // leaves the operator some room to resize.
    f.resizable = w->minimumSize() != w->maximumSize();
    f.minimizeButton = flags & Qt::WindowMinimizeButtonHint;
    f.maximizeButton = flags & Qt::WindowMaximizeButtonHint;
    f.closeButton = flags & Qt::WindowCloseButtonHint;
    f.icon = !w->windowIcon().isNull();
    return f;
}

// The transient parent is a QWindow while callers want a CWnd, so the top-level widgets are
// searched for the one that has this handle. The result is null without a native window, without a
// transient parent, or when no top-level widget matches.
CWnd* ownerOf(CWnd* window) {
    QWindow* handle = QtWidget(window)->windowHandle();
    if (!handle || !handle->transientParent())
        return nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->windowHandle() == handle->transientParent())
            return WndOf(top);
    return nullptr;
}

std::vector<std::string> labelTexts(CWnd* window) {
    std::vector<std::string> out;
    for (QLabel* l : QtWidget(window)->findChildren<QLabel*>()) {
        // A label showing a pixmap, such as a message box's icon, has no text to report; leaving
        // it out keeps the indexes of the list on texts alone.
        if (!l->pixmap().isNull())
            continue;
        // A label that elides its text keeps it whole in its tool tip.
        out.push_back((l->toolTip().isEmpty() ? l->text() : l->toolTip()).toStdString());
    }
    return out;
}

// Each call makes its own timer, so unlike the popup watch a later call does not replace an
// earlier one. The timer has no parent: it goes away after it has fired, and until a modal window
// becomes active it keeps polling.
void whenModalShows(std::function<void(CWnd* box)> fn) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, fn = std::move(fn)] {
        // Once it is the active window, where the operator's keys go.
        QWidget* box = QApplication::activeModalWidget();
        if (!box || !box->isActiveWindow())
            return;
        // Stopped before fn runs, because fn may enter an event loop in which a running timer
        // would call it again. The deletion is deferred because this code runs in the timer's own
        // signal, and the lambda holding fn dies with the timer's connection.
        poll->stop();
        poll->deleteLater();
        fn(WndOf(box));
    });
    poll->start(1);
}

void closeWithEscape(CWnd* window) {
    QTest::keyClick(QtWidget(window), Qt::Key_Escape);
}

namespace {
QString accessibleText(CWnd* control, QAccessible::Text t) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(QtWidget(control));
    // The marker text keeps a control without an interface distinct from one whose name is simply
    // empty, and shows up readably in a failed comparison.
    return iface ? iface->text(t) : QString("<no interface>");
}
} // namespace

std::string accessibleName(CWnd* control) {
    return accessibleText(control, QAccessible::Name).toStdString();
}

std::string accessibleDescription(CWnd* control) {
    return accessibleText(control, QAccessible::Description).toStdString();
}

std::string accessibleValue(CWnd* control) {
    return accessibleText(control, QAccessible::Value).toStdString();
}

bool accessibleLineAt(CWnd* control, int offset, std::string& line) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(QtWidget(control));
    QAccessibleTextInterface* text = iface ? iface->textInterface() : nullptr;
    if (!text)
        return false;
    int start = 0, end = 0;
    // The call must have somewhere to write the line's bounds, though only the text is used. The
    // text may include the line's break, which the loop below removes.
    QString found = text->textAtOffset(offset, QAccessible::LineBoundary, &start, &end);
    while (found.endsWith(u'\n'))
        found.chop(1);
    line = found.toStdString();
    return true;
}

bool accessibleCaretRoundTrip(CWnd* control, int offset, int& caret, std::string& character) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(QtWidget(control));
    QAccessibleTextInterface* text = iface ? iface->textInterface() : nullptr;
    if (!text)
        return false;
    text->setCursorPosition(offset);
    // Read back from the interface instead of assuming offset, so the caller learns where the
    // control really put the caret.
    caret = text->cursorPosition();
    character = text->text(caret, caret + 1).toStdString();
    return true;
}

void saveScreenshot(CWnd* window, const char* name) {
    const char* dir = std::getenv("VARNOLINK_SCREENSHOTS");
    if (!dir)
        return;
    // Creates missing parent directories too, and succeeds when the directory already exists.
    QDir().mkpath(dir);
    // The widget renders itself into the picture, so windows lying over it do not show. The file
    // suffix selects the PNG format.
    QtWidget(window)->grab().save(QString("%1/%2.png").arg(dir, name));
}

} // namespace probe

void probe::closeWindow(CWnd* window) {
    QtWidget(window)->close();
}

std::vector<std::string> probe::accessibleChildNames(CWnd* window) {
    std::vector<std::string> out;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(QtWidget(window));
    // The null test sits in the loop condition, so a window without an interface yields an empty
    // list. Children without a name stay in the list as empty strings.
    for (int i = 0; iface && i < iface->childCount(); ++i)
        if (QAccessibleInterface* child = iface->child(i))
            out.push_back(child->text(QAccessible::Name).toStdString());
    return out;
}

CWnd* probe::comboField(CWnd* combo) {
    auto* box = qobject_cast<QComboBox*>(QtWidget(combo));
    // A combo box that is not editable has no line edit, so WndOf is given null for it.
    return box ? WndOf(box->lineEdit()) : nullptr;
}

int probe::textWidth(CWnd* control, const std::string& text) {
    return QtWidget(control)->fontMetrics().horizontalAdvance(QString::fromStdString(text));
}

// Qt falls back from font to whatever face has a character's glyph; a
// glyph index 0 is the box of one that none has.
bool probe::drawsGlyphs(UiFont which, const std::string& text) {
    const QFont font = which == UiFont::BoxText    ? QApplication::font("QMessageBox")
                       : which == UiFont::MenuText ? QApplication::font("QMenu")
                                                   : QApplication::font();
    // A QTextLayout has glyph runs only for lines that have been laid out, so the line must be
    // created between beginLayout and endLayout before the runs are read.
    QTextLayout layout(QString::fromStdString(text), font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int glyphs = 0;
    for (const QGlyphRun& run : layout.glyphRuns())
        for (quint32 index : run.glyphIndexes()) {
            if (index == 0)
                return false;
            ++glyphs;
        }
    // Text that produced no glyph at all, such as an empty string, counts as not drawn.
    return glyphs > 0;
}

int probe::textHeight(CWnd* control) {
    return QtWidget(control)->fontMetrics().height();
}

// Where the style draws each kind's text; a label as QLabel lays out plain
// text (its margin, and the indent it takes beside a frame).
probe::PixelRect probe::textRoom(CWnd* control) {
    // Starts from the whole widget and narrows it by kind; a widget of another kind keeps its full
    // size. Only the size of the room is returned, not its place.
    QWidget* w = QtWidget(control);
    QStyle* style = w->style();
    QRect room = w->rect();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        QStyleOptionButton opt;
        // The style computes from the option, not from the widget, and initFrom copies only
        // general state such as rectangle, font metrics and palette. The text has to be added by
        // hand.
        opt.initFrom(b);
        opt.text = b->text();
        if (qobject_cast<QRadioButton*>(w))
            room = style->subElementRect(QStyle::SE_RadioButtonContents, &opt, b);
        else if (qobject_cast<QCheckBox*>(w))
            room = style->subElementRect(QStyle::SE_CheckBoxContents, &opt, b);
        else {
            // A style may reserve extra space for the frame of a default button, which would
            // shrink the room for its text.
            if (auto* p = qobject_cast<QPushButton*>(w); p && p->isDefault())
                opt.features |= QStyleOptionButton::DefaultButton;
            room = style->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
        }
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
        QStyleOptionGroupBox opt;
        opt.initFrom(g);
        opt.text = g->title();
        opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        const QRect label = style->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
        // The label's inset on the left is assumed on the right as well: a box 200 pixels wide
        // whose label starts at 9 leaves 200 - 2 * 9 = 182.
        room = QRect(0, 0, g->width() - 2 * label.x(), label.height());
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        room = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
        // A negative indent means automatic: half the width of an 'x' when the label has a frame,
        // otherwise none. With an 'x' of 7 pixels that is 3. The indent applies only at the edges
        // the text is aligned to, so centred text loses nothing.
        int indent = l->indent();
        if (indent < 0 && l->frameWidth() > 0)
            indent = l->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2;
        if (indent > 0) {
            if (l->alignment() & Qt::AlignLeft)
                room.setLeft(room.left() + indent);
            if (l->alignment() & Qt::AlignRight)
                room.setRight(room.right() - indent);
            if (l->alignment() & Qt::AlignTop)
                room.setTop(room.top() + indent);
            if (l->alignment() & Qt::AlignBottom)
                room.setBottom(room.bottom() - indent);
        }
    }
    return {0, 0, room.width(), room.height()};
}

std::vector<std::string> probe::screenLines(CWnd* edit) {
    std::vector<std::string> lines;
    auto* box = qobject_cast<QPlainTextEdit*>(QtWidget(edit));
    if (!box)
        return lines;
    QTextDocument* doc = box->document();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        // A plain text edit lays out its blocks lazily, so a block not yet displayed could report
        // no lines without this call.
        doc->documentLayout()->blockBoundingRect(block); // lays the block out
        const QString text = block.text();
        QTextLayout* layout = block.layout();
        // One block is one paragraph; when it wraps, it gives several entries in the result.
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            QString shown = text.mid(line.textStart(), line.textLength());
            // A soft break inside a paragraph belongs to the text of the line it ends, so it is
            // taken out here.
            shown.remove(QChar::LineSeparator);
            lines.push_back(shown.toStdString());
        }
    }
    return lines;
}

bool probe::givenNamesReachScreenReaders() {
    return true;
}

namespace {

// An item's text as shown: without the '&' of its mnemonic (a doubled one
// shows one) and without the shortcut after its tab.
std::string shownItemText(QString text) {
    // Cut before the mnemonics are handled: "&Copy\tCtrl+C" becomes "&Copy" here and "Copy" below.
    if (const auto tab = text.indexOf('\t'); tab >= 0)
        text.truncate(tab);
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Skipping one '&' and then taking the next character unseen turns "A && B" into "A & B".
        // An '&' at the very end marks nothing and is kept.
        if (text[i] == '&' && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return out.toStdString();
}

} // namespace

// One watch at a time; a new one, or none, replaces the one waiting.
void probe::whenPopupMenuShows(std::function<void(const std::vector<std::string>& items)> fn) {
    // Points to the timer still waiting, or is null. Deleting that timer also drops its connection
    // and the function stored in it.
    static QTimer* poll = nullptr;
    delete poll;
    poll = nullptr;
    if (!fn)
        return;
    poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [fn = std::move(fn)] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        poll->stop();
        poll->deleteLater();
        // Cleared before fn runs so that fn can set the next watch; otherwise that call would
        // delete the timer whose signal is being handled.
        poll = nullptr;
        std::vector<std::string> items;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                items.push_back(shownItemText(action->text()));
        fn(items);
        menu->close();
    });
    poll->start(1);
}

// Through the window system's queue, where the toolkit makes the
// context-menu event of a right click.
void probe::rightClick(CWnd* window, int x, int y) {
    QWidget* w = QtWidget(window);
    // The click goes to the top-level QWindow, so the point is mapped from the widget to its
    // window, which must already be native.
    QTest::mouseClick(w->window()->windowHandle(), Qt::RightButton, Qt::NoModifier,
                      w->mapTo(w->window(), QPoint(x, y)));
    // Serves what the click left in the queue. If that opens a menu with its own loop, the call
    // returns only after the menu closes, so the popup watch has to be set before.
    QApplication::processEvents();
}

std::string probe::clipboardText() {
    return QApplication::clipboard()->text().toStdString();
}

void probe::setClipboardText(const std::string& text) {
    QApplication::clipboard()->setText(QString::fromStdString(text));
}
