/*
 * Checks path composition as text alone: the inputs are literals or strings built on the spot, so
 * no file or folder has to exist. The table tests run each row through one loop, and a new case
 * needs only a new row. ComposePath resolves a joined relative folder with CollapseDotDot, so a
 * fault in the pair removal can show up in both of their tables. The length test takes its limit
 * from kMaxPath and builds its strings from that, not from a fixed number.
 */
#include "services/paths.h"

#include <string>

#include <gtest/gtest.h>

#include "services/file_io.h"

// After each removal the scan starts again from the front, which is what lets pairs cancel in
// turn: "a/b/../../../c/" loses "b/../", then "a/../", and the ".." left in front stays, giving
// "../c/".
TEST(CollapseDotDot, RemovesWholeSegmentPairsAndKeepsLeadingOnes)
{
    struct Case {
        const char* path;
        const char* expected;
    } const cases[] = {
        // clang-format off
        {"a/b/../c/", "a/c/"},
        {"a/../../b/", "../b/"},
        {"../../x/", "../../x/"},
        {"/site/pages/../out/", "/site/out/"},
        {"/a/b/c/../../d/", "/a/d/"},
        {"/a/../../b/", "/../b/"},           // a leading ".." after the root is kept as well
        {"../a/../b/", "../b/"},
        {"a/b/..", "a/"},                    // a last ".." takes its segment
        {"..", ".."},
        {"../", "../"},
        {"", ""},
        {"/", "/"},
        {"a\\b\\..\\c\\", "a/c/"},           // '\' is read as '/'
        {"a..b/c/", "a..b/c/"},              // ".." inside a name is part of the name
        {"a/..b/c/", "a/..b/c/"},
        {"a/b../c/", "a/b../c/"},
        {"a..b/../c/", "c/"},                // ... and such a name is an ordinary segment
        {"a/./../b/", "b/"},                 // "." is no segment to walk back out of
        {"a//../b/", "b/"},                  // nor is an empty one
        {"./../x/", "../x/"},
        {"a/b/../../../c/", "../c/"},
        {"...", "..."},
        // clang-format on
    };
    for (const Case& c : cases) {
        // The call edits its argument in place, so it gets a copy and c.path still holds the input
        // for the failure message.
        std::string path = c.path;
        CollapseDotDot(path);
        EXPECT_EQ(path, c.expected) << "input: " << c.path;
    }
}

// Only a joined folder is resolved: "/w/sub/" and "../" give "/w/sub/../", which becomes "/w/"
// before "logo" and ".gif" are added. An absolute folder in the other path is taken with its dots,
// and a ".." in the file part is never collapsed.
TEST(ComposePath, TakesEachPartFromTheRightPath)
{
    struct Case {
        const char* what;
        const char* buffer;
        const char* other;
        // With false the part comes from the buffer, whatever the other path holds: "x.bak" with
        // name false and ext true lends only its ".bak". With true even an empty part is taken, so
        // "README" drops the ".htm".
        bool name;
        bool ext;
        const char* expected;
    } const cases[] = {
        {"include beside the page", "/w/page.htm", "img/a.gif", true, true, "/w/img/a.gif"},
        {"absolute other folder", "/w/page.htm", "/pics/a.gif", true, true, "/pics/a.gif"},
        {"backslashes in other", "/w/page.htm", "img\\a.gif", true, true, "/w/img/a.gif"},
        {"backslashes in both", "\\w\\page.htm", "\\pics\\a.gif", true, true, "/pics/a.gif"},
        {"bare name", "/w/page.htm", "a.gif", true, true, "/w/a.gif"},
        {"up one folder", "/w/sub/page.htm", "../logo.gif", true, true, "/w/logo.gif"},
        {"up to the root", "/out/index.htm", "../logo.gif", true, true, "/logo.gif"},
        {"destination folder", "/w/page.htm", "out/", false, false, "/w/out/page.htm"},
        {"sibling destination", "/site/pages/page.htm", "../out/", false, false,
         "/site/out/page.htm"},
        {"absolute destination", "/site/page.htm", "/tmp/out/", false, false, "/tmp/out/page.htm"},
        {"backup", "/w/out/page.htm", "x.bak", false, true, "/w/out/page.bak"},
        {"backup of no extension", "/w/out/page", "x.bak", false, true, "/w/out/page.bak"},
        {"backup of two dots", "/w/out/page.htm.old", "x.bak", false, true, "/w/out/page.htm.bak"},
        {"mask without folder", "*.htm", "page.htm", true, true, "page.htm"},
        {"mask with folder", "site/*.htm", "page.htm", true, true, "site/page.htm"},
        {"relative destination", "page.htm", "out/", false, false, "out/page.htm"},
        {"root destination", "page.htm", "/", false, false, "/page.htm"},
        {"other without extension", "/w/page.htm", "README", true, true, "/w/README"},
        {"dot in folder only", "/w.x/page", "y/z", true, true, "/w.x/y/z"},
        {"hidden file name", "/w/page.htm", ".htaccess", true, true, "/w/.htaccess"},
        {"absolute other by backslash", "/w/page.htm", "\\x\\a.gif", true, true, "/x/a.gif"},
        {"up two by backslashes", "/w/sub/page.htm", "..\\..\\a", true, true, "/a"},
        {"empty other, its parts", "/w/page.htm", "", true, true, "/w/"},
        {"empty other, the buffer's parts", "/w/page.htm", "", false, false, "/w/page.htm"},
        {"dot-dot as the file part", "page", "a/..", true, true, "a/.."},
        {"name with a bare dot, extension kept", "/w/a.b.c", "x/y.", true, false, "/w/x/y.c"},
        {"folder only, by backslash", "/w/page.htm", "sub\\", true, true, "/w/sub/"},
        {"both empty", "", "", true, true, ""},
        {"empty other keeps all", "/w/page.htm", "", false, false, "/w/page.htm"},
        {"empty other takes empty", "/w/page.htm", "", true, true, "/w/"},
        {"dotdot inside a name", "/w/a..b/page.htm", "c/x.gif", true, true, "/w/a..b/c/x.gif"},
        {"absolute keeps its dots", "/w/page.htm", "/a/../b.gif", true, true, "/a/../b.gif"},
    };
    for (const Case& c : cases) {
        // A fresh string for each row, because a successful call replaces it with the result.
        std::string buffer = c.buffer;
        EXPECT_TRUE(ComposePath(buffer, c.other, c.name, c.ext)) << c.what;
        EXPECT_EQ(buffer, c.expected) << c.what;
    }
}

