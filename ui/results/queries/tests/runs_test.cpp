// The query runs against the test server with a temporary image store.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <map>

#include "afx/codepage.h"
#include "afx/stringtable.h"
#include "database/testing/TestDatabase.h"
#include "element/Lump.h"
#include "excel/OptExcel.h"
#include "ui/results/queries/HeadCount.h"
#include "ui/results/queries/QueryRuns.h"

namespace fs = std::filesystem;
using namespace queries;

namespace {

// Takes the place of both screens and keeps what a run tells them. Missing students are keyed by
// admission, so their subject indexes pile up in the order reported. Counts are keyed by centre
// and subject index, as in "North/0". The -1 values mean that no progress was ever reported.
struct Recorder : QuerySink, HeadCountSink {
    void SetStatus(const CString& text) override { statuses.push_back(text); }
    void SetProgressRange(int, int upper) override { range = upper; }
    void SetProgressPos(int position) override { pos = position; }
    void ShowMessage(const CString& text) override { messages.push_back(text); }
    void ReportMissing(const MissingStudent& s, int subject) override {
        missing[s.admission].name = s.name;
        missing[s.admission].subjects.push_back(subject);
        // Called inside the report, so a test can act while the run is still under way, for
        // example to ask it to stop.
        if (onMissing)
            onMissing();
    }
    void SetMissingCount(const CString& centre, int subject, int count) override {
        // A second count for the same centre and subject replaces the first, so the size of the
        // map is the number of different pairs reported.
        counts[centre + "/" + CString(std::to_string(subject))] = count;
    }
    // Matches the start of a message, because some go on after the fixed text, for instance with
    // the path of the workbook. The text is looked up in the current language, so the language
    // must not change between the run and this call.
    bool Said(int id) const {
        for (const CString& m : messages)
            if (m.Find(LoadStringById(id).GetString()) == 0)
                return true;
        return false;
    }
    std::vector<CString> statuses, messages;
    int range = -1, pos = -1;
    struct Missing {
        CString name;
        std::vector<int> subjects;
    };
    std::map<CString, Missing> missing;
    std::map<CString, int> counts;
    std::function<void()> onMissing;
};

}  // namespace
namespace karvelo_test {
// A string literal for the test's own statements ("'" doubled).
std::string QuoteForTest(const char* v) {
    // For example, O'Hara becomes 'O''Hara', outer quotes included.
    std::string out = "'";
    for (const char* p = v; *p; ++p)
        out += *p == '\'' ? std::string("''") : std::string(1, *p);
    return out + "'";
}
}  // namespace karvelo_test
namespace {

// Binary mode keeps the CR LF pairs and GBK bytes as they are on disk, which the byte comparisons
// rely on. A file that cannot be opened reads as an empty string.
std::string ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes the parent folders too and replaces a file that is already there.
void Touch(const fs::path& p, const std::string& bytes = "x") {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Gives each test its own exam database and a temporary folder as image store. Tables appear on
// demand: the first Student creates stu_info, and the first Sheet of a subject brings its result
// table into being. A test that adds no sheet can therefore see how a query acts without a table.
class QueryDb : public karvelo_test::DatabaseTest {
protected:
    void SetUp() override {
        karvelo_test::DatabaseTest::SetUp();
        // A skip in the base class only returns from its own SetUp, so it has to be asked for here
        // before the database is used.
        if (IsSkipped())
            return;
        // Messages, headings and status texts below are compared in Traditional Chinese.
        SetUiLanguage(kLangTraditional);
        m_exam = CreatedDatabase("qry");
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.path().toStdString();
    }
    CMySQLOperation Task() const {
        CMySQLOperation op = Operation();
        // The database name is emptied so that the code under test has to use the exam name it is
        // given, not one left in the connection settings.
        op.m_database.Empty();
        return op;
    }
    // name, admission, centre, centre number, room, type
    void Student(const char* name, const char* admission, const char* centre, const char* centreNo,
                 const char* room, const char* type = "") {
        // The table is created once per test. The flag is set after the assertion, so it never
        // claims a table that was not made.
        if (!m_haveStudents) {
            ASSERT_TRUE(karvelo_test::RunSql(Task().create_table(kTableStudent).str(), m_exam.str()));
            m_haveStudents = true;
        }
        // Plain quoting, without escapes. The centre goes through QuoteForTest instead because it
        // is the one argument here that carries an apostrophe, in O'Hara.
        const auto q = [](const char* v) { return "'" + std::string(v) + "'"; };
        ASSERT_TRUE(karvelo_test::RunSql(
            "INSERT INTO stu_info (stu_name,stu_admission,stu_type,stu_center,"
            "stu_center_no,stu_room_no) VALUES (" +
                q(name) + "," + q(admission) + "," + q(type) + "," + karvelo_test::QuoteForTest(centre) +
                "," + q(centreNo) + "," + q(room) + ")",
            m_exam.str()));
    }
    // admission, name, answers, image path, ab, null, absent, discipline, options
    void Sheet(const char* subject, const char* admission, const char* answers, const char* image = "",
               const char* statusNull = "0", const char* absent = "0", const char* discipline = "0",
               const char* options = "", const char* name = "N") {
        // Inserts through the program's own operation, so the row has the layout the runs expect.
        // The values are positional and must stay in this order. The paper type is fixed to "A",
        // and the flags the tests do not use are "0".
        CMySQLOperation op = Task();
        op.m_result_info = ResultTable(subject, "t");
        ASSERT_TRUE(op.operate_info(m_exam,
                                    std::vector<CString>{admission, name, answers, image, "A", statusNull,
                                                         "0", absent, discipline, "0", "0", "0", options, ""},
                                    kTableResult, kOpInsert));
    }
    // The subject and the type "t" match those Sheet uses, so for subject m both sides meet at the
    // table m_t_result_info. Question titles and cut layout stay empty; tests that need them fill
    // them in.
    SubjectContext Ctx(const char* subject = "m") const {
        SubjectContext ctx;
        ctx.task = Task();
        ctx.db = m_exam;
        ctx.cutPath = CString(m_root.string());
        ctx.subjectName = "數學";
        ctx.otherName = subject;
        ctx.typeOtherName = "t";
        return ctx;
    }
    // Spells the path out by hand instead of calling the code that builds it, so a changed folder
    // scheme shows up as a failure.
    fs::path SubjectFolder(const char* subject = "m") const {
        return m_root / "exam" / "exam_pic" / m_exam.str() / (std::string(subject) + "_t");
    }
    CString m_exam;
    bool m_haveStudents = false;
    // QTemporaryDir removes its folder when the fixture is destroyed, taking the exports and
    // copied images with it.
    QTemporaryDir m_dir;
    fs::path m_root;
};

// Keeps the row order, so comparing the result checks the order as well as the content.
std::vector<CString> Admissions(const RowSnapshot& rows) {
    std::vector<CString> out;
    for (const ResultRow& r : *rows)
        out.push_back(r[kFieldAdmission]);
    return out;
}

}  // namespace

TEST_F(QueryDb, SearchByCentreRoomAndStatusAndClearCurrent) {
    Student("a", "001", "North", "01", "R1");
    Student("b", "002", "North", "01", "R2");
    Student("c", "003", "O'Hara", "02", "R1");
    Sheet("m", "001", "A_B", "", "0", "1");
    Sheet("m", "002", "C_D", "", "1", "0");
    Sheet("m", "003", "A_A", "", "0", "1");
    // 001 and 003 are absent and 002 is null. Room R1 exists in both centres, so a search by room
    // alone has to return students of each.
    const SubjectContext ctx = Ctx();
    struct Case {
        const char* centre;
        const char* room;
        int status;
        std::vector<CString> found;
    } cases[] = {
        {"", "", 0, {"001", "002", "003"}}, {"", "", 1, {"001", "003"}}, {"North", "", 0, {"001", "002"}},
        {"", "R1", 0, {"001", "003"}},      {"North", "R1", 0, {"001"}}, {"O'Hara", "", 1, {"003"}},
        {"North", "", 3, {"002"}},          {"North", "R2", 1, {}},
    };
    for (const Case& c : cases) {
        bool ok = false;
        EXPECT_EQ(Admissions(SearchResults(ctx, c.centre, c.room, c.status, &ok)), c.found)
            << c.centre << c.room;
        // The last case finds nobody and still reports success: the flag tells an empty answer
        // from a failed read.
        EXPECT_TRUE(ok);
    }
    // North has two students but is listed once.
    EXPECT_EQ(ReadCentres(Task(), m_exam), (std::vector<CString>{"North", "O'Hara"}));
    EXPECT_EQ(ReadRooms(Task(), m_exam, "North"), (std::vector<CString>{"R1", "R2"}));

    // Clear-current deletes exactly the admissions found.
    RowSnapshot found = SearchResults(ctx, "North", "", 0);
    EXPECT_TRUE(ClearFoundResults(ctx, *found));
    EXPECT_EQ(Admissions(SearchResults(ctx, "", "", 0)), (std::vector<CString>{"003"}));
    EXPECT_TRUE(ClearAllResults(ctx));
    EXPECT_TRUE(SearchResults(ctx, "", "", 0)->empty());
    // A delete that fails is reported.
    ASSERT_TRUE(karvelo_test::RunSql("DROP TABLE m_t_result_info", m_exam.str()));
    EXPECT_FALSE(ClearAllResults(ctx));
    EXPECT_FALSE(ClearFoundResults(ctx, *found));
    // Starts as true so that the false expected below must have been written by the call. The
    // snapshot returned on failure is empty but not null.
    bool ok = true;
    EXPECT_TRUE(SearchResults(ctx, "", "", 0, &ok)->empty());
    EXPECT_FALSE(ok);
}

TEST_F(QueryDb, ObjectWorkbooksReadBack) {
    // Discipline wins over absent, so 007 exports as 2 and 008 as 1. 007 has three answers against
    // the two titles given below.
    Sheet("m", "007", "A_B_C", "", "0", "1", "1", "", "Lee");
    Sheet("m", "008", "D", "", "0", "1", "0", "", "Wu");
    SubjectContext ctx = Ctx();
    ctx.questionTitles = {"1", "2"};
    // Both layouts are saved under the same name. The second pass finds the first workbook in
    // place and must replace it, which the changed cells show.
    for (bool perQuestion : {false, true}) {
        Recorder rec;
        CString path;
        // A null snapshot makes the run read the rows from the table itself.
        ASSERT_TRUE(ExportObjectRun(ctx, nullptr, perQuestion, rec, &path));
        EXPECT_EQ(path, CString((SubjectFolder() / "object" / "object.xls").string()));
        // The range is the number of rows, and the position has to end on it.
        EXPECT_EQ(rec.range, 2);
        EXPECT_EQ(rec.pos, 2);
        EXPECT_TRUE(rec.Said(183));
        COptExcel book;
        ASSERT_TRUE(book.InitExcel());
        ASSERT_TRUE(book.OpenExcelBook(path));
        book.SelectSheet(1);
        EXPECT_EQ(book.GetCellValue(1, 1), "學號");
        // The apostrophe that marks the cell as text is not part of its value, and the leading
        // zeros are kept.
        EXPECT_EQ(book.GetCellValue(2, 1), "007");
        // The flag is in column 4 in both layouts, so these two checks stand outside the branch.
        EXPECT_EQ(book.GetCellValue(2, 4), "2");
        EXPECT_EQ(book.GetCellValue(3, 4), "1");
        if (perQuestion) {
            EXPECT_EQ(book.GetCellValue(1, 5), "1");
            EXPECT_EQ(book.GetCellValue(2, 2), "Lee");
            EXPECT_EQ(book.GetCellValue(2, 5), "A");
            EXPECT_EQ(book.GetCellValue(2, 6), "B");
            EXPECT_EQ(book.GetCellValue(2, 7), "C");
        } else {
            EXPECT_EQ(book.GetCellValue(2, 2), "A_B_C");
        }
    }
    // No rows: the earlier workbook stays as it was.
    const fs::path file = SubjectFolder() / "object" / "object.xls";
    const std::string before = ReadBytes(file);
    Recorder rec;
    // An empty snapshot is not the same as a null one. It means that the search found nothing, so
    // the run does not go back to the table, which still has two rows.
    EXPECT_FALSE(ExportObjectRun(ctx, std::make_shared<std::vector<ResultRow>>(), false, rec));
    EXPECT_TRUE(rec.Said(38701));
    EXPECT_EQ(ReadBytes(file), before);
    // An unusable cut path is refused.
    ctx.cutPath = "NULL";
    Recorder bad;
    EXPECT_FALSE(ExportObjectRun(ctx, nullptr, false, bad));
    EXPECT_TRUE(bad.Said(61366));
    // A folder that cannot be written reports the failed save.
    ctx = Ctx();
    // A folder now sits where the workbook should go. Unlike permission bits, this makes the save
    // fail for a privileged user as well.
    fs::remove(file);
    fs::create_directories(file);
    Recorder locked;
    EXPECT_FALSE(ExportObjectRun(ctx, nullptr, false, locked));
    EXPECT_TRUE(locked.Said(38700));
}

TEST_F(QueryDb, PictureListAndRestore) {
    Student("a", "001", "North", "01", "R1");
    // With no centre number, the student's files are looked for under "001", where 9.jpg is put
    // below. 001 belongs to centre 01 and uses that folder.
    Student("b", "002", "North", "", "R1");
    const fs::path store = m_root / "store";
    Touch(store / "p1.tif", "page1");
    Touch(store / "p2.tif", "page2");
    // The pages are one string joined with semicolons, in page order. The second sheet has no
    // pages, which the restore does not count as a failure.
    Sheet("m", "001", "A", (store.string() + "/p1.tif;" + store.string() + "/p2.tif").c_str());
    Sheet("m", "002", "B", "");
    const fs::path s1 = SubjectFolder() / "01" / "001";
    // Just 3, 3_s and a may reach the list: pic_1 and Thumbs.db are left out, and a.b is cut at
    // its first dot.
    for (const char* f : {"pic_1.jpg", "3.jpg", "3_s.jpg", "Thumbs.db", "a.b.jpg"})
        Touch(s1 / f);
    Touch(SubjectFolder() / "001" / "002" / "9.jpg");
    Recorder rec;
    CString path;
    ASSERT_TRUE(ExportPictureRun(Ctx(), rec, &path));
    COptExcel book;
    ASSERT_TRUE(book.InitExcel());
    ASSERT_TRUE(book.OpenExcelBook(path));
    book.SelectSheet(1);
    EXPECT_EQ(book.GetCellValue(2, 1), "001");
    EXPECT_EQ(book.GetCellValue(2, 2), "01");
    // Listing order is the file system's: compare as a set.
    const CString list = book.GetCellValue(2, 3);
    std::vector<CString> names = SplitPieces(list, ',');
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<CString>{"3", "3_s", "a"}));
    EXPECT_EQ(book.GetCellValue(3, 2), "001");
    EXPECT_EQ(book.GetCellValue(3, 3), "9");

    Recorder restore;
    EXPECT_TRUE(RestoreImagesRun(Ctx(), restore));
    // Page n of the sheet is copied into the student's folder as pic_n with the extension of its
    // source.
    EXPECT_EQ(ReadBytes(s1 / "pic_1.tif"), "page1");
    EXPECT_EQ(ReadBytes(s1 / "pic_2.tif"), "page2");
    // A missing page is reported, not "完成".
    fs::remove(store / "p2.tif");
    Recorder failed;
    EXPECT_FALSE(RestoreImagesRun(Ctx(), failed));
    EXPECT_TRUE(failed.Said(38706));
    EXPECT_FALSE(failed.Said(183));
    SubjectContext empty = Ctx();
    empty.cutPath = "";
    Recorder refused;
    EXPECT_FALSE(RestoreImagesRun(empty, refused));
    EXPECT_TRUE(refused.Said(61366));
}

