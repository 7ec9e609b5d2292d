// The batch-scanning screen as an operator drives it: SANE's test backend
// feeds pages the sheet generator drew (through the scanner's test hook),
// the worker recognises them against the throwaway server, and the prompt,
// the counters, Stop and the review seam behave as the screen promises.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <deque>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>

#include "SaneTestConfig.h"
#include "afx/module.h"
#include "afx/testing/ServiceCheck.h"
#include "database/testing/TestDatabase.h"
#include "element/IdenParms.h"
#include "element/TextRules.h"
#include "grid/GridCtrl.h"
#include "logic/LogicGlobalPtr.h"
#include "qtafx/testing/ModalScript.h"
#include "qtafx/testing/Screenshot.h"
#include "qtafx/uithread.h"
#include "scanner/ScanXpress.h"
#include "ui/review/ManageErrorNewDlg.h"
#include "ui/scan/SheetIdentification.h"
#include "ui/scan/batchscan/BatchScanInstall.h"
#include "ui/scan/batchscan/IdenScannerTipsDlg.h"
#include "ui/scan/batchscan/IdentificationImageView.h"
#include "ui/scan/batchscan/IdentificationScannerFormView.h"
#include "ui/scan/tests/SheetFixture.h"
#include "ui/scan/views/ErrorListView.h"
#include "ui/scan/views/ResultIconView.h"
#include "ui/shell/ChildFrame.h"
#include "ui/shell/ProgramFolder.h"
#include "ui/shell/tests/ExamDatabase.h"
#include "ui/shell/tests/ShellFixture.h"

namespace {

namespace fs = std::filesystem;
using karvelo_test::ModalScript;

// Pages the scanner hands out, one per page it feeds; none left means the
// feeder is empty. `onPage` runs on the scan thread before a page is given.
struct Feeder {
    std::mutex mutex;
    std::deque<cv::Mat> pages;
    std::vector<long> asked;
    std::function<void(long)> onPage;

    void Install() {
        CScanXpress::SetTestPageHook([this](long page, cv::Mat& pixels) {
            std::function<void(long)> hook;
            {
                std::lock_guard lock(mutex);
                asked.push_back(page);
                hook = onPage;
            }
            if (hook)
                hook(page);
            std::lock_guard lock(mutex);
            if (pages.empty())
                return false;
            pixels = pages.front();
            pages.pop_front();
            return true;
        });
    }
    ~Feeder() { CScanXpress::SetTestPageHook(nullptr); }
    void Add(const std::vector<cv::Mat>& sheet) {
        std::lock_guard lock(mutex);
        pages.insert(pages.end(), sheet.begin(), sheet.end());
    }
};

class BatchScreen : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        CreateExamDatabase(m_folder, "batchui", m_db);
        if (IsSkipped())
            return;
        // Room R1 of five students, room R2 of two, all of the subject's type.
        std::string students =
            "INSERT INTO stu_info (stu_name,stu_admission,stu_center,stu_center_no,stu_room_no,stu_type) "
            "VALUES ";
        for (int i = 1; i <= 7; ++i) {
            const bool first = i <= 5;
            students += (i > 1 ? "," : "") + std::string("('生") + std::to_string(i) + "','" + Admission(i) +
                        "','東區','C1','" + (first ? "R1" : "R2") + "','理科')";
        }
        ASSERT_TRUE(karvelo_test::RunSql(students, m_db.str()));

