// Temporary files a run is writing: a fixed list of atomic pointers, which a signal handler may
// read while other threads change it.
#include "services/temporary_files.h"

#include <unistd.h>

#include <atomic>
#include <string>

namespace {

// Enough for every page in flight with the most jobs (a window of two per job).
constexpr int kMarkedFiles = 4096;
std::atomic<const char*> g_markedFiles[kMarkedFiles];

}  // namespace

CTemporaryFileMark::CTemporaryFileMark(const std::string& path) : m_path(path)
{
    for (int slot = 0; slot < kMarkedFiles; ++slot) {
        const char* expected = nullptr;
        if (g_markedFiles[slot].compare_exchange_strong(expected, m_path.c_str())) {
            m_slot = slot;
            return;
        }
    }
}

CTemporaryFileMark::~CTemporaryFileMark()
{
    if (m_slot >= 0) g_markedFiles[m_slot].store(nullptr);
}

void RemoveMarkedTemporaryFiles()
{
    for (std::atomic<const char*>& marked : g_markedFiles) {
        const char* path = marked.load();
        if (path != nullptr) ::unlink(path);
    }
}
