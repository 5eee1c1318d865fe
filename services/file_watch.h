// Folder watching for the edit-and-rebuild loop: tells which files of a set of folders were
// created, written, moved, deleted or given new times, through inotify. Reports nothing itself.
#ifndef VELLUMIX_SERVICES_FILE_WATCH_H
#define VELLUMIX_SERVICES_FILE_WATCH_H

#include <map>
#include <set>
#include <string>
#include <vector>

class CFolderWatcher {
public:
    CFolderWatcher();  // IsReady() tells whether the system gave a watch queue
    ~CFolderWatcher();
    CFolderWatcher(const CFolderWatcher&) = delete;
    CFolderWatcher& operator=(const CFolderWatcher&) = delete;

    bool IsReady() const { return m_fd >= 0; }
    // The system's words for the last failure.
    const std::string& ErrorText() const { return m_error; }

    // Watches exactly the folders of `folders` (absolute paths, a trailing '/' or not) from now
    // on. A folder that cannot be watched (missing, no permission) is left out; false when any
    // was, with ErrorText naming it.
    bool WatchFolders(const std::set<std::string>& folders);

    // Waits at most `timeoutMs` milliseconds for changes and adds the absolute path of each
    // file changed in a watched folder to `paths` (a file may come several times). Returns early,
    // without paths, when a signal arrives. False when the queue failed.
    bool WaitForChanges(int timeoutMs, std::vector<std::string>& paths);

private:
    int m_fd = -1;
    std::map<int, std::string> m_folders;  // watch descriptor -> folder, with a trailing '/'
    std::string m_error;
};

#endif  // VELLUMIX_SERVICES_FILE_WATCH_H