        m_cut = m_folder + "/cut";
        QDir().mkpath(ToQString(m_cut));
        m_gen = std::make_unique<sheetgen::Generator>(100);
        m_subject =
            std::make_unique<fixture::Subject>(*m_gen, fixture::TwoPageLayout(sheetgen::kAdmission), 1,
                                               (m_cut + "/exam/exam_pic/" + m_db + "/sx_lk").str());
        CCourse* course = m_subject->course.get();
        course->SetTemplatePath(m_folder + "/tpl/info.xml");
        CScanConfig config;
        config.m_saveFolder = m_folder + "/save";
        course->SetScanConfig(config);
        m_exam = CExamination::New("期末考試", m_db, "高中一年級");
        m_exam->SetCutPath(m_cut, 0);
        m_exam->push_back(course);
        // A subject whose template folder is not there.
        CCourse* english = CCourse::New("英語", "yy", "文科", "wk");
        english->SetTemplatePath(m_folder + "/none/info.xml");
        m_exam->push_back(english);
        Frame().m_examList.push_back(m_exam);
        m_exam->SetIsCurrent(1);
        Frame().m_currentExam = m_exam;
        RegisterBatchScanViews();
        m_feeder.Install();
    }
    void TearDown() override {
        if (m_exam && m_subject)
            m_exam->remove(m_subject->course.get());
        ShellTest::TearDown();
        if (!m_db.IsEmpty())
            karvelo_test::RunSql("DROP DATABASE IF EXISTS `" + m_db.str() + "`");
    }

    static std::string Admission(int i) { return "2026100" + std::to_string(i); }

    std::vector<cv::Mat> Sheet(int student, bool blankFirst = false) {
        std::vector<cv::Mat> pages;
        for (const sheetgen::PageLayout& layout : m_subject->layout) {
            sheetgen::PageTruth truth;
            cv::Mat page =
                m_gen->RenderFilled(layout, m_rng, sheetgen::Degradation(), truth, Admission(student), 0.0);
            if (blankFirst && pages.empty())
                page.setTo(cv::Scalar(255));
            pages.push_back(page);
        }
        return pages;
    }

    CIdentificationScannerFormView* Open() {
        EXPECT_TRUE(Doc().OpenChildView(709, "batch"));
        CIdentificationScannerFormView* view = nullptr;
        for (CView* v : Doc().GetLastOpenedFrame()->GetViews())
            if (auto* f = dynamic_cast<CIdentificationScannerFormView*>(v))
                view = f;
        EXPECT_NE(view, nullptr);
        if (!view)
            return nullptr;
        fixture::Subject* subject = m_subject.get();
        // The generated subject comes prepared; any other is read as the
        // screen reads it.
        view->SetSubjectPreparer(
            [subject](CCourse* course, const CString& root, std::shared_ptr<CTempletDataset>& dataset) {
                if (course != subject->course.get())
                    return PrepareSubjectFromTemplates(course, root, dataset);
                dataset = std::shared_ptr<CTempletDataset>(subject->dataset.get(), [](CTempletDataset*) {});
                return 0;
            });
        // The server's settings with the exam's database as the default one
        // (the program's own list database is not on the test server).
        const CString db = m_db;
        view->SetDatabase([db] {
            CMySQLOperation op;
            op.read_settings(JoinPath(GetProgramFolder(), "config.ini"));
            op.m_database = db;
            return op;
        });
        Frame().resize(1400, 860);
        SpinEvents(20);
        return view;
    }
    void ChooseSubject(CIdentificationScannerFormView* view) {
        QTreeWidget* tree = FindControl<QTreeWidget>(view, 1573);
        ASSERT_EQ(tree->topLevelItemCount(), 1);
        QTreeWidgetItem* item = tree->topLevelItem(0)->child(0);
        ASSERT_NE(item, nullptr);
        tree->scrollToItem(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
        ASSERT_EQ(view->CurrentSubject(), m_subject->course.get()) << m_responder->LastText().GetString();
    }
    static void Click(QWidget* view, int id) { FindControl<QPushButton>(view, id)->click(); }
    static bool Enabled(QWidget* view, int id) { return FindControl(view, id)->isEnabled(); }
    static int Marked(CResultIconView* icons) {
        int marked = 0;
        for (int i = 0; i < icons->count(); ++i)
            marked += icons->IsMarked(i) ? 1 : 0;
        return marked;
    }
    static std::vector<CString> GridValues(CGridCtrl* grid) {
        std::vector<CString> values;
        for (int row = 0; row < grid->GetRowCount(); ++row)
            values.push_back(grid->GetItemText(row, 1));
        return values;
    }
    std::string Count(const char* sql) { return karvelo_test::QueryRows(sql, m_db.str())[0][0]; }
    // Answers 290 from the list, every other box with its first button.
    void Answer290(std::vector<int> answers) {
        auto queue = std::make_shared<std::deque<int>>(answers.begin(), answers.end());
        const CString question = Text(290);
        m_responder->SetAnswerFunction([queue, question](const MessageBoxRecord& box) {
            if (box.text == question && !queue->empty()) {
                const int answer = queue->front();
                queue->pop_front();
                return answer;
            }
            return DefaultAnswerFor(box.type);
        });
    }

    SaneTestConfig m_sane;
    CString m_db, m_cut;
    CExamination* m_exam = nullptr;
    std::unique_ptr<sheetgen::Generator> m_gen;
    std::unique_ptr<fixture::Subject> m_subject;
    std::mt19937 m_rng{3101};
    Feeder m_feeder;
};

