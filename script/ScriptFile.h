#pragma once
// CScriptFile: reads a command script into the command list, one byte per
// Read, through its member m_File. The file state inherited from CFile is
// never opened or used.
//
// Script format, as the reader takes it: everything before the first
// "Begin:" is header; the byte after "Begin:" goes with it and the rest of
// that line is skipped, unless that byte was a LF that ended it. From there each byte decides: a double quote
// opens an entry that runs to and includes the next double quote; "//" skips the line; "/*" skips past the
// next "*/" and the one byte after it; "DTR", any two bytes, then '0' or '1' gives the entry "DTR->0" or
// "DTR->1"; "End:" ends the section. A byte read as part of one of these sequences is never examined again as
// the start of another. After every entry the rest of its line is skipped.
//
// Thread: the dialog thread only; the reader takes no lock.
//
// Errors: Open reports failure by its result. Once a file is open, a failing
// read, seek or position query raises CFileException out of Parse; the
// entries inserted before it stay counted in m_nCount and m_bOpen stays set,
// so that the next Open closes the file first.

#include "CFile.h"
#include "CString.h"

// The largest script that Load reads. Every entry stays whole in the command
// list, whose entries cost the toolkit some 40 bytes each beside their text:
// a file of short entries costs up to 45 times its size and about a second
// per MiB (bench_script_load). 1 MiB keeps the worst load near a second and
// 40 MiB, and is far more than a script needs: no entry can send more than
// the 1,024 bytes of the send buffer (some 3 KiB of hexadecimal text).
inline constexpr ULONGLONG kMaxScriptSize = ULONGLONG{1} << 20;

// What the file system says of a script before it is opened, so that a
// load never opens what cannot be a script: opening a FIFO for reading
// blocks until a writer comes, and a device such as /dev/zero never ends.
// One definition per system (ScriptFilePosix.cpp, ScriptFileWin32.cpp),
// which takes the path as the program holds it, UTF-8.
enum class ScriptFileKind { Regular, Folder, Fifo, Device, Other };
struct ScriptFileFacts {
    // The system's code when the file cannot be looked at (it is missing,
    // or a folder on its path may not be searched); 0 otherwise.
    int error = 0;
    ScriptFileKind kind = ScriptFileKind::Other;
    ULONGLONG size = 0;
};
ScriptFileFacts scriptFileFacts(const CString& strPath);

// Empty when the file at strPath may be loaded; otherwise the text that
// tells the operator why not, naming the file: the system's text when it
// cannot be looked at (then *pSystemFailure is set, when given), what it is
// when it is no file, or the size limit.
CString scriptLoadRefusal(const CString& strPath, bool* pSystemFailure = nullptr);

// The text for a script at strPath that could not be opened with the
// system's code osError: the path and the system's text.
CString scriptOpenFailure(const CString& strPath, int osError);

// The text for a script whose reading failed with osError after nAdded
// entries had gone into the list: the path, the system's text, and what
// the list holds of it.
CString scriptReadFailure(const CString& strPath, int osError, int nAdded);

// Where the reader puts its results. The main dialog implements it.
struct ScriptSink {
    virtual ~ScriptSink() = default;
    // Inserts text into the command list at index (CB_INSERTSTRING): the
    // list keeps file order whatever its sorted style.
    virtual void InsertEntry(int index, const CString& text) = 0;
    // The position label's text (m_strScriptPos).
    virtual void SetPositionText(const CString& text) = 0;
};

class CScriptFile : public CFile {
public:
    CScriptFile() = default;
    // Leaves closing to m_File's own destructor, which releases the handle of
    // a file that a failed load left open.
    ~CScriptFile() override;

    // Opens strPath for reading without sharing; a file still open is
    // closed first. False, leaving the reader closed, when the open fails.
    bool Open(CString strPath);

    // Appends the command section's entries to the sink at indexes m_nCount
    // onwards and sets the position text to "0 / <m_nCount>" when the
    // section ends, at "End:" or at the end of the file. False, touching
    // nothing, when no file is open; true otherwise. Raises CFileException.
    bool Parse();

    // False when no file was open.
    bool Close();

    // Searches forward from the current position for strText (not empty).
    // Returns the offset just past the match, with the byte after the match
    // consumed too, or 0 when there is none: a match counts only where one
    // more byte of the m_nLength bytes follows it. Without a match the
    // position is m_nLength - n, or unchanged when fewer than n + 1 bytes
    // remained. Stops with 0 when the file delivers nothing before
    // m_nLength (it shrank after Parse took the length).
    DWORD FindText(CString strText);

    // Reads up to and including the next LF, but not past m_nLength. True
    // when a LF was read; false at the end, or when no file is open.
    bool SkipLine();

    // The command loop of Parse. True at "End:"; false when the file ends
    // first, an entry cut off by the end not being inserted. Sets the
    // position text in both cases.
    bool ReadCommands();

    // Where Parse and ReadCommands put their results; not owned. The caller
    // sets it before the first Parse.
    void SetSink(ScriptSink* sink) { m_pSink = sink; }

    CFile m_File;
    CString m_strPath;
    bool m_bOpen = false;
    // Length of the file in bytes, taken by Parse.
    DWORD m_nLength = 0;
    // Entries put into the command list since the list was last emptied, and
    // the index of the next one. Only the list's Clear sets it back to 0.
    int m_nCount = 0;

private:
    // One byte from m_File; false when the file delivered none.
    bool readByte(char& b);
    void insertEntry(const CString& text);
    bool endSection(bool bEndSeen);

    ScriptSink* m_pSink = nullptr;
    // The byte that readByte delivered last.
    char m_chLast = 0;
};
