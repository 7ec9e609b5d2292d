// The result, icon and error lists driven offscreen as the runs and the
// operator use them.
#include <gtest/gtest.h>

#include <QDir>
#include <QFontMetrics>
#include <QSplitter>
#include <QTest>
#include <thread>

#include "afx/stringtable.h"
#include "element/Course.h"
#include "grid/GridCtrl.h"
#include "qtafx/messagebox.h"
#include "qtafx/testapp.h"
#include "qtafx/uithread.h"
#include "ui/scan/views/ErrorListView.h"
#include "ui/scan/views/ListRunObserver.h"
#include "ui/scan/views/ResultIconView.h"
#include "ui/scan/views/ResultListView.h"

namespace {

// Plays the owner of an error list: it counts the list's double-click events and reports them as
// handled, and leaves other events to QObject.
struct EventCounter : QObject {
    int doubleClicks = 0;
    bool event(QEvent* e) override {
        if (e->type() == kErrorListDoubleClickEvent) {
            ++doubleClicks;
            return true;
        }
        return QObject::event(e);
    }
};

// Clicks once before the double-click so that the cell is selected, which the lists read to find
// the row. The events go to the viewport because that is the widget the cells are drawn on.
void DoubleClick(CGridCtrl* grid, int row, int col) {
    const QPoint at = grid->GetCellRect(row, col).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
}

// The application object has to exist before a test creates its first widget, so it is set up
// ahead of each test body.
class Views : public ::testing::Test {
protected:
    void SetUp() override { EnsureTestApplication(); }
};

// Follows the line numbers through deletions, a broken number and a reset, and checks which row a
// double-click reports to the owner.
TEST_F(Views, ErrorListNumbersLinesAndTellsItsOwner) {
    CErrorListView view;
    view.resize(500, 240);
    view.show();
    EXPECT_EQ(view.GetCellText(0, 1), LoadStringById(61432));
    view.AddErrorRow("a", "p1;p2");
    view.AddErrorRow("b", "p3");
    view.AddErrorRow("c", "p4");
    EXPECT_EQ(view.GetCellText(1, 0), "1");
    EXPECT_EQ(view.GetCellText(3, 0), "3");
    // The owner deleted a line in the middle and then the last one.
    view.Grid()->DeleteRow(2);
    view.Grid()->DeleteRow(2);
    view.AddErrorRow("d", "p5");
    EXPECT_EQ(view.GetCellText(2, 0), "2");
    view.Grid()->SetItemText(2, 0, "x");
    view.AddErrorRow("e", "p6");
    EXPECT_EQ(view.GetCellText(3, 0), "1") << "a last number that is not a number counts as 0";
    EXPECT_EQ(view.GetCellText(3, 2), "p6");
    EXPECT_EQ(view.Grid()->GetItemFormat(3, 1), 0x8825u);
    EXPECT_EQ(view.Grid()->GetRowHeight(3), 25);

    // With nothing selected the row reads as 0, the same value as for the header row.
    EXPECT_EQ(view.GetSelectedRow(), 0);
    EventCounter owner;
    DoubleClick(view.Grid(), 0, 1);
    // Running the event loop lets a notification that is still in the queue arrive before the
    // count is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(owner.doubleClicks, 0) << "no owner set";
    view.SetOwner(&owner);
    DoubleClick(view.Grid(), 0, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(owner.doubleClicks, 1) << "the header row asks too";
    EXPECT_EQ(view.GetSelectedRow(), 0);
    DoubleClick(view.Grid(), 2, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(owner.doubleClicks, 2);
    EXPECT_EQ(view.GetSelectedRow(), 2);

    // The reset leaves the header alone in the grid, so numbering starts at 1 again.
    view.ResetGrid();
    view.AddErrorRow("f", "p7");
    EXPECT_EQ(view.GetCellText(1, 0), "1");
}

// Checks the column count with and without question titles, the state colour, and that a wrong
// number of answers opens one box between two resets.
TEST_F(Views, ResultColumnsFollowTheSubjectAndMismatchesAreToldOnce) {
    CMessageBoxResponder boxes;
    std::unique_ptr<CCourse> course(CCourse::New("數學", "sx", "理科", "lk"));
    CResultListView view;
    view.resize(600, 350);
    // Without a subject there are the five general columns and one answer column titled "0".
    EXPECT_EQ(view.Grid()->GetColumnCount(), 6);
    EXPECT_EQ(view.Grid()->GetItemText(0, 5), "0");
    view.AddResultRow("1001", "Ann", "A", LoadStringById(61309), "B");
    EXPECT_EQ(view.Grid()->GetItemText(1, 5), "B");

    course->m_questionTitles = {"1", "2", "3"};
    // Setting the subject does not touch the grid; the three new columns appear with the reset
    // that follows.
    view.SetSubject(nullptr, course.get());
    view.ResetGrid();
    ASSERT_EQ(view.Grid()->GetColumnCount(), 8);
    EXPECT_EQ(view.Grid()->GetItemText(0, 7), "3");
    EXPECT_EQ(view.Grid()->GetColumnWidth(7), 25);
    // The first string gives three parts although it has a double underscore. The next two give
    // two parts and one, so both mismatch, yet one box is expected for the pair.
    view.AddResultRow("1001", "Ann", "A", LoadStringById(61309), "A_B__C");
    view.AddResultRow("1002", "Bob", "B", LoadStringById(61223), "A_B");
    view.AddResultRow("1003", "Cat", "A", LoadStringById(61223), "D");
    EXPECT_EQ(view.Grid()->GetItemText(1, 0), "1");
    EXPECT_EQ(view.Grid()->GetItemText(1, 7), "C");
    EXPECT_EQ(view.Grid()->GetItemText(2, 0), "2");
    EXPECT_EQ(view.Grid()->GetItemText(2, 5), "");
    // A normal state keeps the background of its neighbour cell; another state gets the abnormal
    // colour.
    EXPECT_EQ(view.Grid()->GetItemBkColour(1, 4), view.Grid()->GetItemBkColour(1, 3));
    EXPECT_EQ(view.Grid()->GetItemBkColour(2, 4), ToQColor(0x8CB4D2));
    EXPECT_EQ(boxes.Texts(), std::vector<CString>{LoadStringById(61412)});
    // The course still has three titles after the reset, so the single answer "A" mismatches again
    // and brings the second box.
    view.ResetGrid();
    view.AddResultRow("1004", "Dan", "A", LoadStringById(61309), "A");
    EXPECT_EQ(boxes.Texts().size(), 2u) << "told again after a reset";
}

// Loads the header and state texts in each language and compares their pixel width with the
// columns. The views are created inside the loop because they load their headers when they are
// built.
TEST_F(Views, HeadersAndStatusesFitTheirColumnsInEveryLanguage) {
    const int before = GetUiLanguage();
    for (int language : {kLangTraditional, kLangSimplified, kLangEnglish}) {
        SetUiLanguage(language);
        CErrorListView errors;
        errors.resize(500, 240);
        CResultListView results;
        results.resize(600, 350);
        results.AddResultRow("1001", "Ann", "A", LoadStringById(61309), "B");
        for (CGridCtrl* grid : {errors.Grid(), results.Grid()}) {
            const QFontMetrics metrics(grid->font());
            // Stops at the fifth column, since the result list's answer columns beyond it have a
            // fixed narrow width.
            for (int row = 0; row < grid->GetRowCount(); ++row)
                for (int c = 0; c < std::min(grid->GetColumnCount(), 5); ++c) {
                    const QString text = QString::fromUtf8(grid->GetItemText(row, c).GetString());
                    EXPECT_GT(grid->GetColumnWidth(c), metrics.horizontalAdvance(text))
                        << language << " " << grid->objectName().toStdString() << " " << row << "," << c;
                }
        }
    }
    // The UI language is shared by the whole process, so the old one is put back for the tests
    // that follow.
    SetUiLanguage(before);
}

// Replaces the page opener with a recorder, so no editor starts, and double-clicks before and
// after the stop flag is set.
TEST_F(Views, DoubleClickOpensTheStudentsPagesOnlyWhileStopped) {
    CResultListView view;
    view.resize(600, 350);
    view.show();
    std::vector<CString> opened;
    view.SetPageOpener([&](const CString& path) { opened.push_back(path); });
    CStudent ann;
    ann.m_sheetPath = "/s/1001_A.jpg;/s/1001_B.jpg";
    // The key is the name, because the view looks students up by the text of the name column.
    view.Students()["Ann"] = ann;
    view.AddResultRow("1001", "Ann", "A", LoadStringById(61309), "B");
    view.AddResultRow("1002", "Bob", "A", LoadStringById(61309), "B");
    DoubleClick(view.Grid(), 1, 1);
    EXPECT_TRUE(opened.empty());
    view.Flags()->stopRequest = 1;
    DoubleClick(view.Grid(), 1, 1);
    // One double-click opens both pages, in the order in which the path string lists them.
    EXPECT_EQ(opened, (std::vector<CString>{"/s/1001_A.jpg", "/s/1001_B.jpg"}));
    DoubleClick(view.Grid(), 2, 1);
    EXPECT_EQ(opened.size(), 2u) << "a name not in the table opens nothing";
}

// Inserts the students out of order to show that items follow the sorted admission numbers: 1001,
// 1002 and 1003 become items 0, 1 and 2.
TEST_F(Views, IconViewMarksRecognisedStudents) {
    CResultIconView view;
    std::map<CString, CStudent> students;
    for (const char* a : {"1003", "1001", "1002"}) {
        CStudent s;
        s.m_name = CString("N") + a;
        s.m_admission = a;
        // Only 1002 starts with a sheet, so item 1 is the one marked before any recognition.
        s.m_hasSheet = CString(a) == "1002";
        students[a] = s;
    }
    view.SetStudents(students);
    ASSERT_EQ(view.count(), 3);
    EXPECT_EQ(view.item(0)->text(), "N1001 1001");
    EXPECT_FALSE(view.IsMarked(0));
    EXPECT_TRUE(view.IsMarked(1));
    view.MarkStudentRecognised("1003");
    view.MarkStudentRecognised("9999");
    EXPECT_FALSE(view.IsMarked(0));
    EXPECT_TRUE(view.IsMarked(2));
    view.ClearItems();
    EXPECT_EQ(view.count(), 0);
    view.SetStudents(students);
    // Marking works again after a clear and a refill, because the new items stand at the same
    // indexes as the map entries.
    view.MarkStudentRecognised("1001");
    EXPECT_TRUE(view.IsMarked(0));
}

// Sends 2000 sheets from a second thread and checks that rows, status texts, counters and boxes
// arrive complete and in the order sent.
TEST_F(Views, RowsFromAWorkerLandInOrder) {
    CMessageBoxResponder boxes;
    CResultListView results;
    CErrorListView errors;
    std::vector<CString> statuses, counters;
    int ended = 0, lastPosition = -1, lastTotal = -1;
    // The handlers are given in the order of the struct: status, ended, failed, progress. The
    // failed one stays empty, as this worker does not report a failure.
    ListRunObserver observer(&results, &errors,
                             {[&](const CString& s) { statuses.push_back(s); },
                              [&] { ++ended; },
                              {},
                              [&](int position, int total, const CString& counter) {
                                  EXPECT_TRUE(IsUiThread());
                                  lastPosition = position;
                                  lastTotal = total;
                                  counters.push_back(counter);
                              }});
    std::thread worker([&] {
        for (int i = 0; i < 2000; ++i) {
            CString admission;
            admission.Format("%d", 10000 + i);
            observer.AddResultRow(admission, "n", "A", LoadStringById(61309), "A");
            // True for 0, 100 and so on up to 1900, which makes 20 error rows; with the header the
            // grid has 21.
            if (i % 100 == 0)
                observer.AddErrorRow("e", admission);
            observer.SetStatusText(admission);
            CString counter;
            counter.Format("%d/%d", i + 1, 2000);
            observer.SetProgress(i + 1, 2000, counter);
        }
        observer.ShowRunMessages({"m1 移动失败！", "m2 移动失败！"});
        observer.ShowMessage(LoadStringById(183));
        observer.RunEnded();
    });
    // The queued calls run only while this thread processes events, so a plain wait would never
    // see the end. RunEnded is sent last, so once it has arrived the calls queued before it have
    // been handled too.
    while (ended == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.join();
    ASSERT_EQ(results.Grid()->GetRowCount(), 2001);
    // Spot checks every 199th sheet: for i = 199, row 200 must hold 10199. The header shifts the
    // rows by one.
    for (int i = 0; i < 2000; i += 199)
        EXPECT_EQ(results.Grid()->GetItemText(i + 1, 1).str(), std::to_string(10000 + i));
    EXPECT_EQ(errors.Grid()->GetRowCount(), 21);
    EXPECT_EQ(errors.GetCellText(20, 0), "20");
    EXPECT_EQ(statuses.back(), "11999");
    ASSERT_EQ(counters.size(), 2000u);
    EXPECT_EQ(counters.front(), "1/2000");
    EXPECT_EQ(counters.back(), "2000/2000");
    EXPECT_EQ(lastPosition, 2000);
    EXPECT_EQ(lastTotal, 2000);
    // The two run messages share one box, joined by a line break, and the later message has a box
    // of its own.
    EXPECT_EQ(boxes.Texts(), (std::vector<CString>{"m1 移动失败！\nm2 移动失败！", LoadStringById(183)}));
}

// Saves a picture of the two lists and one of the icon view for each language, and fails if a file
// cannot be written.
TEST_F(Views, Screenshots) {
    std::unique_ptr<CCourse> course(CCourse::New("數學", "sx", "理科", "lk"));
    course->m_questionTitles = {"1", "2", "3", "4", "5", "6"};
    const int saved = GetUiLanguage();
    for (int lang : {kLangTraditional, kLangSimplified, kLangEnglish}) {
        SetUiLanguage(lang);
        QSplitter frame(Qt::Vertical);
        auto* results = new CResultListView(&frame);
        auto* errors = new CErrorListView(&frame);
        results->SetSubject(nullptr, course.get());
        results->ResetGrid();
        errors->ResetGrid();
        frame.resize(700, 420);
        frame.setSizes({250, 170});
        // Both answer strings have six parts for the six titles. "AB" is one answer, and the "."
        // in the next row keeps its place, where an empty part would be dropped and cause a
        // mismatch box.
        results->AddResultRow("20261001", "Ann", "A", LoadStringById(61309), "A_B_C_D_AB_1");
        results->AddResultRow("20261002", "Bob", "B", LoadStringById(61223), "A_._C_D_B_2");
        errors->AddErrorRow(LoadStringById(61305), "/scan/temp/T1_0.jpg;/scan/temp/T1_1.jpg");
        errors->AddErrorRow(LoadStringById(214), "/scan/a/20261001_A.jpg?/scan/temp/T3_0.jpg");
        CResultIconView icons;
        std::map<CString, CStudent> students;
        for (int i = 0; i < 6; ++i) {
            CStudent s;
            s.m_name = CString("S") + CString(std::to_string(i).c_str());
            // Odd numbers have a sheet, so the picture shows both icons side by side.
            s.m_hasSheet = i % 2;
            students[CString(std::to_string(20261000 + i).c_str())] = s;
        }
        icons.SetStudents(students);
        icons.resize(420, 200);
        QDir().mkpath(KARVELO_SCREENSHOT_DIR);
        for (auto [w, name] : {std::pair<QWidget*, const char*>{&frame, "lists"}, {&icons, "icons"}}) {
            w->show();
            // Gives the event loop time to lay out and paint the widget just shown before it is
            // grabbed.
            QTest::qWait(30);
            ASSERT_TRUE(w->grab().toImage().save(
                QString("%1/scan-%2-%3.png").arg(KARVELO_SCREENSHOT_DIR, name).arg(lang)));
            w->hide();
        }
    }
    SetUiLanguage(saved);
}

}  // namespace
