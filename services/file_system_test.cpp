/*
 * Checks the file calls at two heights: through the file services that other code uses, such as
 * CInputFile, COutputFile and RenameFile, and directly on a layer and its handles. The in-memory
 * and fault-injecting tests build a layer and put it in force with a CFileSystemScope, so the
 * services and the helpers below land on it. The POSIX tests install no scope and work on real
 * files in a TempFolder, where system calls set up links, FIFOs and folders. Failures of the
 * services are compared by their wording from LastFileError, which has to be read before another
 * service call can replace it.
 */
#include "services/file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "services/fault_file_system.h"
#include "services/file_io.h"
#include "services/memory_file_system.h"
#include "services/temp_folder_test_util.h"

namespace fs = std::filesystem;

namespace {

// Puts failures into the returned text, so that one comparison checks both contents and error. A
// failed open gives only the bracketed reason; a read that fails midway gives the bytes so far and
// then the reason. An empty file gives an empty string.
std::string ReadAll(const std::string& path)
{
    CInputFile in;
    if (!in.Open(path)) return "<" + LastFileError() + ">";
    std::string bytes;
    unsigned char byte = 0;
    ReadResult result;
    while ((result = in.ReadByte(byte)) == ReadResult::Byte) bytes += static_cast<char>(byte);
    if (result == ReadResult::Failed) bytes += "<" + LastFileError() + ">";
    return bytes;
}

// The result of Close is part of the answer, so a failure reported only at the close still makes
// this false. The reason stays in LastFileError for the caller to check.
bool WriteAll(const std::string& path, const std::string& bytes, OpenMode mode = OpenMode::Write)
{
    COutputFile out;
    if (!out.Create(path, mode)) return false;
    for (char c : bytes) {
        if (!out.WriteByte(static_cast<unsigned char>(c))) return false;
    }
    return out.Close();
}

// The brackets keep neighbouring names apart: "a.htm" and "b.htm" give "[a.htm][b.htm]", so one
// comparison covers the names, their order and their number.
std::string Joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names) text += "[" + name + "]";
    return text;
}

}  // namespace

// ---- The in-memory layer behind the ordinary file services ----

TEST(CMemoryFileSystem, FileServicesWorkOnItAsOnDisk)
{
    CMemoryFileSystem memory("/site");
    // Declared after the layer, so it is destroyed first: the previous layer is in force again
    // before this one goes away.
    CFileSystemScope scope(memory);
    memory.AddFile("/site/a.htm", "page a");
    memory.AddFile("/site/b.htm", "page b");
    // This name and the folder below both end in ".htm" yet are missing from the expected list:
    // the pattern passes over names with a leading dot, and folders.
    memory.AddFile("/site/.hidden.htm", "x");
    memory.AddFolder("/site/dir.htm");

    std::vector<std::string> names;
    ASSERT_TRUE(ListMatchingFiles("*.htm", names));
    EXPECT_EQ(Joined(names), "[a.htm][b.htm]");
    EXPECT_EQ(ReadAll("a.htm"), "page a");
    std::string full;
    // No folder "sub" exists, so the ".." has to be resolved in the text of the path, not by
    // walking it.
    ASSERT_TRUE(FullPath("sub/../a.htm", full));
    EXPECT_EQ(full, "/site/a.htm");

    // Neither level exists yet. MakeFolder makes one level per call, so the service has to make
    // "out" before "deep".
    ASSERT_TRUE(CreateFolders("out/deep"));
    EXPECT_TRUE(IsFolder("/site/out/deep"));
    EXPECT_TRUE(WriteAll("out/a.htm", "result"));
    EXPECT_TRUE(IsReadableFile("out/a.htm"));
    EXPECT_TRUE(RenameFile("out/a.htm", "out/a.bak"));
    EXPECT_FALSE(IsReadableFile("out/a.htm"));
    EXPECT_EQ(ReadAll("out/a.bak"), "result");
    // One path is relative and the other absolute with a "." in it; the answer must come from the
    // file's identity, not from comparing the texts.
    EXPECT_TRUE(IsSameFile("out/a.bak", "/site/out/./a.bak"));
    EXPECT_FALSE(IsSameFile("a.htm", "b.htm"));
    EXPECT_TRUE(DeleteFile("out/a.bak"));
    EXPECT_FALSE(DeleteFile("out/a.bak"));
    EXPECT_EQ(LastFileError(), "No such file or directory");
}

