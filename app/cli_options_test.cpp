// Unit tests of the vellumix command line: options, arguments and usage errors.
#include "app/cli_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The options for make, ninja and the edit loop, when given: " D=[a=1] I=[/x] o=[f] ...".
std::string DumpBuildOptions(const CCliOptions& options)
{
    // Each piece starts with its own space, so DumpParse can append the result as it is, and the
    // result is empty when none of these options was given.
    const CBatchSettings& s = options.m_settings;
    std::string text;
    // Macros come out in the order the parser stored them, so a row also checks order: -D b=2 -Da
    // -D c= must give D=[b=2] D=[a=1] D=[c=]. A bare name gets the value 1, while a name with
    // nothing after the equals sign keeps an empty value.
    for (const PredefinedMacro& macro : s.m_presets.m_macros) {
        text += " D=[" + macro.m_name + "=" + macro.m_value + "]";
    }
    // The folder is printed as stored, which is how the row with -I/a/../c can expect I=[/c]: the
    // parser resolves the dots before it stores the name.
    for (const std::string& folder : s.m_presets.m_includeFolders) text += " I=[" + folder + "]";
    // An empty name stands for an option that was not given; the same holds for the --deps file
    // below.
    if (!s.m_outputFile.empty()) text += " o=[" + s.m_outputFile + "]";
    if (!s.m_depsFile.empty()) text += " deps=[" + s.m_depsFile + "]";
    // The parentheses are needed because + binds tighter than ?:, so without them the joined text
    // would become part of the condition.
    return text + (s.m_update ? " update" : "") + (s.m_recursive ? " recursive" : "") +
           (options.m_watch ? " watch" : "");
}

// One line that tells what the parser made of `words` (the program name comes first).
std::string DumpParse(std::vector<std::string> words)
{
    // Insert the program name before any pointer is taken: the insertion shifts the strings and
    // may reallocate the vector, which would leave earlier pointers dangling. `words` is a copy,
    // so the table row stays as written even though the parser gets writable pointers.
    words.insert(words.begin(), "vellumix");
    std::vector<char*> argv;
    // The loop variable has to be a reference, since the pointers must lead into `words` itself
    // and stay valid until the parser returns.
    for (std::string& word : words) argv.push_back(word.data());
    // As in main, argv ends with a null pointer that argc doesn't count; argc is therefore taken
    // from `words`, not from `argv`.
    argv.push_back(nullptr);
    const CCliOptions options = ParseCommandLine(static_cast<int>(words.size()), argv.data());
    // Help, version and usage errors return here without a word about the settings, so rows that
    // expect them compare only the action and, for an error, its message. There is no default
    // label, which lets compilers that check switches over enums point out a new CliAction.
    switch (options.m_action) {
        case CliAction::ShowHelp:
            return "help";
        case CliAction::ShowVersion:
            return "version";
        case CliAction::UsageError:
            return "error [" + options.m_error + "]";
        case CliAction::Run:
            break;
    }
    const CBatchSettings& s = options.m_settings;
    // Mask and folder are always printed, in brackets, so that an empty DEST (dest=[]) differs
    // from one not given (dest=[out]). Everything else appears only when it differs from its
    // default; the filters are on by default, so it is their absence that is written. The word
    // order is fixed here and doesn't follow the command line. The job count is left out when it
    // equals DefaultJobs(), which keeps rows without -j independent of the number of CPUs. A new
    // setting has to be added here before a row can check it.
    return "mask=[" + s.m_mask + "] dest=[" + s.m_destFolder + "]" +
           (s.m_killComments ? "" : " keep-comments") + (s.m_killCR ? "" : " keep-cr") +
           (s.m_killSpaces ? "" : " keep-spaces") + (s.m_makeFolder ? " mkdir" : "") +
           (s.m_allImageTypes ? " all-image-types" : "") + (s.m_htmlAware ? " html-aware" : "") +
           (s.m_utf8 ? " utf8" : "") + (options.m_quiet ? " quiet" : "") +
           (s.m_keepGoing ? " keep-going" : "") + (s.m_fatalWarnings ? " fatal-warnings" : "") +
           (options.m_showWarnings ? "" : " no-warnings") +
           (options.m_errorFormat == ErrorFormat::Classic ? " classic" : "") +
           DumpBuildOptions(options) +
           (s.m_jobs == DefaultJobs() ? "" : " j=" + std::to_string(s.m_jobs)) +
           (s.m_atomic ? " atomic" : "") + (s.m_noBackup ? " no-backup" : "") +
           (s.m_backupDir.empty() ? "" : " backup-dir=[" + s.m_backupDir + "]");
}

