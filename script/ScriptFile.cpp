#include "ScriptFile.h"

#include <cassert>
#include <string>

#include "CommandLine.h"

CScriptFile::~CScriptFile() = default;

namespace {

const char* const kNotLoaded = " It was not loaded.";

// The system's text for a code as one sentence: without Windows' line end,
// with a full stop.
std::string systemSentence(int osError) {
    char text[512];
    if (!formatSystemError(osError, text, sizeof text))
        return "error " + std::to_string(osError) + ".";
    std::string sentence = text;
    sentence.erase(sentence.find_last_not_of("\r\n ") + 1);
    if (sentence.empty() || sentence.back() != '.')
        sentence += '.';
    return sentence;
}

} // namespace

CString scriptOpenFailure(const CString& strPath, int osError) {
    return CString("The script " + strPath.str() + " cannot be opened: " + systemSentence(osError) +
                   kNotLoaded);
}

CString scriptReadFailure(const CString& strPath, int osError, int nAdded) {
    std::string text =
        "The script " + strPath.str() + " could not be read to its end: " + systemSentence(osError);
    if (nAdded == 1)
        text += " The 1 entry read before the failure is in the list.";
    else if (nAdded > 1)
        text += " The " + std::to_string(nAdded) + " entries read before the failure are in the list.";
    return CString(text);
}

CString scriptLoadRefusal(const CString& strPath, bool* pSystemFailure) {
    const ScriptFileFacts facts = scriptFileFacts(strPath);
    if (pSystemFailure)
        *pSystemFailure = facts.error != 0;
    if (facts.error != 0)
        return scriptOpenFailure(strPath, facts.error);
    const std::string named = "The script " + strPath.str();
    switch (facts.kind) {
    case ScriptFileKind::Regular:
        break;
    case ScriptFileKind::Folder:
        return CString(named + " is a folder, not a file." + kNotLoaded);
    case ScriptFileKind::Fifo:
        return CString(named + " is a named pipe (FIFO), not a file." + kNotLoaded);
    case ScriptFileKind::Device:
        return CString(named + " is a device, not a file." + kNotLoaded);
    case ScriptFileKind::Other:
        return CString(named + " is not a regular file." + kNotLoaded);
    }
    // Every entry stays whole in the list, so the file's size bounds what a
    // load costs.
    if (facts.size > kMaxScriptSize)
        return CString(named + " is larger than " + std::to_string(kMaxScriptSize >> 20) +
                       " MiB, the most a script may hold." + kNotLoaded);
    return {};
}

bool CScriptFile::Open(CString strPath) {
    if (m_bOpen)
        m_File.Close();
    m_strPath = strPath;
    m_bOpen = m_File.Open(m_strPath, CFile::modeRead) != FALSE;
    return m_bOpen;
}

bool CScriptFile::Close() {
    if (!m_bOpen)
        return false;
    m_File.Close();
    m_bOpen = false;
    return true;
}

bool CScriptFile::Parse() {
    if (!m_bOpen)
        return false;
    assert(m_pSink && "CScriptFile::Parse needs a sink (SetSink)");
    // A script beyond 4 GiB keeps only the low 32 bits of its length here;
    // the command loop itself runs to the real end of the file regardless.
    m_nLength = static_cast<DWORD>(m_File.GetLength());
    m_File.Seek(0, CFile::begin);
    // The byte after "Begin:" goes with it. When that byte is a bare LF it
    // has ended the line already, and skipping a further line would drop the
    // first command of every script written with LF line ends.
    if (FindText("Begin:") == 0 || m_chLast != '\n')
        SkipLine();
    ReadCommands();
    return true;
}

bool CScriptFile::readByte(char& b) {
    if (m_File.Read(&b, 1) != 1)
        return false;
    m_chLast = b;
    return true;
}

DWORD CScriptFile::FindText(CString strText) {
    if (!m_bOpen)
        return 0;
    const int n = strText.GetLength();
    assert(n >= 1 && "CScriptFile::FindText needs a text to search for");
    const ULONGLONG L = m_nLength;
    ULONGLONG p = m_File.GetPosition();
    // The comparison reads the byte after a match as well, so a match has to
    // leave at least one byte behind it.
    while (p + static_cast<ULONGLONG>(n) < L) {
        char b;
        if (!readByte(b))
            return 0;
        if (b == strText[0]) {
            for (int i = 1;; ++i) {
                if (!readByte(b))
                    return 0;
                if (i == n)
                    return static_cast<DWORD>(p + static_cast<ULONGLONG>(n));
                if (b != strText[i]) {
                    // Back to p + 1: the bytes just compared may start a match.
                    m_File.Seek(-i, CFile::current);
                    break;
                }
            }
        }
        ++p;
    }
    return 0;
}

bool CScriptFile::SkipLine() {
    if (!m_bOpen)
        return false;
    while (m_File.GetPosition() < m_nLength) {
        char b;
        // The file may have shrunk since Parse took its length; without
        // this test the loop would wait for a byte that never comes.
        if (!readByte(b))
            return false;
        if (b == '\n')
            return true;
    }
    return false;
}

void CScriptFile::insertEntry(const CString& text) {
    m_pSink->InsertEntry(m_nCount, text);
    ++m_nCount;
    SkipLine();
}

bool CScriptFile::endSection(bool bEndSeen) {
    m_pSink->SetPositionText(scriptPositionText(0, m_nCount));
    return bEndSeen;
}

bool CScriptFile::ReadCommands() {
    assert(m_pSink && "CScriptFile::ReadCommands needs a sink (SetSink)");
    // Every byte read here, look-ahead included, may be the last one: the
    // end of the file ends the section wherever it falls, and an entry that
    // it cuts off is dropped.
    CString strEntry;
    for (;;) {
        char b;
        if (!readByte(b))
            return endSection(false);
        switch (b) {
        case '"':
            strEntry.Empty();
            strEntry += b;
            // The byte after the opening quote always belongs to the entry,
            // so two quotes in a row close at once.
            do {
                if (!readByte(b))
                    return endSection(false);
                strEntry += b;
            } while (b != '"');
            insertEntry(strEntry);
            break;
        case '/':
            if (!readByte(b))
                return endSection(false);
            if (b == '/')
                SkipLine();
            else if (b == '*')
                FindText("*/");
            break;
        case 'D': {
            if (!readByte(b))
                return endSection(false);
            if (b != 'T')
                break;
            if (!readByte(b))
                return endSection(false);
            if (b != 'R') {
                SkipLine();
                break;
            }
            // The two bytes between "DTR" and the value are not looked at.
            for (int i = 0; i < 3; ++i) {
                if (!readByte(b))
                    return endSection(false);
            }
            if (b == '0' || b == '1') {
                insertEntry(dtrCommandEntry(b));
            } else {
                SkipLine();
            }
            break;
        }
        case 'E':
            if (!readByte(b))
                return endSection(false);
            if (b != 'n')
                break;
            if (!readByte(b))
                return endSection(false);
            if (b != 'd')
                break;
            if (!readByte(b))
                return endSection(false);
            if (b != ':')
                break;
            return endSection(true);
        default:
            break;
        }
    }
}