TEST_F(QueryDb, VirtualCutTextBytesAndAppending) {
    const fs::path store = m_root / "store";
    Touch(store / "a1.tif", "p1");
    Touch(store / "a2.tif", "p2");
    // The first path has a backslash before the file name and the second a slash; both have to be
    // found.
    Sheet("m", "007", "A_B_C_D_E_F", (store.string() + "\\a1.tif;" + store.string() + "/a2.tif").c_str(), "0",
          "1", "0", "2");
    SubjectContext ctx = Ctx();
    // Questions 5 to 7 for two groups make six columns, one for each of the six answers. The
    // elective column after them shows the stored option 2 as 1.
    ctx.layout.columns = {{kLumpSingleChoice, 5, 3, {1, 2}}, {kLumpElectiveTag, 1, 1, {}}};
    ctx.layout.pageCount = 2;
    // Unlike the other exports, this one works in a folder named after the subject alone, without
    // the type.
    const fs::path folder = m_root / "exam" / "exam_pic" / m_exam.str() / "m";
    // The folder must exist; the export does not make it.
    Recorder missing;
    EXPECT_FALSE(VirtualCutRun(ctx, nullptr, missing));
    EXPECT_TRUE(missing.Said(38703));
    fs::create_directories(folder);
    Recorder rec;
    CString path;
    ASSERT_TRUE(VirtualCutRun(ctx, nullptr, rec, &path));
    // The steps are told in the interface's language.
    EXPECT_EQ(rec.statuses, (std::vector<CString>{"解析路徑", "寫入表頭...", "檢索數據庫中數據...",
                                                 "寫入數據並複製圖片...", "完成"}));
    // The text file is GBK with CR LF line ends, while the literals here are UTF-8 and need
    // converting before the bytes can be compared.
    const std::string header = Utf8ToGbk(
        "\"考号\",\"AB\",\"缺考\",\"单选5-1\",\"单选6-1\",\"单选7-1\",\"单选5-2\",\"单选6-2\",\"单选7-2\","
        "\"选做1\","
        "\"數學1\",\"數學2\"\r\n");
    // The image cells hold a path starting at \C_IMAGES, not the full place on disk, and the page
    // number appears twice in each name.
    const std::string line = Utf8ToGbk(
        "\"007\",\"A\",\"1\",\"A\",\"B\",\"C\",\"D\",\"E\",\"F\",\"1\",\"\\C_IMAGES\\007_00_1_數學1.tif\","
        "\"\\C_IMAGES\\007_00_2_數學2.tif\"\r\n");
    EXPECT_EQ(ReadBytes(folder / "數學.txt"), header + line);
    EXPECT_EQ(ReadBytes(folder / "C_IMAGES" / "007_00_2_數學2.tif"), "p2");
    // A second run appends without a header; same-size copies keep their cells.
    Recorder again;
    ASSERT_TRUE(VirtualCutRun(ctx, nullptr, again));
    // The header belongs to a new file only, so the second run adds just its data line.
    EXPECT_EQ(ReadBytes(folder / "數學.txt"), header + line + line);
    // No rows: a new file gets the header only and the operator is told.
    ASSERT_TRUE(karvelo_test::RunSql("DELETE FROM m_t_result_info", m_exam.str()));
    fs::remove(folder / "數學.txt");
    Recorder none;
    // The header is already on disk when the lack of rows is noticed, so the run returns false and
    // still leaves a file.
    EXPECT_FALSE(VirtualCutRun(ctx, nullptr, none));
    EXPECT_TRUE(none.Said(38701));
    EXPECT_EQ(ReadBytes(folder / "數學.txt"), header);
}

