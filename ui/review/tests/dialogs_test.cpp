// The choosers and the page-order dialog, driven as an operator would:
// typing into the search fields against the throwaway server, choosing
// entries, moving pages, and screenshots in the three languages.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "afx/stringtable.h"
#include "database/testing/TestDatabase.h"
#include "element/Course.h"
#include "element/Template.h"
#include "grid/GridCtrl.h"
#include "qtafx/messagebox.h"
#include "qtafx/testapp.h"
#include "ui/review/ChangeOrderDlg.h"
#include "ui/review/ManageErrorSelectDlg.h"
#include "ui/review/ManageErrorSelectTmeplateDlg.h"

namespace {

// Without KARVELO_SCREENSHOT_DIR the body is empty, so the tests run the same and write no
// pictures.
void SaveShot(QWidget& w, const QString& name) {
#ifdef KARVELO_SCREENSHOT_DIR
    QDir().mkpath(KARVELO_SCREENSHOT_DIR);
    w.grab().save(QString(KARVELO_SCREENSHOT_DIR) + "/" + name + ".png");
#endif
}

// Typed key by key; characters beyond ASCII arrive as the key text, as an
// input method delivers them.
void Type(QComboBox* box, const QString& text) {
    // A failed ASSERT leaves only this helper. The calling test goes on and fails at its own
    // checks.
    ASSERT_NE(box, nullptr);
    // Each character is sent as its own key press, so the dialog reacts to every step of the text,
    // as it does for an operator. Setting the whole text at once would skip those steps.
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, box->lineEdit(), Qt::Key_unknown, QString(c), Qt::NoModifier);
}

void Choose(QComboBox* box, int index) {
    // Qt emits activated only when a user chooses an entry, not when the index is set by code, so
    // the signal is sent by hand.
    box->setCurrentIndex(index);
    emit box->activated(index);
}

int IndexOf(QComboBox* box, const QString& text) {
    // Only the exact text matches, so the typed "王*明" is not taken for a student's name. The
    // result is -1 if the entry is missing.
    return box->findText(text, Qt::MatchExactly);
}

void ClickRow(CGridCtrl* grid, int row) {
    // The click goes to the viewport because that is the widget of a scroll area that receives
    // mouse events.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->GetCellRect(row, 1).center());
}

// The table holds four students: two of them share one name, a third differs from them in one
// character, and a fourth has a quote in the name. The searches below rely on exactly these rows.
class ChooserTest : public karvelo_test::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        if (IsSkipped())
            return;
        // Qt needs its application object before the first widget is created.
        EnsureTestApplication();
        // The language is set for each test because it is global to the process, and a test before
        // this one may have changed it.
        SetUiLanguage(kLangTraditional);
        alias = CreatedDatabase("review");
        CMySQLOperation op = Operation();
        ASSERT_EQ(op.create_table(alias, op.m_stu_info), 1);
        // The doubled quote in O''Brien is the SQL form of one quote, so the stored name is
        // O'Brien.
        ASSERT_TRUE(karvelo_test::RunSql(
            "INSERT INTO stu_info (stu_name, stu_admission, stu_grade, stu_class, stu_school) VALUES "
            "('王小明', '1001', '高一', '1班', '一中'), ('王大明', '1002', '高一', '2班', '一中'), "
            "('王小明', '2001', '高二', '3班', '二中'), ('O''Brien', '3001', 'G1', 'C1', 'S1')",
            alias.str()));
    }
    CString alias;
    // Collects the texts of message boxes so that a test can check them. A real modal box would
    // wait for an answer that nobody gives.
    CMessageBoxResponder boxes;
};