TEST(ComposePath, RefusesAResultThatDoesNotFit)
{
    // The folder is kMaxPath - 18 bytes long with its two slashes, so "page.htm" still fits, while
    // the 27 bytes of the long name below bring the result to kMaxPath + 9.
    const std::string folder = "/" + std::string(kMaxPath - 20, 'f') + "/";
    std::string buffer = folder + "page.htm";
    const std::string before = buffer;
    EXPECT_FALSE(ComposePath(buffer, "a-name-that-is-too-long.gif", true, true));
    EXPECT_EQ(buffer, before);

    // Exactly kMaxPath - 1 bytes fit (the NUL takes the last byte).
    const std::string fitting = folder + std::string(kMaxPath - 1 - folder.size(), 'n');
    buffer = folder + "x";
    // The 17 letters passed here have neither slash nor dot, so the folder comes from the buffer
    // and the extension is empty.
    EXPECT_TRUE(ComposePath(buffer, fitting.substr(folder.size()), true, true));
    EXPECT_EQ(buffer, fitting);
    // Set back because the successful call above replaced the buffer.
    buffer = folder + "x";
    // One letter more makes exactly kMaxPath bytes, the shortest result that is refused.
    EXPECT_FALSE(ComposePath(buffer, fitting.substr(folder.size()) + "n", true, true));
    EXPECT_EQ(buffer, folder + "x");
}

// Only the separators change: a trailing one stays, and no segment is removed.
TEST(ToHostSeparators, TurnsBackslashesIntoSlashes)
{
    EXPECT_EQ(ToHostSeparators("a\\b/c\\"), "a/b/c/");
    EXPECT_EQ(ToHostSeparators(""), "");
}

// A matching prefix is not enough: "/wx/a.htm" begins with "/w", but the next character is no '/',
// so it comes back whole. The root already ends in '/', so only that one character is cut.
TEST(PathBelow, RelativeOnlyBelowTheFolder)
{
    const struct {
        const char* folder;
        const char* path;
        const char* expected;
    } cases[] = {
        {"/w", "/w/a.htm", "a.htm"},
        {"/w", "/w/sub/a.htm", "sub/a.htm"},
        {"/w", "/wx/a.htm", "/wx/a.htm"},
        {"/w", "/w", "/w"},
        {"/w", "/other/a.htm", "/other/a.htm"},
        {"/", "/a.htm", "a.htm"},
        {"", "/a.htm", "/a.htm"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PathBelow(c.folder, c.path), c.expected) << c.folder << " " << c.path;
    }
}