TEST(CMemoryFileSystem, RefusesAsPosixDoes)
{
    CMemoryFileSystem memory("/site");
    CFileSystemScope scope(memory);
    memory.AddFile("/site/a.htm", "a");
    memory.AddSpecial("/site/fifo.htm");

    // Every m_got is filled while the array is built, before the first comparison. That works
    // because ReadAll copies the error text into its result, so a later read cannot overwrite it.
    struct Row {
        const char* m_what;
        std::string m_got;
        const char* m_expected;
    };
    // clang-format off
    const Row rows[] = {
        {"missing file",         ReadAll("none.htm"),             "<No such file or directory>"},
        {"folder read",          ReadAll("/site"),                "<Is a directory>"},
        {"FIFO read",            ReadAll("fifo.htm"),             "<Not a regular file>"},
        {"file as a folder",     ReadAll("a.htm/x"),              "<Not a directory>"},
    };
    // clang-format on
    for (const Row& row : rows) EXPECT_EQ(row.m_got, row.m_expected) << row.m_what;

    EXPECT_FALSE(WriteAll("missing/x.htm", "x"));
    EXPECT_EQ(LastFileError(), "No such file or directory");
    EXPECT_FALSE(WriteAll("a.htm", "x", OpenMode::CreateNew));
    EXPECT_EQ(LastFileError(), "File exists");
    // The refused CreateNew must also leave the existing contents alone; a layer that emptied the
    // file before refusing would fail here.
    EXPECT_EQ(ReadAll("a.htm"), "a");
    EXPECT_TRUE(WriteAll("new.htm", "n", OpenMode::CreateNew));
    EXPECT_FALSE(CreateFolders("a.htm/sub"));
    EXPECT_EQ(LastFileError(), "Not a directory");
}

TEST(CMemoryFileSystem, OpenFileOutlivesItsNameAndSeesTruncation)
{
    CMemoryFileSystem memory;
    CFileSystemScope scope(memory);
    memory.AddFile("a", "abc");
    CInputFile in;
    ASSERT_TRUE(in.Open("a"));
    // The name goes before the first ReadByte, so the byte that follows has to come through the
    // open handle and not from a new lookup of "a".
    ASSERT_TRUE(DeleteFile("a"));
    unsigned char byte = 0;
    ASSERT_EQ(in.ReadByte(byte), ReadResult::Byte);
    EXPECT_EQ(byte, 'a');
    in.Close();

    memory.AddFile("b", "bytes");
    ASSERT_TRUE(in.Open("b"));
    COutputFile out;
    ASSERT_TRUE(out.Create("b"));  // empties the very file the reader has open
    // The file held five bytes when the reader opened it. End on the first read shows that the
    // reader sees the current contents, not a copy taken at the open.
    EXPECT_EQ(in.ReadByte(byte), ReadResult::End);
    ASSERT_NE(in.Info(), nullptr);
    ASSERT_NE(out.Info(), nullptr);
    // The same device and inode on both sides prove that Create emptied the existing file instead
    // of putting a new one under its name.
    EXPECT_TRUE(in.Info()->IsSameFile(*out.Info()));
}

TEST(CMemoryFileSystem, SizeLimitFailsTheWrite)
{
    CMemoryFileSystem memory;
    CFileSystemScope scope(memory);
    memory.SetFileSizeLimit(10);
    // Exactly ten bytes still fit a limit of ten; the eleventh byte of the next text is what
    // fails.
    EXPECT_TRUE(WriteAll("small", "0123456789"));
    EXPECT_FALSE(WriteAll("large", "0123456789!"));
    EXPECT_EQ(LastFileError(), "File too large");
}

