// Folder watching over inotify.

#include "services/file_watch.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// What makes a file worth a look: its bytes, its times or its name changed. Saving through a
// temporary file and a rename shows as IN_MOVED_TO; `touch` as IN_ATTRIB.
constexpr std::uint32_t kChanges =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_ATTRIB;

// Gives each folder a single spelling, so "/a" and "/a/" count as the same folder in WatchFolders,
// and WaitForChanges can append an event's name directly. An empty string becomes "/".
std::string WithSlash(const std::string& folder)
{
    return !folder.empty() && folder.back() == '/' ? folder : folder + '/';
}

}  // namespace

CFolderWatcher::CFolderWatcher()
{
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) m_error = std::strerror(errno);
}

CFolderWatcher::~CFolderWatcher()
{
    if (m_fd >= 0) ::close(m_fd);
}

bool CFolderWatcher::WatchFolders(const std::set<std::string>& folders)
{
    if (m_fd < 0) return false;
    std::set<std::string> wanted;
    for (const std::string& folder : folders) wanted.insert(WithSlash(folder));
    // Folders in both sets keep their watch, so their queued events still resolve. With a/ and b/
    // watched and b/ and c/ asked for, a/ is removed, b/ leaves `wanted`, and only c/ is added
    // below.
    for (auto it = m_folders.begin(); it != m_folders.end();) {
        if (wanted.count(it->second) != 0) {
            wanted.erase(it->second);
            ++it;
        } else {
            ::inotify_rm_watch(m_fd, it->first);
            // Once the entry is gone, events still queued for this descriptor find no folder in
            // WaitForChanges and are dropped.
            it = m_folders.erase(it);
        }
    }
    bool all = true;
    for (const std::string& folder : wanted) {
        const int wd = ::inotify_add_watch(m_fd, folder.c_str(), kChanges | IN_ONLYDIR);
        if (wd < 0) {
            // A later failure overwrites an earlier one, so the text names the last folder that
            // failed; the others are still tried.
            m_error = folder + ": " + std::strerror(errno);
            all = false;
            continue;
        }
        m_folders[wd] = folder;
    }
    return all;
}

bool CFolderWatcher::WaitForChanges(int timeoutMs, std::vector<std::string>& paths)
{
    if (m_fd < 0) return false;
    pollfd ready = {m_fd, POLLIN, 0};
    const int count = ::poll(&ready, 1, timeoutMs);
    if (count < 0) {
        if (errno == EINTR) return true;
        m_error = std::strerror(errno);
        return false;
    }
    if (count == 0) return true;
    alignas(inotify_event) char buffer[16 * 1024];
    // Reads until the queue is empty, which the non-blocking descriptor reports as EAGAIN; on a
    // blocking one this loop would hang past the timeout.
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EAGAIN || errno == EINTR) return true;
            m_error = std::strerror(errno);
            return false;
        }
        if (got == 0) return true;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Steps on before the `continue`s below, which would otherwise loop on the same event.
            // `len` counts the name with its padding zeros.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if ((event->mask & IN_IGNORED) != 0) {
                // A folder created again at this path stays unwatched until the next WatchFolders
                // call.
                m_folders.erase(event->wd);  // the folder is gone
                continue;
            }
            const auto folder = m_folders.find(event->wd);
            // An event without a name concerns the watched folder itself, not a file in it.
            if (folder == m_folders.end() || event->len == 0) continue;
            paths.push_back(folder->second + event->name);
        }
    }
}