TEST_F(QueryDb, ImageQueryFindsByNameAndAdmission) {
    std::vector<ResultRow> rows;
    // No sheet has been stored yet, so the table does not exist. That has its own status, apart
    // from a query that finds nothing.
    EXPECT_EQ(ImageQuery(Task(), m_exam, "m_t_result_info", "", "", rows), ImageQueryStatus::kNoTable);
    Sheet("m", "001", "A", "/x/1.jpg;/x/2.jpg", "0", "0", "0", "", "O'Neil");
    Sheet("m", "002", "A", "", "0", "0", "0", "", "Ann");
    EXPECT_EQ(ImageQuery(Task(), m_exam, "m_t_result_info", "", "", rows), ImageQueryStatus::kOk);
    EXPECT_EQ(rows.size(), 2u);
    EXPECT_EQ(ImageQuery(Task(), m_exam, "m_t_result_info", "O'Neil", "", rows), ImageQueryStatus::kOk);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][kFieldImagePath], "/x/1.jpg;/x/2.jpg");
    // Both conditions must hold: Ann is 002, so asking for her with 001 succeeds with no rows. The
    // vector had one row from the call before, so it must be cleared even when nothing is found.
    EXPECT_EQ(ImageQuery(Task(), m_exam, "m_t_result_info", "Ann", "001", rows), ImageQueryStatus::kOk);
    EXPECT_TRUE(rows.empty());
}