TEST_F(ChooserTest, ANameWithAStarFindsBothStudentsOfOneName) {
    CManageErrorSelectDlg dlg(Operation(), alias);
    dlg.show();
    ASSERT_TRUE(dlg.DatabaseOpen());
    auto* names = dlg.GetDlgItem<QComboBox>(1489);
    auto* admissions = dlg.GetDlgItem<QComboBox>(1140);
    names->lineEdit()->setFocus();
    // The star stands for the characters between, so this finds 王小明 twice and 王大明 once.
    Type(names, "王*明");
    // The typed text first, then the distinct matches; the typing goes on.
    ASSERT_EQ(dlg.Names().size(), 3u);
    EXPECT_EQ(dlg.Names()[0], CString("王*明"));
    EXPECT_EQ(names->currentText(), QString("王*明"));
    EXPECT_TRUE(names->completer()->popup()->isVisible());
    // Another key has to search again and must leave the typed text and the cursor as they are,
    // even when nothing matches any more.
    Type(names, "x");
    EXPECT_EQ(names->lineEdit()->text(), QString("王*明x"));
    EXPECT_EQ(dlg.Names().size(), 1u);  // no match: only the typed text
    names->lineEdit()->clear();
    Type(names, "王*明");

    SaveShot(dlg, "review_student_chooser_1028");
    // The entry is looked up by its text because the test does not rely on the order of the two
    // matches.
    Choose(names, IndexOf(names, "王小明"));
    // Two students have this name, 1001 and 2001. The first is selected at once, and the grade
    // shown below is that student's.
    ASSERT_EQ(admissions->count(), 2);
    EXPECT_EQ(admissions->currentIndex(), 0);
    EXPECT_EQ(dlg.GetDlgItem<QComboBox>(1340)->currentText(), QString("高一"));
    EXPECT_EQ(dlg.GetDlgItem<QComboBox>(1139)->count(), 2);
    QTest::mouseClick(dlg.GetDlgItem<QPushButton>(1), Qt::LeftButton);
    EXPECT_EQ(dlg.GetEndCode(), 1);
    // Accepting without touching the number list returns the student selected there, not just the
    // name.
    EXPECT_EQ(dlg.GetAdmission(), CString("1001"));
}

TEST_F(ChooserTest, TheTypedEntryItselfChoosesNobody) {
    CManageErrorSelectDlg dlg(Operation(), alias);
    dlg.show();
    auto* names = dlg.GetDlgItem<QComboBox>(1489);
    Type(names, "王*明");
    // Entry 0 is the text the operator typed. It belongs to no student, so the number list stays
    // empty and accepting returns an empty number.
    Choose(names, 0);
    EXPECT_EQ(dlg.GetDlgItem<QComboBox>(1140)->count(), 0);
    QTest::mouseClick(dlg.GetDlgItem<QPushButton>(1), Qt::LeftButton);
    EXPECT_EQ(dlg.GetAdmission(), CString(""));
}

TEST_F(ChooserTest, AQuoteIsJustACharacterAndAPresetNumberSearchesAtOnce) {
    {
        // The inner block destroys the first dialog before the second one opens.
        CManageErrorSelectDlg dlg(Operation(), alias);
        dlg.show();
        auto* names = dlg.GetDlgItem<QComboBox>(1489);
        // The quote has to reach the search as data. Pasted into the SQL text as it is, it would
        // end the string early and the query would fail.
        Type(names, "O'B");
        ASSERT_EQ(dlg.Names().size(), 2u);
        EXPECT_EQ(dlg.Names()[1], CString("O'Brien"));
        Choose(names, 1);
        QTest::mouseClick(dlg.GetDlgItem<QPushButton>(1), Qt::LeftButton);
        EXPECT_EQ(dlg.GetAdmission(), CString("3001"));
    }
    CManageErrorSelectDlg dlg(Operation(), alias);
    // The number is set before the dialog shows and is searched without any typing. "100" matches
    // 1001 and 1002, which makes three entries with the preset text itself.
    dlg.SetAdmission("100");
    dlg.show();
    auto* admissions = dlg.GetDlgItem<QComboBox>(1140);
    ASSERT_EQ(dlg.Admissions().size(), 3u);
    EXPECT_EQ(admissions->currentText(), QString("100"));
    EXPECT_TRUE(admissions->completer()->popup()->isVisible());
    Choose(admissions, IndexOf(admissions, "1002"));
    // Choosing a number fills the other fields from that student's row, the reverse of choosing by
    // name.
    EXPECT_EQ(dlg.GetDlgItem<QComboBox>(1489)->currentText(), QString("王大明"));
    EXPECT_EQ(dlg.GetDlgItem<QComboBox>(1341)->currentText(), QString("2班"));
    QTest::mouseClick(dlg.GetDlgItem<QPushButton>(1), Qt::LeftButton);
    EXPECT_EQ(dlg.GetAdmission(), CString("1002"));
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(ChooserTest, AFailedSelectIsShownOnceTheDialogShows) {
    // The added letter names a database that was not created, so the first select fails.
    CManageErrorSelectDlg dlg(Operation(), alias + "x");
    EXPECT_TRUE(boxes.Texts().empty()) << "nothing from the constructor";
    dlg.show();
    // The message is expected only after showing, so the event loop gets time to deliver it.
    QTest::qWait(50);
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.LastText(), LoadStringById(105));
    Type(dlg.GetDlgItem<QComboBox>(1489), "王");
    // After a failed select the list does not even hold the typed text, unlike a search that runs
    // and finds nothing.
    EXPECT_TRUE(dlg.Names().empty());
    EXPECT_EQ(dlg.GetDlgItem<QComboBox>(1489)->count(), 0);
}

