/*
 * Checks the file services against a real Linux file system: reading, writing, full paths, mask
 * listing and the small file operations. Most tests work in a TempFolder, set files up and inspect
 * them with the standard library, and call the services only for the step under test, so that a
 * fault in reading cannot hide one in writing. The tests share process and thread state: the
 * current folder, the SIGPIPE handler, the spare blocks and the last error. Whatever changes the
 * folder or the handler therefore puts it back, and LastFileError is compared right after the call
 * that failed.
 */
#include "services/file_io.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/temp_folder_test_util.h"

namespace fs = std::filesystem;

namespace {

// An existing file is emptied first, so a path can be written again with shorter contents.
void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string, so a test expecting "" has to check
// separately that the file was created.
std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bytes 0..255 over and over, long enough to span several 64 KiB blocks and end inside one.
std::string PatternBytes(std::size_t size)
{
    std::string bytes(size, '\0');
    // The i / 251 term keeps blocks from looking alike. With i * 7 alone the bytes would repeat
    // after 256, and each 65536-byte block would equal the one before; with it, byte 0 is 0 and
    // byte 65536 is 261 & 0xFF = 5, so a block read twice or left out shows in the comparison.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// Restores the current folder when it goes out of scope.
class CurrentFolderGuard {
public:
    // The current folder belongs to the whole process, so a test that left it changed would affect
    // those after it. The destructor also runs when an ASSERT leaves the test early. Declare the
    // guard after the TempFolder: it is then destroyed first, and the process has left that folder
    // when TempFolder's destructor runs.
    CurrentFolderGuard() : m_saved(fs::current_path()) {}
    ~CurrentFolderGuard() { fs::current_path(m_saved); }
    CurrentFolderGuard(const CurrentFolderGuard&) = delete;
    CurrentFolderGuard& operator=(const CurrentFolderGuard&) = delete;

private:
    fs::path m_saved;
};

// One string shows names, order and count in a single comparison. The brackets keep the borders
// visible: {"a", "b"} gives "[a][b]" and {"ab"} gives "[ab]"; an empty list gives "".
std::string Joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names) text += "[" + name + "]";
    return text;
}

}  // namespace

// ---- CInputFile ----

TEST(CInputFile, ReadsEveryByteAcrossBlocksThenEnds)
{
    TempFolder dir;
    // 196731 bytes: three full blocks and 123 bytes of a fourth, so the loop crosses block borders
    // and ends inside a block.
    const std::string bytes = PatternBytes(3 * 65536 + 123);
    WriteBytes(dir.Path("in.bin"), bytes);

    CInputFile in;
    ASSERT_TRUE(in.Open(dir.Path("in.bin")));
    EXPECT_TRUE(in.IsOpen());
    EXPECT_EQ(in.Size(), static_cast<std::int64_t>(bytes.size()));
    std::string got;
    unsigned char byte = 0;
    // Declared outside the loop because its last value matters: End and Failed both stop the loop,
    // and only End is right here.
    ReadResult result;
    while ((result = in.ReadByte(byte)) == ReadResult::Byte) got += static_cast<char>(byte);
    EXPECT_EQ(result, ReadResult::End);
    EXPECT_EQ(got, bytes);
    // The refill that found the end left m_next and m_filled at 0, so this call asks the system
    // once more and again gets no bytes.
    EXPECT_EQ(in.ReadByte(byte), ReadResult::End);  // stays at the end
}

TEST(CInputFile, EmptyFileEndsAtOnce)
{
    TempFolder dir;
    WriteBytes(dir.Path("empty"), "");
    CInputFile in;
    ASSERT_TRUE(in.Open(dir.Path("empty")));
    EXPECT_EQ(in.Size(), 0);
    unsigned char byte = 0;
    EXPECT_EQ(in.ReadByte(byte), ReadResult::End);
}

TEST(CInputFile, ZeroBytesAreOrdinaryBytes)
{
    TempFolder dir;
    // The length is given because the constructor would otherwise stop at the zero byte and make
    // the string "a".
    WriteBytes(dir.Path("nul"), std::string("a\0b", 3));
    CInputFile in;
    ASSERT_TRUE(in.Open(dir.Path("nul")));
    unsigned char byte = 0xFF;
    ASSERT_EQ(in.ReadByte(byte), ReadResult::Byte);
    EXPECT_EQ(byte, 'a');
    ASSERT_EQ(in.ReadByte(byte), ReadResult::Byte);
    EXPECT_EQ(byte, 0);
    ASSERT_EQ(in.ReadByte(byte), ReadResult::Byte);
    EXPECT_EQ(byte, 'b');
    EXPECT_EQ(in.ReadByte(byte), ReadResult::End);
}

