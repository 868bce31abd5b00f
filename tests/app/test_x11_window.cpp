// The main window and its boxes as a window manager sees them, on a real X
// server: this program starts its own Xvfb and reads the windows' X11
// properties with xprop. The main window is an ordinary top-level window
// (normal type, no owner, not modal) with minimise and close functions and a
// fixed size; the About box and message boxes are modal and owned by it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "Dialog.h"
#include "TerminalApp.h"
#include "TerminalDlg.h"
#include "WndQt.h"

namespace {

struct Props {
    QString all; // xprop's whole answer
    bool seen = false;
    // The first type listed; the others are fall-backs for older managers.
    std::string windowType() const {
        return value("_NET_WM_WINDOW_TYPE(ATOM) = ").split(", ").first().toStdString();
    }
    std::string transientFor() const { return value("WM_TRANSIENT_FOR(WINDOW): window id # ").toStdString(); }
    QString state() const { return value("_NET_WM_STATE(ATOM) = "); }
    QString value(const QString& prefix) const {
        for (const QString& line : all.split('\n'))
            if (line.startsWith(prefix))
                return line.mid(prefix.size()).trimmed();
        return {};
    }
    // _MOTIF_WM_HINTS: flags, functions, decorations, ...
    unsigned motifFunctions() const {
        const QStringList parts = value("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = ").split(", ");
        return parts.size() > 1 ? parts[1].toUInt(nullptr, 0) : 0;
    }
    bool fixedSize() const {
        static const QRegularExpression min("minimum size: (\\d+) by (\\d+)");
        static const QRegularExpression max("maximum size: (\\d+) by (\\d+)");
        const auto a = min.match(all), b = max.match(all);
        return a.hasMatch() && b.hasMatch() && a.captured(0).mid(8) == b.captured(0).mid(8);
    }
};

constexpr unsigned kFuncMinimize = 0x8, kFuncMaximize = 0x10, kFuncClose = 0x20;

QString hexId(QWidget* w) {
    return "0x" + QString::number(static_cast<qulonglong>(w->winId()), 16);
}

// xprop's answer for a window, or false with what it said on failure.
// Started with posix_spawn rather than QProcess: QProcess forks a process
// that has threads, which ThreadSanitizer's runtime does not survive in the
// child, while posix_spawn starts xprop without a fork that it tracks.
bool runXprop(const std::string& id, std::string& out) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    const char* argv[] = {"xprop",
                          "-id",
                          id.c_str(),
                          "_NET_WM_WINDOW_TYPE",
                          "WM_TRANSIENT_FOR",
                          "_NET_WM_STATE",
                          "WM_NORMAL_HINTS",
                          "_MOTIF_WM_HINTS",
                          nullptr};
    pid_t child = -1;
    const int spawned =
        ::posix_spawnp(&child, "xprop", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        out = std::strerror(spawned);
        return false;
    }
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            out.append(buffer, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Props readProps(QWidget* w) {
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w, 10000));
    Props p;
    std::string answer;
    if (!runXprop(hexId(w).toStdString(), answer)) {
        ADD_FAILURE() << "xprop failed: " << answer;
        return p;
    }
    p.all = QString::fromUtf8(answer.c_str(), static_cast<int>(answer.size()));
    p.seen = true;
    return p;
}

// The modal widget that the program opens next, once it is on screen.
QWidget* waitForModal(QWidget* notThis) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000) {
        QWidget* w = QApplication::activeModalWidget();
        if (w && w != notThis && w->isVisible())
            return w;
        QTest::qWait(10);
    }
    return nullptr;
}

} // namespace

TEST(X11WindowTest, MainWindowIsOrdinaryAndItsBoxesAreModalAndOwned) {
    Props main, about, box;
    QString mainId;
    QTimer::singleShot(0, [&] {
        CTerminalDlg* dlg = theApp.m_pMainWnd;
        ASSERT_NE(dlg, nullptr);
        QWidget* wnd = QtWindow(dlg);
        mainId = hexId(wnd);
        main = readProps(wnd);

        // The About box, from the window menu; checked and closed from
        // inside its own loop.
        QTimer::singleShot(0, [&] {
            if (QWidget* w = waitForModal(wnd)) {
                about = readProps(w);
                QTest::keyClick(w, Qt::Key_Escape);
            }
        });
        dlg->SendNotify(MsgKind::SysCommand, 0x0010);

        QTimer::singleShot(0, [&] {
            if (auto* w = qobject_cast<QMessageBox*>(waitForModal(wnd))) {
                box = readProps(w);
                w->button(QMessageBox::Ok)->click();
            }
        });
        dlg->MessageBox("Serial ComPort is not opening!!");
        dlg->EndDialog(IDCANCEL);
    });
    theApp.InitInstance();

    ASSERT_TRUE(main.seen && about.seen && box.seen);
    SCOPED_TRACE(main.all.toStdString());
    EXPECT_EQ(main.windowType(), "_NET_WM_WINDOW_TYPE_NORMAL");
    EXPECT_EQ(main.transientFor(), "");
    EXPECT_FALSE(main.state().contains("_NET_WM_STATE_MODAL"));
    EXPECT_TRUE(main.fixedSize());
    const unsigned f = main.motifFunctions();
    EXPECT_TRUE(f & kFuncMinimize) << f;
    EXPECT_TRUE(f & kFuncClose) << f;
    // Qt leaves the resize function on; the equal minimum and maximum sizes
    // keep the size fixed.
    EXPECT_FALSE(f & kFuncMaximize) << f;

    for (const Props* p : {&about, &box}) {
        SCOPED_TRACE(p->all.toStdString());
        EXPECT_EQ(p->windowType(), "_NET_WM_WINDOW_TYPE_DIALOG");
        EXPECT_EQ(p->transientFor(), mainId.toStdString());
        EXPECT_TRUE(p->state().contains("_NET_WM_STATE_MODAL"));
    }
}

// Starts Xvfb on a free display (it names the display itself) and runs the
// tests on it, then stops it.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    int fds[2];
    if (::pipe(fds) != 0)
        return 1;
    const pid_t xvfb = ::fork();
    if (xvfb == 0) {
        ::close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1280x1024x24",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string display;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n')
        display += c;
    ::close(fds[0]);
    if (display.empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        ::kill(xvfb, SIGTERM);
        ::waitpid(xvfb, nullptr, 0);
        return 1;
    }
    ::setenv("DISPLAY", (":" + display).c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // The program empties its capture log at start: keep it in a folder of
    // this run. No port is opened.
    const auto state = std::filesystem::temp_directory_path() / ("vl-x11-" + std::to_string(::getpid()));
    std::filesystem::create_directories(state);
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", state.c_str(), 1);
    std::filesystem::create_directories(state / "varnolink" / "ports");
    std::filesystem::create_symlink("/dev/null", state / "varnolink" / "ports" / "COM1");
    int status;
    {
        QApplication app(argc, argv);
        AfxInitDialogLayer();
        status = RUN_ALL_TESTS();
    }
    std::error_code ec;
    std::filesystem::remove_all(state, ec);
    ::kill(xvfb, SIGTERM);
    ::waitpid(xvfb, nullptr, 0);
    return status;
}