// Each row sends one command line through DumpParse and compares the whole resulting line, so it
// also checks that an option changes nothing else the dump shows. All rows run in one process, and
// getopt_long keeps its scan position in globals, so ParseCommandLine must begin a fresh scan on
// every call; otherwise later rows would start where an earlier one stopped.
TEST(CliOptions, ParsesEachOptionAndArgument)
{
    // Several rows fix which rule wins. --help before three arguments gives help, because the scan
    // meets it before the arguments are counted, while --bogus before --help stays an error. A
    // later -w cancels --fatal-warnings, and of -j 3 --jobs=1 the last value counts. -Dx=1 -DX=2
    // is refused, since macro names are compared without regard to letter case.
    const struct {
        // Shown only when the row fails, to tell which one it was.
        const char* name;
        // The words after the program name, which DumpParse puts in front. An empty list is thus a
        // call with argc 1, and must report the missing mask.
        std::vector<std::string> words;
        // Must match to the letter, messages included. Errors name a long option in full even if
        // it was abbreviated: --mk=3 is reported as '--mkdir'. The -j messages spell out the range
        // 1 to 1024, so these rows and the accepted 1024 have to change together with kMaxJobs.
        const char* expected;
    } cases[] = {
        {"mask alone keeps the default folder", {"*.htm"}, "mask=[*.htm] dest=[out]"},
        {"mask and folder", {"site/*.htm", "../public"}, "mask=[site/*.htm] dest=[../public]"},
        {"empty folder stays empty", {"*.htm", ""}, "mask=[*.htm] dest=[]"},
        {"keep comments", {"--keep-comments", "*.htm"}, "mask=[*.htm] dest=[out] keep-comments"},
        {"keep CR", {"--keep-cr", "*.htm"}, "mask=[*.htm] dest=[out] keep-cr"},
        {"keep spaces", {"--keep-spaces", "*.htm"}, "mask=[*.htm] dest=[out] keep-spaces"},
        {"all filters off",
         {"--keep-spaces", "--keep-cr", "--keep-comments", "a"},
         "mask=[a] dest=[out] keep-comments keep-cr keep-spaces"},
        {"mkdir", {"--mkdir", "*.htm"}, "mask=[*.htm] dest=[out] mkdir"},
        {"html aware", {"--html-aware", "*.htm"}, "mask=[*.htm] dest=[out] html-aware"},
        {"utf8", {"--utf8", "*.htm"}, "mask=[*.htm] dest=[out] utf8"},
        {"all image types",
         {"--all-image-types", "*.htm"},
         "mask=[*.htm] dest=[out] all-image-types"},
        {"-s is accepted and ignored", {"-s", "*.htm", "o"}, "mask=[*.htm] dest=[o]"},
        {"quiet short", {"-q", "*.htm"}, "mask=[*.htm] dest=[out] quiet"},
        {"quiet long", {"--quiet", "*.htm"}, "mask=[*.htm] dest=[out] quiet"},
        {"short options grouped", {"-sq", "*.htm"}, "mask=[*.htm] dest=[out] quiet"},
        {"options after the arguments",
         {"*.htm", "o", "--mkdir", "-q"},
         "mask=[*.htm] dest=[o] mkdir quiet"},
        {"unambiguous abbreviation", {"--mk", "*.htm"}, "mask=[*.htm] dest=[out] mkdir"},
        {"double dash ends the options", {"--", "-q", "o"}, "mask=[-q] dest=[o]"},
        {"a lone dash is an argument", {"-"}, "mask=[-] dest=[out]"},
        {"keep going", {"-k", "*.htm"}, "mask=[*.htm] dest=[out] keep-going"},
        {"keep going long", {"--keep-going", "*.htm"}, "mask=[*.htm] dest=[out] keep-going"},
        {"no warnings", {"-w", "*.htm"}, "mask=[*.htm] dest=[out] no-warnings"},
        {"fatal warnings", {"--fatal-warnings", "*.htm"}, "mask=[*.htm] dest=[out] fatal-warnings"},
        {"no warnings leave none to be fatal",
         {"--fatal-warnings", "-w", "*.htm"},
         "mask=[*.htm] dest=[out] no-warnings"},
        {"classic errors", {"--error-format=classic", "*.htm"}, "mask=[*.htm] dest=[out] classic"},
        {"gnu errors, the value apart", {"--error-format", "gnu", "a"}, "mask=[a] dest=[out]"},
        {"an unknown error format",
         {"--error-format=vs", "a"},
         "error [vellumix: invalid argument 'vs' for '--error-format' (valid arguments: 'gnu', "
         "'classic')]"},
        {"error format without its value",
         {"a", "--error-format"},
         "error [vellumix: option '--error-format' requires an argument]"},
        {"help short", {"-h"}, "help"},
        {"help long", {"--help"}, "help"},
        {"help wins over missing arguments", {"--help", "a", "b", "c"}, "help"},
        {"version", {"--version"}, "version"},
        {"version wins over missing arguments", {"--version"}, "version"},
        {"no mask", {}, "error [vellumix: missing source mask]"},
        {"only options", {"--mkdir", "-q"}, "error [vellumix: missing source mask]"},
        {"three arguments",
         {"a", "b", "c"},
         "error [vellumix: too many arguments (expected MASK and at most one DEST)]"},
        {"unknown long option",
         {"--bogus", "*.htm"},
         "error [vellumix: unrecognized option '--bogus']"},
        {"ambiguous abbreviation",
         {"--keep", "*.htm"},
         "error [vellumix: option '--keep' is ambiguous; possibilities: '--keep-comments' "
         "'--keep-cr' '--keep-spaces' '--keep-going']"},
        {"unknown long option with a value",
         {"--bogus=1", "*.htm"},
         "error [vellumix: unrecognized option '--bogus=1']"},
        {"a value without an option name",
         {"--=1", "*.htm"},
         "error [vellumix: unrecognized option '--=1']"},
        {"unknown short option", {"-x", "*.htm"}, "error [vellumix: invalid option -- 'x']"},
        {"unknown short option in a group",
         {"-qz", "*.htm"},
         "error [vellumix: invalid option -- 'z']"},
        {"argument given to a flag",
         {"--mkdir=yes", "*.htm"},
         "error [vellumix: option '--mkdir' doesn't allow an argument]"},
        {"argument given to an abbreviated flag",
         {"*.htm", "--mk=3"},
         "error [vellumix: option '--mkdir' doesn't allow an argument]"},
        {"argument given to --help, which has a short form",
         {"--help=1"},
         "error [vellumix: option '--help' doesn't allow an argument]"},
        {"argument given to --quiet, which has a short form",
         {"--quiet=yes", "*.htm"},
         "error [vellumix: option '--quiet' doesn't allow an argument]"},
        {"argument given to an exact name that is also a prefix",
         {"--keep-cr=1", "*.htm"},
         "error [vellumix: option '--keep-cr' doesn't allow an argument]"},
        {"-D with and without a value, in order",
         {"-D", "b=2", "-Da", "-D", "c=", "-D", "d=x=y", "p"},
         "mask=[p] dest=[out] D=[b=2] D=[a=1] D=[c=] D=[d=x=y]"},
        {"-D of a directive",
         {"-D", "#IFDEF", "p"},
         "error [vellumix: option -D: '#IFDEF' is a directive, not a macro name]"},
        {"-D of #def, which is no table entry",
         {"-D#def=1", "p"},
         "error [vellumix: option -D: '#def' is a directive, not a macro name]"},
        {"-D without a name",
         {"-D", "=1", "p"},
         "error [vellumix: option -D: empty macro name in '=1']"},
        {"-D twice in another letter case",
         {"-Dx=1", "-DX=2", "p"},
         "error [vellumix: option -D: macro 'X' is defined twice]"},
        {"-D at the end", {"p", "-D"}, "error [vellumix: option requires an argument -- 'D']"},
        {"-I absolute kept, in order",
         {"-I", "/b", "-I/a/../c", "p"},
         "mask=[p] dest=[out] I=[/b] I=[/c]"},
        {"-I empty", {"-I", "", "p"}, "error [vellumix: option -I: empty folder name]"},
        {"-o one page", {"-o", "r.htm", "p.htm"}, "mask=[p.htm] dest=[out] o=[r.htm]"},
        {"-o standard streams", {"-o", "-", "-"}, "mask=[-] dest=[out] o=[-]"},
        {"-o with a folder",
         {"-o", "r", "p", "d"},
         "error [vellumix: -o takes one page: MASK and no DEST]"},
        {"-o with -r",
         {"-r", "-o", "r", "p"},
         "error [vellumix: -o and -r can't be used together]"},
        {"-o from standard input with --watch",
         {"--watch", "-o", "r", "-"},
         "error [vellumix: --watch can't watch standard input]"},
        {"-o with --watch", {"--watch", "-o", "r", "p"}, "mask=[p] dest=[out] o=[r] watch"},
        {"deps, update, recursive and watch",
         {"--deps", "d.d", "-u", "-r", "--watch", "p"},
         "mask=[p] dest=[out] deps=[d.d] update recursive watch"},
        {"long update and recursive",
         {"--deps=x", "--update", "--recursive", "p"},
         "mask=[p] dest=[out] deps=[x] update recursive"},
        {"update without deps",
         {"-u", "p"},
         "error [vellumix: -u needs --deps FILE (the dependencies of the previous run)]"},
        {"deps without its file",
         {"p", "--deps"},
         "error [vellumix: option '--deps' requires an argument]"},
        {"abbreviated deps without its file",
         {"p", "--dep"},
         "error [vellumix: option '--deps' requires an argument]"},
        {"-j short and long", {"-j", "3", "--jobs=1", "p"}, "mask=[p] dest=[out] j=1"},
        {"-j grouped", {"-qj7", "p"}, "mask=[p] dest=[out] quiet j=7"},
        {"-j at its limit", {"-j", "1024", "p"}, "mask=[p] dest=[out] j=1024"},
        {"-j zero",
         {"-j", "0", "p"},
         "error [vellumix: option -j: '0' is not a number of pages at once (1 to 1024)]"},
        {"-j too many",
         {"-j1025", "p"},
         "error [vellumix: option -j: '1025' is not a number of pages at once (1 to 1024)]"},
        {"-j not a number",
         {"--jobs", "all", "p"},
         "error [vellumix: option -j: 'all' is not a number of pages at once (1 to 1024)]"},
        {"-j at the end", {"p", "-j"}, "error [vellumix: option requires an argument -- 'j']"},
        {"--jobs at the end",
         {"p", "--jobs"},
         "error [vellumix: option '--jobs' requires an argument]"},
        {"atomic", {"--atomic", "p"}, "mask=[p] dest=[out] atomic"},
        {"no backup", {"--no-backup", "p"}, "mask=[p] dest=[out] no-backup"},
        {"backup folder made absolute",
         {"--backup-dir", "/srv/old/../bak", "p"},
         "mask=[p] dest=[out] backup-dir=[/srv/bak]"},
        {"backup folder empty",
         {"--backup-dir=", "p"},
         "error [vellumix: option --backup-dir: empty folder name]"},
        {"no backup and a backup folder",
         {"--no-backup", "--backup-dir=b", "p"},
         "error [vellumix: --no-backup and --backup-dir can't be used together]"},
        {"error before help",
         {"--bogus", "--help"},
         "error [vellumix: unrecognized option '--bogus']"},
    };
    // EXPECT_EQ rather than ASSERT_EQ lets the remaining rows run after a failure, so one run
    // lists each row that broke.
    for (const auto& c : cases) {
        EXPECT_EQ(DumpParse(c.words), c.expected) << c.name;
    }
}