TEST(CInputFile, ReadAndRewindStartOver)
{
    TempFolder dir;
    // One full block and 4464 bytes of a second, so reading it whole needs a refill in the middle
    // of a Read call.
    const std::string bytes = PatternBytes(70000);
    WriteBytes(dir.Path("in.bin"), bytes);
    CInputFile in;
    ASSERT_TRUE(in.Open(dir.Path("in.bin")));

    unsigned char head[16];
    ASSERT_EQ(in.Read(head, sizeof head), 16);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(head), 16), bytes.substr(0, 16));
    unsigned char byte = 0;
    // Read and ReadByte advance the same m_next: after 16 bytes through one, the other goes on
    // with index 16.
    ASSERT_EQ(in.ReadByte(byte), ReadResult::Byte);
    EXPECT_EQ(byte, static_cast<unsigned char>(bytes[16]));

    // Most of the first block is still buffered here. Rewind has to drop it as well as move the
    // handle back, or the next read would go on from byte 17.
    ASSERT_TRUE(in.Rewind());
    // Ten bytes more than the file has: Read collects 65536 and 4464 bytes, then meets an empty
    // refill and returns 70000, the count it has, instead of a failure.
    std::vector<unsigned char> all(bytes.size() + 10);
    // More than is left asks the system for further blocks and stops at the end.
    ASSERT_EQ(in.Read(all.data(), all.size()), static_cast<std::ptrdiff_t>(bytes.size()));
    EXPECT_EQ(std::string(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(bytes.size())),
              bytes);
    EXPECT_EQ(in.Read(all.data(), all.size()), 0);
    EXPECT_EQ(in.ReadByte(byte), ReadResult::End);

    // Rewinding has to work from the end of the file too, where the buffer is empty.
    ASSERT_TRUE(in.Rewind());
    ASSERT_EQ(in.ReadByte(byte), ReadResult::Byte);
    EXPECT_EQ(byte, static_cast<unsigned char>(bytes[0]));
}

TEST(CInputFile, NextFileShowsNothingOfTheOneReadBefore)
{
    TempFolder dir;
    WriteBytes(dir.Path("long.htm"), PatternBytes(65536 + 10));
    WriteBytes(dir.Path("short.htm"), "abc");
    for (const char* name : {"long.htm", "short.htm", "long.htm", "short.htm"}) {
        // Made anew in each round, so that its destructor hands the block to the thread's spare
        // list and the next file can take it with the old bytes still in it. "short.htm" fills
        // only 3 bytes of such a block; m_filled is what keeps the rest from being handed out.
        CInputFile in;
        ASSERT_TRUE(in.Open(dir.Path(name)));
        std::string got;
        unsigned char byte = 0;
        while (in.ReadByte(byte) == ReadResult::Byte) got += static_cast<char>(byte);
        EXPECT_EQ(got, ReadBytes(dir.Path(name))) << name;
    }
}

TEST(CInputFile, RefusesMissingFilesAndFolders)
{
    TempFolder dir;
    CInputFile in;
    EXPECT_FALSE(in.Open(dir.Path("missing.htm")));
    EXPECT_FALSE(in.IsOpen());
    EXPECT_EQ(LastFileError(), "No such file or directory");
    // Open itself has to refuse a folder, since Linux lets one be opened for reading and would
    // fail only at the first read.
    EXPECT_FALSE(in.Open(dir.Path()));
    EXPECT_FALSE(in.IsOpen());
    EXPECT_EQ(LastFileError(), "Is a directory");
}

TEST(CInputFile, ClosedFileFailsToRead)
{
    // Never opened, so both m_handle and m_cached are null. ReadByte finds 0 of 0 bytes buffered
    // and passes to ReadByteFromSystem, which reports Failed and not End: a closed file must not
    // look like an empty one.
    CInputFile in;
    unsigned char byte = 0;
    EXPECT_EQ(in.ReadByte(byte), ReadResult::Failed);
    EXPECT_EQ(in.Read(&byte, 1), -1);
    EXPECT_FALSE(in.Rewind());
    in.Close();  // harmless
}

// ---- COutputFile ----

