// The settle of one exception sheet against the test server with the real
// recognition: failures leave every row and file as it was, a confirmed
// repeat sets the stored sheet aside with the error table following the
// files, and multi-page sheets merge their part-success rows.
#include <gtest/gtest.h>

#include "ReviewFixture.h"
#include "element/IdenParms.h"
#include "logic/LogicGlobalPtr.h"
#include "ui/review/SettleSheet.h"

namespace {

using review_fixture::ReviewTest;
namespace fs = std::filesystem;

class SettleSheetTest : public ReviewTest {
protected:
    SettleContext Context(bool yes = true) {
        SettleContext ctx;
        ctx.op = Tables();
        ctx.exam = exam.get();
        ctx.course = subject.course.get();
        ctx.dataset = subject.dataset.get();
        ctx.typeFits = [](const CString& type) { return type == "理科"; };
        ctx.askRepeat = [this, yes] {
            ++asked;
            return yes;
        };
        ctx.partSuccess = &parts;
        return ctx;
    }
    SettleRequest Request(const CString& pages, const char* admission, const std::string& id,
                          int typeIndex = 0) {
        SettleRequest req;
        req.typeIndex = typeIndex;
        EXPECT_TRUE(ExceptionRow::Parse(CString(id) + ",1," + pages + ",1", &req.row));
        req.pages = pages;
        req.admission = admission;
        return req;
    }
    int asked = 0;
    std::map<CString, PartSuccessEntry> parts;
};

TEST_F(SettleSheetTest, FailuresLeaveRowsAndFilesAsTheyWere) {
    // A sheet stored earlier under 20261214, and an unrelated file where the
    // new sheet's first page would go for 20260001.
    ASSERT_EQ(AddResultRow("20261214", "王小明", "/old/a.jpg", "1"), 1);
    fs::create_directories(fs::path(NamedPage("20260001", 'A', "二中")).parent_path());
    std::ofstream(NamedPage("20260001", 'A', "二中")) << "unrelated";
    const auto files = WriteSheet("scan/", "20261214");
    const CString pages = Join(files);
    // Pages that load but hold no sheet.
    const std::string blank = Path("blank/0001.jpg"), blank2 = Path("blank/0002.jpg");
    fs::create_directories(Path("blank"));
    cv::imwrite(blank, cv::Mat(400, 300, CV_8UC1, cv::Scalar(255)));
    cv::imwrite(blank2, cv::Mat(400, 300, CV_8UC1, cv::Scalar(255)));
    const CString blankPages = CString(blank) + ";" + CString(blank2);

    struct Case {
        const char* what;
        CString pages;
        const char* admission;
        int typeIndex;
        const char* pageNumber;
        CString message;  // the first text shown
    };
    const Case cases[] = {
        {"recognition fails after Yes to the repeat", blankPages, "20261214", 0, "", LoadStringById(61216)},
        {"a name holding a comma", pages, "20260002", 0, "", LoadStringById(37302)},
        {"a file already where the page goes", pages, "20260001", 0, "",
         CString(files[0]) + LoadStringById(301)},
        {"a comma typed into the number", pages, "2026,1214", 0, "", LoadStringById(37300)},
        {"no such student", pages, "99999999", 0, "", LoadStringById(61237)},
        {"a page number that is no number", pages, "20261214", 3, "x", LoadStringById(37301)},
    };
    const std::string id = AddErrorRow(1, pages, "1");
    const auto errorsBefore = Rows("SELECT * FROM sx_lk_error_info ORDER BY id");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.Clear();
        SettleContext ctx = Context(true);
        SettleRequest req = Request(c.pages, c.admission, id, c.typeIndex);
        req.pageNumber = c.pageNumber;
        const SettleOutcome out = SettleSheet(ctx, req);
        EXPECT_FALSE(out.done);
        ASSERT_FALSE(out.messages.empty());
        EXPECT_EQ(out.messages.back().Left(c.message.GetLength()), c.message);
        EXPECT_EQ(Rows("SELECT stu_admission, image_path FROM sx_lk_result_info"),
                  (std::vector<std::vector<std::string>>{{"20261214", "/old/a.jpg"}}));
        EXPECT_EQ(Rows("SELECT * FROM sx_lk_error_info ORDER BY id"), errorsBefore);
        EXPECT_TRUE(fs::exists(files[0]) && fs::exists(files[1]));
        EXPECT_EQ(Read(NamedPage("20260001", 'A', "二中")), "unrelated");
        EXPECT_FALSE(fs::exists(NamedPage("20261214", 'A')));
        EXPECT_EQ(subject.dataset->loadedSheets, nullptr);
    }
    EXPECT_TRUE(Rows("SELECT * FROM sx_lk_part_success_info").empty());
    EXPECT_EQ(asked, 1);  // only the sheet that reached the stored-sheet check
}

