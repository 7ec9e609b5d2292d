/*
 * Drives the student screen as a user would, by clicking buttons, selecting grid rows and
 * answering dialogs, then compares the grid, the page text and the stored tables. Open must run
 * first, because the helpers work on the two views it finds. Dialog steps and message-box answers
 * have to be prepared before the click that needs them, since that click does not return until the
 * dialog is closed.
 */
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include "ScreenFixture.h"
#include "grid/GridCtrl.h"
#include "ui/project/students/StuInfoModifyStuInfoDlg.h"
#include "ui/project/students/StuInfoSelectDlg.h"
#include "ui/project/students/StudentInfoViews.h"
#include "ui/shell/ChildFrame.h"
#include "ui/shell/MainFrame.h"

using namespace students_test;

namespace {

class StudentScreen : public StudentScreenTest {
protected:
    // Opens the screen and keeps its two views, the controls first and the list second. A failed
    // ASSERT returns from Open only, not from the test.
    void Open() {
        MakeExams();
        ASSERT_TRUE(Doc().OpenChildView(702, "students"));
        const std::vector<CView*> views = Doc().GetLastOpenedFrame()->GetViews();
        ASSERT_EQ(views.size(), 2u);
        m_control = dynamic_cast<CStuInfoControlView*>(views[0]);
        m_list = dynamic_cast<CStudentInfoListView*>(views[1]);
        ASSERT_NE(m_control, nullptr);
        ASSERT_NE(m_list, nullptr);
    }
    void Click(int id) { FindControl<QPushButton>(m_control, id)->click(); }
    bool Enabled(int id) { return FindControl(m_control, id)->isEnabled(); }
    CGridCtrl& Grid() { return *m_list->GetGrid(); }
    // Row 0 is the header, so data rows count from 1.
    std::string Cell(int row, int col) { return Grid().GetItemText(row, col).str(); }
    // Judges a row by the text colour of its name cell alone.
    bool Red(int row) { return Grid().item(row, 1)->foreground().color() == QColor(255, 0, 0); }
    // Answers the next modal dialog of type T with `fill`.
    template <class T>
    void OnDialog(std::function<void(T&)> fill) {
        // The timer fires inside the event loop of the modal dialog that the next click opens. It
        // holds its own copy of fill, because OnDialog has returned by then. The fill has to close
        // the dialog, or that click would never return.
        QTimer::singleShot(0, [fill] {
            auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            fill(*dialog);
        });
    }

    CStuInfoControlView* m_control = nullptr;
    CStudentInfoListView* m_list = nullptr;
};

TEST_F(StudentScreen, PagesOfTheAllViewEndWithRedErrorRows) {
    Seed("stu_info", 120, "c");
    Seed("stu_error_info", 30, "e");
    Open();
    // The text counts the 120 correct rows only, while the three pages cover all 150 rows.
    EXPECT_EQ(m_control->m_pageText, CString("第1頁 共3頁 每頁50 共120條"));
    // Fifty students and the header row.
    EXPECT_EQ(Grid().GetRowCount(), 51);
    EXPECT_FALSE(Enabled(1243));
    EXPECT_TRUE(Enabled(1244));
    // Search, add, modify, delete, clear page and clear are all off in the view that mixes both
    // tables.
    for (int id : {1237, 1238, 1239, 1240, 1241, 1242})
        EXPECT_FALSE(Enabled(id)) << id;
    Click(1244);
    Click(1244);
    EXPECT_EQ(m_control->m_currentPage, 3);
    EXPECT_FALSE(Enabled(1244));
    EXPECT_TRUE(Enabled(1243));
    EXPECT_EQ(Cell(1, 0), "101");
    EXPECT_EQ(Cell(1, 2), "c101");
    EXPECT_EQ(Cell(20, 2), "c120");
    EXPECT_FALSE(Red(20));
    // The page starts at student 101, so grid rows 1 to 20 hold c101 to c120 and the error rows
    // begin at row 21.
    EXPECT_EQ(Cell(21, 2), "e1");
    EXPECT_TRUE(Red(21));
    EXPECT_EQ(Cell(50, 2), "e30");
    Click(1244);  // the last page stays
    EXPECT_EQ(m_control->m_currentPage, 3);

    Click(1136);  // the error view: ids, all red, modify allowed
    EXPECT_EQ(m_control->m_pageText, CString("第1頁 共1頁 每頁50 共30條"));
    EXPECT_EQ(Cell(1, 0), karvelo_test::QueryRows("SELECT MIN(id) FROM stu_error_info", m_exam.str())[0][0]);
    EXPECT_TRUE(Red(1));
    EXPECT_TRUE(Enabled(1239));
    EXPECT_FALSE(Enabled(1244));

    FindControl<QLineEdit>(m_control, 1245)->setText("0");  // a page size below 1 becomes 1
    Click(1246);
    EXPECT_EQ(m_control->m_pageSize, 1);
    // Button 1246 shows the correct rows only, so 120 rows at one per page make 120 pages; the 30
    // error rows are not included.
    EXPECT_EQ(m_control->m_pageCount, 120);
    EXPECT_FALSE(Enabled(1239));
    EXPECT_FALSE(Red(1));
}

TEST_F(StudentScreen, DeleteRemovesOnlyTheSelectedRowOfASharedNumber) {
    Seed("stu_info", 3, "s");
    ASSERT_TRUE(
        karvelo_test::RunSql("UPDATE stu_info SET stu_admission = 'same' WHERE id <= 2", m_exam.str()));
    Open();
    // Leaves the mixed view, where deleting is disabled.
    Click(1246);
    Grid().selectRow(1);
    // The selection is kept as ids, which is what tells apart two students with the same admission
    // number.
    ASSERT_EQ(m_list->m_selectedIds.size(), 1u);
    Click(1240);
    EXPECT_EQ(Grid().GetRowCount(), 3);
    const Table left = Stored("stu_info");
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0][0], "s2");  // same admission number, not selected: kept

    // Several rows at once in the error view.
    Seed("stu_error_info", 3, "e");
    Click(1136);
    // Grid rows 1 and 2 over all 11 columns: two ids, not one for each cell.
    Grid().setRangeSelected(QTableWidgetSelectionRange(1, 0, 2, 10), true);
    ASSERT_EQ(m_list->m_selectedIds.size(), 2u);
    Click(1240);
    EXPECT_EQ(Grid().GetRowCount(), 2);
    EXPECT_EQ(Cell(1, 1), "e3");
    EXPECT_EQ(Stored("stu_error_info"),
              (Table{{"e3", "e3", "高一", "-", "-", "-", "-", "-", "-", "-", "-"}}));
    // Deleting selected rows asks no question, unlike the two clear commands.
    EXPECT_TRUE(m_responder->Texts().empty());
}