TEST(COutputFile, WritesEveryByteAndReplacesOldContent)
{
    TempFolder dir;
    const std::string path = dir.Path("out.bin");
    // Longer than the 131077 bytes written below, so that a tail of old content would remain if
    // Create did not empty the file.
    WriteBytes(path, std::string(300000, 'x'));
    const std::string bytes = PatternBytes(2 * 65536 + 5);

    COutputFile out;
    ASSERT_TRUE(out.Create(path));
    EXPECT_TRUE(out.IsOpen());
    // Byte 65537 finds the queue full and causes the first write, byte 131073 the second; the last
    // 5 bytes reach the file only through Close.
    for (char c : bytes) ASSERT_TRUE(out.WriteByte(static_cast<unsigned char>(c)));
    EXPECT_TRUE(out.Close());
    EXPECT_FALSE(out.IsOpen());
    EXPECT_EQ(ReadBytes(path), bytes);
    EXPECT_TRUE(out.Close());  // closing a closed file succeeds
}

TEST(COutputFile, NextFileGetsNothingOfTheOneWrittenBefore)
{
    TempFolder dir;
    // The long content comes first so that later files can receive a block still full of its
    // bytes. Only the first m_queued bytes may be written: 3 for "abc", none for the empty file.
    const std::string sizes[] = {PatternBytes(65536 + 10), "abc", PatternBytes(500), ""};
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        const std::string path = dir.Path("out" + std::to_string(i));
        COutputFile out;
        ASSERT_TRUE(out.Create(path));
        for (const char c : sizes[i]) ASSERT_TRUE(out.WriteByte(static_cast<unsigned char>(c)));
        ASSERT_TRUE(out.Close());
        EXPECT_EQ(ReadBytes(path), sizes[i]) << i;
    }
}

TEST(COutputFile, FlushPutsQueuedBytesInTheFile)
{
    TempFolder dir;
    const std::string path = dir.Path("out.txt");
    COutputFile out;
    ASSERT_TRUE(out.Create(path));
    ASSERT_TRUE(out.WriteByte('h'));
    ASSERT_TRUE(out.WriteByte('i'));
    EXPECT_TRUE(out.Flush());
    // Read while `out` is still open, so the bytes must have come from Flush and not from Close.
    EXPECT_EQ(ReadBytes(path), "hi");
    EXPECT_TRUE(out.Close());
}

TEST(COutputFile, CreateFailsInAMissingFolderOrOnAFolder)
{
    TempFolder dir;
    COutputFile out;
    EXPECT_FALSE(out.Create(dir.Path("no/such/file.htm")));
    EXPECT_EQ(LastFileError(), "No such file or directory");
    EXPECT_FALSE(out.IsOpen());
    EXPECT_FALSE(out.Create(dir.Path()));
    EXPECT_FALSE(out.IsOpen());
    // Both Create calls failed, so m_room is 0 and even the first byte takes the slow path, where
    // the null handle refuses it.
    EXPECT_FALSE(out.WriteByte('a'));
}

TEST(COutputFile, FullDiskBreaksTheFileAtTheFailingWriteAndAfter)
{
    COutputFile out;
    // A Linux device that can be opened for writing but fails each write with ENOSPC, which gives
    // a full disk without filling one.
    ASSERT_TRUE(out.Create("/dev/full"));
    // The bound ends the loop should the writes unexpectedly succeed.
    std::size_t accepted = 0;
    while (accepted < 1000000 && out.WriteByte('a')) ++accepted;
    EXPECT_EQ(accepted, 65536u);  // the queue fills; the byte after it needs a write, which fails
    EXPECT_EQ(LastFileError(), "No space left on device");
    // The failed flush set m_room to 0, so later bytes skip the inline path and are refused
    // through m_broken. Without that they would be queued again behind a gap in the file.
    EXPECT_FALSE(out.WriteByte('b'));
    EXPECT_FALSE(out.WriteByte('c'));
    EXPECT_FALSE(out.Flush());
    // Close reports the earlier failure because Flush refuses a broken file, but it still closes
    // and releases the handle.
    EXPECT_FALSE(out.Close());
}

TEST(COutputFile, FullDiskShowsAtCloseForASmallFile)
{
    COutputFile out;
    ASSERT_TRUE(out.Create("/dev/full"));
    // True means only that the byte was queued. A caller that ignores the result of Close would
    // take this file for written.
    EXPECT_TRUE(out.WriteByte('a'));
    EXPECT_FALSE(out.Close());
}

