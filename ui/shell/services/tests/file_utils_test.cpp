/*
 * Image folders are collected into page lists, page lists are cut into groups, and folder trees
 * are created and removed, all on real files in a TestFolder. The collectors append to vectors
 * owned by the caller, so a test clears them between calls when it wants to see one call alone.
 * Results are compared as paths relative to the test folder, in exact order, since pages are
 * assigned to sheets by position. The last test places symbolic links inside the trees to prove
 * that deletion stops at the link.
 */
#include <gtest/gtest.h>

#include "afx/stringtable.h"
#include "ui/shell/services/FileUtils.h"
#include "ui/shell/services/tests/TestFolder.h"

namespace {
// Cuts the test folder and the separator after it, hence the + 1. Each path must lie below that
// folder, as substr throws when the start is past the end.
std::vector<std::string> Relative(const TestFolder& t, const std::vector<CString>& paths) {
    std::vector<std::string> out;
    for (const CString& p : paths)
        out.push_back(p.str().substr(t.path.string().size() + 1));
    return out;
}
}  // namespace

TEST(FileUtils, ImageFileNames) {
    // Case does not matter, but ".jpe" is no image. A bare ".png" is refused while the same name
    // behind a folder is accepted, and a dot in a folder name ("/a.jpg/b") does not count as an
    // extension.
    const struct {
        const wchar_t* path;
        bool image;
    } cases[] = {{L"C:\\a\\B.JPG", true}, {L"C:\\a\\b.jpe", false}, {L"C:\\a\\.png", true},
                 {L"png", false},         {L"C:\\a\\b.", false},    {L".png", false},
                 {L"/a/頁.TiFf", true},   {L"/a/b.gif", true},      {L"/a.jpg/b", false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsImageFileName(c.path), c.image) << c.path;
}

TEST(FileUtils, CollectorsGiveSheetOrderAndReportBadCounts) {
    // The language is set first because the message checked further down contains the text of
    // string 61303.
    SetUiLanguage(kLangTraditional);
    TestFolder t;
    for (const char* f : {"tif/3.tif", "tif/1.tif", "tif/2.tif", "tif/4.tif", "tif/notes.txt"})
        t.Put(f);
    for (int i = 1; i <= 12; ++i)
        t.Put("jpg/" + std::to_string(i) + ".jpg");
    t.Put("jpg/sub/a.jpg");
    t.Put("jpg/sub/b.JPEG");
    t.Put("odd/1.jpg");
    t.Put("odd/2.jpg");
    t.Put("odd/3.jpg");
    t.Put("odd/inner/x.jpg");
    t.Put("odd/inner/y.jpg");
    std::filesystem::create_directories(t / "none");

    t.Put("png/1.png");
    t.Put("png/2.bmp");

    std::vector<CString> paths, messages, skipped;
    std::vector<ImageFolderRecord> records;
    CollectImageFilesGrouped(paths, records, t.c("tif"), 2, &messages, &skipped);
    EXPECT_EQ(Relative(t, paths),
              (std::vector<std::string>{"tif/1.tif", "tif/2.tif", "tif/3.tif", "tif/4.tif"}));
    // What is not read is named.
    EXPECT_EQ(Relative(t, skipped), (std::vector<std::string>{"tif/notes.txt"}));
    ASSERT_EQ(records.size(), 1u);
    // TIFF pages are recorded as "png" with compression -1; the jpg folder below gets "jpg" and 2.
    EXPECT_EQ(records[0].imageFormat, "png");
    EXPECT_EQ(records[0].compression, -1);
    EXPECT_EQ(records[0].fileCount, 4);
    EXPECT_TRUE(messages.empty());

    // PNG and BMP pages are read too, cut as PNG.
    {
        std::vector<CString> pngPaths;
        std::vector<ImageFolderRecord> pngRecords;
        CollectImageFilesGrouped(pngPaths, pngRecords, t.c("png"), 2);
        EXPECT_EQ(Relative(t, pngPaths), (std::vector<std::string>{"png/1.png", "png/2.bmp"}));
        ASSERT_EQ(pngRecords.size(), 1u);
        EXPECT_EQ(pngRecords[0].imageFormat, "png");
    }

    // Subfolder first, then "2" before "10"; backslashes accepted.
    paths.clear(), records.clear();
    // This overload takes the folder first and the lists after it, unlike the calls above.
    CollectImageFilesGrouped(t.c("jpg").str() + "\\", paths, records, 2, &messages);
    const auto got = Relative(t, paths);
    ASSERT_EQ(got.size(), 14u);
    EXPECT_EQ(got[0], "jpg/sub/a.jpg");
    EXPECT_EQ(got[1], "jpg/sub/b.JPEG");
    // The two subfolder files hold places 0 and 1, so page 1 sits at index 2 and page 12 at index
    // 13.
    for (int i = 1; i <= 12; ++i)
        EXPECT_EQ(got[i + 1], "jpg/" + std::to_string(i) + ".jpg");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].fileCount, 2);
    EXPECT_EQ(records[1].imageFormat, "jpg");
    EXPECT_EQ(records[1].compression, 2);
    EXPECT_EQ(records[1].fileCount, 12);

    // Three pages do not make sheets of two: the folder adds nothing, its
    // subfolder still does, and the message names the folder.
    paths.clear(), records.clear();
    // messages was not cleared after the jpg run, so the single entry below also shows that a
    // folder with complete sheets adds none.
    CollectImageFilesGrouped(paths, records, t.c("odd"), 2, &messages);
    EXPECT_EQ(Relative(t, paths), (std::vector<std::string>{"odd/inner/x.jpg", "odd/inner/y.jpg"}));
    EXPECT_EQ(records.size(), 1u);
    ASSERT_EQ(messages.size(), 1u);
    // The message is the folder path, a line break, one space and the string.
    EXPECT_EQ(messages[0], t.c("odd") + "\r\n " + LoadStringById(61303));

    // A folder without images still gets a record; a bad page count takes nothing.
    paths.clear(), records.clear(), messages.clear();
    CollectImageFilesGrouped(paths, records, t.c("none"), 2, &messages);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].fileCount, 0);
    records.clear();
    // With 0 pages per sheet not even a record is added, unlike the empty folder above.
    CollectImageFilesGrouped(paths, records, t.c("tif"), 0, &messages);
    EXPECT_TRUE(paths.empty() && records.empty() && messages.empty());
}

