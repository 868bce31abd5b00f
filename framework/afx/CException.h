#pragma once
// The framework's exception base. Failures of the world (a device, a file)
// are thrown by value as a class derived from CException and caught by
// reference at the dialog layer's boundary, which reports them with
// ReportError. Library code never shows a box itself: ReportError hands the
// text to the reporter that the dialog layer installs.

#include <functional>
#include <new>
#include <string>

#include "afxtypes.h"

class CException {
public:
    virtual ~CException() = default;

    // Fills pszError (capacity nMaxError, terminated) with the error's text.
    // Returns false with an empty string when the error has no text.
    virtual BOOL GetErrorMessage(char* pszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const;

    // Shows the error's text (or the framework's "內部應用程式錯誤.") in a
    // message box of style nType; returns the box's result.
    virtual int ReportError(UINT nType = MB_OK, UINT nMessageID = 0) const;

    // The dialog layer installs the function that shows a report; without
    // one, ReportError writes the text to standard error.
    using Reporter = std::function<int(const char* pszText, UINT nType)>;
    static void SetReporter(Reporter reporter);
};

// Out of memory, as the framework reports it: no text of its own.
class CMemoryException : public CException {};

// A failed file operation; m_lOsError is the errno of the failing call
// (on Windows its GetLastError code). Its text is the system's text for the
// code; with a description (what failed, on which file or folder) it is the
// description, ": " and the system's text.
class CFileException : public CException {
public:
    explicit CFileException(int osError = 0, const char* pszFileName = nullptr, std::string description = {});
    BOOL GetErrorMessage(char* pszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const override;

    int m_lOsError = 0;
    char m_strFileName[256] = {};
    std::string m_strDescription; // UTF-8; empty for the system's text alone
};

// Raises a CFileException with the given errno (errno itself when 0; on
// Windows the code, or GetLastError when 0).
[[noreturn]] void throwFileException(int osError = 0, const char* pszFileName = nullptr);

// Copies the system's text for errno value nError (on Windows a
// GetLastError code, its text from FormatMessageA) into pszError (capacity
// nMaxError, terminated, cut to nMaxError - 1). False with an empty string
// when the system has no text for the code.
BOOL formatSystemError(int nError, char* pszError, UINT nMaxError);

// Text of the framework's own string table (the stock prompts and errors).
const char* AfxStockString(UINT nID);
