// Command line of the vellumix tool, read with getopt_long.
#include "app/cli_options.h"

#include <getopt.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/preprocessor.h"
#include "services/file_io.h"
#include "services/names.h"

namespace {

// Values of the long options that have no short form; above every byte value.
enum LongOption : int {
    // ParseCommandLine, ShapesResults and OptionWords tell options apart by these codes alone, so
    // two options must not share a value.
    KeepComments = 256,
    KeepCR = 257,
    KeepSpaces = 258,
    MakeFolder = 259,
    Version = 260,
    ErrorFormatOption = 261,
    FatalWarnings = 262,
    Deps = 263,
    Watch = 264,
    AllImageTypes = 265,
    HtmlAware = 266,
    Utf8 = 267,
    Atomic = 268,
    NoBackup = 269,
    BackupDir = 270,
};

// An entry whose last field is a letter returns the same code as the short option, so --jobs and
// -j share one case. The null entry at the end stops getopt_long as well as the loops in
// MatchLongOptions and OptionWords. A new entry needs a case in ParseCommandLine and a decision in
// ShapesResults.
const option kLongOptions[] = {
    // clang-format off
    {"all-image-types", no_argument,       nullptr, LongOption::AllImageTypes},
    {"html-aware",      no_argument,       nullptr, LongOption::HtmlAware},
    {"keep-comments",   no_argument,       nullptr, LongOption::KeepComments},
    {"keep-cr",         no_argument,       nullptr, LongOption::KeepCR},
    {"keep-spaces",     no_argument,       nullptr, LongOption::KeepSpaces},
    {"keep-going",      no_argument,       nullptr, 'k'},
    {"error-format",    required_argument, nullptr, LongOption::ErrorFormatOption},
    {"fatal-warnings",  no_argument,       nullptr, LongOption::FatalWarnings},
    {"mkdir",           no_argument,       nullptr, LongOption::MakeFolder},
    {"jobs",            required_argument, nullptr, 'j'},
    {"atomic",          no_argument,       nullptr, LongOption::Atomic},
    {"no-backup",       no_argument,       nullptr, LongOption::NoBackup},
    {"backup-dir",      required_argument, nullptr, LongOption::BackupDir},
    {"deps",            required_argument, nullptr, LongOption::Deps},
    {"update",          no_argument,       nullptr, 'u'},
    {"watch",           no_argument,       nullptr, LongOption::Watch},
    {"recursive",       no_argument,       nullptr, 'r'},
    {"quiet",           no_argument,       nullptr, 'q'},
    {"help",            no_argument,       nullptr, 'h'},
    {"utf8",            no_argument,       nullptr, LongOption::Utf8},
    {"version",         no_argument,       nullptr, LongOption::Version},
    {nullptr,           0,                 nullptr, 0},
    // clang-format on
};

// The long options whose names begin with `name`; only the one named exactly when there is one.
std::vector<std::string> MatchLongOptions(const std::string& name)
{
    // This follows getopt_long's rule that a long name may be shortened while it stays
    // unambiguous: 'ver' finds just version, while 'keep-c' finds keep-comments and keep-cr.
    std::vector<std::string> matches;
    for (const option* entry = kLongOptions; entry->name != nullptr; ++entry) {
        const std::string candidate = entry->name;
        if (candidate == name) return {candidate};
        if (candidate.compare(0, name.size(), name) == 0) matches.push_back(candidate);
    }
    return matches;
}

// The text of an option getopt_long refused; `failedArg` is the word that held it. The word tells
// a long option from a short one: getopt_long gives a long option's short letter as `optopt`.
std::string DescribeBadOption(int optionCode, const char* failedArg)
{
    const std::string word = failedArg != nullptr ? failedArg : "";
    // The length test keeps a bare '--', which ends the options, from being taken for a long
    // option with an empty name.
    if (word.size() > 2 && word.compare(0, 2, "--") == 0) {
        const std::size_t equals = word.find('=');
        // The two dashes are not part of the name, so the count is the position of '=' less 2: in
        // '--quiet=1' it stands at 7, which leaves the 5 letters of 'quiet'. Without '=', npos
        // takes the rest of the word.
        const std::string name = word.substr(2, equals == std::string::npos ? equals : equals - 2);
        // An empty name, as in '--=x', is a prefix of every entry and would be reported as
        // ambiguous, so it is kept from matching and ends as unrecognized.
        const std::vector<std::string> matches =
            name.empty() ? std::vector<std::string>() : MatchLongOptions(name);
        // A known option with '=' is refused here because it takes no value: '--quiet=1' gets this
        // message, and so does the shortened '--qui=1', under its full name.
        if (matches.size() == 1 && equals != std::string::npos) {
            return "vellumix: option '--" + matches[0] + "' doesn't allow an argument";
        }
        if (matches.size() > 1) {
            std::string text = "vellumix: option '--" + name + "' is ambiguous; possibilities:";
            for (const std::string& match : matches) text += " '--" + match + "'";
            return text;
        }
        return "vellumix: unrecognized option '" + word + "'";
    }
    // The code is cast to a char only when it lies within a byte; a long option's code, 256 or
    // above, would otherwise turn into an unrelated letter.
    const char letter = optionCode > 0 && optionCode < 256 ? static_cast<char>(optionCode) : '?';
    return "vellumix: invalid option -- '" + std::string(1, letter) + "'";
}

// The result starts from fresh options, so whatever was parsed before the error is dropped and the
// caller has just the action and the message to go by.
CCliOptions UsageError(const std::string& message)
{
    CCliOptions result;
    result.m_action = CliAction::UsageError;
    result.m_error = message;
    return result;
}

// The text for an option given without its value; `failedArg` is the word that held it.
std::string DescribeMissingValue(int optionCode, const char* failedArg)
{
    const std::string word = failedArg != nullptr ? failedArg : "";
    if (word.size() > 2 && word.compare(0, 2, "--") == 0) {
        // The word has no '=' here, since '--deps=' would count as a value, though an empty one.
        // All that follows the dashes is therefore the name, and a shortened '--job' is reported
        // as '--jobs'.
        const std::vector<std::string> matches = MatchLongOptions(word.substr(2));
        const std::string name = matches.size() == 1 ? matches[0] : word.substr(2);
        return "vellumix: option '--" + name + "' requires an argument";
    }
    const char letter = optionCode > 0 && optionCode < 256 ? static_cast<char>(optionCode) : '?';
    return "vellumix: option requires an argument -- '" + std::string(1, letter) + "'";
}

// Adds `-D NAME[=VALUE]` to `presets`; the usage error's text, or empty when it is taken.
std::string AddDefine(const std::string& word, CPagePresets& presets)
{
    // The first '=' divides the word and later ones belong to the value: 'A=b=c' defines A as
    // 'b=c'. 'A=' gives an empty body, whereas 'A' alone gives 1.
    const std::size_t equals = word.find('=');
    PredefinedMacro macro;
    macro.m_name = word.substr(0, equals);
    macro.m_value = equals == std::string::npos ? "1" : word.substr(equals + 1);
    if (macro.m_name.empty()) return "vellumix: option -D: empty macro name in '" + word + "'";
    if (IsDirectiveName(macro.m_name)) {
        return "vellumix: option -D: '" + macro.m_name + "' is a directive, not a macro name";
    }
    // Checking before the push keeps two equal names out of the list, and leaves the newest macro
    // last, where OptionWords looks for it.
    for (const PredefinedMacro& earlier : presets.m_macros) {
        if (NamesEqual(earlier.m_name, macro.m_name)) {
            return "vellumix: option -D: macro '" + macro.m_name + "' is defined twice";
        }
    }
    presets.m_macros.push_back(macro);
    return std::string();
}

// Adds `-I DIR` to `presets` as an absolute path; the usage error's text, or empty.
std::string AddIncludeFolder(const std::string& word, CPagePresets& presets)
{
    std::string folder;
    if (word.empty()) return "vellumix: option -I: empty folder name";
    // A relative DIR is tied to the current folder now. The absolute form is also what OptionWords
    // records, so the same word given from another folder counts as a different option.
    if (!FullPath(word, folder)) return "vellumix: option -I: folder name too long: '" + word + "'";
    presets.m_includeFolders.push_back(folder);
    return std::string();
}

// The usage error of option combinations that make no sense, or empty.
std::string CheckCombination(const CCliOptions& options, std::size_t argumentCount)
{
    // This runs once the whole command line is read, so the order of the options doesn't matter:
    // -u may come before the --deps it needs.
    const CBatchSettings& settings = options.m_settings;
    if (settings.m_noBackup && !settings.m_backupDir.empty()) {
        return "vellumix: --no-backup and --backup-dir can't be used together";
    }
    if (!settings.m_outputFile.empty()) {
        // The count includes MASK itself, so more than one means that DEST was given as well.
        if (argumentCount > 1) return "vellumix: -o takes one page: MASK and no DEST";
        if (settings.m_recursive) return "vellumix: -o and -r can't be used together";
        // '-' means standard input just together with -o, which is why this test stands inside the
        // -o branch; in a batch it is an ordinary mask.
        if (options.m_watch && settings.m_mask == "-") {
            return "vellumix: --watch can't watch standard input";
        }
    }
    if (settings.m_update && settings.m_depsFile.empty()) {
        return "vellumix: -u needs --deps FILE (the dependencies of the previous run)";
    }
    return std::string();
}

// Reads `-j N` into `jobs`; the usage error's text, or empty.
std::string ReadJobs(const std::string& word, int& jobs)
{
    int value = 0;
    // Four digits at most keep the value at or below 9999, so the sum can't overflow an int.
    // Leading zeros count toward the length: '0008' is 8, while '00008' is refused.
    bool digits = !word.empty() && word.size() <= 4;
    for (const char c : word) {
        if (c < '0' || c > '9') digits = false;
        // Digits are gathered from the left: '12' gives 1, then 1 * 10 + 2 = 12. After the first
        // other character the flag stays false, so '1x', '+4' and '-1' all fail below.
        if (digits) value = value * 10 + (c - '0');
    }
    if (!digits || value < 1 || value > kMaxJobs) {
        return "vellumix: option -j: '" + word + "' is not a number of pages at once (1 to " +
               std::to_string(kMaxJobs) + ")";
    }
    // The caller's value changes only on success; it holds DefaultJobs or an earlier -j until
    // then.
    jobs = value;
    return std::string();
}

// The options that do not change what a run writes into its results; every other option is
// recorded for the up-to-date check, so that a run with other options rebuilds everything.
bool ShapesResults(int code)
{
    switch (code) {
        case 's':
        case 'q':
        case 'u':
        case 'h':
        case LongOption::Deps:
        case LongOption::Watch:
        case 'w':
        case 'k':
        case 'j':
        case LongOption::Atomic:
        case LongOption::NoBackup:
        case LongOption::BackupDir:
        case LongOption::MakeFolder:
        case LongOption::Version:
        case LongOption::ErrorFormatOption:
        case LongOption::FatalWarnings:
            return false;
        default:
            // An option missing from the list above is recorded, as -o and -r are. For a new
            // option this errs toward rebuilding: at worst pages are rebuilt needlessly, while a
            // wrongly listed one would let results made with other options pass as up to date.
            return true;
    }
}

// The option `code` as the up-to-date check records it: its long name, or its letter, and its
// value as the run uses it.
std::vector<std::string> OptionWords(int code, const CBatchSettings& settings)
{
    std::string name;
    for (const option* entry = kLongOptions; entry->name != nullptr; ++entry) {
        // Both spellings of an option share one code, so -r and --recursive are recorded alike as
        // '--recursive' and switching between them rebuilds nothing. The options -D, -I and -o
        // have no entry here and fall back to their letter.
        if (entry->val == code) name = std::string("--") + entry->name;
    }
    if (name.empty()) name = std::string("-") + static_cast<char>(code);
    if (code == 'D') {
        // The macro is read back from the settings rather than from the typed word, so '-D X' and
        // '-D X=1' both record 'X=1'. This relies on AddDefine having just pushed it; on an empty
        // list back() would be undefined behaviour.
        const PredefinedMacro& macro = settings.m_presets.m_macros.back();
        return {name, macro.m_name + "=" + macro.m_value};
    }
    if (code == 'I') return {name, settings.m_presets.m_includeFolders.back()};
    // optarg belongs to the option getopt_long returned last, so the words have to be formed
    // before the next call to it.
    if (optarg != nullptr) return {name, optarg};
    return {name};
}

}  // namespace