TEST_F(SettleSheetTest, AFailedResultWriteMovesThePagesAndPathsBack) {
    // A result table the row does not fit.
    ASSERT_TRUE(karvelo_test::RunSql(
        "DROP TABLE sx_lk_result_info; CREATE TABLE sx_lk_result_info (id INT AUTO_INCREMENT PRIMARY KEY, "
        "stu_admission VARCHAR(100), image_path VARCHAR(1000))",
        db.str()));
    const auto files = WriteSheet("scan/", "20261214");
    const CString pages = Join(files);
    const std::string id = AddErrorRow(1, pages, "1");
    const auto errorsBefore = Rows("SELECT * FROM sx_lk_error_info ORDER BY id");
    SettleContext ctx = Context();
    ctx.recoverFlag = true;
    const SettleOutcome out = SettleSheet(ctx, Request(pages, "20261214", id));
    EXPECT_FALSE(out.done);
    EXPECT_EQ(out.messages, std::vector<CString>{LoadStringById(104)});
    // The pages had gone to their names (the folder is left) and came back.
    EXPECT_TRUE(fs::is_directory(fs::path(NamedPage("20261214", 'A')).parent_path()));
    EXPECT_TRUE(fs::exists(files[0]) && fs::exists(files[1]));
    EXPECT_FALSE(fs::exists(NamedPage("20261214", 'A')));
    EXPECT_FALSE(fs::exists(Path("cut/exam/exam_pic/" + db.str() + "/sx_lk/007/20261214/pic_1.jpg")));
    EXPECT_EQ(Rows("SELECT * FROM sx_lk_error_info ORDER BY id"), errorsBefore);
}