TEST_F(StudentScreen, ClearPageAndClearAskFirst) {
    Seed("stu_info", 60, "c");
    Open();
    FindControl<QLineEdit>(m_control, 1245)->setText("50");
    Click(1246);
    // Answers are queued before the click, because the question is asked while the click is being
    // handled.
    m_responder->QueueAnswer(IDNO);
    Click(1241);
    EXPECT_EQ(Stored("stu_info").size(), 60u);
    m_responder->QueueAnswer(IDOK);
    Click(1241);
    EXPECT_EQ(Stored("stu_info").size(), 10u);
    // The page of 50 is gone and the list has reloaded, so the 51st student is now first.
    EXPECT_EQ(Cell(1, 2), "c51");
    m_responder->QueueAnswer(IDNO);
    Click(1242);
    EXPECT_EQ(Stored("stu_info").size(), 10u);
    m_responder->QueueAnswer(IDOK);
    Click(1242);
    EXPECT_TRUE(Stored("stu_info").empty());
    // Each click asks once, whether it is refused or accepted: two questions for the page, then
    // two for the whole table.
    EXPECT_EQ(m_responder->Texts(),
              (std::vector<CString>{Text(39732), Text(39732), Text(39733), Text(39733)}));
}

TEST_F(StudentScreen, AddAsksAboutEmptyFieldsAndModifyMovesAFullErrorRow) {
    Seed("stu_error_info", 1, "e");
    Open();
    Click(1246);
    // "No" to the empty fields keeps the dialog open with the entry; "Yes"
    // then saves it, and the list shows it without another command.
    bool keptOpen = false;
    // Capturing keptOpen by reference works because the click on 1238 below returns only after
    // this function has run.
    OnDialog<CStuInfoModifyStuInfoDlg>([&keptOpen](CStuInfoModifyStuInfoDlg& d) {
        EXPECT_EQ(d.windowTitle(), QString::fromUtf8("添加學生資料"));
        d.SetDlgItemText(1421, "新生");
        d.GetDlgItem<QPushButton>(1)->click();
        keptOpen = d.isVisible() && d.GetDlgItemText(1421) == CString("新生");
        d.GetDlgItem<QPushButton>(1)->click();
    });
    // The first answer belongs to the first press of button 1 and keeps the dialog open; the
    // second lets the next press save.
    m_responder->QueueAnswer(IDCANCEL);
    m_responder->QueueAnswer(IDOK);
    Click(1238);
    EXPECT_TRUE(keptOpen);
    EXPECT_EQ(m_responder->Texts(), (std::vector<CString>{Text(61417), Text(61417)}));
    // The seven fields left empty are stored as the text "NULL"; the three columns the dialog does
    // not cover read back as "-".
    EXPECT_EQ(Stored("stu_info"),
              (Table{{"新生", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "-", "-", "-"}}));
    EXPECT_EQ(Cell(1, 1), "新生");

    // All eight empty, then a value that cannot name a folder: each is
    // refused with the dialog still open, and nothing is stored.
    m_responder->Clear();
    std::vector<bool> stayed;
    OnDialog<CStuInfoModifyStuInfoDlg>([&stayed](CStuInfoModifyStuInfoDlg& d) {
        d.GetDlgItem<QPushButton>(1)->click();
        stayed.push_back(d.isVisible());
        const char* values[] = {"甲", "../x", "高一", "一班", "一中", "無", "理", "男"};
        for (int i = 0; i < 8; ++i)
            d.SetDlgItemText(CStuInfoModifyStuInfoDlg::kFieldIds[i], values[i]);
        d.GetDlgItem<QPushButton>(1)->click();
        stayed.push_back(d.isVisible());
        // Both attempts were refused, so the dialog has to be cancelled for the click that opened
        // it to return.
        d.GetDlgItem<QPushButton>(2)->click();
    });
    Click(1238);
    EXPECT_EQ(stayed, (std::vector<bool>{true, true}));
    const std::vector<CString> texts = m_responder->Texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], Text(61416));
    // The message must quote the refused value, so that the user can tell which field to correct.
    EXPECT_GE(texts[1].Find("../x"), 0) << texts[1].str();
    EXPECT_EQ(Stored("stu_info").size(), 1u);

    m_responder->Clear();
    Click(1136);
    Grid().selectRow(1);
    OnDialog<CStuInfoModifyStuInfoDlg>([](CStuInfoModifyStuInfoDlg& d) {
        // The dialog opens filled from the selected error row, with its name and admission number.
        EXPECT_EQ(d.GetDlgItemText(1421), CString("e1"));
        EXPECT_EQ(d.GetDlgItemText(1132), CString("e1"));
        // All eight fields are filled, the remark with a word of its own, so that nothing is left
        // to ask about.
        const char* values[] = {"改", "e1", "高一", "一班", "一中", "無", "理", "男"};
        for (int i = 0; i < 8; ++i)
            d.SetDlgItemText(CStuInfoModifyStuInfoDlg::kFieldIds[i], values[i]);
        d.GetDlgItem<QPushButton>(1)->click();
    });
    Click(1239);
    EXPECT_TRUE(m_responder->Texts().empty());  // no question for a full row
    EXPECT_TRUE(Stored("stu_error_info").empty());
    // The edited student is added to stu_info as a new last row, after the one saved earlier.
    EXPECT_EQ(Stored("stu_info").back(), (std::vector<std::string>{"改", "e1", "高一", "一班", "一中", "無",
                                                                   "理", "男", "-", "-", "-"}));
}