// ---- The POSIX layer: kinds that are no regular file ----

TEST(PosixFileSystem, ReadRefusesFifosAndDevicesWithoutWaiting)
{
    TempFolder dir;
    const std::string fifo = dir.Path("fifo.htm");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Without a writer, an ordinary open of a FIFO would wait here for ever.
    EXPECT_EQ(ReadAll(fifo), "<Not a regular file>");
    // This device never reaches an end, so a reader that accepted it would loop for ever, while
    // /dev/null would pass for an empty file. Only a check of the kind tells them from pages.
    EXPECT_EQ(ReadAll("/dev/zero"), "<Not a regular file>");
    EXPECT_EQ(ReadAll("/dev/null"), "<Not a regular file>");
    const std::string link = dir.Path("link.htm");
    // A link is followed when reading, so the kind that counts is that of its target.
    ASSERT_EQ(::symlink("/dev/zero", link.c_str()), 0);
    EXPECT_EQ(ReadAll(link), "<Not a regular file>");
}

TEST(PosixFileSystem, CreateNewRefusesAnyExistingNameAndFollowsNoLink)
{
    TempFolder dir;
    const std::string link = dir.Path("page.htm");
    const std::string victim = dir.Path("victim.htm");
    ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);  // dangling
    EXPECT_FALSE(WriteAll(link, "x", OpenMode::CreateNew));
    EXPECT_EQ(LastFileError(), "File exists");
    // An open that followed the dangling link would have created its target, so the target's
    // absence is checked as well as the error.
    EXPECT_FALSE(fs::exists(victim));
    FileInfo info;
    // Links are not followed here: following this one would fail, since its target does not exist.
    ASSERT_EQ(CurrentFileSystem().Stat(link, info, false), 0);
    EXPECT_EQ(info.m_kind, FileKind::Link);
    EXPECT_TRUE(WriteAll(dir.Path("fresh.htm"), "x", OpenMode::CreateNew));
    EXPECT_EQ(ReadAll(dir.Path("fresh.htm")), "x");
}

// Reads the open `handle` in pieces of `piece` bytes until a read gives none.
std::string ReadPieces(CFileHandle& handle, std::size_t piece)
{
    std::string bytes;
    std::vector<unsigned char> buffer(piece);
    for (;;) {
        std::size_t got = 0;
        // The bytes read before the failure are kept in front of the marker, so a failed
        // comparison shows how far the reading came.
        if (handle.Read(buffer.data(), buffer.size(), got) != 0) return bytes + "<failed>";
        // Only a read of zero bytes ends the loop. A read shorter than the piece does not, because
        // more may follow.
        if (got == 0) return bytes;
        bytes.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
    }
}

TEST(PosixFileSystem, ReadsToTheEndOfAFileOfAnySizeAndAgainAfterARewind)
{
    TempFolder dir;
    const std::string path = dir.Path("page.htm");
    // Sizes about the point where one read holds the whole file.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{99},
                                   std::size_t{100}, std::size_t{101}, std::size_t{250}}) {
        const std::string bytes(size, 'x');
        ASSERT_TRUE(WriteAll(path, bytes));
        std::unique_ptr<CFileHandle> handle;
        ASSERT_EQ(PosixFileSystem().Open(path, OpenMode::Read, handle), 0);
        // With pieces of 100, a file of 99 ends inside the first piece, one of 100 fills it
        // exactly and needs another read to show the end, and one of 101 leaves a single byte for
        // a further read.
        EXPECT_EQ(ReadPieces(*handle, 100), bytes) << size;
        // Starts at 1 so that the zero checked below must have been stored by Read.
        std::size_t got = 1;
        unsigned char byte = 0;
        EXPECT_EQ(handle->Read(&byte, 1, got), 0);
        EXPECT_EQ(got, 0u) << size;  // stays at the end
        // The handle has already reported its end, so Rewind must undo that state as well as move
        // the position; otherwise the second pass would come back empty.
        ASSERT_EQ(handle->Rewind(), 0);
        EXPECT_EQ(ReadPieces(*handle, 100), bytes) << size;
        EXPECT_EQ(handle->Close(), 0);
    }
}