TEST(COutputFile, ClosedPipeFailsInsteadOfEndingTheProgram)
{
    // The program ignores SIGPIPE, as the command-line tool does; writes then fail with EPIPE.
    auto previous = std::signal(SIGPIPE, SIG_IGN);
    // With exec the shell becomes `true` itself, so no shell stays behind holding the reading end
    // open.
    FILE* pipe = ::popen("exec true", "w");  // the reader ends at once without reading
    ASSERT_NE(pipe, nullptr);
    // Create takes a path, not a descriptor; on Linux this one opens the pipe behind the
    // descriptor again.
    const std::string path = "/proc/self/fd/" + std::to_string(::fileno(pipe));

    COutputFile out;
    ASSERT_TRUE(out.Create(path));
    bool refused = false;
    // Early blocks may still be accepted, by a reader not yet gone, so the bytes go on until a
    // write is refused. The bound allows 15 writes of a full queue.
    for (int i = 0; i < 1000000 && !refused; ++i) refused = !out.WriteByte('z');
    if (!refused) refused = !out.Flush();
    EXPECT_TRUE(refused);
    EXPECT_EQ(LastFileError(), "Broken pipe");
    EXPECT_FALSE(out.WriteByte('z'));
    EXPECT_FALSE(out.Close());

    ::pclose(pipe);
    // The handler is set for the whole process, so later tests get the former one back.
    std::signal(SIGPIPE, previous);
}

// ---- FullPath ----

TEST(FullPath, MakesAbsoluteAndResolvesByText)
{
    TempFolder dir;
    fs::create_directory(dir.Path("cwd"));
    CurrentFolderGuard guard;
    fs::current_path(dir.Path("cwd"));
    // Read back from the system instead of taken from dir.Path: if the temporary folder lies
    // behind a link, the two differ, and FullPath builds on what the system reports.
    const std::string cwd = fs::current_path().string();
    const std::string parent = fs::path(cwd).parent_path().string();
    // `expected` is a std::string because some rows are built from the current folder. As an
    // example of "..", "/a/b/../../../c.htm" shrinks from "/a/b" to "/a" to nothing; the third
    // ".." finds nothing left to cut, and "c.htm" then gives "/c.htm".
    struct Case {
        const char* name;
        std::string expected;
    } const cases[] = {
        // clang-format off
        {"/a/b/c.htm", "/a/b/c.htm"},
        {"/a/./b//c.htm", "/a/b/c.htm"},
        {"/a/b/../c.htm", "/a/c.htm"},
        {"/a/b/../../../c.htm", "/c.htm"},  // no higher than the root
        {"\\a\\b\\c.htm", "/a/b/c.htm"},   // '\' is read as '/'
        {"/a/b/", "/a/b/"},                // a trailing '/' stays
        {"/", "/"},
        {"/..", "/"},
        {"/a/..", "/"},
        {"/a/b/.", "/a/b"},
        {"/a..b/c", "/a..b/c"},            // ".." inside a name is a name
        {"page.htm", cwd + "/page.htm"},
        {"./page.htm", cwd + "/page.htm"},
        {"sub\\page.htm", cwd + "/sub/page.htm"},
        {"../page.htm", parent + "/page.htm"},
        {"", cwd},
        {".", cwd},
        {"sub/", cwd + "/sub/"},
        // Names that are taken as they are next to ones that have something to resolve.
        {"/.hidden/x", "/.hidden/x"},
        {"/a/.../b", "/a/.../b"},
        {"/a/..b/.c", "/a/..b/.c"},
        {"/a/b.", "/a/b."},
        {"/a/b..", "/a/b.."},
        {"/a/b/..", "/a"},
        {"/a/./b", "/a/b"},
        {"//a", "/a"},
        {"/a//", "/a/"},
        {"/a\\", "/a/"},
        {"\\", "/"},
        {"a//b", cwd + "/a/b"},
        {"a/.", cwd + "/a"},
        {".x", cwd + "/.x"},
        {"..", parent},
        // clang-format on
    };
    // Asking the system for the current folder, and taking the one kept.
    for (const bool keep : {false, true}) {
        // Filled only in the second round, and after the change of folder above, because it
        // records the folder once when it is made. It ends with the round, which puts the previous
        // state back.
        std::optional<CCurrentFolderKept> kept;
        if (keep) kept.emplace();
        for (const Case& c : cases) {
            std::string result = "unchanged";
            EXPECT_TRUE(FullPath(c.name, result)) << c.name;
            EXPECT_EQ(result, c.expected) << c.name << (keep ? " (kept)" : "");
        }
    }
}

