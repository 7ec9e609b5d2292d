// The score window as a user drives it: ticking subjects, running the
// calculations, stopping, exporting, and screenshots in three languages.
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "afx/testing/ServiceCheck.h"
#include "database/testing/TestDatabase.h"
#include "element/Course.h"
#include "element/Lump.h"
#include "element/Page.h"
#include "element/Template.h"
#include "excel/OptExcel.h"
#include "grid/GridCtrl.h"
#include "ui/results/ResultSql.h"
#include "ui/results/ScoreViews.h"
#include "ui/results/tests/TemplateFolder.h"
#include "ui/shell/ChildFrame.h"
#include "ui/shell/MyMFCTabCtrl.h"
#include "ui/shell/services/ConfigIni.h"
#include "ui/shell/tests/ExamDatabase.h"
#include "ui/shell/tests/ShellFixture.h"
#include "ui/template/TemplateXml.h"

namespace {

// Fixture with one exam of three students and two subjects, 語文 (yw) and 數學 (sx), that carry the
// same key and answers, so a student earns the same score in both. SetUp writes the tables, Open
// builds the matching exam in memory and opens the window, and the helpers then click its controls
// by id. Question 1 gives 2 for A; question 2 gives 4 for ABD and 2 for a part of it. 王小明 and 張三
// therefore score 6 per subject and 李華 2.
class ScoreScreen : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        CreateExamDatabase(m_folder, "scoreui", m_exam);
        // A skip raised inside a helper only leaves that helper, so SetUp has to look for it
        // before it goes on to fill the tables.
        if (IsSkipped())
            return;
        CMySQLOperation op;
        ASSERT_TRUE(karvelo_test::RunSql(
            "INSERT INTO stu_info (stu_name, stu_admission, stu_class, stu_school) VALUES "
            "('王小明','001','一班','第一中學'),('李華','002','一班','第一中學'),('張三','003','二班','"
            "第一中學')",
            m_exam.str()));
        // The table names held in op change with the subject, so they are set before create_table
        // and used again by the inserts.
        for (const char* subject : {"yw", "sx"}) {
            op.m_key_info = results::SubjectTable(subject, "t", "key_info");
            op.m_result_info = results::SubjectTable(subject, "t", "result_info");
            ASSERT_TRUE(karvelo_test::RunSql(op.create_table(kTableKey).str(), m_exam.str()));
            ASSERT_TRUE(karvelo_test::RunSql(op.create_table(kTableResult).str(), m_exam.str()));
            ASSERT_TRUE(
                karvelo_test::RunSql("INSERT INTO " + op.m_key_info.str() +
                                         " (ab_type,qus_type,qus_no,answer,full_mark,part_mark) VALUES "
                                         "('A','1','1','A','2','0'),('A','1','2','ABD','4','2')",
                                     m_exam.str()));
            // The underscore separates the answers to the two questions: B_AB is B for question 1
            // and AB for question 2.
            ASSERT_TRUE(karvelo_test::RunSql("INSERT INTO " + op.m_result_info.str() +
                                                 " (stu_admission,stu_result,stu_ab) VALUES "
                                                 "('001','A_ABD','A'),('002','B_AB','A'),('003','A_DBA','A')",
                                             m_exam.str()));
        }
        results_registered();
    }
    void TearDown() override {
        m_form = nullptr;
        ShellTest::TearDown();
        // The database goes last, after the base tear-down, and the result of the drop is ignored.
        karvelo_test::RunSql("DROP DATABASE IF EXISTS `" + m_exam.str() + "`");
    }
    static void results_registered() { RegisterResultViews(); }

    // Has to run before any helper that uses m_form or m_list. The exam is complete and current
    // before the window opens, since the tests read the subjects from the tree straight away. The
    // template paths lead to a folder that nothing here creates, so reloading a subject's template
    // fails with one message, which the tests count.
    void Open() {
        CExamination* exam = CExamination::New("期中考試", m_exam, "高中一年級");
        Frame().m_examList.push_back(exam);
        exam->SetIsCurrent(1);
        Frame().m_currentExam = exam;
        // Exports land below this cut path, which keeps them inside the test's own folder.
        exam->SetCutPath(m_folder + "/cut/", 0);
        for (auto [name, alias] : {std::pair{"語文", "yw"}, std::pair{"數學", "sx"}}) {
            CCourse* course = CCourse::New(name, alias, "文", "t");
            course->SetTemplatePath(m_folder + "/no_template/" + alias);
            exam->push_back(course);
        }
        ASSERT_TRUE(Doc().OpenChildView(706, "scores"));
        const std::vector<CView*> views = Doc().GetLastOpenedFrame()->GetViews();
        // The order of the views matters: the form with the tree and buttons comes first, the list
        // with the tabs second. The size is asserted before either index is used.
        ASSERT_EQ(views.size(), 2u);
        m_form = dynamic_cast<CObjectiveResultFormView*>(views[0]);
        m_list = dynamic_cast<CObjectiveListFormView*>(views[1]);
        ASSERT_NE(m_form, nullptr);
        ASSERT_NE(m_list, nullptr);
    }
    CMyTreeCtrl& Tree() { return *FindControl<CMyTreeCtrl>(m_form, 1328); }
    void Click(int id) { FindControl<QPushButton>(m_form, id)->click(); }
    // Item rectangles are in viewport coordinates, so the click goes to the viewport and not to
    // the tree widget. dx counts from the left edge of the item, and the default of 10 lands
    // inside the row.
    void ClickItem(QTreeWidgetItem* item, int dx = 10) {
        const QRect rect = Tree().visualItemRect(item);
        QTest::mouseClick(Tree().viewport(), Qt::LeftButton, {}, QPoint(rect.left() + dx, rect.center().y()));
    }
    // Runs go on after the click returns, so their pages may be read only once WaitForRuns has
    // succeeded.
    void RunAndWait(int id) {
        Click(id);
        ASSERT_TRUE(m_form->WaitForRuns(60000));
    }
    CMyMFCTabCtrl& Tabs() { return *m_list->Tabs(); }
    // Row 0 holds the headings, so the first student is row 1. A tab index without a grid page
    // gives a marker text instead of a null dereference, and the comparison then fails with a
    // readable value.
    CString Cell(int tab, int row, int col) {
        auto* page = qobject_cast<CObjectiveResultGridDlg*>(Tabs().widget(tab));
        return page ? page->GetGrid()->GetItemText(row, col) : CString("<no page>");
    }
    // The heading row counts too: three students give 4, a page without results 1, and a missing
    // page -1.
    int Rows(int tab) {
        auto* page = qobject_cast<CObjectiveResultGridDlg*>(Tabs().widget(tab));
        return page ? page->GetGrid()->GetRowCount() : -1;
    }

    CString m_exam;
    CObjectiveResultFormView* m_form = nullptr;
    CObjectiveListFormView* m_list = nullptr;
};

