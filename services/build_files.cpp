// File facts and writes for incremental builds, through the file layer in force.

#include "services/build_files.h"

#include <cerrno>
#include <memory>
#include <string>

#include "services/file_io.h"
#include "services/file_system.h"

namespace {

// Creates a new file beside `path` for writing: the path, the process and a counter make its
// name, and no existing file is ever opened. 0 or the reason.
int CreateBeside(const std::string& path, std::string& name, std::unique_ptr<CFileHandle>& handle)
{
    // The counter lives across calls, so replacing site.d twice tries site.d.tmp1 first and
    // site.d.tmp2 the next time.
    static unsigned s_counter = 0;
    int error = 0;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        name = path + ".tmp" + std::to_string(++s_counter);
        error = CurrentFileSystem().Open(name, OpenMode::CreateNew, handle);
        // Only a taken name moves on to the next number. Success and every other error end the
        // loop at once; after 100 taken names the caller gets EEXIST.
        if (error != EEXIST) return error;
    }
    return error;
}

// A write may take fewer bytes than it was offered, so the rest is offered again: of 10 bytes with
// 4 taken, the next call gets 6 from offset 4. Empty text makes no write call.
int WriteWhole(CFileHandle& handle, const std::string& text)
{
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t done = 0;
    while (done < text.size()) {
        std::size_t put = 0;
        const int error = handle.Write(data + done, text.size() - done, put);
        if (error != 0) return error;
        done += put;
    }
    return 0;
}

}  // namespace

bool FindModifiedTime(const std::string& path, std::int64_t& nanoseconds)
{
    FileInfo info;
    // On failure `nanoseconds` keeps the value the caller gave it.
    if (CurrentFileSystem().Stat(path, info) != 0) return false;
    nanoseconds = info.m_modified;
    return true;
}

bool ReadSmallFile(const std::string& path, std::string& text, std::string& reason)
{
    text.clear();
    CInputFile file;
    if (!file.Open(path)) {
        reason = LastFileError();
        return false;
    }
    char buffer[16 * 1024];
    for (;;) {
        const std::ptrdiff_t got = file.Read(buffer, sizeof buffer);
        if (got < 0) {
            reason = LastFileError();
            return false;
        }
        // A short read is not the end; only a read of 0 bytes is. After a read error `text` still
        // holds the pieces read before it.
        if (got == 0) return true;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

bool ReplaceFileContents(const std::string& path, const std::string& text, std::string& reason)
{
    std::string temporary;
    std::unique_ptr<CFileHandle> handle;
    int error = CreateBeside(path, temporary, handle);
    if (error != 0) {
        reason = FileErrorText(error);
        return false;
    }
    error = WriteWhole(*handle, text);
    // The handle is closed even after a failed write, and the write's error is the one kept. A
    // close error counts too, since a system may report lost data only then.
    const int closeError = handle->Close();
    if (error == 0) error = closeError;
    // The rename comes last, so `path` is touched only once the complete text is written and
    // closed.
    if (error == 0) error = CurrentFileSystem().Rename(temporary, path);
    if (error == 0) return true;
    reason = FileErrorText(error);
    CurrentFileSystem().Unlink(temporary);
    return false;
}
