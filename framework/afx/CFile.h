#pragma once
// CFile: a file on a POSIX descriptor, or on Windows a file handle. An open
// file is shared with no other CFile (an exclusive flock taken at Open; on
// Windows a share mode that refuses every other CFile, and lets a file open
// for writing only be read by a viewer that shares it), as the framework
// opens files by default. Reads are served from an internal buffer, so byte-at-a-time
// readers cost a memory copy, not a system call, per byte; writes go
// straight to the kernel. Every operation but Open raises CFileException on
// a failure; Open reports failure by its result.

#include <vector>

#include "CException.h"
#include "CString.h"

class CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
    };
    enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };

    CFile() = default;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    virtual ~CFile();

    // Opens pszFileName. On failure returns FALSE, leaves the file closed and,
    // when pError is given, fills it in.
    BOOL Open(const char* pszFileName, UINT nOpenFlags, CFileException* pError = nullptr);

    // Returns the count delivered, 0 at the end of the file.
    UINT Read(void* lpBuf, UINT nCount);
    // Writes all nCount bytes after those written before.
    void Write(const void* lpBuf, UINT nCount);
    ULONGLONG Seek(LONGLONG lOff, UINT nFrom);
    ULONGLONG GetLength() const;
    ULONGLONG GetPosition() const;
    // Closes the file when it is open; does nothing when it is closed.
    void Close();

#ifdef _WIN32
    bool IsOpen() const {
        return m_hFile != nullptr;
    }
#else
    bool IsOpen() const {
        return m_fd >= 0;
    }
#endif
    const CString& GetFilePath() const {
        return m_strPath;
    }

private:
    void dropReadBuffer();

    // The system calls, one definition per system (CFilePosix.cpp,
    // CFileWin32.cpp). Each returns 0 or the system's code of its failure.
    // openSystem opens and locks a file by name into the closed object;
    // readAt and writeAt transfer at a file offset (readAt reports the end
    // of the file as 0 bytes); closeSystem closes the open file and leaves
    // the object closed whatever its result.
    int openSystem(const char* pszFileName, UINT nOpenFlags);
    int readAt(void* buf, size_t count, ULONGLONG offset, size_t& got);
    int writeAt(const void* buf, size_t count, ULONGLONG offset, size_t& put);
    int lengthOf(ULONGLONG& length) const;
    int closeSystem();

#ifdef _WIN32
    void* m_hFile = nullptr; // the HANDLE; nullptr while closed
#else
    int m_fd = -1;
#endif
    CString m_strPath;
    // Read buffer: m_buffer[m_bufPos, m_buffer.size()) are the bytes at file
    // offsets m_bufStart + m_bufPos onwards; the logical position is
    // m_bufStart + m_bufPos.
    std::vector<unsigned char> m_buffer;
    size_t m_bufPos = 0;
    ULONGLONG m_bufStart = 0;
};
