// Engine throughput: runs about 100 MB of page text through ProcessFile (temporary files, all
// filters on), then a page of a million #defines, and prints the times. Run by hand; not part of
// the tests.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "engine/preprocessor.h"

namespace {

constexpr std::size_t kPageBytes = 100u * 1000u * 1000u;

// Plain text: words, spaces and CR LF line ends, no tags.
std::string PlainText(std::size_t size)
{
    static const char* const kWords[] = {"lorem", "ipsum", "dolor", "sit",  "amet",        "page",
                                         "text",  "of",    "the",   "site", "\xe0\xe1\xe2"};
    std::mt19937 random(7);
    std::string text;
    text.reserve(size + 64);
    std::size_t lineLength = 0;
    while (text.size() < size) {
        text += kWords[random() % (sizeof(kWords) / sizeof(kWords[0]))];
        lineLength += 6;
        if (lineLength > 70) {
            text += "\r\n    ";
            lineLength = 0;
        } else {
            text += ' ';
        }
    }
    return text;
}

// Mark-up: the same text with ordinary HTML tags, which the dispatcher reads and writes back.
std::string MarkupText(std::size_t size)
{
    std::string text;
    text.reserve(size + 128);
    const std::string plain = PlainText(4000);
    while (text.size() < size) {
        text += "<p class=\"body\"><b>";
        text += plain.substr(0, 300);
        text += "</b></p>\r\n<!-- note -->\r\n";
    }
    return text;
}

// A million macros defined one after the other, then used: each #define looks its name up first.
std::string ManyDefinitions(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        text += "<#define m" + n + ">" + n + "</#define>";
    }
    text += "<m0> <m" + std::to_string(count - 1) + ">";
    return text;
}

double RunPage(const std::filesystem::path& dir, const std::string& name, const std::string& page)
{
    const std::filesystem::path source = dir / (name + ".htm");
    const std::filesystem::path destination = dir / (name + ".out");
    {
        std::ofstream file(source, std::ios::binary);
        file << page;
    }
    CPreprocessor engine;
    const auto start = std::chrono::steady_clock::now();
    engine.ProcessFile(source.string(), destination.string(), nullptr);
    const auto stop = std::chrono::steady_clock::now();
    if (engine.HasFailed()) {
        std::fprintf(stderr, "%s failed:\n%s\n", name.c_str(), engine.ErrorText().c_str());
        return 0.0;
    }
    const double seconds = std::chrono::duration<double>(stop - start).count();
    const double megabytes = static_cast<double>(page.size()) / 1e6;
    std::printf("%-8s %8.1f MB in %6.3f s: %8.1f MB/s (output %.1f MB)\n", name.c_str(), megabytes,
                seconds, megabytes / seconds,
                static_cast<double>(std::filesystem::file_size(destination)) / 1e6);
    return megabytes / seconds;
}

}  // namespace

int main()
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("vellumix-bench-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    const bool ok = RunPage(dir, "plain", PlainText(kPageBytes)) > 0.0 &&
                    RunPage(dir, "markup", MarkupText(kPageBytes)) > 0.0 &&
                    RunPage(dir, "defines", ManyDefinitions(1000000)) > 0.0;
    std::filesystem::remove_all(dir);
    return ok ? 0 : 1;
}