// Every absolute name of up to eight bytes made of 'a', '.', '/' and '\\': whether taken as it is
// or resolved segment by segment, the result is that of ResolveSegments.
TEST(FullPath, AbsoluteNamesComeOutAsTheirResolvedSegments)
{
    const char alphabet[] = {'a', '.', '/', '\\'};
    std::vector<std::string> names = {"/", "\\"};
    // The list serves as its own queue: each name shorter than 8 bytes appends its four
    // extensions, giving 2 * (1 + 4 + ... + 4^7) = 43690 names. The loop goes by index because
    // push_back may move the elements, which would invalidate iterators.
    for (std::size_t from = 0; from < names.size(); ++from) {
        if (names[from].size() == 8) continue;
        for (const char c : alphabet) names.push_back(names[from] + c);
    }
    for (const std::string& name : names) {
        std::string slashed = name;
        std::replace(slashed.begin(), slashed.end(), '\\', '/');
        std::string expected = ResolveSegments(slashed);
        // ResolveSegments drops a trailing '/', while FullPath keeps it except at the root: "/a/"
        // resolves to "/a" and is expected as "/a/", but "/../" stays "/".
        if (expected.size() > 1 && slashed.back() == '/') expected.push_back('/');
        std::string result;
        // ASSERT stops at the first wrong name; with EXPECT one mistake could print thousands of
        // messages.
        ASSERT_TRUE(FullPath(name, result)) << name;
        ASSERT_EQ(result, expected) << name;
    }
}

TEST(FullPath, FromTheRootFolder)
{
    CurrentFolderGuard guard;
    fs::current_path("/");
    // The root already ends in '/', so joining gives "//a", which has to be resolved and not taken
    // as it is. The empty name gives "//", which loses its last '/' and is the root.
    for (const auto& [name, expected] : {std::pair{"a", "/a"}, {"", "/"}, {"a/", "/a/"}}) {
        std::string result;
        EXPECT_TRUE(FullPath(name, result)) << name;
        EXPECT_EQ(result, expected) << name;
    }
}

TEST(FullPath, RefusesResultsThatDoNotFit)
{
    std::string result = "unchanged";
    EXPECT_FALSE(
        FullPath("/" + std::string(kMaxPath - 1, 'a'), result));  // 4096 bytes: no room for NUL
    // `result` is assigned only on success, so a caller keeps its old value after a refusal.
    EXPECT_EQ(result, "unchanged");
    EXPECT_TRUE(FullPath("/" + std::string(kMaxPath - 2, 'a'), result));  // 4095 bytes fit
    EXPECT_EQ(result.size(), kMaxPath - 1);
    // A long name that shrinks under ".." fits.
    EXPECT_TRUE(FullPath("/" + std::string(5000, 'a') + "/../b", result));
    // The limit applies to the resolved path and not to the text on the way to it, which is over
    // 5000 bytes here.
    EXPECT_EQ(result, "/b");
}

// ---- ListMatchingFiles ----

class ListMatchingFilesTest : public ::testing::Test {
protected:
    // Runs before each test of this fixture, on a new m_dir. The names need a file system that
    // tells letter case apart, or "b.htm" and "B.HTM" would be one file.
    void SetUp() override
    {
        for (const char* name : {"a.htm", "b.htm", "B.HTM", "ab.htm", "c.txt", ".hidden.htm",
                                 "page.htm.bak", "\xE0.htm", "z.htm"})
            WriteBytes(m_dir.Path(name), "x");
        fs::create_directory(m_dir.Path("folder.htm"));
        fs::create_symlink(m_dir.Path("a.htm"), m_dir.Path("link.htm"));
        // A link to a folder counts as a folder: its name fits "*.htm" but is missing from the
        // expected lists, while "link.htm", which leads to a file, is in them.
        fs::create_directory_symlink(m_dir.Path("folder.htm"), m_dir.Path("dirlink.htm"));
    }
    TempFolder m_dir;
};