// The course frees its contents through clear_mem before it is deleted itself. The tests hand
// their templates to the course with push_back and do not free them.
struct CourseDeleter {
    void operator()(CCourse* c) const {
        c->clear_mem();
        CElement::Delete(c);
    }
};

TEST(TemplateChooser, ReturnsThePositionOrMinusOne) {
    EnsureTestApplication();
    std::unique_ptr<CCourse, CourseDeleter> course(CCourse::New("數學", "sx", "理科", "lk"));
    for (const char* name : {"A卷", "B卷"}) {
        CTemplate* t = CTemplate::New();
        t->SetName(name);
        course->push_back(t);
    }
    {
        CManageErrorSelectTmeplateDlg dlg;
        dlg.SetCourse(course.get());
        dlg.show();
        auto* box = dlg.GetDlgItem<QComboBox>(1453);
        ASSERT_EQ(box->count(), 2);
        EXPECT_EQ(box->itemText(1), QString("B卷"));
        // Accepted without a choice: the box lists two templates, but the index stays -1 until an
        // entry is activated.
        QTest::mouseClick(dlg.GetDlgItem<QPushButton>(1), Qt::LeftButton);
        EXPECT_EQ(dlg.GetTemplateIndex(), -1);
    }
    CManageErrorSelectTmeplateDlg dlg;
    dlg.SetCourse(course.get());
    dlg.show();
    Choose(dlg.GetDlgItem<QComboBox>(1453), 1);
    QTest::mouseClick(dlg.GetDlgItem<QPushButton>(1), Qt::LeftButton);
    EXPECT_EQ(dlg.GetTemplateIndex(), 1);

    // A dialog that was given no course must still open, with an empty list.
    CManageErrorSelectTmeplateDlg none;
    none.show();
    EXPECT_EQ(none.GetDlgItem<QComboBox>(1453)->count(), 0);
}