TEST_F(BatchScreen, RoomsAreScannedRecognisedCountedAndClosedByThePrompt) {
    CIdentificationScannerFormView* view = Open();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(Enabled(view, 1576));
    ChooseSubject(view);
    EXPECT_TRUE(Enabled(view, 1576));
    EXPECT_FALSE(Enabled(view, 1578));

    // Room R1: four sheets of students 1-4 (student 3's fed back to front)
    // and a sheet whose first page holds no anchor. Student 2's first page
    // cannot take its stored name: a folder is in the way.
    const fs::path scanFolder =
        fs::path((m_folder + "/save/" + Text(61231) + "/期末考試/數學_理科").GetString());
    fs::create_directories(scanFolder / (Admission(2) + "_A.tif") / "inside");
    std::vector<cv::Mat> swapped;
    for (int s = 1; s <= 4; ++s) {
        std::vector<cv::Mat> sheet = Sheet(s);
        if (s == 3) {
            std::swap(sheet[0], sheet[1]);
            swapped = sheet;
        }
        m_feeder.Add(sheet);
    }
    m_feeder.Add(Sheet(5, true));
    // Room R2: one sheet.
    // Room R2: student 6's sheet, then the same student's sheet again.
    std::vector<cv::Mat> nextRoom = Sheet(6);
    for (const cv::Mat& page : Sheet(6))
        nextRoom.push_back(page);
    Answer290({IDNO, IDYES});

    ModalScript script;
    script
        .Then([&](CDialog& dlg) {
            // The first prompt, over room R1 with one student missing.
            EXPECT_EQ(dlg.GetTemplateId(), 470);
            EXPECT_EQ(view->LabelText(1504), CString("4"));
            EXPECT_EQ(view->LabelText(1588), CString("1"));
            EXPECT_EQ(view->LabelText(1505), CString("5"));
            EXPECT_EQ(view->IconView()->count(), 5);
            EXPECT_EQ(Marked(view->IconView()), 4);
            EXPECT_EQ(FindControl<QLineEdit>(view, 1587)->text(), "5");
            karvelo_test::SaveCaptioned(*Doc().GetLastOpenedFrame(),
                                        QString(KARVELO_SCREENSHOT_DIR) + "/batch709-midbatch-1028.png");
            // "下一场" with a student missing asks 290; No keeps the prompt.
            FindControl<QPushButton>(&dlg, 1)->click();
            EXPECT_EQ(m_responder->LastText(), Text(290));
            EXPECT_TRUE(dlg.isVisible());
            EXPECT_EQ(dlg.GetEndCode(), 0);
            m_feeder.Add(nextRoom);
            FindControl<QPushButton>(&dlg, 1)->click();
        })
        .Then([&](CDialog& dlg) {
            // Room R2's one student of two; the room was reloaded.
            EXPECT_EQ(view->IconView()->count(), 2);
            EXPECT_EQ(Marked(view->IconView()), 1);
            FindControl<QPushButton>(&dlg, 2)->click();
        });
    Click(view, 1576);
    EXPECT_FALSE(Enabled(view, 1576));
    EXPECT_TRUE(Enabled(view, 1578));
    ASSERT_TRUE(SpinUntil([&] { return script.Done() && !view->BatchThreadsRunning(); }, 240000));
    ASSERT_TRUE(view->WaitForBatchThreads(10000));
    EXPECT_EQ(script.Shown(), (std::vector<int>{470, 470}));
    // 263 closed each batch.
    int feederEmpty = 0;
    for (const CString& text : m_responder->Texts())
        feederEmpty += text == Text(263) ? 1 : 0;
    EXPECT_EQ(feederEmpty, 2);

    // After the stop: the screen is idle, the second room is shown.
    EXPECT_TRUE(Enabled(view, 1576));
    EXPECT_FALSE(Enabled(view, 1578));
    EXPECT_EQ(FindControl<QLineEdit>(view, 1587)->text(), "2");
    EXPECT_EQ(FindControl<QLineEdit>(view, 1586)->text(), "R2");
    EXPECT_EQ(FindControl<QLineEdit>(view, 1585)->text(), "C1");
    EXPECT_EQ(view->LabelText(1504), CString("1"));
    EXPECT_EQ(view->LabelText(1588), CString("1"));
    EXPECT_EQ(view->LabelText(1505), CString("2"));
    EXPECT_EQ(view->ImageView()->PagePaths().size(), 2u);
    // The live counters and what the tables hold agree.
    const std::vector<CString> live = GridValues(view->StatisticsGrid());
    EXPECT_EQ(live, (std::vector<CString>{"5", "0", "0", "0", "0", "0", "0", "2", "1", "0", "1"}));
    view->RefreshStatistics();
    EXPECT_EQ(GridValues(view->StatisticsGrid()), live);
    EXPECT_EQ(Count("SELECT count(*) FROM sx_lk_result_info WHERE way_flag='1'"), "5");
    EXPECT_EQ(Count("SELECT count(*) FROM sx_lk_result_info WHERE image_path LIKE '%_A.tif;%_B.tif'"), "4");
    // The swapped sheet was recognised over the page orders and keeps its
    // scanned order: "A" is the page fed first.
    const cv::Mat storedA =
        cv::imread((scanFolder / (Admission(3) + "_A.tif")).string(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(storedA.size(), swapped[0].size());
    EXPECT_EQ(cv::countNonZero(storedA != swapped[0]), 0);
    // The page that could not be moved stays in the spool folder, named in
    // the row and in the failed-move list with its page index.
    const std::string row2 = karvelo_test::QueryRows(
        "SELECT image_path FROM sx_lk_result_info WHERE stu_admission='" + Admission(2) + "'",
        m_db.str())[0][0];
    const std::string spooled = row2.substr(0, row2.find(';'));
    EXPECT_NE(spooled.find("/save/temp/Y"), std::string::npos) << row2;
    EXPECT_TRUE(fs::exists(spooled));
    std::ifstream list(scanFolder / "移动失败图片.txt");
    const std::string listed((std::istreambuf_iterator<char>(list)), std::istreambuf_iterator<char>());
    EXPECT_EQ(listed, Admission(2) + " " + (scanFolder / (Admission(2) + "_A.tif")).string() + " 0\n");

    // The error lines open the single-sheet review through its seam; the
    // screen's row deletion goes by the row's id, then the sheet's scanned
    // pages: for a repeated sheet only the new one's.
    CErrorListView* errors = view->ErrorList();
    ASSERT_EQ(errors->Grid()->GetRowCount(), 3);
    EXPECT_EQ(errors->GetCellText(1, 1), Text(61305));
    EXPECT_EQ(errors->GetCellText(2, 1), Text(214));
    const CString failed = errors->GetCellText(1, 2), repeated = errors->GetCellText(2, 2);
    const std::vector<CString> failedPages = SplitPageList(failed);
    ASSERT_EQ(failedPages.size(), 2u);
    EXPECT_TRUE(fs::exists(failedPages[0].GetString()));
    const int mark = repeated.Find('?');
    ASSERT_GT(mark, 0);
    const std::vector<CString> storedPages = SplitPageList(repeated.Left(mark));
    const std::vector<CString> newPages = SplitPageList(repeated.Mid(mark + 1));
    ASSERT_EQ(newPages.size(), 2u);
    CString reviewed;
    int kind = -1;
    bool deleted = false;
    BatchScreenSeams seams;
    seams.errorRow = [&](const BatchErrorRowRequest& request) {
        reviewed = request.imagePaths;
        kind = request.errorKind;
        EXPECT_EQ(request.students.size(), 2u);
        deleted = request.deleteRow();
        return true;
    };
    view->SetSeams(seams);
    // A double-click on the line, as the operator opens it.
    auto open = [&](int row) {
        const QPoint at = errors->Grid()->GetCellRect(row, 1).center();
        QTest::mouseClick(errors->Grid()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(errors->Grid()->viewport(), Qt::LeftButton, {}, at);
        SpinEvents(20);
    };
    open(1);
    EXPECT_EQ(reviewed, failed);
    EXPECT_EQ(kind, 2);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(errors->Grid()->GetRowCount(), 2);
    EXPECT_EQ(Count("SELECT count(*) FROM sx_lk_error_info WHERE error_type='3'"), "0");
    EXPECT_FALSE(fs::exists(failedPages[0].GetString()));
    open(1);
    EXPECT_EQ(reviewed, repeated);
    EXPECT_EQ(kind, 1);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(Count("SELECT count(*) FROM sx_lk_error_info"), "0");
    EXPECT_FALSE(fs::exists(newPages[0].GetString()));
    EXPECT_TRUE(fs::exists(storedPages[0].GetString()));
    // A line whose row is not in the table: the deletion says it failed.
    errors->AddErrorRow(Text(61305), "/nowhere/1.tif");
    open(1);
    EXPECT_FALSE(deleted);
}

// The program's openers behind the screen's commands: the options dialog,
// the borderline review, and the single-sheet review whose save reaches
// the screen's counters, labels and icons while the row goes once.
TEST_F(BatchScreen, TheProgramsReviewsAndOptionsOpenFromTheScreen) {
    CIdentificationScannerFormView* view = Open();
    ASSERT_NE(view, nullptr);
    // The generated subject's templates are drawn, not filed: the review's
    // own dataset is drawn the same way.
    fixture::Subject* subject = m_subject.get();
    sheetgen::Generator* gen = m_gen.get();
    view->SetSeams(MakeBatchScreenSeams([subject, gen](CCourse*) {
        ReviewDatasetPtr own(new CTempletDataset);
        std::vector<cv::Mat> blanks;
        for (const sheetgen::PageLayout& p : subject->layout)
            blanks.push_back(gen->RenderBlank(p));
        gen->BuildDataset(own.get(), std::vector<std::vector<sheetgen::PageLayout>>(1, subject->layout),
                          std::vector<std::vector<cv::Mat>>(1, blanks));
        own->folderPath = subject->dataset->folderPath;
        if (templet_processing(own.get(), 0) != 0)
            return ReviewDatasetPtr();
        return own;
    }));
    ChooseSubject(view);

    // "识别选项" (431): box 1626 shows the flag and OK stores the new one;
    // the page-order and rotation boxes start unchecked.
    m_subject->course->SetIsAdjustment(0);
    for (const bool fine : {true, false}) {
        ModalScript options;
        options.Then([fine](CDialog& dlg) {
            QCheckBox* box = FindControl<QCheckBox>(&dlg, 1626);
            EXPECT_EQ(box->isChecked(), !fine);
            EXPECT_FALSE(FindControl<QCheckBox>(&dlg, 1618)->isChecked());
            box->setChecked(fine);
            FindControl<QPushButton>(&dlg, IDOK)->click();
        });
        Click(view, 1577);
        ASSERT_TRUE(SpinUntil([&] { return options.Done(); }, 10000));
        EXPECT_EQ(options.Shown(), std::vector<int>{431});
        EXPECT_EQ(m_subject->course->GetIsAdjustment(), fine ? 1 : 0);
    }
    EXPECT_NE(m_responder->LastText(), Text(37728));

    // Room R1 is recognised from student 1's sheet.
    m_feeder.Add(Sheet(1));
    {
        ModalScript prompt;
        prompt.Then([](CDialog& dlg) { FindControl<QPushButton>(&dlg, 2)->click(); });
        Click(view, 1576);
        ASSERT_TRUE(SpinUntil([&] { return prompt.Done() && !view->BatchThreadsRunning(); }, 240000));
        ASSERT_TRUE(view->WaitForBatchThreads(10000));
    }
    EXPECT_EQ(view->LabelText(1504), CString("1"));
    EXPECT_EQ(view->LabelText(1588), CString("4"));

    // "临界处理" (1580) reaches the borderline review's opener, which builds
    // a dataset of its own from the subject's templates: the drawn subject
    // has none filed, so it refuses with its message and nothing opens.
    m_responder->Clear();
    Click(view, 1580);
    SpinEvents(20);
    EXPECT_EQ(m_responder->Texts(), std::vector<CString>{Text(61381)});

    // Student 2's sheet was filed as an abnormal admission number.
    const fs::path spool = fs::path((m_folder + "/save/temp").GetString());
    fs::create_directories(spool);
    std::vector<std::string> pages;
    for (const cv::Mat& page : Sheet(2)) {
        pages.push_back((spool / ("seed_" + std::to_string(pages.size() + 1) + ".tif")).string());
        ASSERT_TRUE(cv::imwrite(pages.back(), page));
    }
    const std::string line = pages[0] + ";" + pages[1];
    CMySQLOperation tables;
    tables.m_error_info = "sx_lk_error_info";
    ASSERT_TRUE(karvelo_test::RunSql(tables.create_table(kTableError).str(), m_db.str()));
    ASSERT_TRUE(karvelo_test::RunSql(
        "INSERT INTO sx_lk_error_info (error_type,image_path,way_flag) VALUES ('1','" + line + "','1')",
        m_db.str()));
    view->LoadErrorList();
    view->RefreshStatistics();
    EXPECT_EQ(GridValues(view->StatisticsGrid()),
              (std::vector<CString>{"1", "0", "0", "0", "0", "0", "0", "1", "0", "1", "0"}));

    // The operator double-clicks the line and saves it for student 2.
    CErrorListView* errors = view->ErrorList();
    ASSERT_EQ(errors->Grid()->GetRowCount(), 2);
    ModalScript review;
    review.Then([&](CDialog& dlg) {
        auto& sheet = static_cast<CManageErrorNewDlg&>(dlg);
        EXPECT_EQ(sheet.PageText(), CString(line));
        int row = -1;
        for (size_t i = 0; i < sheet.ShownStudents().size(); ++i)
            if (sheet.ShownStudents()[i].m_admission == CString(Admission(2)))
                row = static_cast<int>(i) + 1;
        ASSERT_GT(row, 0);
        const QPoint at = sheet.Grid()->GetCellRect(row, 1).center();
        QTest::mouseClick(sheet.Grid()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(sheet.Grid()->viewport(), Qt::LeftButton, {}, at);
    });
    m_responder->Clear();
    const QPoint at = errors->Grid()->GetCellRect(1, 1).center();
    QTest::mouseClick(errors->Grid()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(errors->Grid()->viewport(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(SpinUntil([&] { return review.Done(); }, 30000));
    SpinEvents(20);
    EXPECT_EQ(review.Shown(), std::vector<int>{436});
    // Saved, the row deleted once (no failed delete), the line gone.
    EXPECT_TRUE(m_responder->Texts().empty()) << m_responder->LastText().GetString();
    EXPECT_EQ(Count("SELECT count(*) FROM sx_lk_error_info"), "0");
    EXPECT_EQ(
        Count(("SELECT count(*) FROM sx_lk_result_info WHERE stu_admission='" + Admission(2) + "'").c_str()),
        "1");
    EXPECT_EQ(errors->Grid()->GetRowCount(), 1);
    // The counters, the room's labels and icons followed the save.
    const std::vector<CString> live = GridValues(view->StatisticsGrid());
    EXPECT_EQ(live, (std::vector<CString>{"2", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"}));
    EXPECT_EQ(view->LabelText(1504), CString("2"));
    EXPECT_EQ(view->LabelText(1588), CString("3"));
    EXPECT_EQ(Marked(view->IconView()), 2);
    CStudent cached;
    ASSERT_TRUE(view->State()->cache->Find(CString(Admission(2)), cached));
    EXPECT_EQ(cached.m_hasSheet, 1);
    view->RefreshStatistics();
    EXPECT_EQ(GridValues(view->StatisticsGrid()), live);
}

TEST_F(BatchScreen, StopMidBatchEndsItWithoutRestartAndLeavesNoPageUnrecognised) {
    CIdentificationScannerFormView* view = Open();
    ASSERT_NE(view, nullptr);
    ChooseSubject(view);
    for (int s = 1; s <= 4; ++s)
        m_feeder.Add(Sheet(s));
    // Stop is clicked as the sixth page starts: two sheets and a lone page.
    // Start, enabled again at once, waits until the stopped batch is over.
    CString startAfterStop;
    m_feeder.onPage = [&](long page) {
        if (page == 6)
            RunOnUiThreadBlocking([&] {
                Click(view, 1578);
                Click(view, 1576);
                startAfterStop = m_responder->LastText();
            });
    };
    ModalScript script;
    Click(view, 1576);
    view->StartScanning();  // a second Start while the batch runs
    EXPECT_EQ(m_responder->LastText(), Text(61383));
    ASSERT_TRUE(view->WaitForBatchThreads(240000));
    EXPECT_TRUE(script.Shown().empty());  // no prompt after a Stop
    EXPECT_EQ(startAfterStop, Text(61383));
    {
        std::lock_guard lock(m_feeder.mutex);
        EXPECT_EQ(m_feeder.asked, (std::vector<long>{1, 2, 3, 4, 5, 6}));  // never fed again
    }
    EXPECT_EQ(Count("SELECT count(*) FROM sx_lk_result_info"), "2");
    CErrorListView* errors = view->ErrorList();
    ASSERT_EQ(errors->Grid()->GetRowCount(), 2);
    const CString lone = errors->GetCellText(1, 2);
    EXPECT_EQ(errors->GetCellText(1, 1), Text(38400));
    EXPECT_EQ(SplitPageList(lone).size(), 1u);
    EXPECT_TRUE(fs::exists(lone.GetString()));
    EXPECT_NE(lone.Find("/save/temp/Y"), -1);
    EXPECT_TRUE(lone.Right(6) == CString("_5.tif")) << lone.GetString();
    EXPECT_EQ(view->State()->idle.load(), 1);
    EXPECT_TRUE(Enabled(view, 1576));
    EXPECT_FALSE(Enabled(view, 1578));
}

TEST_F(BatchScreen, ASubjectIsNotChangedWhileABatchRunsAndClearingErrorsEmptiesTheList) {
    CIdentificationScannerFormView* view = Open();
    ASSERT_NE(view, nullptr);
    ChooseSubject(view);
    m_feeder.Add(Sheet(1, true));
    ModalScript script;
    script.Then([&](CDialog& dlg) {
        // The subject cannot change under a running batch.
        QTreeWidget* tree = FindControl<QTreeWidget>(view, 1573);
        view->OnSelectSubject(tree->topLevelItem(0));
        EXPECT_EQ(m_responder->LastText(), Text(61374));
        EXPECT_EQ(view->CurrentSubject(), m_subject->course.get());
        FindControl<QPushButton>(&dlg, 4)->click();  // same room: a further batch
    });
    script.Then([&](CDialog& dlg) { QTest::keyClick(&dlg, Qt::Key_Escape); });
    Click(view, 1576);
    ASSERT_TRUE(SpinUntil([&] { return script.Done() && !view->BatchThreadsRunning(); }, 240000));
    ASSERT_TRUE(view->WaitForBatchThreads(10000));
    EXPECT_EQ(view->StatisticsGrid()->GetItemText(kCounterErrors, 1), CString("1"));
    // Enter on the question (its default, No) keeps the errors.
    m_responder->Clear();
    Click(view, 1591);
    EXPECT_EQ(m_responder->Texts(), std::vector<CString>{Text(37727)});
    EXPECT_EQ(view->StatisticsGrid()->GetItemText(kCounterErrors, 1), CString("1"));
    m_responder->QueueAnswer(IDYES);
    Click(view, 1591);
    EXPECT_EQ(view->ErrorList()->Grid()->GetRowCount(), 1);
    EXPECT_EQ(view->StatisticsGrid()->GetItemText(kCounterErrors, 1), CString("0"));
    EXPECT_EQ(view->StatisticsGrid()->GetItemText(kCounterAnchorFailure, 1), CString("0"));
    EXPECT_EQ(Count("SELECT count(*) FROM sx_lk_error_info"), "0");
    // The seams say what is not in this build.
    Click(view, 1580);
    EXPECT_EQ(m_responder->LastText(), Text(37728));
    // The device choice goes to the subject's settings in memory.
    view->SetDeviceChooser([](const std::vector<CString>& names, int) {
        EXPECT_EQ(names.size(), 2u);
        return 1;
    });
    Click(view, 1574);
    EXPECT_EQ(m_subject->course->GetScanConfig().m_scannerName, CString("test:1"));
    // "开始上传" opens the upload dialog over the subject.
    ASSERT_TRUE(
        karvelo_test::RunSql("CREATE TABLE course_info (course_info VARCHAR(100), scan_config "
                             "VARCHAR(200), course_path VARCHAR(300), ftpaddress VARCHAR(100))",
                             m_db.str()));
    m_responder->Clear();
    Click(view, 1604);
    bool uploadShown = false;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dlg = qobject_cast<CDialog*>(w); dlg && dlg->GetTemplateId() == 432 && dlg->isVisible())
            uploadShown = true;
    EXPECT_TRUE(uploadShown) << m_responder->LastText().GetString();
    // "设备选项": OK keeps the device's options in the program folder and
    // the subject's settings in its row.
    ASSERT_TRUE(
        karvelo_test::RunSql("INSERT INTO course_info (course_info, scan_config, course_path) VALUES "
                             "('x', 'old', '" +
                                 ToStoredPath(m_subject->course->GetTemplatePath()).str() + "')",
                             m_db.str()));
    {
        ModalScript options;
        options.Then([](CDialog& dlg) {
            EXPECT_EQ(dlg.GetTemplateId(), 394);
            FindControl<QComboBox>(&dlg, 1496)->setCurrentIndex(2);
            FindControl<QPushButton>(&dlg, 1)->click();
        });
        m_responder->Clear();
        Click(view, 1575);
        EXPECT_TRUE(options.Done());
    }
    EXPECT_TRUE(m_responder->Texts().empty()) << m_responder->LastText().GetString();
    EXPECT_TRUE(fs::exists((m_folder + "/scan_settings.ini").GetString()));
    EXPECT_EQ(m_subject->course->GetScanConfig().m_resolution, 2);
    EXPECT_EQ(Count("SELECT scan_config FROM course_info"), m_subject->course->GetScanConfigString().str());
    // A subject whose templates cannot be read leaves the current one.
    QTreeWidget* tree = FindControl<QTreeWidget>(view, 1573);
    QTreeWidgetItem* english = tree->topLevelItem(0)->child(1);
    ASSERT_NE(english, nullptr);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(english).center());
    EXPECT_EQ(m_responder->LastText(), Text(61376));
    EXPECT_EQ(view->CurrentSubject(), m_subject->course.get());
    EXPECT_TRUE(Enabled(view, 1576));
    // A cut path of "NULL" counts as none.
    m_exam->SetCutPath("NULL", 0);
    Click(view, 1576);
    EXPECT_EQ(m_responder->LastText(), Text(61388));
    EXPECT_EQ(view->State()->idle.load(), 1);
}

TEST_F(BatchScreen, MidBatchPicturesInTheOtherTwoLanguages) {
    for (int lang : {kLangSimplified, kLangEnglish}) {
        SCOPED_TRACE(lang);
        SetUiLanguage(lang);
        CIdentificationScannerFormView* view = Open();
        ASSERT_NE(view, nullptr);
        ChooseSubject(view);
        m_feeder.Add(Sheet(lang == kLangEnglish ? 1 : 2));
        ModalScript script;
        script.Then([&](CDialog& dlg) {
            karvelo_test::SaveCaptioned(
                *Doc().GetLastOpenedFrame(),
                QString(KARVELO_SCREENSHOT_DIR) + "/batch709-midbatch-" + QString::number(lang) + ".png");
            FindControl<QPushButton>(&dlg, 2)->click();
        });
        Click(view, 1576);
        ASSERT_TRUE(SpinUntil([&] { return script.Done() && !view->BatchThreadsRunning(); }, 240000));
        // The room's count includes the sheet the earlier screen recorded.
        EXPECT_EQ(view->LabelText(1504), CString(lang == kLangEnglish ? "2" : "1"));
        // The next screen drives the same scanner: this one lets it go.
        Doc().GetLastOpenedFrame()->close();
        SpinEvents(20);
    }
    SetUiLanguage(kLangTraditional);
}

// The end-of-batch prompt on its own.
class TipsDialog : public ShellTest {};

TEST_F(TipsDialog, AnswersAsTheOperatorChooses) {
    auto student = [](int hasSheet) {
        CStudent s;
        s.m_hasSheet = hasSheet;
        return s;
    };
    struct Case {
        const char* name;
        std::map<CString, CStudent> students;
        int button;
        std::vector<int> answers;  // to 290
        int result;
        size_t questions;
    } cases[] = {
        {"everyone recognised", {{"1", student(1)}, {"2", student(1)}}, 1, {}, 1, 0},
        {"empty table", {}, 1, {}, 1, 0},
        {"one missing, yes", {{"1", student(1)}, {"2", student(0)}}, 1, {IDYES}, 1, 1},
        {"one missing, no", {{"1", student(0)}}, 1, {IDNO}, -1, 1},
        {"same room", {{"1", student(0)}}, 4, {}, 2, 0},
        {"stop", {{"1", student(0)}}, 2, {}, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_responder->Clear();
        for (int a : c.answers)
            m_responder->QueueAnswer(a);
        CIdenScannerTipsDlg dlg;
        dlg.m_students = c.students;
        FindControl<QPushButton>(&dlg, c.button)->click();
        EXPECT_EQ(dlg.m_result, c.result);
        EXPECT_EQ(m_responder->Texts().size(), c.questions);
        EXPECT_EQ(dlg.GetEndCode(), c.result == -1 ? 0 : (c.result == 3 ? IDCANCEL : IDOK));
    }
    // Esc is "停止扫描"; the prompt in the three languages.
    for (int lang : {kLangTraditional, kLangSimplified, kLangEnglish}) {
        SetUiLanguage(lang);
        CIdenScannerTipsDlg dlg;
        ModalScript script;
        script.Then([lang](CDialog& d) {
            karvelo_test::SaveCaptioned(
                d, QString(KARVELO_SCREENSHOT_DIR) + "/batch470-" + QString::number(lang) + ".png");
            QTest::keyClick(&d, Qt::Key_Escape);
        });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_EQ(dlg.m_result, 3);
    }
    SetUiLanguage(kLangTraditional);
}

// The page view's placement and drawing.
TEST(PagePlacementTest, PagesArePlacedByTheFirstPagesSize) {
    struct Case {
        const char* name;
        int n, w, h, W, H;
        bool two;
        std::vector<PageRect> pages;
        int scrollW, scrollH;
    } cases[] = {
        {"one page ignores two columns", 1, 100, 200, 400, 300, true, {{0, 0, 150, 300}}, 150, 300},
        {"three portrait pages in two columns",
         3,
         100,
         200,
         400,
         300,
         true,
         {{0, 0, 200, 400}, {200, 0, 200, 400}, {0, 400, 200, 400}},
         400,
         800},
        {"four pages in two columns",
         4,
         100,
         200,
         401,
         300,
         true,
         {{0, 0, 200, 401}, {200, 0, 200, 401}, {0, 401, 200, 401}, {200, 401, 200, 401}},
         401,
         802},
        {"landscape pages stacked",
         2,
         200,
         100,
         400,
         300,
         false,
         {{0, 0, 400, 200}, {0, 200, 400, 200}},
         400,
         400},
        {"portrait pages side by side",
         2,
         100,
         200,
         400,
         300,
         false,
         {{0, 0, 150, 300}, {150, 0, 150, 300}},
         300,
         300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PagePlacement p = PlacePages(c.n, c.w, c.h, c.W, c.H, c.two);
        EXPECT_TRUE(p.draws);
        EXPECT_EQ(p.pages, c.pages);
        EXPECT_EQ(p.scrollWidth, c.scrollW);
        EXPECT_EQ(p.scrollHeight, c.scrollH);
    }
    EXPECT_FALSE(PlacePages(2, 0, 0, 400, 300, false).draws);  // unreadable first page
    EXPECT_FALSE(PlacePages(0, 100, 200, 400, 300, false).draws);
}

TEST_F(TipsDialog, ThePageViewDrawsEveryPageAtTheFirstSizeAndOnlyBackgroundWithoutOne) {
    const QString dir = ToQString(m_folder);
    QImage big(100, 200, QImage::Format_RGB32), small(50, 50, QImage::Format_RGB32);
    big.fill(Qt::black);
    small.fill(Qt::blue);
    ASSERT_TRUE(big.save(dir + "/a.png"));
    ASSERT_TRUE(small.save(dir + "/b.png"));
    CIdentificationImageView view;
    view.resize(420, 320);
    view.show();
    SpinEvents(20);
    const QSize client = view.viewport()->size();
    const CIdenParms* parms = CLogicGlobalPtr().GetGlobalPtr();
    const QColor background(parms->RGB_RED, parms->RGB_GREEN, parms->RGB_BLUE);
    // Two pages side by side, the second drawn at the first one's size.
    view.SetSheetImages(m_folder + "/a.png;;" + m_folder + "/b.png");
    view.Repaint();
    QImage shown = view.Render();
    const PagePlacement p = PlacePages(2, 100, 200, client.width(), client.height(), false);
    EXPECT_EQ(shown.pixelColor(p.pages[0].x + 5, 5), QColor(Qt::black));
    EXPECT_EQ(shown.pixelColor(p.pages[1].x + p.pages[1].width - 5, p.pages[1].height - 5), QColor(Qt::blue));
    // An unreadable first page: background only, no division by its size.
    view.SetSheetImages(m_folder + "/missing.png;" + m_folder + "/b.png");
    view.Repaint();
    shown = view.Render();
    EXPECT_EQ(view.PagePaths().size(), 2u);
    EXPECT_EQ(shown.pixelColor(client.width() - 5, 5), background);
    view.SetSheetImages("");
    view.Repaint();
    EXPECT_TRUE(view.PagePaths().empty());
    EXPECT_EQ(view.Render().pixelColor(5, 5), background);
}

TEST(SheetCounterTest, TheSecondPageOfATwoPageSheetCompletesIt) {
    SheetCounter counter;
    counter.pagesPerSheet = 2;
    CString sheet;
    EXPECT_FALSE(counter.AddPage("/t/1.tif", sheet));
    EXPECT_EQ(counter.sheets, 0);
    EXPECT_TRUE(counter.AddPage("/t/2.tif", sheet));
    EXPECT_EQ(sheet, CString("/t/1.tif;/t/2.tif"));
    EXPECT_EQ(counter.sheets, 1);
    EXPECT_FALSE(counter.AddPage("/t/3.tif", sheet));
    EXPECT_EQ(counter.current, CString("/t/3.tif;"));
    EXPECT_EQ(counter.pages, 3);
    EXPECT_EQ(counter.sheets, 1);
}

}  // namespace
