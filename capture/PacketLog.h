#pragma once
// The capture log as the capture worker sees it: a file of whole records.
//
// CaptureLog (CaptureLogFile.h) is the program's one; tests hand the worker
// their own.

#include <string>
#include <string_view>

class PacketLog {
public:
    virtual ~PacketLog() = default;

    // Appends one record whole at the file's current end, or nothing of it.
    // On a failure (a full disk, a write error) the file is cut back to the
    // end of the last whole record and CFileException is raised with the
    // system's code and the log's path. The returned text is a notice for the
    // operator, given once, when the file turned out to have been deleted or
    // replaced by another program since the last record (the record then
    // goes to a new file at the log's path); empty otherwise.
    virtual std::string appendRecord(std::string_view record) = 0;
};