TEST_F(StudentScreen, SearchBuildsItsCriteriaWithThePickersAndShowsTheFoundRows) {
    ASSERT_TRUE(
        karvelo_test::RunSql("INSERT INTO stu_info (stu_name, stu_admission, stu_grade) VALUES "
                             "('張三','1001','高一'),('李四','1002','高二'),('李四','1003','高一')",
                             m_exam.str()));
    ASSERT_TRUE(
        karvelo_test::RunSql("INSERT INTO stu_error_info (stu_name, stu_admission, stu_grade) VALUES "
                             "('王五','1004','高三')",
                             m_exam.str()));
    Open();
    Click(1246);
    // Captures this because the steps inside queue further dialogs. Each picker is prepared right
    // before the OnAdd that opens it, so the modal dialogs nest.
    OnDialog<CStuInfoSelectDlg>([this](CStuInfoSelectDlg& d) {
        EXPECT_FALSE(d.GetDlgItem(1339)->isEnabled());
        OnDialog<CStudentInfoSelectNameDlg>([](CStudentInfoSelectNameDlg& n) {
            n.SetDlgItemText(1251, "張三,李四");
            n.GetDlgItem<QPushButton>(1)->click();
        });
        d.OnAdd();
        d.GetDlgItem<QComboBox>(1247)->setCurrentIndex(2);  // grade
        OnDialog<CStudentInfoSelectInfoDlg>([](CStudentInfoSelectInfoDlg& v) {
            auto* values = v.GetDlgItem<QComboBox>(1253);
            // 高一 is stored twice and 高二 once, which gives two entries; 高三 occurs only in the error
            // table.
            EXPECT_EQ(values->count(), 2);  // stu_info's grades only, once each
            EXPECT_EQ(v.windowTitle(), QString::fromUtf8("按年級搜尋"));
            values->setCurrentText(QString::fromUtf8("高一"));
            v.GetDlgItem<QPushButton>(1)->click();
        });
        d.OnAdd();
        d.GetDlgItem<QComboBox>(1247)->setCurrentIndex(7);  // remark: only a separator
        d.OnAdd();
        // The last semicolon comes from the third OnAdd. It does no harm, since BuildWhereClause
        // skips empty criteria.
        EXPECT_EQ(d.GetDlgItemText(1249), CString("姓名:張三,李四;年級:高一;"));
        d.GetDlgItem<QPushButton>(1)->click();
    });
    Click(1237);
    // The header and two students: 1002 has a matching name but the wrong grade.
    ASSERT_EQ(Grid().GetRowCount(), 3);
    EXPECT_EQ(Cell(1, 0), "1");
    EXPECT_EQ(Cell(1, 2), "1001");
    EXPECT_EQ(Cell(2, 2), "1003");
    EXPECT_FALSE(Red(2));
    EXPECT_EQ(m_control->m_pageText, CString("第1頁 共1頁 每頁50 共3條"));  // paging stays as it was
}

}  // namespace