TEST_F(ListMatchingFilesTest, MatchesStarAndQuestionMarkSortedWithoutFolders)
{
    struct Case {
        const char* pattern;
        const char* expected;
    } const cases[] = {
        // clang-format off
        {"*.htm", "[a.htm][ab.htm][b.htm][link.htm][z.htm][\xE0.htm]"},  // bytes sort: 0xE0 last
        {"?.htm", "[a.htm][b.htm][z.htm][\xE0.htm]"},
        {"*.HTM", "[B.HTM]"},                                             // letter case counts
        {"a*", "[a.htm][ab.htm]"},
        {"*", "[B.HTM][a.htm][ab.htm][b.htm][c.txt][link.htm][page.htm.bak][z.htm][\xE0.htm]"},
        {"*.htm*", "[a.htm][ab.htm][b.htm][link.htm][page.htm.bak][z.htm][\xE0.htm]"},
        {".*", "[.hidden.htm]"},                                          // hidden only on request
        {"c.txt", "[c.txt]"},
        {"*.gif", ""},
        {"folder.htm", ""},                                               // a folder is no file
        {"", ""},
        // clang-format on
    };
    for (const Case& c : cases) {
        // The old entry shows that the list is replaced and not added to, also when nothing
        // matches.
        std::vector<std::string> names{"stale"};
        EXPECT_TRUE(ListMatchingFiles(m_dir.Path() + "/" + c.pattern, names)) << c.pattern;
        EXPECT_EQ(Joined(names), c.expected) << c.pattern;
    }
}

TEST_F(ListMatchingFilesTest, ReadsBackslashesAndTheCurrentFolder)
{
    std::vector<std::string> names;
    // The '\' separates folder from pattern here, as '/' does. '?' takes one byte, so "\xE0.htm"
    // matches and "ab.htm" does not.
    std::string mask = m_dir.Path() + "\\?.htm";
    EXPECT_TRUE(ListMatchingFiles(mask, names));
    EXPECT_EQ(Joined(names), "[a.htm][b.htm][z.htm][\xE0.htm]");

    CurrentFolderGuard guard;
    fs::current_path(m_dir.Path());
    // A mask without any '/' is looked up in "."; the one below has the folder part "./" and a
    // pattern without wildcards.
    EXPECT_TRUE(ListMatchingFiles("a*.htm", names));
    EXPECT_EQ(Joined(names), "[a.htm][ab.htm]");
    EXPECT_TRUE(ListMatchingFiles("./b.htm", names));
    EXPECT_EQ(Joined(names), "[b.htm]");
}

TEST_F(ListMatchingFilesTest, FailsForAFolderThatCannotBeRead)
{
    std::vector<std::string> names{"stale"};
    EXPECT_FALSE(ListMatchingFiles(m_dir.Path("missing") + "/*.htm", names));
    // The list is cleared before the folder is read, so a failure leaves it empty instead of
    // keeping old names.
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(ListMatchingFiles(m_dir.Path("a.htm") + "/*.htm", names));  // a file, not a folder
}

TEST(ListMatchingFiles, HostilePatternsStayFast)
{
    TempFolder dir;
    // Stays below the 255 bytes that common Linux file systems allow for one name.
    const std::string name(200, 'a');
    WriteBytes(dir.Path(name), "x");
    std::vector<std::string> names;
    std::string pattern;
    for (int i = 0; i < 40; ++i) pattern += "*a";
    // The 40 pairs take 40 bytes, then the last '*' tries 'b' against each of the 160 left and the
    // match fails. Trying other lengths for the earlier stars as well would multiply into an
    // unworkable number of combinations.
    EXPECT_TRUE(ListMatchingFiles(dir.Path() + "/" + pattern + "*b", names));
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(ListMatchingFiles(dir.Path() + "/" + pattern + "*", names));
    EXPECT_EQ(names.size(), 1u);
    // Here the pattern is used up after 40 bytes with 160 to go; the last star's run then grows
    // byte by byte until its 'a' falls on the end of the name.
    EXPECT_TRUE(ListMatchingFiles(dir.Path() + "/" + pattern, names));
    EXPECT_EQ(names.size(), 1u);
}