// With one subject ticked the total page has ten columns: number, name, admission, class, then
// score, class rank and grade rank for 語文, and the same three for the total. Subject and total
// agree because 語文 is the only subject counted.
TEST_F(ScoreScreen, TickedSubjectsRunIntoTabsThatReplaceThePlaceholder) {
    Open();
    ASSERT_EQ(Tabs().count(), 1);
    EXPECT_EQ(FromQString(Tabs().tabText(0)), Text(61408));
    EXPECT_EQ(Rows(0), 1);

    // Unticking 數學 by its row: one notification (one failed template
    // reload), the root stays ticked while 語文 is.
    QTreeWidgetItem* root = Tree().topLevelItem(0);
    ASSERT_EQ(root->childCount(), 2);
    ClickItem(root->child(1));
    EXPECT_EQ(m_responder->Texts(), (std::vector<CString>{Text(61376)}));
    EXPECT_EQ(m_form->CollectCheckedSubjects(), (std::vector<CString>{"語文"}));
    EXPECT_TRUE(CMyTreeCtrl::IsChecked(root));
    m_responder->Clear();

    RunAndWait(1330);
    EXPECT_TRUE(m_responder->Texts().empty()) << m_responder->LastText();
    ASSERT_EQ(Tabs().count(), 1);
    EXPECT_EQ(FromQString(Tabs().tabText(0)), CString("總成績計算"));
    ASSERT_EQ(Rows(0), 4);
    const std::vector<CString> row1 = {"1", "王小明", "001", "一班", "6.0", "1", "1", "6.0", "1", "1"};
    for (int c = 0; c < 10; ++c)
        EXPECT_EQ(Cell(0, 1, c), row1[static_cast<size_t>(c)]) << c;
    EXPECT_EQ(Cell(0, 2, 4), CString("2.0"));  // B_AB: 0 + 2
    // Two students share first place with 6.0, so the next grade rank is 3 and not 2.
    EXPECT_EQ(Cell(0, 2, 6), CString("3"));
    EXPECT_EQ(Cell(0, 3, 4), CString("6.0"));  // DBA is ABD in another order
    EXPECT_EQ(Cell(0, 3, 5), CString("1"));    // alone in 二班
    EXPECT_EQ(FindControl<QProgressBar>(m_form, 1478)->value(), 3);

    // The rate run adds its page behind the total page and makes it current, since only the
    // placeholder is replaced.
    RunAndWait(1334);
    ASSERT_EQ(Tabs().count(), 2);
    EXPECT_EQ(Tabs().currentIndex(), 1);
    EXPECT_EQ(FromQString(Tabs().tabText(1)), CString("語文正答率計算"));
    EXPECT_EQ(Cell(1, 0, 0), CString("題號"));
    EXPECT_EQ(Cell(1, 1, 0), CString("1"));
    EXPECT_TRUE(m_responder->Texts().empty());
}

