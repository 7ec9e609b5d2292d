/*
 * Checks packing folders into zip archives and unpacking them with CZipFolder. EntryNames and
 * WriteArchive use minizip directly, so packing is judged by reading the archive independently,
 * and unpacking can be fed entry names that the class would not write itself. The tests cover
 * entry naming, round trips, names that lead outside the target, links, repeated names, failures
 * that must leave no partial file, and an entry larger than it declares.
 */
#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <algorithm>
#include <vector>

#include "afx/codepage.h"
#include "ui/shell/services/ZipFolder.h"
#include "ui/shell/services/tests/TestFolder.h"

namespace {

std::vector<std::string> EntryNames(const std::filesystem::path& zip) {
    std::vector<std::string> names;
    // file_size throws when the archive is missing, so such a test ends here with an exception.
    if (std::filesystem::file_size(zip) == 22)
        return names;  // the end record alone: no entries
    unzFile u = unzOpen64(zip.c_str());
    EXPECT_NE(u, nullptr) << zip;
    if (!u)
        return names;
    for (int rc = unzGoToFirstFile(u); rc == UNZ_OK; rc = unzGoToNextFile(u)) {
        char name[512];
        unz_file_info64 info;
        // minizip adds the closing zero only when the name is shorter than the buffer, so entry
        // names used here must stay below 512 bytes.
        unzGetCurrentFileInfo64(u, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        names.push_back(name);
    }
    unzClose(u);
    // The order in which a folder is walked is not fixed, so names are sorted and the expected
    // lists below are written in byte order.
    std::sort(names.begin(), names.end());
    return names;
}

// An archive with the given entry names, written without our class; `utf8`
// sets the name-encoding flag.
void WriteArchive(const std::filesystem::path& zip, const std::vector<std::string>& names, bool utf8 = true) {
    zipFile z = zipOpen64(zip.c_str(), APPEND_STATUS_CREATE);
    // ASSERT leaves only this helper, not the test that called it, so a caller goes on with
    // whatever archive exists.
    ASSERT_NE(z, nullptr);
    for (const std::string& name : names) {
        zip_fileinfo info{};
        // 0x800 is bit 11 of the entry flags, which marks the name as UTF-8. The name is stored as
        // given, without any check, which is what lets the tests write names with ".." or "\".
        ASSERT_EQ(zipOpenNewFileInZip4_64(z, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                          6, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 20,
                                          utf8 ? 0x800 : 0, 0),
                  ZIP_OK);
        zipWriteInFileInZip(z, "data", 4);
        zipCloseFileInZip(z);
    }
    zipClose(z, nullptr);
}

}  // namespace

TEST(ZipFolder, EntryNamesFollowTheGivenFolderText) {
    TestFolder t;
    t.Put("t/tpl/info.xml", "<xmlRoot/>");
    t.Put("t/tpl/1.jpg", "jpeg");
    t.Put("t/tpl/img/a.jpg");
    t.Put("t/tpl/img/sub/b.jpg");
    t.Put("u/other/c.txt");
    // Without a trailing separator the folder's own name starts each entry, as in "tpl/1.jpg";
    // with one, only the content is listed. Subfolders get an entry of their own ending in "/",
    // the top folder does not. A ";" separates several folders. A missing folder is no error and
    // gives an archive without entries.
    const struct {
        std::string folders;
        std::vector<std::string> entries;
    } cases[] = {
        {(t / "t/tpl").string(),
         {"tpl/1.jpg", "tpl/img/", "tpl/img/a.jpg", "tpl/img/sub/", "tpl/img/sub/b.jpg", "tpl/info.xml"}},
        {(t / "t/tpl").string() + "/",
         {"1.jpg", "img/", "img/a.jpg", "img/sub/", "img/sub/b.jpg", "info.xml"}},
        {(t / "t/tpl/img").string() + "\\\\", {"a.jpg", "sub/", "sub/b.jpg"}},  // "\" and doubled separators
        {(t / "t/tpl/img/sub").string() + ";" + (t / "u/other").string(), {"other/c.txt", "sub/b.jpg"}},
        {(t / "missing").string(), {}},
    };
    int n = 0;
    for (const auto& c : cases) {
        const auto zip = t / ("out/" + std::to_string(n++) + ".zip");
        CZipFolder z;
        ASSERT_TRUE(z.ZipFolder(c.folders.c_str(), zip.c_str())) << c.folders;  // creates out/
        EXPECT_EQ(EntryNames(zip), c.entries) << c.folders;
    }
}

TEST(ZipFolder, RoundTripIntoAMissingFolder) {
    TestFolder t;
    std::string big;
    // Since 251 is prime, the pattern repeats each 251 bytes and does not line up with
    // power-of-two buffers, so a lost or swapped block would show. It also contains zero bytes.
    for (int i = 0; i < 300000; ++i)
        big += static_cast<char>(i * 7 % 251);
    t.Put("src/數學_理科/info.xml", "<xmlRoot/>");
    t.Put("src/數學_理科/頁/1.tif", big);
    t.Put("src/empty/.keep", "");
    CZipFolder z;
    ASSERT_TRUE(z.ZipFolder(t.c("src/數學_理科"), t.c("a.zip")));
    // All three levels of the target are new. The entries keep the name of the packed folder,
    // because its path was given without a trailing separator.
    ASSERT_TRUE(z.UnzipToFolder(t.c("a.zip"), t.c("deep/new/target")));
    EXPECT_EQ(ReadFile(t / "deep/new/target/數學_理科/info.xml"), "<xmlRoot/>");
    EXPECT_EQ(ReadFile(t / "deep/new/target/數學_理科/頁/1.tif"), big);

    // An empty folder gives a valid archive without entries.
    std::filesystem::remove(t / "src/empty/.keep");
    EXPECT_TRUE(CZipFolder::FolderExists(t.c("src/empty")));
    EXPECT_TRUE(CZipFolder::FolderExists(t.c("src\\empty\\")));
    EXPECT_FALSE(CZipFolder::FolderExists(t.c("src/missing")));
    // The path exists but is a file, so it does not count as a folder.
    EXPECT_FALSE(CZipFolder::FolderExists(t.c("a.zip")));
    ASSERT_TRUE(z.ZipFolder(t.c("src/empty/"), t.c("empty.zip")));
    EXPECT_TRUE(EntryNames(t / "empty.zip").empty());
    EXPECT_TRUE(z.UnzipToFolder(t.c("empty.zip"), t.c("e")));

    // A missing archive: false, nothing created.
    EXPECT_FALSE(z.UnzipToFolder(t.c("nothing.zip"), t.c("never")));
    EXPECT_FALSE(std::filesystem::exists(t / "never"));
    EXPECT_FALSE(z.ZipFolder("", t.c("x.zip")));
    EXPECT_FALSE(z.UnzipToFolder(t.c("a.zip"), ""));
}

TEST(ZipFolder, ArchivesFromAServerCannotWriteOutsideTheTarget) {
    TestFolder t;
    const std::string outside = (t / "outside.txt").string();
    // The second name enters "good" and then climbs two levels, ending beside the target. "C:/x"
    // and "c:x" carry a drive letter, and "a//b" has an empty component; these are refused too,
    // although on this platform they would not leave the target.
    const std::vector<std::string> crafted = {"../outside.txt",
                                              "good/../../outside.txt",
                                              "..\\outside.txt",
                                              outside,
                                              "/etc/karvelo_test_x",
                                              "C:/x",
                                              "c:x",
                                              "a//b"};
    for (const std::string& name : crafted) {
        const auto zip = t / "evil.zip";
        // The harmless entry comes first, which shows that entries are handled in archive order
        // and that the refusal happens at the second one.
        WriteArchive(zip, {"ok.txt", name});
        CZipFolder z;
        EXPECT_FALSE(z.UnzipToFolder(zip.c_str(), t.c("target"))) << name;
        EXPECT_TRUE(std::filesystem::exists(t / "target/ok.txt")) << name;  // entries before it stay
        EXPECT_FALSE(std::filesystem::exists(t / "outside.txt")) << name;
        EXPECT_FALSE(std::filesystem::exists("/etc/karvelo_test_x"));
        // Cleared so that ok.txt has to be unpacked anew for the next name.
        std::filesystem::remove_all(t / "target");
    }
    // "\" separators from archives made on Windows are folders.
    WriteArchive(t / "win.zip", {"tpl\\img\\a.jpg"});
    CZipFolder z;
    ASSERT_TRUE(z.UnzipToFolder(t.c("win.zip"), t.c("w")));
    EXPECT_EQ(ReadFile(t / "w/tpl/img/a.jpg"), "data");
    // Names in GBK without the UTF-8 flag come out in UTF-8.
    WriteArchive(t / "gbk.zip", {Utf8ToGbk("數學/info.xml")}, false);
    ASSERT_TRUE(z.UnzipToFolder(t.c("gbk.zip"), t.c("g")));
    EXPECT_TRUE(std::filesystem::exists(t / "g/數學/info.xml"));
}

TEST(ZipFolder, AnArchiveThatCannotBeWrittenIsAFailure) {
    TestFolder t;
    t.Put("src/a.txt");
    t.Put("blocker", "a file where a folder should be");
    CZipFolder z;
    // The parent of the archive path is a file, so no folder can be created there.
    EXPECT_FALSE(z.ZipFolder(t.c("src"), t.c("blocker/a.zip")));
    // Permission bits do not stop root, so the unreadable file would be packed and the expected
    // failure would not come.
    if (::geteuid() != 0) {  // root reads any file
        t.Put("src/locked.txt", "secret");
        std::filesystem::permissions(t / "src/locked.txt", std::filesystem::perms::none);
        EXPECT_FALSE(z.ZipFolder(t.c("src"), t.c("partial.zip")));
        EXPECT_FALSE(std::filesystem::exists(t / "partial.zip"));  // no incomplete archive is left
        std::filesystem::permissions(t / "src/locked.txt", std::filesystem::perms::owner_all);
    }
    // A damaged archive fails.
    t.Put("bad.zip", "PK\x03\x04 not really a zip");
    EXPECT_FALSE(z.UnzipToFolder(t.c("bad.zip"), t.c("b")));
}

TEST(ZipFolder, LinksAreNeverFollowedAndNamesAreNeverTwice) {
    TestFolder t;
    t.Put("outside/keep.txt", "mine");
    t.Put("secret.txt", "do not pack");
    // Unpacking through a folder link already in the target is refused.
    std::filesystem::create_directories(t / "target");
    // The target is not cleared in the loop below, because the first two cases need this link.
    std::filesystem::create_directory_symlink(t / "outside", t / "target/link");
    struct Case {
        std::vector<std::string> names;
        const char* why;
    } refused[] = {
        {{"link/planted.txt"}, "a file through a folder link"},
        {{"link/"}, "a folder entry onto a link"},
        {{"a.txt", "a.txt"}, "the same name twice"},
        {{"d/a.txt", "d\\a.txt"}, "the same path in both separators"},
    };
    for (const Case& c : refused) {
        WriteArchive(t / "crafted.zip", c.names);
        CZipFolder z;
        EXPECT_FALSE(z.UnzipToFolder(t.c("crafted.zip"), t.c("target"))) << c.why;
        EXPECT_FALSE(std::filesystem::exists(t / "outside/planted.txt")) << c.why;
    }
    EXPECT_EQ(ReadFile(t / "outside/keep.txt"), "mine");
    // A file entry replaces a file link instead of writing where it points.
    std::filesystem::create_symlink(t / "outside/keep.txt", t / "target/file.txt");
    WriteArchive(t / "file.zip", {"file.txt"});
    CZipFolder z;
    ASSERT_TRUE(z.UnzipToFolder(t.c("file.zip"), t.c("target")));
    EXPECT_FALSE(std::filesystem::is_symlink(t / "target/file.txt"));
    EXPECT_EQ(ReadFile(t / "outside/keep.txt"), "mine");

    // Packing skips links to files and folders alike.
    t.Put("src/a.txt", "a");
    std::filesystem::create_symlink(t / "secret.txt", t / "src/leak.txt");
    std::filesystem::create_directory_symlink(t / "outside", t / "src/dir");
    ASSERT_TRUE(z.ZipFolder(t.c("src"), t.c("packed.zip")));
    // The link to a folder must not leave an entry either, so "src/dir/" is absent as well.
    EXPECT_EQ(EntryNames(t / "packed.zip"), (std::vector<std::string>{"src/a.txt"}));
}

TEST(ZipFolder, AnEntryInflatingBeyondItsDeclaredSizeIsRefusedAndRemoved) {
    TestFolder t;
    // 8 MB of zeros declared as 1000 bytes in both headers.
    const auto zip = t / "bomb.zip";
    {
        zipFile z = zipOpen64(zip.c_str(), APPEND_STATUS_CREATE);
        ASSERT_NE(z, nullptr);
        zip_fileinfo info{};
        // This call, unlike the 64-bit form with its flag set, keeps the sizes in the 32-bit
        // header fields that are patched below.
        ASSERT_EQ(zipOpenNewFileInZip(z, "bomb.bin", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9),
                  ZIP_OK);
        const std::vector<char> zeros(1 << 20, 0);
        for (int i = 0; i < 8; ++i)
            zipWriteInFileInZip(z, zeros.data(), static_cast<unsigned>(zeros.size()));
        zipCloseFileInZip(z);
        zipClose(z, nullptr);
    }
    std::string bytes = ReadFile(zip);
    // The bytes are the number with its low byte first: 0x03E8 is 1000. Four bytes replace four,
    // so the offsets in the archive stay valid. The ASSERT leaves only the lambda, not the test.
    auto patch = [&](size_t at) {
        const unsigned char size[4] = {0xE8, 0x03, 0, 0};  // 1000
        ASSERT_LT(at + 4, bytes.size());
        bytes.replace(at, 4, reinterpret_cast<const char*>(size), 4);
    };
    ASSERT_EQ(bytes.compare(0, 4, "PK\x03\x04"), 0);
    patch(22);  // local header: uncompressed size
    // The central directory header repeats the sizes, with the uncompressed one 24 bytes after its
    // signature. It is written when the archive is closed, so the file is read only after
    // zipClose.
    const size_t central = bytes.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(central, std::string::npos);
    patch(central + 24);
    t.Put("bomb.zip", bytes);

    CZipFolder z;
    EXPECT_FALSE(z.UnzipToFolder(t.c("bomb.zip"), t.c("out")));
    // Output already written before the excess was noticed must be gone too.
    EXPECT_FALSE(std::filesystem::exists(t / "out/bomb.bin"));
}
