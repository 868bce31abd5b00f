#pragma once
// Fixture for the script-stepping tests: the main dialog with its receive
// ticks stopped (they would read the port's queue under the tests' feet),
// script files in a temporary folder, the file dialog answered with a
// chosen path, and the peer's side of the line checked up to a sentinel.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DialogTest.h"
#include "ScriptFile.h"
#include "resource.h"

// Eleven lines with a header, both comment kinds, both DTR spellings and a
// line behind "End:" that is never read; four entries.
inline const std::string kWakeScript = "Unit 7 wake-up sequence\r\n"
                                       "Begin:\r\n"
                                       "// wake the unit\r\n"
                                       "\"55 AA 01\"\r\n"
                                       "DTR->1\r\n"
                                       "Check the reply\r\n"
                                       "/* status request\r\n"
                                       "   follows */\r\n"
                                       "\"55 AA 02\"   // read status\r\n"
                                       "DTR: 0\r\n"
                                       "End:\r\n"
                                       "\"FF\"\r\n";
inline const std::vector<std::string> kWakeEntries = {"\"55 AA 01\"", "DTR->1", "\"55 AA 02\"", "DTR->0"};

// The box that tells why a load was refused: its text, and whether it shows
// the stop icon (a failure of the system, not what the file is).
struct RefusalBox {
    std::string text;
    bool stop = false;
};

// The refusal of a script that the system cannot open, as the operator
// reads it: the path and the system's text for the code.
inline RefusalBox cannotOpen(const std::string& path, int osError) {
    char text[512] = {};
    formatSystemError(osError, text, sizeof text);
    std::string sentence = text;
    sentence.erase(sentence.find_last_not_of("\r\n ") + 1);
    if (sentence.empty() || sentence.back() != '.')
        sentence += '.';
    return {"The script " + path + " cannot be opened: " + sentence + " It was not loaded.", true};
}
inline RefusalBox notAFile(const std::string& path, const std::string& what) {
    return {"The script " + path + " is " + what + ", not a file. It was not loaded.", false};
}

// Paths as the program holds them, UTF-8, and as the file system takes
// them (on Windows a narrow path would be read in the ANSI code page).
inline std::filesystem::path pathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// How a file dialog was built.
struct FileDialogSeen {
    bool open = false;
    std::string defExt;
    std::string filter;
    std::string initialPath;
};

class ScriptSteppingTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        dlg().KillTimer(1);
        m_dir = std::filesystem::temp_directory_path() /
                ("vl-scripts-" + processTag() + "-" + std::to_string(++s_dirs));
        std::filesystem::create_directories(m_dir);
        std::filesystem::permissions(m_dir, std::filesystem::perms::all);
    }

    void TearDown() override {
        DialogTest::TearDown();
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    std::string writeScript(const std::string& name, std::string_view bytes) {
        const std::string path = (m_dir / name).string();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // The next file dialogs answer IDOK with path (or IDCANCEL when
    // cancel), after running before, and record what they were built with.
    void chooseFile(const std::string& path, std::function<void()> before = {}, bool cancel = false) {
        CFileDialog::SetHook([this, path, before, cancel](const CFileDialog& d, CString& out) {
            m_fileDialogs.push_back({d.m_bOpenFileDialog != FALSE, d.m_strDefExt.str(), d.m_strFilter.str(),
                                     d.m_strPathName.str()});
            if (before)
                before();
            if (cancel)
                return IDCANCEL;
            out = CString(path);
            return IDOK;
        });
    }
    void load(const std::string& path) {
        chooseFile(path);
        click(IDC_LOAD_SCRIPT);
    }

    std::vector<std::string> entries() {
        std::vector<std::string> out;
        for (int i = 0; i < dlg().m_cmbScript.GetCount(); ++i)
            out.push_back(dlg().m_cmbScript.GetLBText(i).str());
        return out;
    }
    int selected() { return dlg().m_cmbScript.GetCurSel(); }
    std::string field() { return text(IDC_COMMAND_LIST); }
    std::string label() { return text(IDC_SCRIPT_POS); }
    static std::string position(int k, int n) { return std::to_string(k) + " / " + std::to_string(n); }

    // The operator picks entry index in the list's drop-down: the list
    // shows it, then tells the dialog.
    void choose(int index) {
        dlg().m_cmbScript.SetCurSel(index);
        dlg().SendNotify(MsgKind::SelChange, IDC_COMMAND_LIST);
    }
    void sendLine() { click(IDC_SEND_LINE); }

    // Opens the peer's line (LinePeer pty(*m_links, 2): COM2 on Linux, the
    // stage's pair under Wine) with the Open button.
    void openPort(LinePeer& pty) {
        setText(IDC_COMPORT, pty.portText());
        click(IDC_OPEN);
        ASSERT_TRUE(g_Port.IsOpen()) << (m_boxes.empty() ? "" : m_boxes.back().text);
        m_boxes.clear();
    }

    // The peer reads exactly bytes; then a sentinel line typed into the
    // field and sent must be the next thing on the line, so a byte sent
    // where none was due shows up as a mismatch.
    void expectLineThenNothing(LinePeer& pty, const std::string& bytes) {
        expectLine(pty, bytes);
        const size_t boxes = m_boxes.size();
        setText(IDC_COMMAND_LIST, "\"7E E7 7E\"");
        sendLine();
        EXPECT_EQ(m_boxes.size(), boxes);
        EXPECT_EQ(pty.readExactly(3), "\x7e\xe7\x7e") << "bytes were sent where none were due";
    }
    void expectLine(LinePeer& pty, const std::string& bytes) {
        if (!bytes.empty()) {
            EXPECT_EQ(pty.readExactly(bytes.size()), bytes);
        }
    }

    // Before a load that is to be refused: a script loaded and its second
    // entry chosen; returns its path.
    std::string loadBeforeRefusal() {
        const std::string first = writeScript("wake.qsf", kWakeScript);
        load(first);
        choose(1);
        EXPECT_EQ(label(), "2 / 4");
        return first;
    }
    // After it: nothing changed, and the operator was told why in box (or,
    // without one, as after a cancelled dialog, shown nothing).
    void expectRefusalChangedNothing(const std::string& first, const std::optional<RefusalBox>& box = {}) {
        EXPECT_EQ(m_fileDialogs.size(), 2u);
        if (box) {
            EXPECT_EQ(m_boxes.size(), 1u);
            if (!m_boxes.empty()) {
                EXPECT_EQ(m_boxes[0].text, box->text);
                EXPECT_EQ(m_boxes[0].icon(), box->stop ? MB_ICONSTOP : 0u);
                EXPECT_EQ(m_boxes[0].buttons(), static_cast<UINT>(MB_OK));
            }
        } else {
            EXPECT_TRUE(m_boxes.empty());
        }
        EXPECT_EQ(entries(), kWakeEntries);
        EXPECT_EQ(g_ScriptFile.m_nCount, 4);
        EXPECT_EQ(label(), "2 / 4");
        EXPECT_EQ(selected(), 1);
        EXPECT_EQ(field(), "DTR->1");
        EXPECT_EQ(text(IDC_SCRIPT_PATH), first);
        EXPECT_FALSE(g_ScriptFile.m_bOpen);
        EXPECT_FALSE(g_ProbeFile.IsOpen());
    }

    // The label always shows the selection and the count.
    void expectLabelFollowsSelection() {
        EXPECT_EQ(label(), position(selected() + 1, g_ScriptFile.m_nCount));
        EXPECT_EQ(dlg().m_cmbScript.GetCount(), g_ScriptFile.m_nCount);
    }

    std::filesystem::path m_dir;
    std::vector<FileDialogSeen> m_fileDialogs;
    static inline int s_dirs = 0;
};