TEST(PageOrderDialog, ThreePagesReorderAndTheSelectionFollows) {
    EnsureTestApplication();
    SetUiLanguage(kLangTraditional);
    CChangeOrderDlg dlg;
    // The doubled semicolon is an empty piece, which must not become a page. Three pages and the
    // header row make the four rows expected below.
    dlg.SetPageText("D:/img/p1.jpg;D:/img/p2.jpg;;D:/img/p3.jpg");
    dlg.show();
    auto* grid = dlg.GetDlgItem<CGridCtrl>(1470);
    auto* up = dlg.GetDlgItem<QPushButton>(1490);
    auto* down = dlg.GetDlgItem<QPushButton>(1491);
    ASSERT_EQ(grid->GetRowCount(), 4);
    EXPECT_EQ(grid->GetItemText(0, 0), LoadStringById(162));
    EXPECT_EQ(grid->GetItemText(0, 1), LoadStringById(61433));
    EXPECT_EQ(grid->GetItemText(2, 0), CString("2"));
    // With nothing selected there is no page to move, so both buttons are off.
    EXPECT_FALSE(up->isEnabled());
    EXPECT_FALSE(down->isEnabled());
    ClickRow(grid, 3);
    EXPECT_TRUE(up->isEnabled());
    // Row 3 is the last page and can only go up.
    EXPECT_FALSE(down->isEnabled());
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_TRUE(grid->IsCellSelected(2, 1)) << "the highlight follows the page";
    QTest::mouseClick(up, Qt::LeftButton);
    // After two moves the page is in the first row, so the buttons have changed roles.
    EXPECT_FALSE(up->isEnabled());
    EXPECT_TRUE(down->isEnabled());
    EXPECT_EQ(grid->GetItemText(1, 1), CString("D:/img/p3.jpg"));
    // The numbers in the first column stay with the rows. Only the paths move.
    EXPECT_EQ(grid->GetItemText(1, 0), CString("1"));
    ClickRow(grid, 0);  // the header row changes nothing
    // Selected counts as the grid does, with the header as row 0, so 1 is the first page.
    EXPECT_EQ(dlg.Order().Selected(), 1);
    SaveShot(dlg, "review_page_order_1028");
    QTest::mouseClick(dlg.GetDlgItem<QPushButton>(1), Qt::LeftButton);
    // The text is joined from the pages in their new order, without the empty piece that came in.
    EXPECT_EQ(dlg.GetPageText(), CString("D:/img/p3.jpg;D:/img/p1.jpg;D:/img/p2.jpg"));

    CChangeOrderDlg single;
    single.SetPageText("only.jpg;");
    single.show();
    ClickRow(single.GetDlgItem<CGridCtrl>(1470), 1);
    // A single page has nowhere to go, so selecting it enables neither button.
    EXPECT_FALSE(single.GetDlgItem<QPushButton>(1490)->isEnabled());
    EXPECT_FALSE(single.GetDlgItem<QPushButton>(1491)->isEnabled());
    QTest::mouseClick(single.GetDlgItem<QPushButton>(2), Qt::LeftButton);
    EXPECT_EQ(single.GetEndCode(), 2);
    EXPECT_EQ(single.GetPageText(), CString("only.jpg;")) << "Cancel hands back what came in";
}

TEST_F(ChooserTest, ScreenshotsInThreeLanguages) {
    std::unique_ptr<CCourse, CourseDeleter> course(CCourse::New("數學", "sx", "理科", "lk"));
    CTemplate* t = CTemplate::New();
    t->SetName("A");
    course->push_back(t);
    for (int lang : {kLangTraditional, kLangSimplified, kLangEnglish}) {
        SetUiLanguage(lang);
        // The dialogs are built anew after each change of language, so that they take their texts
        // from the new one.
        CManageErrorSelectDlg chooser(Operation(), alias);
        chooser.show();
        Type(chooser.GetDlgItem<QComboBox>(1489), "王");
        // Entry 0 is the typed text, so entry 1 is the first student found and fills the other
        // fields for the picture.
        Choose(chooser.GetDlgItem<QComboBox>(1489), 1);
        SaveShot(chooser, QString("review_student_chooser_%1").arg(lang));
        CManageErrorSelectTmeplateDlg tmpl;
        tmpl.SetCourse(course.get());
        tmpl.show();
        SaveShot(tmpl, QString("review_template_chooser_%1").arg(lang));
        CChangeOrderDlg order;
        order.SetPageText("C:/scan/0001_1.jpg;C:/scan/0001_2.jpg;C:/scan/0001_3.jpg");
        order.show();
        ClickRow(order.GetDlgItem<CGridCtrl>(1470), 2);
        SaveShot(order, QString("review_page_order_%1").arg(lang));
    }
    // The language is global, so it is set back for whatever runs next in this process.
    SetUiLanguage(kLangTraditional);
}

}  // namespace