// Checks m_optionWords, which DumpParse doesn't print. The parser rewrites what it records into
// one spelling, in command line order: -Dx becomes -D and x=1, -r becomes --recursive, --keep-sp
// becomes --keep-spaces. Options such as -q, -u, --deps, --watch, -s and --mkdir leave no trace
// there, nor does the mask.
TEST(CliOptions, RecordsTheOptionsThatShapeTheResults)
{
    // The line has to be valid as a whole: -u is accepted only because --deps stands beside it.
    std::vector<std::string> words = {"vellumix", "-q",      "--keep-cr", "-Dx",       "-I",
                                      "/inc",     "-u",      "--deps",    "d.d",       "--watch",
                                      "-s",       "--mkdir", "-r",        "--keep-sp", "p"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const CCliOptions options = ParseCommandLine(static_cast<int>(words.size()), argv.data());
    // Stops the test here if the line was refused, printing the parser's message, since the
    // recorded words would then tell nothing.
    ASSERT_EQ(options.m_action, CliAction::Run) << options.m_error;
    // The parentheses around the expected vector are required: the preprocessor doesn't treat
    // braces as grouping, so the commas inside would split the macro's arguments.
    EXPECT_EQ(options.m_settings.m_optionWords,
              (std::vector<std::string>{"--keep-cr", "-D", "x=1", "-I", "/inc", "--recursive",
                                        "--keep-spaces"}));
}

TEST(CliOptions, HelpDescribesEveryOptionArgumentAndExitStatus)
{
    const std::string help = HelpText();
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test: the result is 0 or npos.
    EXPECT_EQ(help.rfind("Usage: vellumix [OPTIONS] MASK [DEST]\n", 0), 0u);
    // These are plain substring searches, so the spaces in some entries matter: "-s " can't be
    // satisfied by --keep-spaces, and the exit statuses are looked for with the blanks around them
    // rather than as bare digits.
    for (const char* word : {"--all-image-types",
                             "--html-aware",
                             "--utf8",
                             "--keep-comments",
                             "--keep-cr",
                             "--keep-spaces",
                             "--mkdir",
                             "-s ",
                             "-q, --quiet",
                             "-h, --help",
                             "-j, --jobs N",
                             "--atomic",
                             "--no-backup",
                             "--backup-dir=DIR",
                             "--version",
                             "MASK",
                             "DEST",
                             "out",
                             "-D NAME[=VALUE]",
                             "-I DIR",
                             "-o FILE",
                             "--deps FILE",
                             "-u, --update",
                             "--watch",
                             "-r, --recursive",
                             "Exit status:",
                             "  0 ",
                             "  1 ",
                             "  2 "}) {
        EXPECT_NE(help.find(word), std::string::npos) << word;
    }
    // The text must bring its own final line end.
    EXPECT_EQ(help.back(), '\n');
}

// Compares the whole text, line end included, so a new version number has to be entered here too.
TEST(CliOptions, VersionNamesTheTool) { EXPECT_EQ(VersionText(), "vellumix 2.0.0\n"); }

}  // namespace
