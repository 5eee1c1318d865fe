// Test helper: a fresh folder below the system's temporary folder for tests that need real files.
#ifndef VELLUMIX_SERVICES_TEMP_FOLDER_TEST_UTIL_H
#define VELLUMIX_SERVICES_TEMP_FOLDER_TEST_UTIL_H

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// A fresh folder below the system's temporary folder, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vellumix-io-XXXXXX").string();
        std::vector<char> text(pattern.begin(), pattern.end());
        text.push_back('\0');
        char* made = ::mkdtemp(text.data());
        if (made != nullptr) m_path = made;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string Path(const std::string& name = std::string()) const
    {
        return name.empty() ? m_path.string() : (m_path / name).string();
    }

private:
    std::filesystem::path m_path;
};

#endif  // VELLUMIX_SERVICES_TEMP_FOLDER_TEST_UTIL_H
