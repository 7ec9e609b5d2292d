/*
 * Drives the admission-number layout form and its result list through their real widgets, then
 * reads the student table to see what a run wrote. Students are put in the table before Open,
 * which creates the exam and the child frame, so the form can show their digit count as soon as it
 * appears. Set types the digit ranges and Click starts, stops or clears a run. A started run
 * finishes after Click has returned, so the tests pump events until the responder holds a message
 * before they look at the grid or the database.
 */
#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include "ScreenFixture.h"
#include "grid/GridCtrl.h"
#include "ui/project/students/DefineAdmissionViews.h"
#include "ui/shell/ChildFrame.h"

using namespace students_test;

namespace {

class AdmissionScreen : public StudentScreenTest {
protected:
    // The order of the frame's views matters: the form has to be the first and the list the
    // second, or the casts give null and the assertions fail.
    void Open() {
        MakeExams();
        ASSERT_TRUE(Doc().OpenChildView(707, "admission"));
        const std::vector<CView*> views = Doc().GetLastOpenedFrame()->GetViews();
        ASSERT_EQ(views.size(), 2u);
        m_form = dynamic_cast<CDefineAdmissionFormView*>(views[0]);
        m_list = dynamic_cast<CDefineAdmissionListView*>(views[1]);
        ASSERT_NE(m_form, nullptr);
        ASSERT_NE(m_list, nullptr);
    }
    // Takes six values in the order centre start and end, room start and end, remark start and
    // end. Positions count from 1, and a pair of zeros leaves that part out.
    void Set(const std::vector<int>& values) {
        const int ids[6] = {1381, 1382, 1383, 1384, 1385, 1386};
        for (int i = 0; i < 6; ++i)
            FindControl<QLineEdit>(m_form, ids[i])->setText(QString::number(values[i]));
    }
    void Click(int id) { FindControl<QPushButton>(m_form, id)->click(); }

    CDefineAdmissionFormView* m_form = nullptr;
    CDefineAdmissionListView* m_list = nullptr;
};

TEST_F(AdmissionScreen, LayoutOfEightDigitNumbersFillsCentreAndRoom) {
    ASSERT_TRUE(
        karvelo_test::RunSql("INSERT INTO stu_info (stu_name, stu_admission, stu_school) VALUES "
                             "('甲','01020304','一中'),('乙','01030405','一中'),('丙','02010101','二中')",
                             m_exam.str()));
    Open();
    EXPECT_EQ(FindControl<QLineEdit>(m_form, 1379)->text(), QString("8"));

    Set({1, 9, 3, 4, 0, 0});  // the centre beyond the digits
    Click(1396);
    // The refusal is read without pumping events: the ranges are checked inside the click, before
    // a run starts. The centre ends at digit 9 while the numbers have only 8.
    EXPECT_EQ(m_responder->Texts(), std::vector<CString>{Text(61358)});

    m_responder->Clear();
    Set({1, 2, 3, 4, 0, 0});
    Click(1396);
    ASSERT_TRUE(SpinUntil([&] { return !m_responder->Texts().empty(); }, 10000));
    // The message alone is not taken as the end. Waiting for the layout and then pumping events
    // lets whatever is still queued for the list arrive before its rows are counted.
    m_form->WaitForLayout();
    SpinEvents(50);
    EXPECT_EQ(m_responder->Texts(), std::vector<CString>{Text(183)});
    CGridCtrl* grid = m_list->GetGrid();
    // One heading row and one row per centre: 甲 and 乙 share centre 01 with rooms 02 and 03, hence
    // two rooms and two students, and 丙 is alone in centre 02.
    ASSERT_EQ(grid->GetRowCount(), 3);
    EXPECT_EQ(grid->GetItemText(0, 3), Text(279));
    EXPECT_EQ(grid->GetItemText(1, 0), CString("1"));
    EXPECT_EQ(grid->GetItemText(1, 1), CString("一中"));
    EXPECT_EQ(grid->GetItemText(1, 2), CString("01"));
    EXPECT_EQ(grid->GetItemText(1, 3), CString("2"));
    EXPECT_EQ(grid->GetItemText(1, 4), CString("2"));
    EXPECT_EQ(
        karvelo_test::QueryRows("SELECT stu_center, stu_center_no, stu_room_no, IFNULL(stu_seat_no, '-') "
                                "FROM stu_info ORDER BY id",
                                m_exam.str()),
        (Table{{"一中", "01", "02", "-"}, {"一中", "01", "03", "-"}, {"二中", "02", "01", "-"}}));

    m_responder->Clear();
    Click(1397);  // clear: the list and the four columns
    EXPECT_EQ(grid->GetRowCount(), 1);
    EXPECT_EQ(m_responder->Texts(), std::vector<CString>{Text(183)});
    EXPECT_EQ(
        karvelo_test::QueryRows("SELECT COUNT(*) FROM stu_info WHERE stu_center_no IS NULL", m_exam.str()),
        (Table{{"3"}}));
}

// Digits 1 to 3 of every seeded number are "123" and digits 4 to 5 are "45", so all 300 rows must
// hold that pair even though the run was told to stop.
TEST_F(AdmissionScreen, StopEndsTheCountingButStillWritesTheLayout) {
    Seed("stu_info", 300, "1234567");
    Open();
    Set({1, 3, 4, 5, 0, 0});
    Click(1396);
    EXPECT_FALSE(FindControl(m_form, 1396)->isEnabled());  // one run at a time
    Click(1448);
    ASSERT_TRUE(SpinUntil([&] { return !m_responder->Texts().empty(); }, 10000));
    EXPECT_EQ(m_responder->Texts(), std::vector<CString>{Text(183)});
    EXPECT_TRUE(FindControl(m_form, 1396)->isEnabled());
    EXPECT_EQ(karvelo_test::QueryRows("SELECT COUNT(*) FROM stu_info WHERE stu_center_no = '123' AND "
                                      "stu_room_no = '45'",
                                      m_exam.str()),
              (Table{{"300"}}));
}

TEST_F(AdmissionScreen, ClosingTheScreenWhileItRunsStopsTheWorker) {
    Seed("stu_info", 200, "1234567");
    Open();
    Set({1, 3, 4, 5, 0, 0});
    Click(1396);
    // QPointer turns null when its object is destroyed, so the test can watch the views go without
    // touching m_form or m_list, which dangle from then on.
    const QPointer<CDefineAdmissionFormView> form(m_form);
    const QPointer<CDefineAdmissionListView> list(m_list);
    Doc().GetLastOpenedFrame()->close();
    // The views go (their worker joined, not left running on a dead view)...
    ASSERT_TRUE(SpinUntil(
        [&] {
            // Objects released with deleteLater are not destroyed by plain event processing at
            // this loop level, so their deletion events are delivered explicitly.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return form.isNull() && list.isNull();
        },
        10000));
    SpinEvents(100);
    // ...and the stopped run still wrote the layout of every student.
    EXPECT_EQ(karvelo_test::QueryRows("SELECT COUNT(*) FROM stu_info WHERE stu_center_no = '123' AND "
                                      "stu_room_no = '45'",
                                      m_exam.str()),
              (Table{{"200"}}));
}

}  // namespace
