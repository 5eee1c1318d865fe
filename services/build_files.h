// File facts and writes for incremental builds: modification times for up-to-date checks, and the
// reading and all-or-nothing replacement of small text files (dependency files). Through the
// file layer in force (services/file_system.h).
#ifndef VELLUMIX_SERVICES_BUILD_FILES_H
#define VELLUMIX_SERVICES_BUILD_FILES_H

#include <cstdint>
#include <string>

// The time `path` was last modified, in nanoseconds since 1970; false when it cannot be examined
// (missing, no permission). A symbolic link gives the time of the file it points to.
bool FindModifiedTime(const std::string& path, std::int64_t& nanoseconds);

// The whole of the file `path` into `text`. False, with the system's words in `reason`, when it
// cannot be opened or read.
bool ReadSmallFile(const std::string& path, std::string& text, std::string& reason);

// Replaces the file `path` by one that holds `text`: the text is written to a new file beside it
// and renamed over it, so that a reader sees the old file or the new one, never a part. False on
// failure, with the system's words in `reason`; `path` is then left as it was and no temporary
// file remains.
bool ReplaceFileContents(const std::string& path, const std::string& text, std::string& reason);

#endif  // VELLUMIX_SERVICES_BUILD_FILES_H