TEST(PosixFileSystem, FileGrownAfterItsOpenIsReadToItsNewEnd)
{
    TempFolder dir;
    const std::string path = dir.Path("page.htm");
    ASSERT_TRUE(WriteAll(path, "first"));
    std::unique_ptr<CFileHandle> handle;
    // The file has 5 bytes at this point and 14 after the append. A reader that trusted the size
    // recorded at the open would stop after "first".
    ASSERT_EQ(PosixFileSystem().Open(path, OpenMode::Read, handle), 0);
    FILE* more = std::fopen(path.c_str(), "ab");
    ASSERT_NE(more, nullptr);
    std::fputs(" and more", more);
    // Closing flushes the buffered text, so the added bytes are in the file before the handle
    // reads.
    std::fclose(more);
    EXPECT_EQ(ReadPieces(*handle, 100), "first and more");
}

TEST(PosixFileSystem, HoldKeepsAFileWithoutTouchingItOrItsName)
{
    TempFolder dir;
    const std::string old = dir.Path("page.bak");
    ASSERT_TRUE(WriteAll(old, "older"));
    ASSERT_TRUE(WriteAll(dir.Path("page.htm"), "newer"));
    const std::string fifo = dir.Path("fifo.bak");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = dir.Path("link.bak");
    ASSERT_EQ(::symlink(dir.Path("nowhere").c_str(), link.c_str()), 0);  // dangling
    CFileSystem& layer = PosixFileSystem();
    EXPECT_EQ(layer.Hold(dir.Path("missing.bak")), nullptr);
    EXPECT_NE(layer.Hold(fifo), nullptr);  // without waiting for a writer
    EXPECT_NE(layer.Hold(link), nullptr);  // the link itself
    FileInfo info;
    // Holding the dangling link must not have created the file it points to.
    EXPECT_NE(layer.Stat(dir.Path("nowhere"), info), 0);
    auto hold = layer.Hold(old);
    ASSERT_NE(hold, nullptr);
    EXPECT_EQ(ReadAll(old), "older");
    // The rename takes the last name from the older file, which from here on lives only through
    // the hold.
    ASSERT_EQ(layer.Rename(dir.Path("page.htm"), old), 0);
    EXPECT_EQ(ReadAll(old), "newer");
    // Frees the older file. The name now belongs to the newer one, which must stay readable.
    hold.reset();
    EXPECT_EQ(ReadAll(old), "newer");
    // The other layers hold nothing.
    CMemoryFileSystem memory;
    EXPECT_EQ(memory.Hold("/page.htm"), nullptr);
}