TEST(SortNames, ComesOutInByteOrderFromAnyOrder)
{
    // In order, in reverse, nearly either (one pair out of place at each end and in the middle),
    // bytes above 0x7F, prefixes of one another, and the short lists.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"a"},
        {"a", "b"},
        {"b", "a"},
        {"a", "b", "c", "d", "e"},
        {"e", "d", "c", "b", "a"},
        {"b", "a", "c", "d", "e"},
        {"a", "b", "c", "e", "d"},
        {"e", "d", "b", "c", "a"},
        {"d", "e", "c", "b", "a"},
        {"a", "b", "d", "c", "e"},
        {"p10.htm", "p1.htm", "p.htm", "p2.htm"},
        {"p2.htm", "p10.htm", "p1.htm", "p.htm"},
        {"\xe9t\xe9.htm", "z.htm", "Z.htm", "a.htm"},
        {"a.htm", "Z.htm", "z.htm", "\xe9t\xe9.htm"},
    };
    for (const std::vector<std::string>& names : cases) {
        std::vector<std::string> expected = names;
        // Plain std::sort gives the reference, so the shortcuts for sorted and reversed lists must
        // agree with it. Lists with one pair out of place fit neither shortcut and reach the full
        // sort.
        std::sort(expected.begin(), expected.end());
        std::vector<std::string> sorted = names;
        SortNames(sorted);
        EXPECT_EQ(sorted, expected)
            << names.size() << " names from " << (names.empty() ? "" : names[0]);
    }
}

// ---- Small operations ----

TEST(FileOperations, ExistenceFoldersDeleteRenameAndIdentity)
{
    TempFolder dir;
    const std::string file = dir.Path("page.htm");
    WriteBytes(file, "x");

    EXPECT_TRUE(IsReadableFile(file));
    EXPECT_FALSE(IsReadableFile(dir.Path("missing")));
    EXPECT_FALSE(IsReadableFile(dir.Path()));  // a folder is not a readable file
    EXPECT_TRUE(IsFolder(dir.Path()));
    EXPECT_FALSE(IsFolder(file));
    EXPECT_FALSE(IsFolder(dir.Path("missing")));

    EXPECT_TRUE(IsSameFile(file, dir.Path() + "/./page.htm"));
    fs::create_symlink(file, dir.Path("link.htm"));
    EXPECT_TRUE(IsSameFile(file, dir.Path("link.htm")));
    // The same content as page.htm on purpose: identity goes by device and inode, not by bytes.
    WriteBytes(dir.Path("other.htm"), "x");
    EXPECT_FALSE(IsSameFile(file, dir.Path("other.htm")));
    EXPECT_FALSE(IsSameFile(file, dir.Path("missing")));

    EXPECT_TRUE(RenameFile(file, dir.Path("page.bak")));
    EXPECT_FALSE(IsReadableFile(file));
    EXPECT_EQ(ReadBytes(dir.Path("page.bak")), "x");
    // The file was moved away just above, so the old name no longer exists.
    EXPECT_FALSE(RenameFile(file, dir.Path("again.bak")));
    EXPECT_EQ(LastFileError(), "No such file or directory");

    EXPECT_TRUE(DeleteFile(dir.Path("page.bak")));
    EXPECT_FALSE(DeleteFile(dir.Path("page.bak")));
    EXPECT_FALSE(DeleteFile(dir.Path()));  // folders are not deleted
}

TEST(FileOperations, CreateFoldersMakesMissingParents)
{
    TempFolder dir;
    EXPECT_TRUE(CreateFolders(dir.Path("a/b/c")));
    EXPECT_TRUE(IsFolder(dir.Path("a/b/c")));
    EXPECT_TRUE(CreateFolders(dir.Path("a/b/c")));  // already there
    // Read as "a/d//e/": "a" is already there and is accepted, "a/d" and "a/d/e" are made, and the
    // doubled and the last '/' add no step of their own.
    EXPECT_TRUE(CreateFolders(dir.Path("a\\d//e/")));
    EXPECT_TRUE(IsFolder(dir.Path("a/d/e")));
    // No prefix is left to make, so this succeeds without asking the system for anything.
    EXPECT_TRUE(CreateFolders("/"));

    WriteBytes(dir.Path("file"), "x");
    EXPECT_FALSE(CreateFolders(dir.Path("file")));
    // Fails at the prefix "file", which exists but is no folder, before "sub" is tried.
    EXPECT_FALSE(CreateFolders(dir.Path("file/sub")));
    EXPECT_FALSE(CreateFolders(""));

    CurrentFolderGuard guard;
    fs::current_path(dir.Path());
    // The prefixes of a relative path, "rel" and then "rel/out", are made from the current folder.
    EXPECT_TRUE(CreateFolders("rel/out"));
    EXPECT_TRUE(IsFolder(dir.Path("rel/out")));
}
