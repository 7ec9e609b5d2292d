// The single-sheet exception dialog over the test server, real sheets and
// SANE's test backend: the student list, paging and order, a rescan into
// the scan folder's temp (and a failing device), the save in normal and
// replacement mode with the screen's counters, failures that move nothing,
// the opener, and screenshots.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cctype>

#include "ReviewFixture.h"
#include "SaneTestConfig.h"
#include "element/IdenParms.h"
#include "grid/GridCtrl.h"
#include "logic/KarveloLogic.h"
#include "logic/LogicGlobalPtr.h"
#include "qtafx/testapp.h"
#include "ui/review/ChangeOrderDlg.h"
#include "ui/review/ManageErrorNewDlg.h"
#include "ui/review/ManageErrorView.h"
#include "ui/review/SheetRescan.h"

namespace {

using review_fixture::Click;
using review_fixture::ReviewScreenTest;
namespace fs = std::filesystem;
using Table = std::vector<std::vector<std::string>>;

// Does nothing unless the build defines KARVELO_SCREENSHOT_DIR. The result of save is not looked
// at, so a picture that cannot be written does not fail a test.
void SaveShot(QWidget& w, const QString& name) {
#ifdef KARVELO_SCREENSHOT_DIR
    QDir().mkpath(KARVELO_SCREENSHOT_DIR);
    w.grab().save(QString(KARVELO_SCREENSHOT_DIR) + "/" + name + ".png");
#endif
}

// "<folder>Y<n>M<n>D<n>H<n>M<n>S<n>MS<nnn>" followed by the rest of a
// temporary scan name; the rest after the time in *tail.
bool IsTempScanName(const std::string& path, const std::string& folder, std::string* tail) {
    // rfind with start position 0 can match at the very beginning and nowhere else, which makes
    // this a prefix test.
    if (path.rfind(folder, 0) != 0)
        return false;
    size_t at = folder.size();
    // Walks the marks in order, with at standing on the next unread character.
    // "Y2026M1D5H7M3S9MS012_0.jpg" after the folder passes and leaves "_0.jpg" as the tail. A
    // match moves at forward by no more than the text holds, so compare never gets a position past
    // the end.
    for (const char* mark : {"Y", "M", "D", "H", "M", "S", "MS"}) {
        const std::string m(mark);
        if (path.compare(at, m.size(), m) != 0)
            return false;
        at += m.size();
        const size_t start = at;
        // The cast matters because isdigit is undefined for negative char values, which bytes of
        // UTF-8 text can be.
        while (at < path.size() && std::isdigit(static_cast<unsigned char>(path[at])))
            ++at;
        // A mark needs at least one digit after it, and the milliseconds need exactly three, so
        // "MS12" and "MS0123" are both refused.
        if (at == start || (m == "MS" && at - start != 3))
            return false;
    }
    *tail = path.substr(at);
    // The tail is written on success alone; after a false return the caller's string is unchanged.
    return true;
}

// Runs the event loop until the condition holds or 20 seconds have passed. Sleeping instead would
// leave queued signals from a scan undelivered, so the condition could never come true. The last
// call of done decides the result, so a timeout returns false unless the condition has just been
// met.
bool WaitFor(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Gives the tests three students, a dialog opened on chosen pages, and the two places where a
// saved page is expected. Tests that need a student with a result change the students map before
// calling Open.
class SingleSheetTest : public ReviewScreenTest {
protected:
    void SetUp() override {
        ReviewScreenTest::SetUp();
        if (IsSkipped())
            return;
        // The keys order the map by admission number, so 20260001 is first, 20260003 second and
        // 20261214 third. The row numbers expected in the grid follow from this, not from the
        // order written here.
        for (const auto& [admission, name, school] : {std::tuple{"20261214", "王小明", "一中"},
                                                      {"20260001", "李四", "二中"},
                                                      {"20260003", "趙六", "一中"}}) {
            CStudent s;
            s.m_admission = admission;
            s.m_name = name;
            s.m_school = school;
            students[admission] = s;
        }
        centre = CLogicGlobalPtr().GetGlobalPtr()->extra_code;
    }
    // Hands the dialog its database, subject, students, error kind and settings path before the
    // pages are set and the window is shown. The exam, course and dataset are raw pointers owned
    // by the fixture, so the dialog must not outlive them.
    std::unique_ptr<CManageErrorNewDlg> Open(const CString& pages, int kind = 0) {
        auto dlg = std::make_unique<CManageErrorNewDlg>();
        dlg->SetDatabase(Operation());
        dlg->m_exam = exam.get();
        dlg->m_course = subject.course.get();
        dlg->m_dataset = subject.dataset.get();
        dlg->m_students = students;
        dlg->m_errorKind = kind;
        dlg->m_settingsPath = CString(Path("scan_settings.ini"));
        dlg->SetImagePaths(pages);
        dlg->show();
        // A maximized window would not keep the size given next, so the window state is reset
        // first.
        dlg->setWindowState(Qt::WindowNoState);
        dlg->resize(1200, 800);
        QApplication::processEvents();
        return dlg;
    }
    // The grid row of the student.
    static int RowOf(const CManageErrorNewDlg& dlg, const char* admission) {
        // Searches the shown students, so a hidden student gives -1 just like an unknown one. Grid
        // row 0 is the header, hence the added 1.
        for (size_t i = 0; i < dlg.ShownStudents().size(); ++i)
            if (dlg.ShownStudents()[i].m_admission == admission)
                return static_cast<int>(i) + 1;
        return -1;
    }
    // The path of a page in the scan folder's tree, by school, then admission and page letter: for
    // 20261214 and 'A' it ends in "一中/20261214_A.jpg".
    std::string Scanned(const char* admission, char letter, const char* school = "一中") const {
        return Path("cut/" + LoadStringById(304).str() + "/期中/數學_理科/" + school + "/" + admission + "_" +
                    letter + ".jpg");
    }
    // The path of the second copy of a page, kept by database, centre and student. Pages count
    // from 1 here, so letter A belongs to pic_1 and B to pic_2.
    std::string Store(const char* admission, int n) const {
        return Path("cut/exam/exam_pic/" + db.str() + "/sx_lk/" + centre.str() + "/" + admission + "/pic_" +
                    std::to_string(n) + ".jpg");
    }
    std::map<CString, CStudent> students;
    CString centre;
};

TEST_F(SingleSheetTest, StudentListPagingOrderAndDescription) {
    // Marked before Open, since the dialog receives its students there.
    students["20260001"].m_hasSheet = 1;
    students["20260001"].m_sheetPath = "/s/a.jpg;/s/b.jpg";
    const auto sheet = WriteSheet("sheet/", "20261214");
    auto dlg = Open(Join(sheet));
    // Three rows are the header and two students. The first shown is numbered 2 because the hidden
    // 20260001 keeps number 1.
    CGridCtrl* grid = dlg->Grid();
    // Ascending numbers; the student with a result is hidden but counted.
    ASSERT_EQ(grid->GetRowCount(), 3);
    EXPECT_EQ(grid->GetItemText(0, 2), LoadStringById(145));
    EXPECT_EQ(grid->GetItemText(1, 0), "2");
    EXPECT_EQ(grid->GetItemText(1, 2), "20260003");
    EXPECT_EQ(grid->GetItemText(2, 0), "3");
    EXPECT_EQ(grid->GetItemText(2, 1), "王小明");
    // Ticking the box brings the student with a result back as row 1, with a green background that
    // the next row does not have.
    QTest::mouseClick(dlg->GetDlgItem<QCheckBox>(1701), Qt::LeftButton);
    ASSERT_EQ(grid->GetRowCount(), 4);
    EXPECT_EQ(grid->GetItemText(1, 0), "1");
    EXPECT_EQ(grid->GetItemText(1, 2), "20260001");
    EXPECT_EQ(grid->GetItemBkColour(1, 1), QColor(0, 255, 0));
    EXPECT_NE(grid->GetItemBkColour(2, 1), QColor(0, 255, 0));
    // A click records the row and enables rescan and save; the header does not.
    EXPECT_FALSE(dlg->GetDlgItem(1649)->isEnabled());
    // Row 0 is the header, so the save button must stay disabled.
    dlg->OnGridClick(0);
    EXPECT_FALSE(dlg->GetDlgItem(1649)->isEnabled());
    dlg->OnGridClick(1);
    EXPECT_TRUE(dlg->GetDlgItem(1649)->isEnabled() && dlg->GetDlgItem(1648)->isEnabled());
    // A double-click on a student with a result opens the stored pages.
    std::vector<CString> opened;
    // The replaced opener collects the paths, so no viewer is started. An end code of 0 afterwards
    // shows that this double-click neither saved nor closed the dialog.
    dlg->m_pageOpener = [&](const CString& p) { opened.push_back(p); };
    dlg->OnGridDblClick(1);
    EXPECT_EQ(dlg->GetEndCode(), 0);
    EXPECT_EQ(opened, (std::vector<CString>{"/s/a.jpg", "/s/b.jpg"}));

    // Paging over two pages; the order swaps them without a dialog.
    EXPECT_FALSE(dlg->GetDlgItem(1638)->isEnabled());
    // Moves to the second and last page, after which the forward button has nowhere to go and is
    // disabled.
    Click(*dlg, 1639);
    EXPECT_EQ(dlg->Canvas()->ImagePath(), CString(sheet[1]));
    EXPECT_FALSE(dlg->GetDlgItem(1639)->isEnabled());
    Click(*dlg, 1641);
    EXPECT_EQ(dlg->PageText(), CString(sheet[1]) + ";" + CString(sheet[0]));
    EXPECT_EQ(dlg->windowTitle(), ToQString(LoadStringById(254) + "    " + dlg->PageText()));
    // Twenty-five clicks are more than either direction needs, so the zoom must stop at its
    // limits, 2.0 and 0.1, instead of running on.
    for (int i = 0; i < 25; ++i)
        Click(*dlg, 1632);
    EXPECT_DOUBLE_EQ(dlg->Canvas()->Zoom(), 2.0);
    for (int i = 0; i < 25; ++i)
        Click(*dlg, 1633);
    EXPECT_DOUBLE_EQ(dlg->Canvas()->Zoom(), 0.1);
    // Rotating turns every page file.
    const std::string a = Read(sheet[0]), b = Read(sheet[1]);
    Click(*dlg, 1640);
    EXPECT_NE(Read(sheet[0]), a);
    EXPECT_NE(Read(sheet[1]), b);
    EXPECT_EQ(dlg->DescriptionText(), LoadStringById(246));  // the subject reads bubbles

    // Three pages open the order dialog; one page leaves both paging buttons off.
    auto three = Open(CString(sheet[0]) + ";" + CString(sheet[1]) + ";" + CString(sheet[0]), 2);
    EXPECT_EQ(three->DescriptionText(), LoadStringById(249));
    bool asked = false;
    // The click below blocks while the order dialog is modal, so the timer is set first and fires
    // inside that dialog's event loop. Rejecting it returns control to the click. If no dialog is
    // up, asked stays false and the test fails instead of hanging.
    QTimer::singleShot(0, [&] {
        if (auto* order = qobject_cast<CChangeOrderDlg*>(QApplication::activeModalWidget())) {
            asked = true;
            order->reject();
        }
    });
    Click(*three, 1641);
    EXPECT_TRUE(asked);
    EXPECT_EQ(three->Pages().size(), 3u);
    auto one = Open(CString(sheet[0]), 1);
    EXPECT_EQ(one->DescriptionText(), LoadStringById(248));
    EXPECT_FALSE(one->GetDlgItem(1638)->isEnabled() || one->GetDlgItem(1639)->isEnabled());
    // With a single page there is nothing to reorder, so the text stays as it was.
    Click(*one, 1641);
    EXPECT_EQ(one->PageText(), CString(sheet[0]));

    struct Line {
        const char* description;
        int kind;
    };
    for (const Line& l : {Line{"", 0}, {"定位點異常", 2}, {"准考證號重複！", 1}})
        EXPECT_EQ(ErrorKindOfDescription(l.description), l.kind) << l.description;
    // A line with "?" holds two page lists and the dialog works on the second. Without "?" the
    // whole line is the page list.
    EXPECT_EQ(PagesOfErrorLine("/a/1.jpg;/a/2.jpg?/b/1.jpg;/b/2.jpg"), "/b/1.jpg;/b/2.jpg");
    EXPECT_EQ(PagesOfErrorLine("/a/1.jpg"), "/a/1.jpg");
}

TEST_F(SingleSheetTest, RescanWritesTwoTempPagesAndAFailingDeviceEndsWithItsMessage) {
    const auto sheet = WriteSheet("sheet/", "20261214");
    // The stream is a temporary and closes at the end of the statement, so the settings are fully
    // on disk before a dialog reads them. All three dialogs of this test use the file.
    std::ofstream(Path("scan_settings.ini")) << "[scan]\nresolution=75\nmode=gray\npages=2\n";
    {
        // Declared before the dialog, so it is destroyed after it and the device configuration
        // stays in place for as long as the dialog can scan.
        SaneTestConfig config;
        auto dlg = Open(Join(sheet));
        dlg->OnGridClick(1);
        Click(*dlg, 1648);
        EXPECT_TRUE(dlg->IsScanning());
        EXPECT_FALSE(dlg->GetDlgItem(1649)->isEnabled());  // no save of half a sheet
        // The scan ends through the event loop, so the pages may be looked at only after this
        // wait.
        ASSERT_TRUE(WaitFor([&] { return !dlg->IsScanning(); }));
        EXPECT_TRUE(boxes.Texts().empty()) << (boxes.Texts().empty() ? "" : boxes.LastText().str());
        ASSERT_EQ(dlg->Pages().size(), 2u);
        for (const CString& page : dlg->Pages()) {
            std::string tail;
            // The tail must be exactly ".tif": a rescanned page carries no index, unlike the pages
            // set aside by a replacement, which end in "_0" or "_1" before the extension.
            EXPECT_TRUE(IsTempScanName(page.str(), Path("save/temp/"), &tail) && tail == ".tif")
                << page.str();
            EXPECT_TRUE(fs::file_size(page.str()) > 0);
        }
        EXPECT_NE(dlg->Pages()[0], dlg->Pages()[1]);
        EXPECT_EQ(dlg->PageText(), dlg->Pages()[0] + ";" + dlg->Pages()[1]);
        EXPECT_EQ(dlg->Canvas()->ImagePath(), dlg->Pages()[0]);
        EXPECT_TRUE(dlg->GetDlgItem(1649)->isEnabled());
        EXPECT_TRUE(fs::exists(sheet[0]));  // the old pages stay where they were
        // Lets pending paint and layout events run, so the picture shows the new page.
        QApplication::processEvents();
        SaveShot(*dlg, "review_single_sheet_rescanned_1028");
    }
    {
        // The backend's test option makes reads fail with SANE_STATUS_IO_ERROR, whose value is 9.
        // That is why the message must begin with "9 ", and the length check asks for some text
        // after it.
        SaneTestConfig config({"enable-test-options true", "read-status-code \"SANE_STATUS_IO_ERROR\""});
        auto dlg = Open(Join(sheet));
        dlg->OnGridClick(1);
        boxes.Clear();
        Click(*dlg, 1648);
        ASSERT_TRUE(WaitFor([&] { return !dlg->IsScanning(); }));
        ASSERT_EQ(boxes.Texts().size(), 1u);
        EXPECT_EQ(boxes.LastText().Left(2), "9 ");
        EXPECT_GT(boxes.LastText().GetLength(), 2);
        // A failed rescan leaves the dialog with no pages, not with the old ones, and the scan
        // button is enabled again for another try.
        EXPECT_TRUE(dlg->Pages().empty());
        EXPECT_TRUE(dlg->GetDlgItem(1648)->isEnabled());
    }
    {
        // Closed while the device is still reading: the scanner's thread ends with it.
        SaneTestConfig config(
            {"read-delay true", "read-delay-duration 50000", "read-limit true", "read-limit-size 1024"});
        auto dlg = Open(Join(sheet));
        dlg->OnGridClick(1);
        Click(*dlg, 1648);
        EXPECT_TRUE(dlg->IsScanning());
        // Destroys the dialog in the middle of a scan. The event pass afterwards delivers whatever
        // the scanner's thread may still have queued, so a late call into the destroyed dialog
        // would show up here.
        dlg.reset();
        QApplication::processEvents();
    }
}

TEST_F(SingleSheetTest, SaveNormalMovesThePagesWritesTheRowAndCountsForTheScreen) {
    const auto sheet = WriteSheet("temp-scan/", "20261214");
    auto dlg = Open(Join(sheet), 0);
    SingleSheetSaved applied;
    int applyCalls = 0;
    // Stands in for the scan screen: it keeps what the dialog reports and counts the calls, since
    // a save must be reported once.
    dlg->m_screen.applySave = [&](const SingleSheetSaved& s) {
        applied = s;
        ++applyCalls;
    };
    boxes.Clear();
    // No row has been clicked yet, so the save stops at a single message.
    dlg->OnSave();
    EXPECT_EQ(boxes.Texts(), std::vector<CString>{LoadStringById(250)});
    // A double-click on a student without a result saves at once.
    boxes.Clear();
    // The cell's centre is taken in the viewport's coordinates, so the mouse events must go to the
    // viewport and not to the grid widget. The plain click comes first, as with a real mouse, and
    // selects the row that the double-click saves.
    const QPoint at = dlg->Grid()->GetCellRect(RowOf(*dlg, "20261214"), 1).center();
    QTest::mouseClick(dlg->Grid()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(dlg->Grid()->viewport(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(boxes.Texts().empty()) << (boxes.Texts().empty() ? "" : boxes.LastText().str());
    EXPECT_EQ(dlg->GetEndCode(), IDOK);
    const std::string a = Scanned("20261214", 'A'), b = Scanned("20261214", 'B');
    // Both places must hold the same bytes, while the source files are gone: the save moves the
    // pages and keeps a second copy in the store.
    EXPECT_EQ(Read(a), Read(Store("20261214", 1)));
    EXPECT_EQ(Read(b), Read(Store("20261214", 2)));
    EXPECT_FALSE(fs::exists(sheet[0]) || fs::exists(sheet[1]));
    const auto row = Rows("SELECT * FROM sx_lk_result_info");
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0].size(), 15u);  // the id and the fourteen values
    EXPECT_EQ(Rows("SELECT stu_admission, stu_name, image_path, way_flag FROM sx_lk_result_info"),
              (Table{{"20261214", "王小明", a + ";" + b, "1"}}));
    EXPECT_TRUE(Rows("SELECT * FROM sx_lk_error_info").empty());
    ASSERT_EQ(applyCalls, 1);
    EXPECT_EQ(applied.admission, "20261214");
    EXPECT_EQ(applied.pages, CString(a) + ";" + CString(b));
    EXPECT_FALSE(applied.replaced);
    // Kind 0 in normal mode settles one admission error: the student passes from unscanned to
    // scanned, one result is added and one error taken away.
    EXPECT_EQ(applied.change.results, 1);
    EXPECT_EQ(applied.change.errors, -1);
    EXPECT_EQ(applied.change.admissionErrors, -1);
    EXPECT_EQ(applied.change.repeated, 0);
    EXPECT_EQ(applied.change.scanned, 1);
    EXPECT_EQ(applied.change.unscanned, -1);

    // The counters by kind and mode.
    struct Change {
        int kind;
        bool replaced;
        ScanScreenCounters c;
    };
    // Kind 2 with replacement turns one anchor error into a repeated sheet, and kind 0 with
    // replacement does the same with an admission error. Kind 1 leaves the counters alone in both
    // modes.
    ScanScreenCounters k0n, k2r, k0r;
    k0n.results = 1, k0n.errors = -1, k0n.admissionErrors = -1, k0n.scanned = 1, k0n.unscanned = -1;
    k2r.anchorErrors = -1, k2r.repeated = 1;
    k0r.admissionErrors = -1, k0r.repeated = 1;
    for (const Change& c :
         {Change{0, false, k0n}, {2, true, k2r}, {0, true, k0r}, {1, false, {}}, {1, true, {}}})
        EXPECT_EQ(SaveCounterChange(c.kind, c.replaced), c.c) << c.kind << c.replaced;
}

TEST_F(SingleSheetTest, ReplacementAsksTheDatabaseSetsTheOldSheetAsideAndRecordsBoth) {
    // The stored sheet: two pages, one of them TIFF. The dialog's copy of
    // the students does not know about it.
    const auto old = WriteSheet("old/", "20261214");
    const std::string oldTif = Path("old/0002.tif");
    fs::rename(old[1], oldTif);
    const std::string oldBytes = Read(oldTif);
    const CString stored = CString(old[0]) + ";" + CString(oldTif);
    // Added straight to the table, so the dialog can learn of this result only by asking the
    // database when it saves.
    ASSERT_EQ(AddResultRow("20261214", "王小明", stored, "1"), 1);
    CMySQLOperation op = Tables();
    ASSERT_EQ(op.operate_info(db, std::vector<CString>{"20261214", "a", "b"}, kTableUpload, kOpInsert), 1);
    const auto sheet = WriteSheet("new/", "20261214");
    {
        // Enter on the question (its default, No) keeps everything.
        auto dlg = Open(Join(sheet), 1);
        // The row is looked up because the student's place depends on which students are shown.
        dlg->OnGridClick(RowOf(*dlg, "20261214"));
        boxes.Clear();
        Click(*dlg, 1649);
        EXPECT_EQ(boxes.Texts(), std::vector<CString>{LoadStringById(303)});
        EXPECT_EQ(dlg->GetEndCode(), 0);
        EXPECT_TRUE(fs::exists(old[0]) && fs::exists(sheet[0]));
        EXPECT_EQ(Rows("SELECT image_path FROM sx_lk_result_info"), (Table{{stored.str()}}));
    }
    auto dlg = Open(Join(sheet), 1);
    SingleSheetSaved applied;
    dlg->m_screen.applySave = [&](const SingleSheetSaved& s) { applied = s; };
    dlg->OnGridClick(RowOf(*dlg, "20261214"));
    boxes.Clear();
    // The question is answered while the click below is still running, so the answer has to be
    // queued before it.
    boxes.QueueAnswer(IDYES);
    Click(*dlg, 1649);
    EXPECT_EQ(boxes.Texts(), std::vector<CString>{LoadStringById(303)});
    EXPECT_EQ(dlg->GetEndCode(), IDOK);
    // The old pages wait in the scan folder's temp, each with its own extension.
    std::vector<std::string> waiting;
    for (const auto& e : fs::directory_iterator(Path("save/temp")))
        waiting.push_back(e.path().string());
    std::sort(waiting.begin(), waiting.end());
    // Exactly two files also shows that the refused attempt above put nothing into this folder.
    ASSERT_EQ(waiting.size(), 2u);
    // The time part of the names is not known in advance, so the files are found by what follows
    // it: the page's index from 0 and the extension of the old file.
    std::map<std::string, std::string> byTail;
    for (const std::string& w : waiting) {
        std::string tail;
        ASSERT_TRUE(IsTempScanName(w, Path("save/temp/"), &tail)) << w;
        byTail[tail] = w;
    }
    // Checked before the lookups below, because operator[] on a missing key would quietly add an
    // empty path.
    ASSERT_EQ(byTail.count("_0.jpg") + byTail.count("_1.tif"), 2u);
    std::map<std::string, std::string> byIndex{{"0", byTail["_0.jpg"]}, {"1", byTail["_1.tif"]}};
    EXPECT_EQ(Read(byIndex["1"]), oldBytes);
    const std::string a = Scanned("20261214", 'A'), b = Scanned("20261214", 'B');
    const std::string list = a + ";" + b;
    EXPECT_EQ(Rows("SELECT stu_admission, image_path FROM sx_lk_result_info"), (Table{{"20261214", list}}));
    // One exception of type 2 records both sheets: the new pages, then "?", then the pages set
    // aside in their old order. The dialog reports the same text to the screen.
    EXPECT_EQ(Rows("SELECT error_type, image_path, way_flag FROM sx_lk_error_info"),
              (Table{{"2", list + "?" + byIndex["0"] + ";" + byIndex["1"], "1"}}));
    EXPECT_TRUE(Rows("SELECT * FROM sx_lk_upload_info").empty());
    EXPECT_TRUE(applied.replaced);
    EXPECT_EQ(applied.errorDescription, LoadStringById(214));
    EXPECT_EQ(applied.errorPaths, CString(list + "?" + byIndex["0"] + ";" + byIndex["1"]));
    EXPECT_EQ(applied.change, ScanScreenCounters{});  // a repeated sheet changes no count
}

TEST_F(SingleSheetTest, FailuresBeforeAndDuringTheMovesLeaveFilesAndRowsAlone) {
    const auto sheet = WriteSheet("scan/", "20261214");
    struct Case {
        const char* what;
        bool badServer;
        bool obstacle;
        int message;
        CString prefix;
    };
    // A message of 0 means that string 301 is expected behind the prefix, which is the path of the
    // page that could not be moved.
    const Case cases[] = {
        {"the server cannot be reached", true, false, 104, ""},
        {"a file already where page B goes", false, true, 0, CString(sheet[1])},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the output tree, so a file from the previous case cannot influence this one.
        fs::remove_all(Path("cut"));
        if (c.obstacle) {
            // Page B alone is blocked. Page A's target is free, so the checks below show that A is
            // not left behind at its new place when B fails.
            fs::create_directories(fs::path(Scanned("20261214", 'B')).parent_path());
            std::ofstream(Scanned("20261214", 'B')) << "unrelated";
        }
        auto dlg = Open(Join(sheet), 0);
        if (c.badServer) {
            // Open has already given the dialog a working connection, so the bad one has to
            // replace it afterwards.
            CMySQLOperation bad = Operation();
            bad.m_port = 1;
            dlg->SetDatabase(bad);
        }
        dlg->OnGridClick(RowOf(*dlg, "20261214"));
        boxes.Clear();
        Click(*dlg, 1649);
        ASSERT_EQ(boxes.Texts().size(), 1u);
        if (c.message)
            EXPECT_EQ(boxes.LastText(), LoadStringById(c.message));
        else
            EXPECT_EQ(boxes.LastText(), c.prefix + LoadStringById(301));
        EXPECT_EQ(dlg->GetEndCode(), 0);  // the dialog stays open
        EXPECT_TRUE(fs::exists(sheet[0]) && fs::exists(sheet[1]));
        EXPECT_FALSE(fs::exists(Scanned("20261214", 'A')));
        EXPECT_FALSE(fs::exists(Store("20261214", 1)));
        EXPECT_TRUE(Rows("SELECT * FROM sx_lk_result_info").empty());
        // The failed save must also leave no loaded sheet hanging on the dataset.
        EXPECT_EQ(subject.dataset->loadedSheets, nullptr);
    }
}

TEST_F(SingleSheetTest, TheOpenerRunsTheDialogOnItsOwnDatasetAndDeletesTheErrorRowOnOk) {
    const auto stored = WriteSheet("stored/", "20260001"), sheet = WriteSheet("sheet/", "20261214");
    const CString line = Join(stored) + "?" + Join(sheet);
    // The second row's path is the first part of this line's path. Deleting by anything looser
    // than the whole text could take both rows, and the test expects the second to remain.
    AddErrorRow(2, line, "1");
    AddErrorRow(1, Join(stored), "1");
    SingleSheetContext context;
    context.exam = exam.get();
    context.course = subject.course.get();
    context.students = students;
    context.description = LoadStringById(214);
    context.imagePaths = line;
    context.database = Operation();
    // The test subject's templates are drawn, not filed: its own dataset
    // is drawn the same way.
    context.makeDataset = [this](CCourse*) {
        ReviewDatasetPtr own(new CTempletDataset);
        std::vector<cv::Mat> blanks;
        for (const sheetgen::PageLayout& p : subject.layout)
            blanks.push_back(gen.RenderBlank(p));
        gen.BuildDataset(own.get(), std::vector<std::vector<sheetgen::PageLayout>>(1, subject.layout),
                         std::vector<std::vector<cv::Mat>>(1, blanks));
        own->folderPath = subject.dataset->folderPath;
        templet_processing(own.get(), 0);
        return own;
    };
    bool released = false;
    context.screen.releaseScanner = [&] { released = true; };
    context.screen.applySave = [](const SingleSheetSaved&) {};
    CTempletDataset* shown = nullptr;
    // RunSingleSheetException blocks until the dialog closes, so the row click and the save are
    // scheduled to run inside its event loop.
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<CManageErrorNewDlg*>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        // The pointer is kept for comparison and is not followed later, because the dataset may be
        // gone once the dialog has closed.
        shown = dlg->m_dataset;
        EXPECT_EQ(dlg->PageText(), Join(sheet));  // only the pages after "?"
        // String 214, given as the description, selects kind 1, the repeated sheet.
        EXPECT_EQ(dlg->m_errorKind, 1);
        dlg->OnGridClick(RowOf(*dlg, "20261214"));
        dlg->OnSave();
    });
    boxes.Clear();
    const SingleSheetResult result = RunSingleSheetException(context);
    EXPECT_TRUE(boxes.Texts().empty()) << (boxes.Texts().empty() ? "" : boxes.LastText().str());
    EXPECT_EQ(result.code, IDOK);
    EXPECT_TRUE(result.removeListLine);
    EXPECT_TRUE(released);
    EXPECT_NE(shown, nullptr);
    EXPECT_NE(shown, subject.dataset.get());
    // The line's row went; the other exception stays.
    EXPECT_EQ(Rows("SELECT error_type, image_path FROM sx_lk_error_info"),
              (Table{{"1", Join(stored).str()}}));
    EXPECT_EQ(Rows("SELECT stu_admission FROM sx_lk_result_info"), (Table{{"20261214"}}));
    // Without an exam or a subject nothing opens.
    SingleSheetContext none;
    // An empty context must end with code 0 and message 174 before a dialog is run; a modal dialog
    // here would block the test.
    boxes.Clear();
    EXPECT_EQ(RunSingleSheetException(none).code, 0);
    EXPECT_EQ(boxes.Texts(), std::vector<CString>{LoadStringById(174)});
}

TEST_F(SingleSheetTest, ScreenshotsInThreeLanguages) {
    students["20260001"].m_hasSheet = 1;
    const auto sheet = WriteSheet("shot/", "20261214");
    for (const auto& [lang, code] :
         {std::pair{kLangTraditional, "1028"}, {kLangSimplified, "2052"}, {kLangEnglish, "1033"}}) {
        // Set before Open, so texts the dialog loads while it is being built are already in this
        // language.
        SetUiLanguage(lang);
        auto dlg = Open(Join(sheet), 0);
        // Shows the student with a result as well, which makes 20260001 row 1, the row clicked
        // next.
        QTest::mouseClick(dlg->GetDlgItem<QCheckBox>(1701), Qt::LeftButton);
        dlg->OnGridClick(1);
        QApplication::processEvents();
        SaveShot(*dlg, QString("review_single_sheet_%1").arg(code));
    }
    // The language is not tied to this fixture, so it is put back for tests that run later in the
    // same process.
    SetUiLanguage(kLangTraditional);
}

}  // namespace