TEST(PosixFileSystem, UnnamedFileHasNoNameUntilNamedAndThenOnlyAFreeOne)
{
    TempFolder dir;
    CFileSystem& layer = PosixFileSystem();
    std::unique_ptr<CFileHandle> handle;
    std::unique_ptr<CUnnamedFile> file;
    // Only EOPNOTSUPP skips the test; after another error the null checks below make it fail.
    if (layer.CreateUnnamed(dir.Path(), handle, file) == EOPNOTSUPP) {
        GTEST_SKIP() << "the temporary folder's file system makes no unnamed files";
    }
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(file, nullptr);
    std::size_t put = 0;
    ASSERT_EQ(handle->Write(reinterpret_cast<const unsigned char*>("result"), 6, put), 0);
    EXPECT_EQ(handle->Info().m_kind, FileKind::Regular);
    // Name may be called only after the handles writing the file are closed, so this comes before
    // the first attempt to name it.
    EXPECT_EQ(handle->Close(), 0);
    handle.reset();
    EXPECT_TRUE(fs::is_empty(dir.Path()));  // written and closed, still without a name
    // Every name already taken is refused, a dangling link and a folder included.
    ASSERT_TRUE(WriteAll(dir.Path("taken.htm"), "other"));
    ASSERT_EQ(::symlink(dir.Path("nowhere").c_str(), dir.Path("link.htm").c_str()), 0);
    ASSERT_EQ(::mkdir(dir.Path("folder.htm").c_str(), 0777), 0);
    for (const char* taken : {"taken.htm", "link.htm", "folder.htm"}) {
        // A refused name does not use up the file: the same object is tried on each taken name and
        // is still named successfully further down.
        EXPECT_EQ(file->Name(dir.Path(taken)), EEXIST) << taken;
    }
    EXPECT_EQ(ReadAll(dir.Path("taken.htm")), "other");
    EXPECT_FALSE(fs::exists(dir.Path("nowhere")));
    EXPECT_EQ(file->Name(dir.Path("missing/page.htm")), ENOENT);
    ASSERT_EQ(file->Name(dir.Path("page.htm")), 0);
    // Once the file has a name, the end of this object no longer frees it; the read below depends
    // on that.
    file.reset();
    EXPECT_EQ(ReadAll(dir.Path("page.htm")), "result");
    // The mode and owner of a file made with a name in the same folder.
    ASSERT_TRUE(WriteAll(dir.Path("named.htm"), "", OpenMode::CreateNew));
    struct stat unnamed;
    struct stat named;
    ASSERT_EQ(::stat(dir.Path("page.htm").c_str(), &unnamed), 0);
    ASSERT_EQ(::stat(dir.Path("named.htm").c_str(), &named), 0);
    // st_mode holds the file type and the permission bits. Both files are made under the same
    // umask, so a difference would come from how the layer makes them.
    EXPECT_EQ(unnamed.st_mode, named.st_mode);
    EXPECT_EQ(unnamed.st_uid, named.st_uid);
    EXPECT_EQ(unnamed.st_gid, named.st_gid);
    EXPECT_EQ(unnamed.st_nlink, 1U);
    // One dropped without a name leaves nothing behind.
    ASSERT_EQ(layer.CreateUnnamed(dir.Path(), handle, file), 0);
    handle.reset();
    file.reset();
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
        names.push_back(entry.path().filename().string());
    }
    // A directory iterator gives entries in no fixed order, so they are sorted before the
    // comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"folder.htm", "link.htm", "named.htm", "page.htm",
                                               "taken.htm"}));
    // No file is made in a missing folder, nor by the layers for tests.
    EXPECT_EQ(layer.CreateUnnamed(dir.Path("missing"), handle, file), ENOENT);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(file, nullptr);
    CMemoryFileSystem memory;
    EXPECT_EQ(memory.CreateUnnamed("/", handle, file), EOPNOTSUPP);
    EXPECT_NE(OpenFileLimit(), 0U);
}

