// What the vellumix tool says on standard error about a batch: each error and warning in the
// chosen format, each warning once per place, the batch's own failures, and the closing count.
// Makes text; the sink writes it.
#ifndef VELLUMIX_APP_CLI_REPORT_H
#define VELLUMIX_APP_CLI_REPORT_H

#include <set>
#include <string>

#include "app/diagnostic_format.h"
#include "engine/diagnostic.h"

class CCliReport {
public:
    // `currentFolder` is absolute; paths below it are written relative to it (gnu form).
    CCliReport(ErrorFormat format, bool showWarnings, std::string currentFolder);

    ErrorFormat Format() const { return m_format; }

    // The text for a warning met while `page` (absolute) was processed; empty when warnings are
    // off or the same warning was shown at the same place before. Counts what it shows.
    std::string Warning(const Diagnostic& diag, const std::string& page);
    // The text for the error that failed `page` (absolute), whose result was to go to
    // `destination`; in the gnu form with a note when the destination folder is missing.
    std::string Error(const Diagnostic& diag, const std::string& page,
                      const std::string& destination) const;
    // "vellumix: error: TEXT" with control bytes escaped: a failure of the batch itself.
    std::string BatchError(const std::string& text) const;
    // A path as the gnu form writes it: relative below the current folder, control bytes
    // escaped.
    std::string ShowPath(const std::string& path) const;

    // The last line: how many of `pages` failed (when `failed` is counted, with -k) and how many
    // warnings were shown; empty when there is neither.
    std::string Summary(int failed, int pages) const;
    int WarningCount() const { return m_warningCount; }

private:
    ErrorFormat m_format;
    bool m_showWarnings;
    std::string m_folder;
    std::set<std::string> m_shown;  // place and text of each warning shown
    int m_warningCount = 0;
};

#endif  // VELLUMIX_APP_CLI_REPORT_H
