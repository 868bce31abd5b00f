// Script stepping: loading command scripts into the command list, sending
// the list's field one line per click, choosing an entry and clearing the
// list. All of it runs on the dialog thread.

#include <sys/stat.h>

#include <string>

#include "Codec.h"
#include "FileDialog.h"
#include "Globals.h"
#include "ScriptFile.h"
#include "SerialPort.h"
#include "TerminalDlg.h"
#include "resource.h"

namespace {

constexpr const char* kBadDtrCommand = "Error";
constexpr const char* kScriptFilter = "Quillo Script Files (*.*)|*.*|All Files (*.*)|*.*|";

// ParseCommandLine's result beyond the four kinds of a command line: the
// line yields more bytes than g_SendBuf holds, and g_nSendLen is 0.
constexpr int kCommandTooLong = 4;

// The reader's outputs, put into this dialog's command list and label field.
class CommandListSink : public ScriptSink {
public:
    explicit CommandListSink(CTerminalDlg& dlg) : m_dlg(dlg) {}
    void InsertEntry(int index, const CString& text) override { m_dlg.m_cmbScript.InsertString(index, text); }
    void SetPositionText(const CString& text) override { m_dlg.m_strScriptPos = text; }

private:
    CTerminalDlg& m_dlg;
};

// Points the reader at a sink for the life of one load, including one that
// a file error breaks off, so the reader never keeps a pointer to a sink
// that has gone.
class SinkScope {
public:
    SinkScope(CScriptFile& reader, ScriptSink& sink) : m_reader(reader) { m_reader.SetSink(&sink); }
    ~SinkScope() { m_reader.SetSink(nullptr); }
    SinkScope(const SinkScope&) = delete;
    SinkScope& operator=(const SinkScope&) = delete;

private:
    CScriptFile& m_reader;
};

// Only a regular file can be a script. Opening a FIFO for reading blocks
// until a writer comes, and a device such as /dev/zero never ends, so the
// dialog thread would hang in the load.
bool isRegularFile(const CString& path) {
    struct stat st {};
    return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

int CTerminalDlg::ParseCommandLine() {
    CString strLine;
    GetDlgItemText(IDC_COMMAND_LIST, strLine);
    std::string bytes;
    const CommandLineKind kind = parseCommandLineText(strLine.view(), bytes);
    if (kind != CommandLineKind::Bytes)
        return static_cast<int>(kind);
    if (!storeSendBytes(bytes))
        return kCommandTooLong;
    return static_cast<int>(CommandLineKind::Bytes);
}

void CTerminalDlg::OnLoadScript() {
    UpdateData(TRUE);
    CFileDialog dlgFile(TRUE, ".*", nullptr, 0, kScriptFilter, nullptr);
    if (dlgFile.DoModal() != IDOK)
        return;
    // The file dialog leaves the current directory alone, so the chosen file
    // is named by its full path throughout.
    const CString strPath = dlgFile.GetPathName();
    if (!isRegularFile(strPath))
        return;
    // A load that a file error broke off left the reader open, holding its
    // file's lock; the test open of that same file would then fail, without
    // a word, until some other file had been loaded.
    g_ScriptFile.Close();
    if (!g_ProbeFile.Open(strPath, CFile::modeRead))
        return;
    m_strScriptPath = strPath;
    // The reader opens without sharing too, so the test open must end first.
    g_ProbeFile.Close();

    CommandListSink sink(*this);
    SinkScope scope(g_ScriptFile, sink);
    g_ScriptFile.Open(m_strScriptPath);
    g_ScriptFile.Parse();
    g_ScriptFile.Close();
    UpdateData(FALSE);
}

void CTerminalDlg::OnSendLine() {
    if (!g_Port.IsOpen()) {
        MessageBox(kPortNotOpen, nullptr, MB_OK);
        return;
    }
    UpdateData(TRUE);
    const int result = ParseCommandLine();
    if (result == kCommandTooLong) {
        MessageBox(kSendTooLong, nullptr, MB_OK);
    } else {
        switch (static_cast<CommandLineKind>(result)) {
        case CommandLineKind::Bytes:
            // As for Send: a capture worker's bytes are not purged.
            if (!IsCaptureRunning())
                g_Port.PurgeReceive();
            for (int i = 0; i < g_nSendLen; ++i)
                g_Port.Write(&g_SendBuf[i], 1);
            break;
        case CommandLineKind::DtrBadValue:
            MessageBox(kBadDtrCommand, nullptr, MB_OK);
            break;
        case CommandLineKind::DtrOff:
            SetDTRLevel(false);
            break;
        case CommandLineKind::DtrOn:
            SetDTRLevel(true);
            break;
        }
    }
    UpdateData(TRUE);
    // Past the last entry nothing is selected and the field is empty, so the
    // Send after that sends nothing and selects the first entry again.
    const int s = m_cmbScript.GetCurSel();
    m_cmbScript.SetCurSel(s + 1);
    const int t = m_cmbScript.GetCurSel();
    m_strScriptPos.Format("%d / %d", t + 1, g_ScriptFile.m_nCount);
    UpdateData(FALSE);
}

void CTerminalDlg::OnSelchangeCommandList() {
    UpdateData(TRUE);
    const int s = m_cmbScript.GetCurSel();
    m_strScriptPos.Format("%d / %d", s + 1, g_ScriptFile.m_nCount);
    UpdateData(FALSE);
}

void CTerminalDlg::OnClearList() {
    UpdateData(TRUE);
    m_strScriptPos.Empty();
    m_cmbScript.ResetContent();
    g_ScriptFile.m_nCount = 0;
    UpdateData(FALSE);
}
