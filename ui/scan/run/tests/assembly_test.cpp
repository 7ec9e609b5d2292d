// Sheets put together from leaves: the queue after each leaf, the part rows
// and the orders that cannot be made.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "ui/scan/run/ImageStore.h"
#include "ui/scan/run/SheetAssembly.h"

namespace {

// Checks how pages are ordered into sheets and where their files go, with no database. The
// SheetAssembly tests pass one queue through a series of AddLeaf calls and look at the return
// value, the queue and the part rows after them; this helper turns the queue into plain strings
// for comparing. ReorderByPageCodes is tested from a table of cases. The ImageStore tests check
// folder names, then take real files through staging, finishing and recovery, in that order.
std::vector<std::string> Strings(const std::deque<CString>& queue) {
    std::vector<std::string> out;
    for (const CString& s : queue)
        out.push_back(s.str());
    return out;
}

TEST(SheetAssembly, PartRowOfTheWorkedExample) {
    // Two pages to a leaf and six to a sheet: the two leaves below bring four pages, so the sheet
    // stays open and the queue empty.
    SheetAssembly assembly(2, 6);
    std::deque<CString> queue;
    EXPECT_FALSE(assembly.AddLeaf("0012", 1, "D:\\in\\1.jpg;D:\\in\\2.jpg", queue));
    EXPECT_FALSE(assembly.AddLeaf("0012", 2, "D:\\in\\7.jpg;D:\\in\\8.jpg", queue));
    ASSERT_EQ(assembly.PartRows().size(), 1u);
    // Admission number, codes joined by underscores, then the leaves' pages in the same order.
    // Backslashes have become forward slashes.
    EXPECT_EQ(assembly.PartRows()[0].str(), "0012,1_2,D:/in/1.jpg;D:/in/2.jpg_D:/in/7.jpg;D:/in/8.jpg");
    EXPECT_TRUE(queue.empty());
}

TEST(SheetAssembly, TwoCandidatesInterleavedComeBackInCodeOrder) {
    // A1, B1 then A2, B2 with k = 2 and N = 4; B's leaves arrive code 2 first.
    SheetAssembly assembly(2, 4);
    // Stands for pages already waiting; a completed sheet has to go in front of them.
    std::deque<CString> queue{"rest"};
    EXPECT_FALSE(assembly.AddLeaf("A", 1, "a1;a1b", queue));
    EXPECT_FALSE(assembly.AddLeaf("B", 2, "b2;b2b", queue));
    // The second leaf brings A to 2 x 2 = 4 pages, so its pages go in front of "rest".
    EXPECT_TRUE(assembly.AddLeaf("A", 2, "a2;a2b", queue));
    // B completes later and lands in front of A. Its code 2 leaf came first, yet b1 is queued
    // before b2.
    EXPECT_TRUE(assembly.AddLeaf("B", 1, "b1;b1b", queue));
    EXPECT_EQ(Strings(queue),
              (std::vector<std::string>{"b1", "b1b", "b2", "b2b", "a1", "a1b", "a2", "a2b", "rest"}));
    // A complete entry takes further leaves but is never put back again.
    EXPECT_FALSE(assembly.AddLeaf("A", 1, "x;y", queue));
    const std::vector<CString> rows = assembly.PartRows();
    ASSERT_EQ(rows.size(), 2u);
    // The late leaf is added at the end, giving 1_2_1, not sorted in. B's row reads 1_2 although
    // its leaves came as 2, 1.
    EXPECT_EQ(rows[0].str(), "A,1_2_1,a1;a1b_a2;a2b_x;y");
    EXPECT_EQ(rows[1].str(), "B,1_2,b1;b1b_b2;b2b");
}

TEST(SheetAssembly, EqualCodesKeepTheirOrderAndOnePageLeavesWork) {
    SheetAssembly assembly(1, 3);
    std::deque<CString> queue;
    assembly.AddLeaf("7", 2, "first2", queue);
    assembly.AddLeaf("7", 1, "one", queue);
    // Codes arrive as 2, 1, 2. Sorting must be stable, or second2 could come out before first2.
    EXPECT_TRUE(assembly.AddLeaf("7", 2, "second2", queue));
    EXPECT_EQ(Strings(queue), (std::vector<std::string>{"one", "first2", "second2"}));
}

TEST(SheetAssembly, ReorderByPageCodes) {
    const std::vector<CString> batch{"p0", "p1", "p2", "p3"};
    struct Case {
        const char* what;
        // read holds the code found on each leaf of the batch, codes the order wanted, k the pages
        // per leaf. With read {3, 1, 4, 2} and k = 1, code 1 is on leaf 1, code 2 on leaf 3, code
        // 3 on leaf 0 and code 4 on leaf 2, giving p1, p3, p0, p2.
        std::vector<int> read, codes;
        int k;
        bool ok;
        std::vector<std::string> ordered;
    } cases[] = {
        {"reversed leaves", {2, 1}, {1, 2}, 2, true, {"p2", "p3", "p0", "p1"}},
        {"one-page leaves", {3, 1, 4, 2}, {1, 2, 3, 4}, 1, true, {"p1", "p3", "p0", "p2"}},
        {"code repeated", {1, 1}, {1, 2}, 2, false, {}},
        {"code missing", {1, 3}, {1, 2}, 2, false, {}},
        {"fewer template codes than leaves", {2, 1}, {1}, 2, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<CString> ordered;
        EXPECT_EQ(ReorderByPageCodes(batch, c.read, c.codes, c.k, ordered), c.ok);
        std::vector<std::string> got;
        for (const CString& p : ordered)
            got.push_back(p.str());
        // A refused order must also leave the output empty, not half filled.
        EXPECT_EQ(got, c.ordered);
    }
}

}  // namespace

// Where a sheet's pages go: every folder level made of data is checked, the
// stored paths have single separators, and the spool keeps what no
// committed row names.
namespace {

namespace fs = std::filesystem;

TEST(ImageStore, DataMadeFolderLevelsAreRefusedAndSeparatorsCollapsed) {
    struct Case {
        // Each refused case spoils one level only, so a check missing for that level shows up.
        const char *exam, *subject, *centre, *admission;
        bool made;
    } cases[] = {
        {"Mock", "sx", "07", "2024001", true},  {"Mock", "sx", "../../..", "2024001", false},
        {"Mock", "sx", "07", "../x", false},    {"..", "sx", "07", "2024001", false},
        {"Mock", "a/b", "07", "2024001", false}, {"Mock", "sx", "", "2024001", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.centre) + " " + c.admission + " " + c.exam + " " + c.subject);
        const CString copies = PageCopyFolder("/cuts/", c.exam, c.subject, "lk", c.centre, c.admission);
        EXPECT_EQ(!copies.IsEmpty(), c.made) << copies.GetString();
        if (c.made) {
            EXPECT_EQ(copies, CString("/cuts/exam/exam_pic/Mock/sx_lk/07/2024001/"));
        }
        // This folder is built from exam and subject alone, so a bad centre or admission number
        // does not empty it.
        EXPECT_EQ(ScanImageFolder("/save", c.exam, c.subject, "lk").IsEmpty(),
                  std::string(c.exam) == ".." || std::string(c.subject) == "a/b");
    }
    // Runs of either separator shrink to one slash, and the pages are joined by a semicolon.
    EXPECT_EQ(RowImagePath({"C:\\\\in///a.jpg", "/in////b.jpg"}), CString("C:/in/a.jpg;/in/b.jpg"));
}

TEST(ImageStore, StagedPagesLeaveTheSpoolOnlyOnceFinishedAndRecoveryRequeuesTheRest) {
    const fs::path dir = fs::temp_directory_path() / ("karvelo_store_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const fs::path spool = dir / "temp";
    fs::create_directories(spool);
    // Writes a small file holding its own name and returns the full path. The stream is a
    // temporary, so the file is closed before it is used.
    auto page = [&](const std::string& name) {
        std::ofstream(spool / name) << name;
        return CString((spool / name).string());
    };
    // Names carry unpadded numbers: T..._9 comes before T..._10.
    const std::vector<CString> filedSheet{page("T1_9.jpg"), page("T1_10.jpg")};
    const std::vector<CString> errorSheet{page("T1_11.jpg"), page("T1_12.jpg")};
    const std::vector<CString> unread{page("T1_13.jpg"), page("T1_14.jpg"), page("T1_15.jpg")};

    // A hostile admission number files nothing outside the store.
    const FiledSheet refused = StageSheetPages(filedSheet, CString((dir / "store/").string()), "", "../x", "");
    // The page list still names the spool files, so the sheet is not lost.
    EXPECT_EQ(refused.pages, filedSheet);
    // With an empty centre, store/ plus ../x would have ended here, one level above the store.
    EXPECT_FALSE(fs::exists(dir / "x_A.jpg"));

    const FiledSheet filed = StageSheetPages(filedSheet, CString((dir / "store/").string()), "North", "2024001", "");
    EXPECT_EQ(filed.imagePath, CString((dir / "store/North/2024001_A.jpg").string() + ";" +
                                       (dir / "store/North/2024001_B.jpg").string()));
    // Staged only: a crash now leaves the sheet in the spool.
    EXPECT_TRUE(fs::exists(filedSheet[0].GetString()));
    // Only this step takes the pages out of the spool; the stored copies remain.
    FinishFiledSheet(filed);
    EXPECT_FALSE(fs::exists(filedSheet[0].GetString()));
    EXPECT_TRUE(fs::exists(dir / "store/North/2024001_B.jpg"));
    // Marks the pages without moving them: recovery passes over them, though the files are still
    // there at the end.
    KeepSpoolPages(errorSheet);

    // Of the five files left, 11 and 12 are kept for the error sheet. With two pages to a sheet,
    // 13 and 14 make a whole one and 15 is left over.
    const SpoolRecovery recovery = RecoverSpool(CString(spool.string()), 2);
    EXPECT_EQ(recovery.requeue, (std::vector<CString>{unread[0], unread[1]}));
    EXPECT_EQ(recovery.leftover, (std::vector<CString>{unread[2]}));
    // The leftover is noted and named once; a second Start reads nothing.
    const SpoolRecovery again = RecoverSpool(CString(spool.string()), 2);
    // Nothing has read the requeued pages in between, so they are reported again.
    EXPECT_EQ(again.requeue, recovery.requeue);
    EXPECT_TRUE(again.leftover.empty());
    EXPECT_TRUE(fs::exists(errorSheet[0].GetString()));
    fs::remove_all(dir);
}

}  // namespace
