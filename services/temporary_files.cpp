// Temporary files a run is writing: a fixed list of atomic pointers, which a signal handler may
// read while other threads change it.
#include "services/temporary_files.h"

#include <unistd.h>

#include <atomic>
#include <string>

namespace {

// Enough for every page in flight with the most jobs.
constexpr int kMarkedFiles = 4096;
std::atomic<const char*> g_markedFiles[kMarkedFiles];
// Where the next search for a free place starts, so that threads marking at once do not all
// fight over the first places.
std::atomic<unsigned> g_nextPlace{0};

}  // namespace

CTemporaryFileMark::CTemporaryFileMark(const std::string& path) : m_path(path)
{
    const unsigned start = g_nextPlace.fetch_add(1, std::memory_order_relaxed);
    for (int i = 0; i < kMarkedFiles; ++i) {
        const int slot = static_cast<int>((start + static_cast<unsigned>(i)) % kMarkedFiles);
        const char* expected = nullptr;
        if (g_markedFiles[slot].load(std::memory_order_relaxed) == nullptr &&
            g_markedFiles[slot].compare_exchange_strong(expected, m_path.c_str())) {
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