TEST(PosixFileSystem, OpenFolderRenamesAndNamesInTheFolderItWasOpenedAs)
{
    TempFolder dir;
    ASSERT_EQ(::mkdir(dir.Path("out").c_str(), 0777), 0);
    ASSERT_TRUE(WriteAll(dir.Path("out/page.htm"), "result"));
    ASSERT_TRUE(WriteAll(dir.Path("out/page.bak"), "older"));
    CFileSystem& layer = PosixFileSystem();
    std::unique_ptr<CFolder> folder;
    EXPECT_EQ(layer.OpenFolder(dir.Path("missing"), folder), ENOENT);
    EXPECT_EQ(folder, nullptr);
    EXPECT_EQ(layer.OpenFolder(dir.Path("out/page.htm"), folder), ENOTDIR);
    ASSERT_EQ(layer.OpenFolder(dir.Path("out") + "/", folder), 0);
    ASSERT_NE(folder, nullptr);
    // The same answers as the calls on paths.
    EXPECT_EQ(folder->Rename("missing.htm", "page.bak"), ENOENT);
    EXPECT_EQ(folder->Rename("page.htm", "page.bak"), 0);
    EXPECT_EQ(ReadAll(dir.Path("out/page.bak")), "result");
    EXPECT_FALSE(fs::exists(dir.Path("out/page.htm")));
    // The folder is the one it was opened as, wherever its path leads later.
    ASSERT_EQ(::rename(dir.Path("out").c_str(), dir.Path("moved").c_str()), 0);
    // An empty folder now stands at the old path. A call that walked the path again would look
    // here, and the check near the end that it is still empty would catch a file put into it.
    ASSERT_EQ(::mkdir(dir.Path("out").c_str(), 0777), 0);
    std::unique_ptr<CFileHandle> handle;
    std::unique_ptr<CUnnamedFile> file;
    // The file is made through the new path "moved", which is the folder the handle has open, as
    // CFolder::Name requires. Where unnamed files are not supported, the block is passed over and
    // the rename checks still run.
    if (layer.CreateUnnamed(dir.Path("moved"), handle, file) == 0) {
        std::size_t put = 0;
        ASSERT_EQ(handle->Write(reinterpret_cast<const unsigned char*>("new"), 3, put), 0);
        ASSERT_EQ(handle->Close(), 0);
        // "page.bak" is taken since the rename above, and "page.htm" was set free by it, so the
        // two calls cover a refused and a free name.
        EXPECT_EQ(folder->Name(*file, "page.bak"), EEXIST);
        EXPECT_EQ(folder->Name(*file, "page.htm"), 0);
        EXPECT_EQ(ReadAll(dir.Path("moved/page.htm")), "new");
    }
    EXPECT_EQ(folder->Rename("page.bak", "page.old"), 0);
    EXPECT_EQ(ReadAll(dir.Path("moved/page.old")), "result");
    EXPECT_TRUE(fs::is_empty(dir.Path("out")));
    CMemoryFileSystem memory;
    EXPECT_EQ(memory.OpenFolder("/", folder), EOPNOTSUPP);
    // `folder` still held the open folder before this call, so null shows that a refusal clears
    // the caller's pointer.
    EXPECT_EQ(folder, nullptr);
}

// ---- The fault-injecting layer ----

TEST(CFaultFileSystem, FailsExactlyTheChosenCallOfEachKind)
{
    CMemoryFileSystem memory;
    // Added to the inner layer directly, so making the file does not pass through the fault layer.
    memory.AddFile("a", std::string(3 * kBlockSize, 'a'));
    CFaultFileSystem faults(memory);
    CFileSystemScope scope(faults);

    // Reading three blocks and the end takes four reads; the third fails.
    faults.FailCall(FileCall::Read, 3);
    std::string got = ReadAll("a");
    // Reads one and two deliver a block each and the third fails, leaving two blocks followed by
    // the bracketed error text.
    EXPECT_EQ(got.size(), 2 * kBlockSize + std::string("<Input/output error>").size());
    EXPECT_TRUE(faults.HasFailed());
    EXPECT_EQ(faults.CallCount(FileCall::Read), 3);

    // Counting starts afresh here: "a" was already opened once above, yet creating "b" is the
    // first open counted and creating "c" the second, which fails.
    faults.FailCall(FileCall::Open, 2, ENOSPC);
    EXPECT_TRUE(WriteAll("b", "b"));
    EXPECT_FALSE(WriteAll("c", "c"));
    EXPECT_EQ(LastFileError(), "No space left on device");
    // Only the chosen call fails, so the third open goes through.
    EXPECT_TRUE(WriteAll("c", "c"));

    faults.FailCall(FileCall::Close, 1);
    EXPECT_FALSE(WriteAll("d", "d"));  // the bytes were written; the close reported a failure

    faults.FailCall(FileCall::Rename, 1);
    EXPECT_FALSE(RenameFile("b", "e"));
    // Succeeds only if the failed rename left "b" under its old name.
    EXPECT_TRUE(RenameFile("b", "e"));

    // Zero chooses no call, so nothing fails, and HasFailed no longer reports the earlier
    // failures.
    faults.FailCall(FileCall::Open, 0);
    EXPECT_TRUE(WriteAll("f", "f"));
    EXPECT_FALSE(faults.HasFailed());
    EXPECT_STREQ(FileCallName(FileCall::MakeFolder), "mkdir");
}
