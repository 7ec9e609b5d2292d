// The review dialog's other commands over the test server with real sheets:
// the repeated-sheet pair settled in every order and by ">>" and "<<" for
// both ways, "<<" refusing another student and undoing a failed move, clear
// all of one type, export numbering, delete current, swap and order, turn.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "ReviewFixture.h"
#include "element/IdenParms.h"
#include "grid/GridCtrl.h"
#include "logic/LogicGlobalPtr.h"
#include "qtafx/testapp.h"
#include "ui/review/ChangeOrderDlg.h"
#include "ui/review/ExceptionCommands.h"
#include "ui/review/ManageErrorDlg.h"
#include "ui/review/ManageErrorView.h"

namespace {

using review_fixture::Click;
using review_fixture::ReviewScreenTest;
namespace fs = std::filesystem;
using Table = std::vector<std::vector<std::string>>;

// Opens the real review dialog over the subject, exam and dataset of ReviewScreenTest. Tests put
// error rows into the tables first and open the dialog afterwards, because the rows are read when
// a type is chosen.
class ExceptionCommandsTest : public ReviewScreenTest {
protected:
    std::unique_ptr<CManageErrorDlg> Open(int typeIndex) {
        auto dlg = std::make_unique<CManageErrorDlg>();
        // The database and the pointers are set before the dialog shows. The pointers are borrowed
        // from the fixture, which outlives a dialog held in a test's local variable.
        dlg->SetDatabase(Operation());
        dlg->m_exam = exam.get();
        dlg->m_course = subject.course.get();
        dlg->m_dataset = subject.dataset.get();
        dlg->show();
        // A maximised window would not take the fixed size, so the state is reset before the
        // resize.
        dlg->setWindowState(Qt::WindowNoState);
        dlg->resize(1280, 860);
        // Lets the pending show and layout events run before the type is chosen.
        QApplication::processEvents();
        auto* combo = dlg->GetDlgItem<QComboBox>(1483);
        combo->setCurrentIndex(typeIndex);
        // Setting the index does not emit activated, and it is this signal that makes the dialog
        // load the rows. Index 0 lists the rows of error type 1 and index 2 those of type 2.
        emit combo->activated(typeIndex);
        return dlg;
    }
    static void Type(CManageErrorDlg& dlg, int id, const char* text) {
        auto* edit = dlg.GetDlgItem<QLineEdit>(id);
        edit->setText(text);
    }
    void StoreResult(const char* admission, const CString& pages) {
        // The name "old" marks a row the dialog has not rewritten. A settled sheet gets the
        // student's real name instead.
        ASSERT_EQ(AddResultRow(admission, "old", pages, "0"), 1);
    }
    std::string NamedIn(const char* admission, char letter, const char* school) const {
        return NamedPage(admission, letter, school);
    }
};

TEST_F(ExceptionCommandsTest, RepeatedPairsSettleInEveryOrderAndByKeepOrOverwrite) {
    // The first two ways settle both sheets as normal, each for its own student. Keep and
    // Overwrite settle the pair with one click.
    enum Way { LowerThenUpper, UpperThenLower, Keep, Overwrite };
    struct Case {
        // wayFlag "1" is a scanned sheet, whose pages are moved to names made from the student.
        // "0" is fed from a folder, and its pages stay where they are. Each way runs with both.
        const char* what;
        Way way;
        const char* wayFlag;
    };
    const Case cases[] = {{"upper then lower, scanned", UpperThenLower, "1"},
                          {"upper then lower, folder", UpperThenLower, "0"},
                          {"lower then upper, scanned", LowerThenUpper, "1"},
                          {"lower then upper, folder", LowerThenUpper, "0"},
                          {">>, scanned", Keep, "1"},
                          {">>, folder", Keep, "0"},
                          {"<<, scanned", Overwrite, "1"},
                          {"<<, folder", Overwrite, "0"}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rounds share one database, so rows left from the round before would be counted in
        // this one.
        ASSERT_TRUE(
            karvelo_test::RunSql("DELETE FROM sx_lk_result_info; DELETE FROM sx_lk_error_info; "
                                 "DELETE FROM sx_lk_error_operation_info",
                                 db.str()));
        // The page names made for a student are the same in each round. A file left from an
        // earlier round would stand in the way of the move.
        fs::remove_all(Path("save"));
        boxes.Clear();
        const std::string n = std::to_string(round++);
        const auto saved = WriteSheet("saved" + n + "/", "20261214");
        const auto again = WriteSheet("again" + n + "/", "20260001");
        const CString savedPages = Join(saved), againPages = Join(again);
        StoreResult("20261214", savedPages);
        // The pair is stored in one field: the saved sheet's pages, "?", then the repeated sheet's
        // pages, with ";" between the pages of one sheet.
        AddErrorRow(2, savedPages + "?" + againPages, c.wayFlag);
        const bool scanned = std::string(c.wayFlag) == "1";
        // The bytes are read before any command runs, because afterwards the same path may hold
        // the other sheet's page.
        const std::string savedBytes = Read(saved[0]), againBytes = Read(again[0]);

        auto dlg = Open(2);
        ASSERT_EQ(dlg->Rows().Count(), 1);
        // The lower field starts with the saved sheet's number, although the repeated sheet was
        // written with another one. The cases below type the right number before they settle the
        // lower sheet.
        ASSERT_EQ(dlg->GetDlgItemText(1273), "20261214");
        const CString upperNamed =
            CString(NamedIn("20261214", 'A', "一中")) + ";" + CString(NamedIn("20261214", 'B', "一中"));
        const CString lowerNamed =
            CString(NamedIn("20260001", 'A', "二中")) + ";" + CString(NamedIn("20260001", 'B', "二中"));
        // Scanned pages end under their new names and folder pages keep their paths. Both the
        // result rows and the log have to name the final place.
        const std::string upperFinal = (scanned ? upperNamed : savedPages).str();
        const std::string lowerFinal = (scanned ? lowerNamed : againPages).str();
        // The settled row is logged with the flag turned round: "1" in the error table becomes "0"
        // in the log.
        const std::string way = scanned ? "0" : "1";
        switch (c.way) {
            case UpperThenLower:
                EXPECT_FALSE(dlg->GetDlgItem(1275)->isEnabled());  // the upper sheet first
                Click(*dlg, 1263);
                EXPECT_EQ(dlg->Rows().Count(), 1);  // waiting for the lower sheet
                Type(*dlg, 1273, "20260001");
                Click(*dlg, 1275);
                break;
            case LowerThenUpper:
                Type(*dlg, 1273, "20260001");
                // The lower button is still off at this point, so its handler is called directly.
                // The choice is remembered, and the pair stays in the list until the upper sheet
                // is settled too.
                dlg->OnRepeatedNormal();
                EXPECT_TRUE(dlg->LowerSettled());
                EXPECT_EQ(dlg->Rows().Count(), 1);
                Click(*dlg, 1263);
                break;
            case Keep:
                Click(*dlg, 1298);
                break;
            case Overwrite:
                Click(*dlg, 1299);
                break;
        }
        EXPECT_TRUE(boxes.Texts().empty()) << (boxes.Texts().empty() ? "" : boxes.LastText().str());
        // The row has to leave both the list on screen and the error table. If one of them kept
        // it, the pair could be settled twice.
        EXPECT_EQ(dlg->Rows().Count(), 0);
        EXPECT_TRUE(Rows("SELECT * FROM sx_lk_error_info").empty());
        const auto log = Rows("SELECT error_type, image_path, way_flag FROM sx_lk_error_operation_info");
        // In descending order 20261214 comes before 20260001, which fixes the order of the
        // expected rows.
        const auto result = Rows(
            "SELECT stu_admission, image_path, stu_name FROM sx_lk_result_info ORDER BY "
            "stu_admission DESC");
        switch (c.way) {
            case UpperThenLower:
            case LowerThenUpper:
                // Both orders share one expectation: the result rows and the log must not show
                // which sheet was settled first.
                EXPECT_EQ(result,
                          (Table{{"20261214", upperFinal, "王小明"}, {"20260001", lowerFinal, "李四"}}));
                EXPECT_EQ(log, (Table{{"2", upperFinal + "?" + lowerFinal, way}}));
                EXPECT_EQ(fs::exists(saved[0]), !scanned);
                EXPECT_EQ(fs::exists(again[0]), !scanned);
                break;
            case Keep:
                // Keeping leaves the stored row alone, which the name "old" shows.
                EXPECT_EQ(result, (Table{{"20261214", savedPages.str(), "old"}}));
                EXPECT_EQ(log, (Table{{"2", savedPages.str() + "?" + againPages.str(), way}}));
                EXPECT_TRUE(fs::exists(saved[0]) && fs::exists(saved[1]));
                // The repeated sheet's scanned pages are removed from their place, while folder
                // pages stay. The log still names the paths they had.
                EXPECT_EQ(fs::exists(again[0]) || fs::exists(again[1]), !scanned);
                break;
            case Overwrite:
                // The repeated sheet's pages under the saved sheet's names
                // (scanned), and the row names them; the student keeps one row.
                EXPECT_EQ(result, (Table{{"20261214", (scanned ? savedPages : againPages).str(), "王小明"}}));
                EXPECT_EQ(log, (Table{{"2", savedPages.str() + "?" + againPages.str(), way}}));
                // For a scanned pair the path stays the same and its content changes, so only the
                // bytes can show that the overwrite took place.
                EXPECT_EQ(Read(saved[0]), scanned ? againBytes : savedBytes);
                EXPECT_EQ(fs::exists(again[0]), !scanned);
                EXPECT_TRUE(fs::is_empty(fs::path(saved[0]).parent_path()) == false);
                // The old pages are set aside under names that begin with "~saved-" during the
                // overwrite. None may be left once it has succeeded. rfind from position 0 tests
                // the beginning of the name.
                for (const auto& entry : fs::directory_iterator(fs::path(saved[0]).parent_path()))
                    EXPECT_EQ(entry.path().filename().string().rfind("~saved-", 0), std::string::npos);
                break;
        }
    }
}

TEST_F(ExceptionCommandsTest, LowerSettleRefusesTheSavedNumberAndOverwriteOnlyTheSavedStudent) {
    const auto saved = WriteSheet("saved/", "20261214"), again = WriteSheet("again/", "20260001");
    StoreResult("20261214", Join(saved));
    AddErrorRow(2, Join(saved) + "?" + Join(again), "1");
    const auto before = Rows("SELECT * FROM sx_lk_result_info");
    auto dlg = Open(2);
    Click(*dlg, 1263);  // the upper sheet, as its own student
    boxes.Clear();
    // The lower button works now because the upper sheet is settled, but its field still has the
    // saved sheet's number. Settling both under one number would replace the sheet just stored.
    Click(*dlg, 1275);  // lower "normal" with the saved sheet's number
    EXPECT_EQ(boxes.LastText(), CString("與左側圖片准考證號重複，如要覆蓋請點擊向左箭頭覆蓋"));  // the interface's language
    EXPECT_FALSE(dlg->LowerSettled());
    // "<<" for a number other than the saved sheet's: refused, nothing moves.
    Type(*dlg, 1273, "20260001");
    // Taken after the upper sheet was settled, so the checks below show that the refused commands
    // added nothing to it.
    const auto settled = Rows("SELECT * FROM sx_lk_result_info");
    boxes.Clear();
    Click(*dlg, 1299);
    // The message names the number of the saved sheet, the only one "<<" may overwrite, and not
    // the number that was typed.
    CString refused;
    refused.Format(LoadStringById(37800).GetString(), "20261214");
    EXPECT_EQ(boxes.Texts(), std::vector<CString>{refused});
    EXPECT_EQ(Rows("SELECT * FROM sx_lk_result_info"), settled);
    EXPECT_TRUE(fs::exists(again[0]) && fs::exists(again[1]));
    EXPECT_EQ(dlg->Rows().Count(), 1);
    EXPECT_NE(settled, before);  // the upper settle itself went through
    // Scanned: the upper sheet now holds the number's page names, which the
    // lower sheet may not take over; nothing changes.
    Type(*dlg, 1273, "20261214");
    boxes.Clear();
    Click(*dlg, 1276);
    // The message starts with the page that could not be moved. It is the only message, so the
    // command stops at the first page.
    EXPECT_EQ(boxes.Texts(), std::vector<CString>{CString(again[0]) + LoadStringById(301)});
    EXPECT_EQ(Rows("SELECT * FROM sx_lk_result_info"), settled);
    EXPECT_TRUE(fs::exists(NamedIn("20261214", 'A', "一中")) && fs::exists(again[0]));
    EXPECT_EQ(dlg->Rows().Count(), 1);

    // Folder-fed: "absent" of the lower row takes the saved sheet's number
    // and replaces its row.
    ASSERT_TRUE(
        karvelo_test::RunSql("DELETE FROM sx_lk_result_info; DELETE FROM sx_lk_error_info", db.str()));
    const auto saved2 = WriteSheet("saved2/", "20261214"), again2 = WriteSheet("again2/", "20261214");
    StoreResult("20261214", Join(saved2));
    // Flag "0" makes the difference to the case above. Folder pages are not renamed, so the two
    // sheets cannot meet at one file name.
    AddErrorRow(2, Join(saved2) + "?" + Join(again2), "0");
    auto folder = Open(2);
    Click(*folder, 1263);
    boxes.Clear();
    Click(*folder, 1276);
    EXPECT_TRUE(boxes.Texts().empty()) << (boxes.Texts().empty() ? "" : boxes.LastText().str());
    // One row remains for the number. It names the repeated sheet's pages and has the absent
    // status, so the upper sheet's row was replaced and not doubled.
    EXPECT_EQ(Rows("SELECT stu_admission, image_path, status_absent FROM sx_lk_result_info"),
              (Table{{"20261214", Join(again2).str(), "1"}}));
    EXPECT_EQ(folder->Rows().Count(), 0);
}

TEST_F(ExceptionCommandsTest, OverwriteFailingAtAnyStepLeavesTheSavedSheetWhole) {
    const auto saved = WriteSheet("saved/", "20261214"), again = WriteSheet("again/", "20260001");
    const CString savedPages = Join(saved), againPages = Join(again);
    StoreResult("20261214", savedPages);
    const auto rowBefore = Rows("SELECT * FROM sx_lk_result_info");
    const std::string s0 = Read(saved[0]), s1 = Read(saved[1]), a0 = Read(again[0]), a1 = Read(again[1]);
    // The request is filled by hand and goes straight to OverwriteSavedSheet, so that a failure
    // can be placed at an exact step without the dialog.
    OverwriteRequest req;
    req.admission = "20261214";
    req.studentName = "王小明";
    req.upperPages = savedPages;
    req.lowerPages = againPages;
    // The fields of the new row in one text: the result, the pages, the paper type, then the
    // flags.
    req.rest = "A," + againPages + ",A,0,0,0,0,0,0,0";
    req.options = ".";
    req.skewings = "s";
    req.wayCode = 0;
    req.recover = true;
    req.store = {CString(Path("cut")), db, "sx", "lk", "001", "20261214"};
    // Steps: set aside page 1 and 2, move page 1 and copy it, move page 2
    // and copy it; then the row (a result table the row does not fit).
    for (int step = 0; step <= 6; ++step) {
        SCOPED_TRACE(step);
        if (step == 6) {
            // The result table is replaced by one without most of its columns. The row cannot be
            // written then, although the file steps before it went through.
            ASSERT_TRUE(karvelo_test::RunSql(
                "RENAME TABLE sx_lk_result_info TO kept; CREATE TABLE sx_lk_result_info (id INT "
                "AUTO_INCREMENT PRIMARY KEY, stu_admission VARCHAR(100)); INSERT INTO sx_lk_result_info "
                "(stu_admission) VALUES ('20261214')",
                db.str()));
        }
        // Each run has its own object, so the steps are counted from 0 again. The callback gets
        // the number of the step and returns true to make it fail.
        CFileMoves moves;
        moves.SetFailAt([step](int at) { return at == step; });
        CMySQLOperation op = Tables();
        const OverwriteOutcome out = OverwriteSavedSheet(op, db, req, moves);
        EXPECT_FALSE(out.done);
        EXPECT_FALSE(out.message.IsEmpty());
        // Both sheets have to be at their old paths with their old bytes, so undoing covers the
        // pages set aside as well as the pages moved in.
        EXPECT_EQ(Read(saved[0]), s0);
        EXPECT_EQ(Read(saved[1]), s1);
        EXPECT_EQ(Read(again[0]), a0);
        EXPECT_EQ(Read(again[1]), a1);
        // The copy in the picture store must be gone too, including in the runs where it was made
        // before the failure.
        EXPECT_FALSE(fs::exists(Path("cut/exam/exam_pic/" + db.str() + "/sx_lk/001/20261214/pic_1.jpg")));
        // In the last run the table is the small replacement, so only the student number can be
        // compared there.
        if (step < 6) {
            EXPECT_EQ(Rows("SELECT * FROM sx_lk_result_info"), rowBefore);
        } else {
            EXPECT_EQ(Rows("SELECT stu_admission FROM sx_lk_result_info"), (Table{{"20261214"}}));
        }
    }
}

TEST_F(ExceptionCommandsTest, ClearAllRemovesOnlyTheTypeOnShowAndLogsEachRow) {
    const auto sheet = WriteSheet("one/", "20261214");
    const CString pages = Join(sheet);
    // Three rows are of type 1, and there is one each of types 2 and 3, which must survive. The
    // flags differ so that the log can show they are copied from each row.
    AddErrorRow(1, pages, "1");
    AddErrorRow(1, "/x/a.jpg;/x/b.jpg", "0");
    AddErrorRow(3, "/y/a.jpg", "1");
    AddErrorRow(2, "/z/a.jpg?/z/b.jpg", "0");
    const std::string gone = AddErrorRow(1, "/w/gone.jpg", "1");
    auto dlg = Open(0);
    ASSERT_EQ(dlg->Rows().Count(), 3);
    // Enter on the question (its default, No) keeps everything.
    boxes.Clear();
    // No answer is queued, so the question takes its default button and nothing may change.
    Click(*dlg, 1268);
    EXPECT_EQ(boxes.Texts(), std::vector<CString>{LoadStringById(61235)});
    EXPECT_EQ(dlg->Rows().Count(), 3);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM sx_lk_error_info"), (Table{{"5"}}));
    // A row settled behind the list (by the batch) is not logged twice.
    ASSERT_TRUE(karvelo_test::RunSql("DELETE FROM sx_lk_error_info WHERE id = " + gone, db.str()));
    // A log table the rows do not fit: nothing goes, the list stays.
    ASSERT_TRUE(
        karvelo_test::RunSql("RENAME TABLE sx_lk_error_operation_info TO kept_log; CREATE TABLE "
                             "sx_lk_error_operation_info (id INT AUTO_INCREMENT PRIMARY KEY)",
                             db.str()));
    boxes.Clear();
    boxes.QueueAnswer(IDYES);
    Click(*dlg, 1268);
    // The question is answered with Yes. The second box reports the failure.
    EXPECT_EQ(boxes.Texts(), (std::vector<CString>{LoadStringById(61235), LoadStringById(61391)}));
    EXPECT_EQ(dlg->Rows().Count(), 3);
    // Four rows remain, so a row whose log entry cannot be written is not deleted either.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM sx_lk_error_info"), (Table{{"4"}}));
    // The original log table comes back under its name, so that the next attempt can write to it.
    ASSERT_TRUE(karvelo_test::RunSql(
        "DROP TABLE sx_lk_error_operation_info; RENAME TABLE kept_log TO sx_lk_error_operation_info",
        db.str()));
    // Yes: the two rows of type 1 go, each logged as stored.
    boxes.Clear();
    boxes.QueueAnswer(IDYES);
    Click(*dlg, 1268);
    EXPECT_EQ(boxes.Texts(), std::vector<CString>{LoadStringById(61235)});
    // The list is emptied completely, including the row that was already gone from the table.
    EXPECT_EQ(dlg->Rows().Count(), 0);
    // The picture shown belonged to a cleared row, so it has to go as well.
    EXPECT_TRUE(dlg->LeftCanvas()->ImagePath().IsEmpty());
    EXPECT_EQ(Rows("SELECT error_type, image_path FROM sx_lk_error_info ORDER BY error_type"),
              (Table{{"2", "/z/a.jpg?/z/b.jpg"}, {"3", "/y/a.jpg"}}));
    // Clearing logs the flag unchanged, "1" as "1", while settling turns it round. The row deleted
    // behind the list has no entry.
    EXPECT_EQ(Rows("SELECT error_type, image_path, way_flag FROM sx_lk_error_operation_info ORDER BY id"),
              (Table{{"1", pages.str(), "1"}, {"1", "/x/a.jpg;/x/b.jpg", "0"}}));
}

TEST_F(ExceptionCommandsTest, ExportNumbersPastExistingNamesAndGoesOnAfterAFailedCopy) {
    fs::create_directories(Path("in"));
    fs::create_directories(Path("out"));
    // Each file contains its own name, so reading an exported file shows which source it came
    // from.
    for (const char* name : {"a1.tif", "a2.tif", "b1.jpg", "b2.jpg", "r1.tif"})
        std::ofstream(Path(std::string("in/") + name)) << name;
    std::ofstream(Path("out/00000.tif")) << "there";
    // Each text is a listed row with its fields split by commas. The pages are the third field and
    // the flag is the last.
    const std::vector<CString> rows = {
        "1,1," + CString(Path("in/a1.tif")) + ";" + CString(Path("in/a2.tif")) + ",1",
        "2,1," + CString(Path("in/b1.jpg")) + ";" + CString(Path("in/missing.jpg")) + ";" +
            CString(Path("in/b2.jpg")) + ",0",
    };
    const ExportOutcome out = ExportRowPages(rows, false, CString(Path("out")));
    // 00000 is taken, so numbering starts at 1. The pages a1, a2 and b1 take 1 to 3, the missing
    // page uses up 4, and b2 becomes 5. Each copy keeps the extension of its source.
    EXPECT_EQ(out.written,
              (std::vector<CString>{CString(Path("out/00001.tif")), CString(Path("out/00002.tif")),
                                    CString(Path("out/00003.jpg")), CString(Path("out/00005.jpg"))}));
    EXPECT_EQ(out.failed, std::vector<CString>{CString(Path("in/missing.jpg"))});
    // The file that was there before the export must not be overwritten.
    EXPECT_EQ(Read(Path("out/00000.tif")), "there");
    EXPECT_EQ(Read(Path("out/00002.tif")), "a2.tif");
    // Repeated sheets export the pages after "?".
    fs::remove_all(Path("out2"));
    fs::create_directories(Path("out2"));
    // With the second argument true only the repeated sheet's page is exported. The saved sheet's
    // page, before "?", is left out and takes no number.
    const ExportOutcome pair =
        ExportRowPages({"3,2," + CString(Path("in/a1.tif")) + "?" + CString(Path("in/r1.tif")) + ",1"}, true,
                       CString(Path("out2")));
    EXPECT_EQ(pair.written, std::vector<CString>{CString(Path("out2/00000.tif"))});
    EXPECT_EQ(Read(Path("out2/00000.tif")), "r1.tif");

    // The command: 243 with no rows, the failure list, else "done".
    auto empty = Open(0);
    boxes.Clear();
    Click(*empty, 1267);
    // Without rows the command stops with this message and asks for no folder.
    EXPECT_EQ(boxes.Texts(), std::vector<CString>{LoadStringById(243)});
    const auto sheet = WriteSheet("sheet/", "20261214");
    AddErrorRow(1, Join(sheet), "1");
    auto dlg = Open(0);
    // Replaces the folder question, which would open a dialog and wait for an operator.
    dlg->m_chooseFolder = [this] { return CString(Path("out3")); };
    fs::create_directories(Path("out3"));
    boxes.Clear();
    Click(*dlg, 1267);
    EXPECT_EQ(boxes.Texts(), std::vector<CString>{LoadStringById(183)});
    // The folder is empty, so numbering starts at 00000 and the second page of the sheet is 00001.
    EXPECT_EQ(Read(Path("out3/00001.jpg")), Read(sheet[1]));
}

TEST_F(ExceptionCommandsTest, DeleteCurrentLogsTheRowAndWrapsToTheFirst) {
    auto empty = Open(0);
    boxes.Clear();
    // Called directly on an empty list: it may only show its message and must not look for a
    // current row.
    empty->OnDeleteCurrent();
    EXPECT_EQ(boxes.Texts(), std::vector<CString>{LoadStringById(61233)});
    const auto one = WriteSheet("one/", "20261214"), two = WriteSheet("two/", "20260001");
    AddErrorRow(1, Join(one), "1");
    const std::string second = AddErrorRow(1, Join(two), "0");
    auto dlg = Open(0);
    Click(*dlg, 1135);  // the last row
    ASSERT_EQ(dlg->Rows().CurrentIndex(), 1);
    boxes.Clear();
    Click(*dlg, 1303);
    // Unlike clearing a whole type, deleting one row asks no question.
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(dlg->Rows().Count(), 1);
    // The deleted row was the last one. There is no next row to show, so the dialog goes to the
    // first.
    EXPECT_EQ(dlg->GetDlgItemText(1260), Join(one));  // wrapped to the first
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM sx_lk_error_info WHERE id = " + second), (Table{{"0"}}));
    // The deleted row had flag "0" and is logged with "1", turned round as for a settled sheet.
    EXPECT_EQ(Rows("SELECT error_type, image_path, way_flag FROM sx_lk_error_operation_info"),
              (Table{{"1", Join(two).str(), "1"}}));
    EXPECT_TRUE(fs::exists(two[0]));  // the pages stay where they are
}

TEST_F(ExceptionCommandsTest, SwapTurnEditAndBatch) {
    const auto sheet = WriteSheet("two/", "20261214");
    AddErrorRow(1, Join(sheet), "0");
    fs::create_directories(Path("three"));
    const std::vector<std::string> three = {Path("three/1.jpg"), Path("three/2.jpg"), Path("three/3.jpg")};
    // The two drawn pages are copied in turn, so the third page has the content of the first. The
    // checks on this sheet compare paths only.
    for (size_t i = 0; i < 3; ++i)
        fs::copy_file(sheet[i % 2], three[i]);
    AddErrorRow(1, Join(three), "0");
    auto dlg = Open(0);
    // Two pages change places at once; the number is to be read again.
    Click(*dlg, 1133);
    // With exactly two pages there is only one other order, so no dialog opens.
    EXPECT_EQ(dlg->UpperPages(), (std::vector<CString>{CString(sheet[1]), CString(sheet[0])}));
    EXPECT_EQ(dlg->GetDlgItemText(1260), CString(sheet[1]) + ";" + CString(sheet[0]));
    // The number was read from the old first page, so it is cleared when the pages change places.
    EXPECT_TRUE(dlg->GetDlgItemText(1261).IsEmpty());
    // The page shown goes to the editor; turning without association turns only it.
    CString opened;
    // Records the path instead of starting an editor.
    dlg->m_pageOpener = [&](const CString& path) { opened = path; };
    Click(*dlg, 1269);
    // After the swap the second page stands first, so it is the one on show.
    EXPECT_EQ(opened, CString(sheet[1]));
    // Turning rewrites the image file, so comparing the bytes shows which pages were turned.
    const std::string a = Read(sheet[0]), b = Read(sheet[1]);
    dlg->GetDlgItem<QCheckBox>(1255)->setChecked(false);
    Click(*dlg, 1134);
    EXPECT_NE(Read(sheet[1]), b);
    EXPECT_EQ(Read(sheet[0]), a);
    dlg->GetDlgItem<QCheckBox>(1255)->setChecked(true);
    Click(*dlg, 1134);
    // With the box checked the other page is turned along with the one on show.
    EXPECT_NE(Read(sheet[0]), a);

    // Three pages: the order dialog; the first page moved down.
    Click(*dlg, 1135);
    ASSERT_EQ(dlg->UpperPages().size(), 3u);
    bool ordered = false;
    // The timer is started before the click because the order dialog is modal and the click
    // returns only once it has closed. The callback runs inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        auto* order = qobject_cast<CChangeOrderDlg*>(QApplication::activeModalWidget());
        if (!order)
            return;
        // Row 0 is the header, so row 1 is the first page. Selecting the row by code does not tell
        // the dialog, so its click handler is called as well.
        FindControl<CGridCtrl>(order, 1470)->selectRow(1);
        order->OnGridClick(1);
        order->OnDown();
        ordered = true;
        // Accepting comes last, because it ends the modal loop and lets the click below return.
        QTest::mouseClick(order->GetDlgItem<QPushButton>(1), Qt::LeftButton);
    });
    Click(*dlg, 1133);
    // The flag shows that the dialog really opened and was operated by the callback.
    EXPECT_TRUE(ordered);
    EXPECT_EQ(dlg->UpperPages(),
              (std::vector<CString>{CString(three[1]), CString(three[0]), CString(three[2])}));
    EXPECT_EQ(dlg->GetDlgItemText(1260), CString(three[1]) + ";" + CString(three[0]) + ";" + three[2]);

    // Batch: not in this build until the batch dialog registers itself.
    boxes.Clear();
    Click(*dlg, 1266);
    EXPECT_EQ(boxes.Texts(), std::vector<CString>{LoadStringById(37802)});
    BatchProcessingRequest seen;
    // The hook is global and holds a reference to the local request, so it has to be removed
    // before the test ends.
    SetBatchProcessingHook([&](const BatchProcessingRequest& req) {
        seen = req;
        return IDCANCEL;
    });
    // The drawn test templates cannot be prepared from files: 61381, no batch.
    boxes.Clear();
    Click(*dlg, 1266);
    EXPECT_EQ(boxes.Texts(), std::vector<CString>{LoadStringById(61381)});
    // The kind is still 0, so the hook was not called and the message came before any batch began.
    EXPECT_EQ(seen.kind, 0);
    // A subject whose dataset builds: the batch gets one of its own.
    CoursePtr plain = MakeCourse();
    dlg->m_course = plain.get();
    Click(*dlg, 1266);
    // The dialog keeps only a pointer, and the plain course is destroyed before the dialog at the
    // end of the test. The old course is therefore put back.
    dlg->m_course = subject.course.get();
    SetBatchProcessingHook(nullptr);
    EXPECT_EQ(seen.kind, 7);
    EXPECT_EQ(seen.errorTable, "sx_lk_error_info");
    EXPECT_EQ(seen.resultTable, "sx_lk_result_info");
    EXPECT_NE(seen.dataset, nullptr);
    // The two addresses are only compared. The dataset in the request is not read after the hook
    // has returned.
    EXPECT_NE(seen.dataset, subject.dataset.get());  // a dataset of its own
    // The batch kinds do not follow the order of the type list: index 0 gives 7, but index 2 gives
    // 6. The mapping is therefore checked entry by entry.
    for (const auto& [index, kind] : {std::pair{0, 7}, {1, 8}, {2, 6}, {3, 9}, {5, 11}})
        EXPECT_EQ(BatchKindForTypeIndex(index), kind) << index;
}

}  // namespace