// Adds the input of a head count over two subjects, whose places in the list, 0 for Maths and 1
// for Physics, are the indexes the recorder stores.
class HeadCountDb : public QueryDb {
protected:
    HeadCountInput Input(std::vector<CString> centres, bool imageCheck = false) {
        HeadCountInput in;
        in.task = Task();
        in.db = m_exam;
        in.centres = std::move(centres);
        // The last value decides who is counted. With true, Maths takes students of any type, so
        // 002 of Science can miss it. With false, Physics takes just its own type, Science, and
        // those marked "All".
        in.subjects = {{"Maths", "m", "t", "Arts", true}, {"Physics", "p", "t", "Science", false}};
        in.containAllTypeName = "All";
        // Ends at the exam's folder; the run adds the parts for subject, centre and student.
        in.imageRoot = CString((m_root / "exam" / "exam_pic" / m_exam.str()).string());
        in.imageCheck = imageCheck;
        return in;
    }
};

TEST_F(HeadCountDb, MissingStudentsCountsAndTypeFilter) {
    Student("a", "001", "North", "01", "R1", "All");
    Student("b", "002", "North", "01", "R1", "Science");
    Student("c", "003", "North", "01", "R2", "Arts");
    Student("d", "004", "South", "02", "R1", "All");
    Sheet("m", "001", "A");
    Sheet("m", "004", "A");
    Sheet("p", "004", "A");
    Recorder rec;
    // East has no students and must neither stop the run nor add anyone. In North, Maths has a
    // sheet for 001 of three students, so 2 are missing.
    EXPECT_EQ(HeadCountRun(Input({"North", "South", "East"}), rec), HeadCountEnd::kFinished);
    // 002 and 003 miss Maths; 001 and 002 miss Physics (003 is not of its type).
    EXPECT_EQ(rec.missing["002"].subjects, (std::vector<int>{0, 1}));
    EXPECT_EQ(rec.missing["003"].subjects, (std::vector<int>{0}));
    EXPECT_EQ(rec.missing["001"].subjects, (std::vector<int>{1}));
    EXPECT_EQ(rec.missing.count("004"), 0u);
    EXPECT_EQ(rec.counts["North/0"], 2);
    EXPECT_EQ(rec.counts["North/1"], 2);
    EXPECT_EQ(rec.counts["South/0"], 0);
    EXPECT_EQ(rec.counts["East/1"], 0);
    EXPECT_TRUE(rec.Said(183));
    // East is dropped because it has no students, and the others keep the order asked for, so
    // South is row 1.
    const std::vector<CentreRow> rows = ReadCentreRows(Task(), m_exam, {"North", "East", "South"});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].centre, "North");
    EXPECT_EQ(rows[0].headCount, 3);
    EXPECT_EQ(rows[1].centreNo, "02");
    EXPECT_EQ(SubjectCentres(Task(), m_exam, "m", "t"), (std::vector<CString>{"North", "South"}));
    // A centre is listed for a subject once a student of it has a result there. Physics has a
    // sheet from 004 alone, hence South.
    EXPECT_EQ(SubjectCentres(Task(), m_exam, "p", "t"), (std::vector<CString>{"South"}));

    // With the elective table filled every subject is counted against it.
    ASSERT_TRUE(karvelo_test::RunSql("CREATE TABLE stu_info_xk LIKE stu_info", m_exam.str()));
    ASSERT_TRUE(karvelo_test::RunSql("ALTER TABLE stu_info_xk ADD stu_subject VARCHAR(100)", m_exam.str()));
    ASSERT_TRUE(
        karvelo_test::RunSql("INSERT INTO stu_info_xk (stu_name,stu_admission,stu_center,stu_type,"
                             "stu_subject) VALUES ('x','009','North','All','Maths')",
                             m_exam.str()));
    Recorder xk;
    EXPECT_EQ(HeadCountRun(Input({"North"}), xk), HeadCountEnd::kFinished);
    // Just 009 is reported. 002 and 003, who were missing before, are no longer counted because
    // the elective table takes the place of the student table.
    EXPECT_EQ(xk.missing.size(), 1u);
    EXPECT_EQ(xk.counts["North/0"], 1);
    EXPECT_EQ(xk.counts["North/1"], 0);
}