// Reads options until getopt_long finds no more, then takes the remaining words as MASK and DEST,
// and checks combinations last. The first error ends the parse at once. Help and version do the
// same, so '-h' followed by a bad option shows the help, while a bad option before '-h' is
// reported as an error.
CCliOptions ParseCommandLine(int argc, char** argv)
{
    CCliOptions result;
    // The default is set before the scan so that -j can replace it; when -j is repeated, the last
    // one counts.
    result.m_settings.m_jobs = DefaultJobs();
    optind = 0;  // a full restart of getopt's scan, also when called a second time
    opterr = 0;  // the messages are ours, named after the tool rather than argv[0]
    for (;;) {
        // The position is saved because getopt_long moves optind on only when it has used up a
        // word. With '-xq' as the first word, x is refused while optind is still 1, so the word is
        // argv[1]. With '--bad', optind has become 2 and the word is again argv[1], now optind -
        // 1.
        const int previousIndex = optind == 0 ? 1 : optind;
        // The leading ':' makes a missing value come back as ':' instead of '?', which lets it
        // have a message of its own. The letters followed by ':' (D, I, o and j) take a value.
        const int code = getopt_long(argc, argv, ":sqhwkD:I:o:urj:", kLongOptions, nullptr);
        if (code == -1) break;
        // A case that rejects its value leaves the message here, and the test after the switch
        // turns it into the usage error.
        std::string refused;
        switch (code) {
            case 'D':
                refused = AddDefine(optarg, result.m_settings.m_presets);
                break;
            case 'I':
                refused = AddIncludeFolder(optarg, result.m_settings.m_presets);
                break;
            case LongOption::Atomic:
                result.m_settings.m_atomic = true;
                break;
            case LongOption::NoBackup:
                result.m_settings.m_noBackup = true;
                break;
            case LongOption::BackupDir:
                // The empty name needs its own test, as an empty m_backupDir means that the option
                // was not given.
                if (*optarg == '\0') {
                    refused = "vellumix: option --backup-dir: empty folder name";
                } else if (!FullPath(optarg, result.m_settings.m_backupDir)) {
                    refused = "vellumix: option --backup-dir: folder name too long: '" +
                              std::string(optarg) + "'";
                }
                break;
            case LongOption::Deps:
                // An empty name must be refused here; CheckCombination would take it for a missing
                // --deps.
                if (*optarg == '\0') refused = "vellumix: option --deps: empty file name";
                result.m_settings.m_depsFile = optarg;
                break;
            case 'u':
                result.m_settings.m_update = true;
                break;
            case 'r':
                result.m_settings.m_recursive = true;
                break;
            case LongOption::Watch:
                result.m_watch = true;
                break;
            case 'j':
                refused = ReadJobs(optarg, result.m_settings.m_jobs);
                break;
            case 'o':
                // An empty m_outputFile selects a batch instead of a single page, so '-o ""' would
                // silently change what the run does.
                if (*optarg == '\0') refused = "vellumix: option -o: empty file name";
                result.m_settings.m_outputFile = optarg;
                break;
            case ':': {
                const int wordIndex = optind > previousIndex ? optind - 1 : previousIndex;
                // optopt holds the code of the option that lacks its value; the word is needed as
                // well, because a long option may be shortened or share its code with a letter.
                return UsageError(
                    DescribeMissingValue(optopt, wordIndex < argc ? argv[wordIndex] : nullptr));
            }
            case LongOption::KeepComments:
                result.m_settings.m_killComments = false;
                break;
            case LongOption::KeepCR:
                result.m_settings.m_killCR = false;
                break;
            case LongOption::KeepSpaces:
                result.m_settings.m_killSpaces = false;
                break;
            case LongOption::MakeFolder:
                result.m_settings.m_makeFolder = true;
                break;
            case LongOption::ErrorFormatOption:
                // The value must match in full and in lower case; unlike option names, it can't be
                // shortened.
                if (std::string(optarg) == "gnu") {
                    result.m_errorFormat = ErrorFormat::Gnu;
                } else if (std::string(optarg) == "classic") {
                    result.m_errorFormat = ErrorFormat::Classic;
                } else {
                    return UsageError("vellumix: invalid argument '" + std::string(optarg) +
                                      "' for '--error-format' (valid arguments: 'gnu', 'classic')");
                }
                break;
            case LongOption::FatalWarnings:
                result.m_settings.m_fatalWarnings = true;
                break;
            case 'w':
                result.m_showWarnings = false;
                break;
            case 'k':
                result.m_settings.m_keepGoing = true;
                break;
            case LongOption::AllImageTypes:
                result.m_settings.m_allImageTypes = true;
                break;
            case LongOption::Utf8:
                result.m_settings.m_utf8 = true;
                break;
            case LongOption::HtmlAware:
                result.m_settings.m_htmlAware = true;
                break;
            case 's':
                break;  // "start at once": the tool always does
            case 'q':
                result.m_quiet = true;
                break;
            case 'h':
                result.m_action = CliAction::ShowHelp;
                // Returning here skips the checks for MASK below, so '-h' works with no other
                // argument.
                return result;
            case LongOption::Version:
                result.m_action = CliAction::ShowVersion;
                return result;
            default: {
                // optind has moved past the word only when the word is used up.
                const int wordIndex = optind > previousIndex ? optind - 1 : previousIndex;
                const char* word = wordIndex < argc ? argv[wordIndex] : nullptr;
                return UsageError(DescribeBadOption(optopt, word));
            }
        }
        // This must come before OptionWords, which reads the last macro or folder: a refused first
        // -D leaves the macro list empty.
        if (!refused.empty()) return UsageError(refused);
        if (ShapesResults(code)) {
            for (std::string& word : OptionWords(code, result.m_settings)) {
                // The words keep the order of the command line: '-r -D A' is stored as
                // '--recursive', '-D', 'A=1'.
                result.m_settings.m_optionWords.push_back(std::move(word));
            }
        }
    }
    // As with compilers, -w leaves no warning for --fatal-warnings to act on.
    if (!result.m_showWarnings) result.m_settings.m_fatalWarnings = false;
    std::vector<std::string> arguments(argv + optind, argv + argc);
    if (arguments.empty()) return UsageError("vellumix: missing source mask");
    if (arguments.size() > 2) {
        return UsageError("vellumix: too many arguments (expected MASK and at most one DEST)");
    }
    result.m_settings.m_mask = arguments[0];
    if (arguments.size() == 2) {
        result.m_settings.m_destFolder = arguments[1];
        // The flag lets RefusedDestination tell a DEST that was typed from the default folder,
        // which it does not check.
        result.m_destGiven = true;
    }
    const std::string refused = CheckCombination(result, arguments.size());
    if (!refused.empty()) return UsageError(refused);
    return result;
}