TEST_F(SettleSheetTest, AConfirmedRepeatSetsTheStoredSheetAsideAndTheErrorTableFollows) {
    subject.course->SetIsVirtualCut(0);
    CIdenParms& parms = *CLogicGlobalPtr().GetGlobalPtr();
    const CString centreBefore = parms.extra_code;
    // The stored sheet already has the names the new one will take.
    const auto old = WriteSheet("scan-old/", "20261214");
    fs::create_directories(fs::path(NamedPage("20261214", 'A')).parent_path());
    fs::copy_file(old[0], NamedPage("20261214", 'A'));
    fs::copy_file(old[1], NamedPage("20261214", 'B'));
    std::ofstream(NamedPage("20261214", 'C')) << "third";  // no new page takes its name
    const CString stored = CString(NamedPage("20261214", 'A')) + ";" + CString(NamedPage("20261214", 'B')) +
                           ";" + CString(NamedPage("20261214", 'C'));
    ASSERT_EQ(AddResultRow("20261214", "王小明", stored, "1"), 1);
    const auto files = WriteSheet("scan/", "20261214");
    const CString pages = Join(files);
    const std::string id = AddErrorRow(1, pages, "1");

    SettleContext ctx = Context(true);
    ctx.centreNo = centreBefore;
    const SettleOutcome out = SettleSheet(ctx, Request(pages, "20261214", id));
    ASSERT_TRUE(out.done) << (out.messages.empty() ? "" : out.messages.front().str());
    EXPECT_EQ(asked, 1);
    const std::string aside = Path("save/" + LoadStringById(61231).str() + "/期中/數學_理科/一中/F-000");
    EXPECT_EQ(Read(aside + "1.jpg"), Read(old[0]));
    EXPECT_EQ(Read(aside + "2.jpg"), Read(old[1]));
    EXPECT_FALSE(fs::exists(files[0]));
    // One result row, naming the new pages; the stored sheet is a repeated-sheet row at its new names.
    const CString named = CString(NamedPage("20261214", 'A')) + ";" + CString(NamedPage("20261214", 'B'));
    EXPECT_EQ(Rows("SELECT stu_admission, stu_name, image_path, way_flag FROM sx_lk_result_info"),
              (std::vector<std::vector<std::string>>{{"20261214", "王小明", named.str(), "1"}}));
    // The third stored page waits in the temporary folder, and the row says so.
    const std::string waiting = Path("cut/temp/20261214_C.jpg");
    EXPECT_EQ(Read(waiting), "third");
    EXPECT_EQ(
        Rows("SELECT error_type, image_path, way_flag FROM sx_lk_error_info WHERE error_type = '2'"),
        (std::vector<std::vector<std::string>>{
            {"2",
             (named + "?" + CString(aside) + "1.jpg;" + CString(aside) + "2.jpg;" + CString(waiting)).str(),
             "1"}}));
    // The settled row itself follows its pages until the dialog removes it.
    EXPECT_EQ(Rows("SELECT image_path FROM sx_lk_error_info WHERE id = " + id),
              (std::vector<std::vector<std::string>>{{named.str()}}));
    // The student's centre named the cut folder; the shared record kept its own.
    EXPECT_TRUE(fs::exists(folder.path / "cuts/007/20261214"));
    EXPECT_EQ(parms.extra_code, centreBefore);
}

TEST_F(SettleSheetTest, PagesOfAMultiPageSheetMergeIntoOnePartSuccessRow) {
    CMySQLOperation op = Tables();
    ASSERT_EQ(op.operate_info(db, std::vector<CString>{"20261214", "a", "b"}, kTableUpload, kOpInsert), 1);
    std::vector<std::string> lists;
    for (int page = 1; page <= 2; ++page) {
        const auto files = WriteSheet("part" + std::to_string(page) + "/", "20261214");
        const CString pages = Join(files);
        const std::string id = AddErrorRow(4, pages, "0");
        SettleContext ctx = Context();
        SettleRequest req = Request(pages, "20261214", id, 3);
        req.row.wayFlag = "0";
        req.pageNumber.Format("%d", page);
        const SettleOutcome out = SettleSheet(ctx, req);
        ASSERT_TRUE(out.done) << page;
        lists.push_back(pages.str());
        EXPECT_TRUE(fs::exists(files[0]));  // a folder-fed sheet stays where it is
    }
    EXPECT_EQ(Rows("SELECT stu_admission, page_no, image_path, stu_remark FROM sx_lk_part_success_info"),
              (std::vector<std::vector<std::string>>{{"20261214", "1_2", lists[0] + "_" + lists[1], "0"}}));
    EXPECT_TRUE(Rows("SELECT * FROM sx_lk_result_info").empty());
    EXPECT_TRUE(Rows("SELECT * FROM sx_lk_upload_info").empty());
    // Read back as the dialog does when it opens.
    std::map<CString, PartSuccessEntry> read;
    ASSERT_TRUE(ReadPartSuccess(op, db, &read));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read.begin()->second.pageNumbers, (std::vector<int>{1, 2}));
    EXPECT_EQ(read.begin()->second.pagePaths, (std::vector<CString>{CString(lists[0]), CString(lists[1])}));
}

}  // namespace