TEST_F(HeadCountDb, ImageCheckStopAndDatabaseFailure) {
    Student("a", "001", "North", "01", "R1", "All");
    Student("b", "002", "South", "", "R1", "All");
    Sheet("m", "001", "A");
    Sheet("m", "002", "A");
    Sheet("p", "001", "A");
    Sheet("p", "002", "A");
    // Both students have sheets in both subjects, so a plain count finds nobody missing. With the
    // image check, a sheet also needs a file in the student's folder: the empty folder of 001
    // fails, while 002 passes through the "001" folder used when there is no centre number.
    fs::create_directories(SubjectFolder("m") / "01" / "001");  // empty folder
    Touch(SubjectFolder("m") / "001" / "002" / "1.jpg");
    Recorder plain;
    HeadCountRun(Input({"North", "South"}), plain);
    EXPECT_TRUE(plain.missing.empty());
    Recorder checked;
    HeadCountRun(Input({"North", "South"}, true), checked);
    EXPECT_EQ(checked.counts["North/0"], 1);
    EXPECT_EQ(checked.counts["South/0"], 0);
    EXPECT_EQ(checked.counts["South/1"], 1);  // no folder at all in Physics

    // Stop before the next centre: no "完成", no later counts.
    HeadCountInput in = Input({"North", "South"}, true);
    // The flag is shared and atomic, so it can be set while the run holds its own copy of the
    // pointer. Here it is set from inside the report of the first missing student.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    in.stop = stop;
    Recorder stopped;
    stopped.onMissing = [&] { stop->store(true); };
    EXPECT_EQ(HeadCountRun(in, stopped), HeadCountEnd::kStopped);
    // The count under way when the flag was set is still delivered, and nothing after it.
    EXPECT_EQ(stopped.counts.size(), 1u);
    EXPECT_FALSE(stopped.Said(183));

    HeadCountInput broken = Input({"North"});
    // The server answers but has no such database, so connecting works and the first select fails.
    // That is a different end from a server that cannot be reached.
    broken.db = "no_such_exam_db";
    Recorder failed;
    EXPECT_EQ(HeadCountRun(broken, failed), HeadCountEnd::kSelectFailed);
    EXPECT_TRUE(failed.Said(105));
}