// Catches a mask the shell expanded to exactly two files: in a folder with a.htm and b.htm, an
// unquoted '*.htm' arrives as MASK a.htm and DEST b.htm, which ParseCommandLine accepts. Three or
// more files already fail there as too many arguments. This check looks at the disk, and an empty
// return means that the run may go on.
std::string RefusedDestination(const CCliOptions& options)
{
    const std::string& dest = options.m_settings.m_destFolder;
    if (!options.m_destGiven || dest.empty()) return std::string();
    std::vector<std::string> places = {dest};
    const std::string& mask = options.m_settings.m_mask;
    const std::size_t slash = mask.find_last_of("/\\");
    // A relative DEST is tried from the current folder, where the shell expands names, and from
    // the sources' folder, where the batch would put it. With MASK 'site/a.htm' and DEST
    // 'site/b.htm' the places are 'site/b.htm' and 'site/site/b.htm', and the first reveals the
    // mistake.
    if (dest[0] != '/' && dest[0] != '\\' && slash != std::string::npos) {
        places.push_back(mask.substr(0, slash + 1) + dest);
    }
    for (const std::string& place : places) {
        std::string full;
        // A place that is a folder, does not exist or can't be made absolute is no reason to
        // refuse, so a DEST still to be created passes.
        if (!FullPath(place, full) || IsFolder(full) || !IsReadableFile(full)) continue;
        return "vellumix: error: DEST '" + EscapeControlBytes(dest) +
               "' names an existing file, not a folder (was an unquoted mask expanded by the "
               "shell?)";
    }
    return std::string();
}