TEST_F(ScoreScreen, TheExpanderOnlyExpandsAndTheRootTicksEverySubject) {
    Open();
    QTreeWidgetItem* root = Tree().topLevelItem(0);
    ASSERT_TRUE(root->isExpanded());
    const QRect rect = Tree().visualItemRect(root);
    // Eight pixels left of the item's rectangle is the expander, outside the area that toggles the
    // tick.
    QTest::mouseClick(Tree().viewport(), Qt::LeftButton, {}, QPoint(rect.left() - 8, rect.center().y()));
    EXPECT_TRUE(CMyTreeCtrl::IsChecked(root));
    EXPECT_TRUE(m_responder->Texts().empty());
    root->setExpanded(true);

    ClickItem(root);  // unticks everything; both subjects reloaded (and fail)
    EXPECT_FALSE(CMyTreeCtrl::IsChecked(root));
    EXPECT_FALSE(CMyTreeCtrl::IsChecked(root->child(0)));
    EXPECT_TRUE(m_form->CollectCheckedSubjects().empty());
    EXPECT_EQ(m_responder->Texts().size(), 2u);
    RunAndWait(1336);  // no subject: no page
    EXPECT_EQ(FromQString(Tabs().tabText(0)), Text(61408));
    ClickItem(root);
    EXPECT_EQ(m_form->CollectCheckedSubjects(), (std::vector<CString>{"語文", "數學"}));
}

// Button 1335 stops a run. 1330 starts first and 1336 second, so the stop reaches the 1336 run,
// and the 1330 run must still deliver its full page.
TEST_F(ScoreScreen, StopEndsOnlyTheNewestRun) {
    Open();
    Click(1335);  // nothing running: nothing happens
    Click(1330);
    Click(1336);
    Click(1335);
    ASSERT_TRUE(m_form->WaitForRuns(60000));
    // The two runs may have made their pages in either order.
    int total = -1;
    for (int t = 0; t < Tabs().count(); ++t) {
        if (FromQString(Tabs().tabText(t)) == CString("總成績計算"))
            total = t;
        else
            EXPECT_EQ(Rows(t), 1) << "the stopped run added rows";
    }
    ASSERT_GE(total, 0);
    ASSERT_EQ(Rows(total), 4);
    // With two subjects the total moves three columns to the right: 4 to 6 are 語文, 7 to 9 數學 and
    // 10 to 12 the total, so column 12 is the last rank on the page.
    EXPECT_EQ(Cell(total, 3, 12), CString("1"));  // the older run ranked to its end
}

