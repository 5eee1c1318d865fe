// What the vellumix tool says on standard error about a batch.
#include "app/cli_report.h"

#include <string>
#include <utility>

#include "services/file_io.h"
#include "services/paths.h"

namespace {

std::string Plural(int count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

CCliReport::CCliReport(ErrorFormat format, bool showWarnings, std::string currentFolder)
    : m_format(format), m_showWarnings(showWarnings), m_folder(std::move(currentFolder))
{
}

std::string CCliReport::Warning(const Diagnostic& diag, const std::string& page)
{
    if (!m_showWarnings) return std::string();
    const InputFrame* file = diag.NearestFile();
    // The place is the nearest file position, not the page, so a warning in a file that two pages
    // include is shown once. With no file at hand the page takes its place, giving one warning per
    // page.
    std::string key = file != nullptr ? file->m_name + ":" + std::to_string(file->m_line) + ":" +
                                            std::to_string(file->m_column)
                                      : page;
    // insert() reports false for a key already present. Such repeats return before the count goes
    // up, so Summary() counts only shown warnings.
    if (!m_shown.insert(key + "\n" + diag.m_message).second) return std::string();
    ++m_warningCount;
    if (m_format == ErrorFormat::Classic) return FormatClassic(diag) + "\r\n";
    return FormatGnu(diag, page, m_folder);
}

std::string CCliReport::Error(const Diagnostic& diag, const std::string& page,
                              const std::string& destination) const
{
    if (m_format == ErrorFormat::Classic) return FormatClassic(diag) + "\r\n";
    std::string text = FormatGnu(diag, page, m_folder);
    std::string folder = FolderOfHostPath(destination);
    // The note is added only if creating the output failed and its folder is really missing; other
    // causes would make the --mkdir hint misleading.
    if (diag.m_step == FailedStep::CreateOutput && !folder.empty() && !IsFolder(folder)) {
        std::string full;
        // Shown with exactly one closing slash; if no full path can be made, the folder stays as
        // given.
        if (FullPath(folder, full)) folder = full.back() == '/' ? full : full + "/";
        text += "vellumix: note: the destination folder '" + ShowPath(folder) +
                "' does not exist; --mkdir creates it\n";
    }
    return text;
}

std::string CCliReport::BatchError(const std::string& text) const
{
    return "vellumix: error: " + EscapeControlBytes(text) + "\n";
}

std::string CCliReport::ShowPath(const std::string& path) const
{
    return EscapeControlBytes(PathBelow(m_folder, path));
}

std::string CCliReport::Summary(int failed, int pages) const
{
    std::string text;
    // The noun follows the total, not the failures: 1 of 3 with two warnings gives "vellumix: 1 of
    // 3 pages failed, 2 warnings".
    if (failed > 0)
        text = std::to_string(failed) + " of " + Plural(pages, "page", "pages") + " failed";
    if (m_warningCount > 0) {
        if (!text.empty()) text += ", ";
        text += Plural(m_warningCount, "warning", "warnings");
    }
    return text.empty() ? text : "vellumix: " + text + "\n";
}