// The queue takes other files besides images. Only the exact name "Thumbs.db" is left out;
// "Thumbs.Db" stays, so five files give four entries.
TEST(FileUtils, QueueCollectorAndPathArrays) {
    TestFolder t;
    for (const char* f : {"q/10.tif", "q/2.tif", "q/Thumbs.db", "q/Thumbs.Db", "q/頁.txt"})
        t.Put(f);
    std::deque<CString> queue;
    std::vector<CString> messages;
    CollectFilesGroupedToQueue(queue, t.c("q"), 2, &messages);
    ASSERT_EQ(queue.size(), 4u);
    EXPECT_EQ(Relative(t, {queue.begin(), queue.end()}),
              (std::vector<std::string>{"q/2.tif", "q/10.tif", "q/頁.txt", "q/Thumbs.Db"}));

    // Takes two paths off the front, leaving two; the next call asks for three and gets nothing.
    PagePathArray first = PopPathArrayFromQueue(queue, 2);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0], (t / "q/2.tif").wstring());
    EXPECT_EQ(queue.size(), 2u);
    EXPECT_TRUE(PopPathArrayFromQueue(queue, 3).empty());  // too few: queue untouched
    EXPECT_EQ(queue.size(), 2u);

    const std::vector<CString> list = {"/a/1.jpg", "/a/2.jpg", "/a/頁3.jpg", "/a/4.jpg"};
    // The group index counts from 0: group 1 of size 2 covers items 2 and 3. Group 2 would start
    // at item 4, past the end, and group 1 of size 3 would need items 3 to 5, so both come back
    // empty rather than short.
    PagePathArray second = MakePathArrayFromGroup(list, 2, 1);
    EXPECT_EQ(second, (PagePathArray{L"/a/\u9801"
                                     L"3.jpg",
                                     L"/a/4.jpg"}));
    EXPECT_TRUE(MakePathArrayFromGroup(list, 2, 2).empty());
    EXPECT_TRUE(MakePathArrayFromGroup(list, 3, 1).empty());
}

TEST(FileUtils, CreateDeleteAndEmptyFolders) {
    TestFolder t;
    // Doubled and mixed separators are accepted within one path.
    EXPECT_EQ(CreateDirectoryPath(t.c() + "/x//y\\z"), 1);
    EXPECT_TRUE(std::filesystem::is_directory(t / "x/y/z"));
    // The last piece has a dot and does not exist, so it is taken for a file name: its parent
    // folders are made, the piece itself is not.
    EXPECT_EQ(CreateDirectoryPath(t.c() + "\\exam\\pic\\1.jpg"), 1);
    EXPECT_TRUE(std::filesystem::is_directory(t / "exam/pic"));
    EXPECT_FALSE(std::filesystem::exists(t / "exam/pic/1.jpg"));
    // A dot ends the walk at a missing piece only; an existing folder with a
    // dot in its name (a home folder) is walked through.
    EXPECT_EQ(CreateDirectoryPath(t.c() + "/new.dir/sub"), 1);
    EXPECT_FALSE(std::filesystem::exists(t / "new.dir"));
    std::filesystem::create_directory(t / "jo.smith");
    EXPECT_EQ(CreateDirectoryPath(t.c() + "/jo.smith/exam/pic/2.jpg"), 1);
    EXPECT_TRUE(std::filesystem::is_directory(t / "jo.smith/exam/pic"));
    EXPECT_FALSE(std::filesystem::exists(t / "jo.smith/exam/pic/2.jpg"));
    t.Put("file", "");
    EXPECT_EQ(CreateDirectoryPath(t.c() + "/file/below"), 0);  // reported, not passed over
    EXPECT_EQ(CreateDirectoryPath(""), 0);

    t.Put("keep/precious.txt", "do not touch");
    t.Put("tree/a.txt");
    t.Put("tree/sub/b.txt");
    // Both links point out of the tree. Following either while deleting would destroy
    // keep/precious.txt, which is read back after each removal.
    std::filesystem::create_directory_symlink(t / "keep", t / "tree/sub/link");
    std::filesystem::create_symlink(t / "keep/precious.txt", t / "tree/filelink");
    EXPECT_TRUE(EmptyFolder(t.c("tree")));
    EXPECT_TRUE(std::filesystem::is_directory(t / "tree"));
    EXPECT_TRUE(std::filesystem::is_empty(t / "tree"));
    EXPECT_EQ(ReadFile(t / "keep/precious.txt"), "do not touch");

    // EmptyFolder has cleared the tree but kept its root, so it is filled again before
    // DeleteFolder, which removes the root as well.
    t.Put("tree/sub/c.txt");
    std::filesystem::create_directory_symlink(t / "keep", t / "tree/link");
    EXPECT_TRUE(DeleteFolder(t.c("tree")));
    EXPECT_FALSE(std::filesystem::exists(t / "tree"));
    EXPECT_EQ(ReadFile(t / "keep/precious.txt"), "do not touch");
    // An empty path is refused, while a folder that does not exist counts as already empty.
    EXPECT_FALSE(EmptyFolder(""));
    EXPECT_TRUE(EmptyFolder(t.c("gone")));
}