TEST_F(ScoreScreen, TheCurrentPageIsExportedAndReadsBack) {
    Open();
    RunAndWait(1330);
    Click(1333);
    const CString path = m_folder + "/cut/exam/exam_pic/" + m_exam + "/result/總成績計算.xls";
    EXPECT_EQ(m_responder->LastText(), "導出到 " + path);  // the interface's language
    COptExcel book;
    ASSERT_TRUE(book.InitExcel());
    ASSERT_TRUE(book.OpenExcelBook(path));
    book.SelectSheet(1);
    EXPECT_EQ(book.GetCellValue(1, 1), CString("序號"));
    EXPECT_EQ(book.GetCellValue(2, 3), CString("001"));
    // Sheet cells count from 1 and grid cells from 0, so this is grid row 3, column 10: the total
    // of 張三 over two subjects, 6.0 + 6.0 = 12.0.
    EXPECT_EQ(book.GetCellValue(4, 11), CString("12.0"));

    // A cancelled folder choice writes nothing and starts nothing.
    m_form->m_chooseFolder = [] { return CString(); };
    // The replaced m_chooseFolder answers at once, so no folder dialog waits for a user here.
    Click(1548);
    EXPECT_EQ(m_form->ActiveRuns(), 0);
    // The total page names no subject: message 305.
    m_form->m_chooseFolder = [this] { return m_folder; };
    // Drops the export message, so the comparison below sees only what this run reports.
    m_responder->Clear();
    Click(1548);
    ASSERT_TRUE(m_form->WaitForRuns(60000));
    EXPECT_EQ(m_responder->Texts(), (std::vector<CString>{Text(305)}));
}

TEST_F(ScoreScreen, HiddenSchoolAndClassListsFollowTheStudents) {
    Open();
    SpinEvents(20);
    auto* schools = FindControl<QComboBox>(m_form, 1483);
    auto* classes = FindControl<QComboBox>(m_form, 1484);
    EXPECT_TRUE(schools->isHidden());
    ASSERT_EQ(schools->count(), 2);
    EXPECT_EQ(schools->itemText(0), QString("全部"));
    EXPECT_EQ(schools->itemText(1), QString("第一中學"));
    schools->setCurrentIndex(1);
    // One leading entry plus the two classes; 一班 appears once although two students are in it.
    ASSERT_EQ(classes->count(), 3);
    EXPECT_EQ(classes->itemText(2), QString("二班"));
    schools->setCurrentIndex(0);
    EXPECT_EQ(classes->count(), 1);
}

TEST_F(ScoreScreen, ClosedTabsStayClosedAndLaterRunsAddTheirOwn) {
    Open();
    ASSERT_TRUE(Tabs().CloseActiveTab());  // the placeholder, before any run
    RunAndWait(1336);
    ASSERT_EQ(Tabs().count(), 2);
    EXPECT_EQ(FromQString(Tabs().tabText(0)), CString("語文成績計算"));
    EXPECT_EQ(FromQString(Tabs().tabText(1)), CString("數學成績計算"));
    // A subject page has one column per question before the score: 4 and 5 are the questions, 6
    // the score, 7 and 8 the ranks. 李華's B against the key's A gives 0. In 一班 only 王小明 is ahead,
    // hence class rank 2, while two students in the grade are ahead, hence 3.
    EXPECT_EQ(Cell(1, 2, 4), CString("0"));
    EXPECT_EQ(Cell(1, 2, 7), CString("2"));  // class rank
    EXPECT_EQ(Cell(1, 2, 8), CString("3"));  // grade rank
    ASSERT_TRUE(Tabs().CloseActiveTab());
    ASSERT_TRUE(Tabs().CloseActiveTab());
    // Both subject pages are closed by now, so the single page counted next must come from this
    // run.
    RunAndWait(1330);
    ASSERT_EQ(Tabs().count(), 1);
    EXPECT_EQ(Rows(0), 4);
}