std::string HelpText()
{
    // Defaults and limits are written out by hand here. The upper bound for -j comes from kMaxJobs
    // in ReadJobs and the exit statuses from main, so a change there has to be repeated in this
    // text.
    return "Usage: vellumix [OPTIONS] MASK [DEST]\n"
           "   or: vellumix [OPTIONS] -o FILE PAGE\n"
           "Preprocess every file that MASK matches into the folder DEST.\n"
           "\n"
           "MASK is a folder part and a file name pattern with '*' (any run of characters) and\n"
           "'?' (one character), such as 'site/*.htm'; quote it so that the shell leaves it\n"
           "alone. Matching is case-sensitive and folders are skipped. DEST is the destination\n"
           "folder (default: out), taken relative to the folder of the sources unless it is\n"
           "absolute. Each result keeps its source's name; an existing result is first renamed\n"
           "to the same name with the extension .bak, replacing an older .bak. A destination\n"
           "that would be a source file itself (DEST naming the sources' own folder, or\n"
           "empty) is refused before anything is written.\n"
           "\n"
           "Options:\n"
           "      --all-image-types\n"
           "                       let <#imgwid> and <#imghei> also measure PNG, WebP\n"
           "                       (lossy, lossless, extended), AVIF and SVG images (by\n"
           "                       default only GIF, BMP and JPEG)\n"
           "      --utf8           let <#include> also read and write UTF-8 (srcenc=utf-8,\n"
           "                       dstenc=utf-8) and know the standard names of the code\n"
           "                       pages: koi8-r, cp866 or ibm866, iso-8859-5, windows-1251\n"
           "                       or cp1251, x-mac-cyrillic or maccyrillic (any case)\n"
           "      --html-aware     filter with HTML in mind: the white space and carriage\n"
           "                       returns inside <pre>, <textarea>, <script> and <style> are\n"
           "                       kept, and so are conditional comments (<!--[if ...]>)\n"
           "      --keep-comments  keep HTML comments (by default they are dropped)\n"
           "      --keep-cr        keep carriage returns (by default they are dropped)\n"
           "      --keep-spaces    keep runs of white space (by default each run is reduced to\n"
           "                       its first character)\n"
           "      --mkdir          create the destination folder, with its parents, when it\n"
           "                       is missing\n"
           "  -D NAME[=VALUE]      before each page, define the macro NAME with the body VALUE\n"
           "                       (1 when omitted), as <#define NAME>VALUE</#define> would;\n"
           "                       repeatable. A page gives a default with <#ifndef tag=NAME>\n"
           "  -I DIR               look for an #include with a relative name in DIR when it is\n"
           "                       not found beside the including file; repeatable, searched\n"
           "                       in order\n"
           "  -o FILE              one page instead of a batch: MASK names the page ('-' for\n"
           "                       standard input, whose relative names are taken from the\n"
           "                       current folder) and the result goes to FILE ('-' for\n"
           "                       standard output); no log, no .bak, images are measured\n"
           "                       from FILE's folder (the current folder for '-')\n"
           "      --deps FILE      write to FILE, in the format make and ninja read, a rule\n"
           "                       'RESULT: PAGE DEP...' for every page processed, naming\n"
           "                       every file it read; FILE is replaced whole at the end\n"
           "  -u, --update         with --deps: skip a page whose result is newer than the\n"
           "                       page and every file FILE names for it, when FILE was\n"
           "                       written with the same options; it logs \"Up to date\"\n"
           "      --watch          after the batch, watch the pages' folders and every file\n"
           "                       they read; after each burst of changes rebuild, in mask\n"
           "                       order, the pages -u would not skip (new ones included).\n"
           "                       With -o, the one page. Errors are reported and watching\n"
           "                       goes on; Ctrl-C ends it with status 0\n"
           "  -r, --recursive      match MASK's pattern in every subfolder too (hidden ones,\n"
           "                       links to folders and DEST left out); each result goes to\n"
           "                       the same subfolder of DEST\n"
           "  -j, --jobs N         run up to N pages at once (default: the number of CPUs,\n"
           "                       at most 1024); the files, the log, the errors and the exit\n"
           "                       status are those of -j 1, which runs one page after the\n"
           "                       other. Pages run ahead into hidden temporary files in the\n"
           "                       destination folder and are put in place in MASK's order\n"
           "      --atomic         write each result to a temporary file beside it and put it\n"
           "                       in place only when its page succeeds; a failed page leaves\n"
           "                       the destination and its .bak as they were (the log says\n"
           "                       \"Destination file kept\")\n"
           "      --no-backup      replace an existing result without making a .bak\n"
           "      --backup-dir=DIR put the .bak files in DIR, under the names they have in\n"
           "                       DEST, instead of beside the results (DIR on the same file\n"
           "                       system as DEST)\n"
           "  -s                   accepted and ignored (the batch always starts at once)\n"
           "  -q, --quiet          write nothing on standard output and show no progress line\n"
           "  -k, --keep-going     after a page fails, go on with the next one\n"
           "      --error-format=FORMAT\n"
           "                       how errors and warnings are written on standard error:\n"
           "                       gnu (default), one line 'FILE:LINE:COLUMN: error: TEXT'\n"
           "                       with notes, or classic, the report the log holds\n"
           "  -w                   show no warnings (and so make none fatal)\n"
           "      --fatal-warnings make the first warning an error that fails its page\n"
           "  -h, --help           show this help and exit\n"
           "      --version        show the version and exit\n"
           "\n"
           "The log of the batch goes to standard output; errors, with the file, line and\n"
           "column where they happened, go to standard error. The first Ctrl-C lets the\n"
           "current file finish and stops before the next one; a second one stops at once.\n"
           "\n"
           "Warnings name what a page does that is almost never meant, while its output\n"
           "stays as it is: an unterminated #define, conditional block or comment, an\n"
           "unknown directive or code page name, an image of no known kind, a #calc that\n"
           "gives 0 or no number, text written inside a skipped block, a macro named like\n"
           "an HTML element, a tag carried out inside a comment. Each is shown once; their\n"
           "count ends standard error.\n"
           "\n"
           "Exit status:\n"
           "  0  every matching file was processed\n"
           "  1  an error in a page (with -k: in any page), a failed rename, a refused\n"
           "     destination, an interruption, or a failure to write standard output\n"
           "  2  a usage error (DEST naming an existing file, a -D NAME that is empty, a\n"
           "     directive or given twice among them), or MASK matched no file\n";
}

int DefaultJobs()
{
    const unsigned cpus = std::thread::hardware_concurrency();
    // hardware_concurrency returns 0 when the number can't be determined; a run still needs one
    // page at a time.
    if (cpus == 0) return 1;
    // The comparison is made on unsigned values before the cast, so a count too large for an int
    // is capped rather than turned negative.
    return cpus > static_cast<unsigned>(kMaxJobs) ? kMaxJobs : static_cast<int>(cpus);
}

std::string VersionText() { return std::string("vellumix ") + VELLUMIX_VERSION + "\n"; }
