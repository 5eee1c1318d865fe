// Temporary files a run is writing, remembered so that an interrupt that ends the process at once
// can still remove them. Registering and removing are safe between threads; the removal is safe
// in a signal handler.
#ifndef VELLUMIX_SERVICES_TEMPORARY_FILES_H
#define VELLUMIX_SERVICES_TEMPORARY_FILES_H

#include <string>

// Keeps `path` on the list while it lives. The path is copied; the file itself is not touched.
// When the list is full the path is simply not kept.
class CTemporaryFileMark {
public:
    explicit CTemporaryFileMark(const std::string& path);
    ~CTemporaryFileMark();
    CTemporaryFileMark(const CTemporaryFileMark&) = delete;
    CTemporaryFileMark& operator=(const CTemporaryFileMark&) = delete;

private:
    std::string m_path;
    int m_slot = -1;  // its place on the list, or -1 when it is not on it
};

// Removes every file on the list. Async-signal-safe: for a handler that then ends the process.
void RemoveMarkedTemporaryFiles();

#endif  // VELLUMIX_SERVICES_TEMPORARY_FILES_H