// A template folder whose one page holds a score-digit region.
CString WriteDigitTemplate(const CString& folder) {
    // These four values are the ones Open gives the 語文 course, so the written template belongs to
    // that subject.
    return WriteOneRegionTemplate(folder, "語文", "yw", "文", "t", [] {
        CLump* digits = CLump::New("", CRect(10, 10, 90, 60), 613);
        digits->SetName("主觀分");
        return digits;
    });
}

TEST_F(ScoreScreen, AClickedSubjectReloadsItsOwnTemplateCopyForScoreDigitColumns) {
    Open();
    // Open pushes only CCourse objects into the exam, which makes this cast valid; item 0 is 語文.
    CCourse* course = static_cast<CCourse*>(Frame().m_currentExam->item(0));
    const CString path = WriteDigitTemplate(m_folder + "/tpl");
    ASSERT_FALSE(path.IsEmpty());
    course->SetTemplatePath(path);
    QTreeWidgetItem* chinese = Tree().topLevelItem(0)->child(0);
    ClickItem(chinese);  // unticked, reloaded
    ClickItem(chinese);  // ticked again, reloaded again
    EXPECT_TRUE(m_responder->Texts().empty()) << m_responder->LastText();
    EXPECT_EQ(course->size(), 0) << "the exam's own subject node was changed";
    ClickItem(Tree().topLevelItem(0)->child(1));  // 數學 off (its reload fails)
    m_responder->Clear();

    RunAndWait(1336);
    ASSERT_EQ(Tabs().count(), 1);
    // The digit region adds a column between the two questions and the score, so the score moves
    // from 6 to 7 and the grade rank from 8 to 9. The students have no digit score stored, so that
    // cell stays empty and the score is still 2 + 4 = 6.0.
    EXPECT_EQ(Cell(0, 0, 6), CString("主觀分"));
    EXPECT_EQ(Cell(0, 0, 7), CString("成績"));
    EXPECT_EQ(Cell(0, 1, 6), CString(""));
    EXPECT_EQ(Cell(0, 1, 7), CString("6.0"));
    EXPECT_EQ(Cell(0, 1, 9), CString("1"));
}

// Three page kinds in three languages make nine images. Only the first pass calls Open, because a
// second call would push another exam into the list; later passes open a new window on the same
// exam.
TEST_F(ScoreScreen, ScreenshotsOfEveryPageKind) {
    for (int lang : {kLangTraditional, kLangSimplified, kLangEnglish}) {
        SetUiLanguage(lang);
        if (!m_form)
            Open();
        else {
            ASSERT_TRUE(Doc().OpenChildView(706, "scores"));
            const std::vector<CView*> views = Doc().GetLastOpenedFrame()->GetViews();
            m_form = dynamic_cast<CObjectiveResultFormView*>(views[0]);
            m_list = dynamic_cast<CObjectiveListFormView*>(views[1]);
        }
        Frame().resize(1280, 800);
        const char* names[] = {"scores-total", "scores-subject", "scores-rate"};
        const int buttons[] = {1330, 1336, 1334};
        for (int i = 0; i < 3; ++i) {
            RunAndWait(buttons[i]);
            // Lets pending layout and paint events through before the frame is grabbed.
            SpinEvents(50);
            QWidget* frame = Doc().GetLastOpenedFrame();
            const QImage image = frame->grab().toImage();
            ASSERT_FALSE(image.isNull());
            QDir().mkpath(KARVELO_SCREENSHOT_DIR);
            ASSERT_TRUE(image.save(QString("%1/%2-%3.png").arg(KARVELO_SCREENSHOT_DIR, names[i]).arg(lang)));
        }
    }
    // SetUiLanguage is not tied to the fixture, so the language is left at the one whose texts the
    // other tests expect.
    SetUiLanguage(kLangTraditional);
}

}  // namespace
