// Script stepping: loading command scripts into the command list, sending
// the list's field one line per click, choosing an entry and clearing the
// list. All of it runs on the dialog thread.

#include <string>
#include <vector>

#include "CommandLine.h"
#include "FileDialog.h"
#include "Globals.h"
#include "ScriptFile.h"
#include "SerialPort.h"
#include "TerminalDlg.h"
#include "resource.h"

namespace {

constexpr const char* kBadDtrCommand = "Error";
constexpr const char* kScriptFilter = "Quillo Script Files (*.*)|*.*|All Files (*.*)|*.*|";

// The reader's outputs, put into this dialog's command list and label field.
// The entries of one load are gathered and go into the list in one change
// when the load ends, also when a file error breaks it off.
class CommandListSink : public ScriptSink {
public:
    explicit CommandListSink(CTerminalDlg& dlg) : m_dlg(dlg) {}
    CommandListSink(const CommandListSink&) = delete;
    CommandListSink& operator=(const CommandListSink&) = delete;
    ~CommandListSink() override { flush(); }
    void InsertEntry(int index, const CString& text) override {
        if (m_entries.empty())
            m_first = index;
        m_entries.push_back(text);
    }
    void SetPositionText(const CString& text) override { m_dlg.m_strScriptPos = text; }
    // Returns how many entries went into the list.
    int flush() {
        const int count = static_cast<int>(m_entries.size());
        if (m_entries.empty())
            return count;
        m_dlg.m_cmbScript.InsertStrings(m_first, m_entries);
        m_entries.clear();
        return count;
    }

private:
    CTerminalDlg& m_dlg;
    std::vector<CString> m_entries;
    int m_first = 0;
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

// Opens the script at strPath with the test open and closes it again: the
// reader opens without sharing too. False, having told the operator with
// the system's text and the path, when it cannot be opened.
bool probeOpen(CTerminalDlg& dlg, const CString& strPath) {
    CFileException error;
    if (!g_ProbeFile.Open(strPath, CFile::modeRead, &error)) {
        dlg.MessageBox(scriptOpenFailure(strPath, error.m_lOsError), nullptr, MB_OK | MB_ICONSTOP);
        return false;
    }
    g_ProbeFile.Close();
    return true;
}

} // namespace

int CTerminalDlg::ParseCommandLine() {
    CString strLine;
    GetDlgItemText(IDC_COMMAND_LIST, strLine);
    std::string bytes;
    const CommandLineKind kind = parseCommandLineText(strLine.view(), bytes);
    if (kind != CommandLineKind::Bytes)
        return static_cast<int>(kind);
    // More bytes than g_SendBuf holds leave g_nSendLen 0.
    if (!storeSendBytes(bytes))
        return static_cast<int>(CommandLineKind::TooLong);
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
    // What cannot be a script (a folder, a FIFO, a device, a file beyond the
    // size bound) or cannot be looked at is refused before it is opened,
    // and the operator is told why; the list stays as it was.
    // A failure of the system shows its stop icon, as a file error does.
    bool systemFailure = false;
    if (const CString refusal = scriptLoadRefusal(strPath, &systemFailure); !refusal.IsEmpty()) {
        MessageBox(refusal, nullptr, systemFailure ? MB_OK | MB_ICONSTOP : MB_OK);
        return;
    }
    // A load that a file error broke off left the reader open, holding its
    // file's lock; the test open of that same file would then fail until
    // some other file had been loaded.
    g_ScriptFile.Close();
    if (!probeOpen(*this, strPath))
        return;

    CommandListSink sink(*this);
    SinkScope scope(g_ScriptFile, sink);
    // Another opener may have taken the file between the two opens: the
    // test open tells what keeps it, and the list and the path stay.
    if (!g_ScriptFile.Open(strPath)) {
        probeOpen(*this, strPath);
        return;
    }
    // A file error breaks the load off: the entries read so far stay in the
    // list and in the count, the label and the path field keep their texts,
    // and the reader stays open, so that the next Open closes it first.
    try {
        g_ScriptFile.Parse();
    } catch (const CFileException& e) {
        const int added = sink.flush();
        MessageBox(scriptReadFailure(strPath, e.m_lOsError, added), nullptr, MB_OK | MB_ICONSTOP);
        return;
    }
    m_strScriptPath = strPath;
    g_ScriptFile.Close();
    sink.flush();
    UpdateData(FALSE);
}

void CTerminalDlg::OnSendLine() {
    if (!g_Port.IsOpen()) {
        MessageBox(kPortNotOpen, nullptr, MB_OK);
        return;
    }
    UpdateData(TRUE);
    switch (static_cast<CommandLineKind>(ParseCommandLine())) {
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
    case CommandLineKind::TooLong:
        MessageBox(kSendTooLong, nullptr, MB_OK);
        break;
    }
    UpdateData(TRUE);
    // Past the last entry nothing is selected and the field is empty, so the
    // Send after that sends nothing and selects the first entry again.
    const int s = m_cmbScript.GetCurSel();
    m_cmbScript.SetCurSel(s + 1);
    const int t = m_cmbScript.GetCurSel();
    m_strScriptPos = scriptPositionText(t + 1, g_ScriptFile.m_nCount);
    UpdateData(FALSE);
}

void CTerminalDlg::OnSelchangeCommandList() {
    UpdateData(TRUE);
    const int s = m_cmbScript.GetCurSel();
    m_strScriptPos = scriptPositionText(s + 1, g_ScriptFile.m_nCount);
    UpdateData(FALSE);
}

void CTerminalDlg::OnClearList() {
    UpdateData(TRUE);
    m_strScriptPos.Empty();
    m_cmbScript.ResetContent();
    g_ScriptFile.m_nCount = 0;
    UpdateData(FALSE);
}
