// Scanner input of the recognition screen driven offscreen as an operator
// drives it, over SANE's test backend from the test's own configuration:
// the layer's test hook hands generated filled sheets in place of the
// backend's pattern, so the scanner-fed run writes real result rows. Also
// a jam from the backend's status option, Stop while feeding, a spool
// folder that can no longer be written, the source choice, the settings
// dialog and screenshots.
#include <QComboBox>
#include <QDialog>
#include <QListWidget>
#include <algorithm>
#include <atomic>
#include <opencv2/imgcodecs.hpp>
#include <set>
#include <sstream>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "SaneTestConfig.h"
#include "ScreenFixture.h"
#include "grid/GridCtrl.h"
#include "scanner/Twain1.h"
#include "ui/scan/SheetIdentification.h"
#include "ui/scan/run/ImageStore.h"
#include "ui/scan/scanner/ScannerInput.h"
#include "ui/template/wizard/IdenSetScanDlg.h"
#include "ui/template/wizard/Selectscanner.h"

namespace {

class ScannerInputTest : public RecognitionScreenTest {
protected:
    ScannerInputTest() {
        // The scanning program of the kill test works on the test's database.
        if (const char* shared = std::getenv("KARVELO_SCANNING_CHILD")) {
            m_sharedDb = shared;
            m_sharedDb.resize(m_sharedDb.find('\n'));
        }
    }
    void SetUp() override {
        RecognitionScreenTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        InstallScannerInput();
        m_spool = m_folder + "/spool";
        CScanConfig config = m_course->GetScanConfig();
        config.m_saveFolder = m_spool;
        m_course->SetScanConfig(config);
        ASSERT_TRUE(WriteScannerProductName(m_folder + "/config.ini", "test:0"));
    }
    void TearDown() override {
        CTwain1::SetTestPageSource(nullptr);
        RecognitionScreenTest::TearDown();
    }

    // Filled sheets for students 20260100.. in order, as page images (every
    // page of a sheet before the next sheet's).
    // (`students` false: the students are already there.)
    std::vector<cv::Mat> Sheets(int count, bool students = true) {
        std::mt19937 rng(91);
        std::vector<cv::Mat> pages;
        for (int i = 0; i < count; ++i) {
            const std::string admission = std::to_string(20260100 + i);
            EXPECT_TRUE(!students ||
                RunSql("INSERT INTO stu_info (stu_name,stu_admission,stu_type,stu_center_no) VALUES ('生" +
                           std::to_string(i) + "','" + admission + "','理科','07')",
                       m_db.str()));
            for (const sheetgen::PageLayout& layout : m_pages) {
                sheetgen::PageTruth truth;
                pages.push_back(
                    m_gen.RenderFilled(layout, rng, sheetgen::Degradation(), truth, admission, 0.0));
            }
        }
        return pages;
    }
    // The feeder holds `pages`; `before(i)` runs on the scanner's thread
    // before page i is read.
    void Feed(std::vector<cv::Mat> pages, std::function<void(int)> before = nullptr) {
        CTwain1::SetTestPageSource([pages = std::move(pages), before](int i, cv::Mat& page) {
            if (before)
                before(i);
            if (i >= static_cast<int>(pages.size()))
                return false;
            page = pages[static_cast<size_t>(i)].clone();
            return true;
        });
    }
    // Starts in scanner mode; the scan summary is answered with `answer`
    // (its button id: 2 ends scanning).
    CIdentificationFormView* StartScanning(karvelo_test::ModalScript& script, int answer = 2) {
        CIdentificationFormView* view = OpenScreen();
        EXPECT_NE(view, nullptr);
        if (!view)
            return nullptr;
        ChooseSubject(view);
        Click(view, 1220);
        script.Then([answer](CDialog& d) {
            EXPECT_EQ(d.GetTemplateId(), 428);
            QTest::mouseClick(d.GetDlgItem<QPushButton>(answer), Qt::LeftButton);
        });
        Click(view, 1224);
        return view;
    }
    bool Finished(CIdentificationFormView* view) {
        return SpinUntil([&] { return !view->RunThreadActive() && view->Flags()->idle.load() == 1; }, 60000);
    }
    std::vector<CString> Admissions() {
        std::vector<CString> out;
        if (QueryRows("SHOW TABLES LIKE 'sx_lk_result_info'", m_db.str()).empty())
            return out;
        for (const auto& row :
             QueryRows("SELECT stu_admission FROM sx_lk_result_info ORDER BY id", m_db.str()))
            out.push_back(row[0].c_str());
        return out;
    }
    // The spool folder's page files as each page event is handled (the run
    // moves them on under the student's name soon after).
    void RecordSpool(CIdentificationFormView* view) {
        QObject::connect(view->TwainControl().get(), &CTwain1::ImageReady, view, [this] {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(m_spool.str() + "/temp", ec))
                m_spooled.insert(e.path().filename().string());
        });
    }
    // The running numbers of spool-named files (T + 17 digits + _n.tif).
    std::vector<int> SpoolNumbers() const {
        std::vector<int> numbers;
        for (const std::string& file : m_spooled) {
            auto digits = [](const std::string& t) {
                return !t.empty() && t.find_first_not_of("0123456789") == std::string::npos;
            };
            if (file.size() > 23 && file[0] == 'T' && digits(file.substr(1, 17)) && file[18] == '_' &&
                file.substr(file.size() - 4) == ".tif" && digits(file.substr(19, file.size() - 23)))
                numbers.push_back(std::stoi(file.substr(19, file.size() - 23)));
        }
        std::sort(numbers.begin(), numbers.end());
        return numbers;
    }

    std::set<std::string> m_spooled;
    CString m_spool;
};

TEST_F(ScannerInputTest, ScannedSheetsAreSpooledQueuedInOrderAndRecorded) {
    SaneTestConfig sane;
    Feed(Sheets(3));
    karvelo_test::ModalScript script;
    CIdentificationFormView* view = StartScanning(script);
    ASSERT_NE(view, nullptr);
    RecordSpool(view);
    EXPECT_FALSE(Enabled(view, 1224)) << "running";
    ASSERT_TRUE(Finished(view));
    EXPECT_TRUE(script.Done()) << "the scan summary closed the batch";
    EXPECT_EQ(m_responder->Texts(), std::vector<CString>{});
    EXPECT_EQ(Admissions(), (std::vector<CString>{"20260100", "20260101", "20260102"}));
    EXPECT_EQ(FindControl<CColorStatic>(view, 1503)->GetText(), "3");
    // One spool name per page, numbered in scanned order; the run filed
    // each under the student the page belongs to.
    EXPECT_EQ(SpoolNumbers(), (std::vector<int>{1, 2, 3}));
    for (const char* admission : {"20260100", "20260101", "20260102"}) {
        bool filed = false;
        for (const auto& e : fs::recursive_directory_iterator(m_spool.str()))
            filed = filed || e.path().filename().string() == std::string(admission) + "_A.tif";
        EXPECT_TRUE(filed) << admission;
    }
    EXPECT_EQ(view->m_tempFileCounter, 4);
    EXPECT_TRUE(Enabled(view, 1224));
    EXPECT_EQ(Frame().m_recognitionIdle.load(), 1);

    // A second Start goes on numbering: names stay unique across batches.
    Feed(Sheets(0));
    karvelo_test::ModalScript again;
    again.Then([](CDialog& d) { QTest::mouseClick(d.GetDlgItem<QPushButton>(2), Qt::LeftButton); });
    Click(view, 1224);
    ASSERT_TRUE(Finished(view));
    EXPECT_EQ(view->m_tempFileCounter, 4) << "an empty feeder saves nothing";
}

TEST_F(ScannerInputTest, GoingOnAfterTheSummaryStartsTheNextBatch) {
    SaneTestConfig sane;
    std::vector<cv::Mat> pages = Sheets(2);
    // The first batch holds one sheet, the second the other: each batch
    // takes the next sheet, so the test never races the second Start.
    std::atomic<int> batch{0};
    CTwain1::SetTestPageSource([&pages, &batch](int i, cv::Mat& page) {
        if (i >= 1)
            return false;
        page = pages[static_cast<size_t>(std::min(batch++, 1))].clone();
        return true;
    });
    karvelo_test::ModalScript script;
    CIdentificationFormView* view = StartScanning(script, 1);  // OK: go on
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(SpinUntil([&] { return script.Done(); }, 60000));
    script.Then([](CDialog& d) { QTest::mouseClick(d.GetDlgItem<QPushButton>(2), Qt::LeftButton); });
    ASSERT_TRUE(Finished(view));
    EXPECT_EQ(Admissions(), (std::vector<CString>{"20260100", "20260101"}));
    EXPECT_EQ(view->m_tempFileCounter, 3);
}

TEST_F(ScannerInputTest, StartGivesUpWhenTheStoredScannerIsNotThere) {
    SaneTestConfig sane;
    Feed(Sheets(1));
    struct Case {
        const char* product;
        int message;
    } cases[] = {{"", 39934}, {"test:9", 39935}, {"WIA-test:0", 39935}};
    CIdentificationFormView* view = OpenScreen();
    ASSERT_NE(view, nullptr);
    ChooseSubject(view);
    Click(view, 1220);
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteScannerProductName(m_folder + "/config.ini", c.product));
        m_responder->Clear();
        Click(view, 1224);
        ASSERT_TRUE(Finished(view)) << c.product;
        ASSERT_TRUE(SpinUntil([&] { return !m_responder->Texts().empty(); })) << c.product;
        EXPECT_EQ(m_responder->Texts(), std::vector<CString>{Text(c.message)}) << c.product;
        EXPECT_TRUE(Enabled(view, 1224)) << c.product;
        EXPECT_EQ(Frame().m_recognitionIdle.load(), 1) << c.product;
    }
    EXPECT_EQ(view->m_tempFileCounter, 1) << "nothing scanned";
}

TEST_F(ScannerInputTest, FailuresEndWithTheirMessageAndNoMispairedPage) {
    struct Case {
        const char* name;
        std::vector<std::string> sane;
        int message;  // the message the operator gets
        size_t recorded;
    };
    const Case cases[] = {
        {"spool", {}, kMsgPageNotSaved, 3},
        {"jam", {"enable-test-options true", "read-status-code \"SANE_STATUS_JAMMED\""}, kMsgScanFailed, 0},
        {"stop", {}, 39936, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaneTestConfig sane(c.sane);
        RunSql("DELETE FROM stu_info", m_db.str());
        RunSql("DROP TABLE IF EXISTS sx_lk_result_info", m_db.str());
        RunSql("DROP TABLE IF EXISTS sx_lk_error_info", m_db.str());
        if (fs::exists(m_spool.str() + "/temp") && !fs::is_directory(m_spool.str() + "/temp"))
            fs::remove(m_spool.str() + "/temp");
        std::atomic<bool> go{false};
        std::atomic<int> asked{-1};
        const std::string c_name = c.name;
        Feed(Sheets(6), [&go, &asked, c_name](int i) {
            asked = i;
            // Hold the page until the test has done its part.
            if ((c_name == "stop" && i == 2) || (c_name == "spool" && i == 3))
                while (!go.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        m_responder->Clear();
        karvelo_test::ModalScript script;
        CIdentificationFormView* view = StartScanning(script);
        ASSERT_NE(view, nullptr);
        if (c_name == "stop") {
            ASSERT_TRUE(SpinUntil([&] { return asked.load() == 2; }));
            Click(view, 1225);
        } else if (c_name == "spool") {
            // Pages 1-3 recorded; then the spool folder cannot take a file.
            // (the run commits its rows at its end; its status line counts them)
            CString three;
            three.Format(LoadStringById(272).GetString(), 3, 0);
            ASSERT_TRUE(SpinUntil([&] { return view->GetStatusText() == three; }, 60000));
            fs::remove_all(m_spool.str() + "/temp");
            std::ofstream(m_spool.str() + "/temp") << "not a folder";
        }
        go = true;
        ASSERT_TRUE(Finished(view));
        EXPECT_TRUE(script.Done());
        bool told = false;
        const CString expected = LoadStringById(c.message);
        for (const CString& t : m_responder->Texts()) {
            if (c_name == "spool")  // names the page and its spool file
                told = told || (t.Find(expected.Left(expected.Find("%"))) == 0 && t.Find("4") >= 0 &&
                                t.Find("/temp/T") >= 0 && t.Find("_4.tif") >= 0);
            else
                told = told || t == expected;
        }
        EXPECT_TRUE(told) << (m_responder->Texts().empty() ? "" : m_responder->Texts()[0].str());
        // Every recorded sheet is the student whose sheet was fed at that place.
        const std::vector<CString> recorded = Admissions();
        for (size_t i = 0; i < recorded.size(); ++i)
            EXPECT_EQ(recorded[i], CString(std::to_string(20260100 + i).c_str()));
        EXPECT_EQ(recorded.size(), c.recorded);
        if (c_name == "stop") {
            // The page in hand when Stop came was still handed over: the
            // run read it with the two before it, and the spool keeps none.
            EXPECT_EQ(view->m_tempFileCounter - 1, 3);
            const SpoolRecovery next = RecoverSpool(m_spool + "/temp", 1);
            EXPECT_TRUE(next.requeue.empty()) << next.requeue[0].GetString();
            EXPECT_TRUE(next.leftover.empty());
        }
        FrameOf(view)->close();
        SpinEvents(20);
    }
}

TEST_F(ScannerInputTest, AKilledScanningKeepsEveryShownSheetAndTheNextStartReadsTheRest) {
    constexpr int kFed = 20;
    // The scanning program is this test run again in a process of its own,
    // on this test's database and spool folder; it notes every sheet its
    // result list shows, and what it made for itself to be removed.
    if (const char* shared = std::getenv("KARVELO_SCANNING_CHILD")) {
        std::istringstream in(shared);
        std::string db, spool, log;
        std::getline(in, db);
        std::getline(in, spool);
        std::getline(in, log);
        SaneTestConfig sane;
        std::ofstream(log + ".made") << m_folder.str() << "\n"
                                     << SaneTestConfig::Dir().string() << "\n";
        m_spool = spool.c_str();
        CScanConfig config = m_course->GetScanConfig();
        config.m_saveFolder = m_spool;
        m_course->SetScanConfig(config);
        // Pages come faster than the run reads them: at the kill the spool
        // holds pages no row names yet.
        Feed(Sheets(kFed, false), [](int) { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
        karvelo_test::ModalScript script;
        CIdentificationFormView* view = StartScanning(script);
        if (!view)
            std::_Exit(1);
        CGridCtrl* grid = view->GetResultList()->Grid();
        int noted = 1;  // the title row
        for (int i = 0; i < 24000; ++i) {
            SpinEvents(5);
            if (grid->GetRowCount() > noted) {
                std::ofstream out(log, std::ios::app);
                for (; noted < grid->GetRowCount(); ++noted)
                    out << grid->GetItemText(noted, 1).str() << "\n";
            }
        }
        std::_Exit(0);
    }
    SaneTestConfig sane;
    Sheets(kFed);  // the students
    const std::string log = m_folder.str() + "/shown.log";
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        environment.emplace_back(*e);
    environment.push_back("KARVELO_SCANNING_CHILD=" + m_db.str() + "\n" + m_spool.str() + "\n" + log);
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    char* argv[] = {const_cast<char*>("/proc/self/exe"), filter.data(), nullptr};
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execve("/proc/self/exe", argv, envp.data());
        ::_exit(127);
    }
    auto shown = [&] {
        std::vector<std::string> lines;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    };
    for (int i = 0; i < 12000 && shown().size() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    {
        // What the killed program made for itself.
        std::ifstream made(log + ".made");
        std::string folder, sane_dir;
        std::getline(made, folder);
        std::getline(made, sane_dir);
        std::error_code ec;
        for (const std::string& f : {folder, sane_dir})
            if (!f.empty() && f.rfind("/tmp/", 0) == 0)
                fs::remove_all(f, ec);
    }
    const std::vector<std::string> seen = shown();
    ASSERT_GE(seen.size(), 3u);
    const std::vector<CString> atKill = Admissions();
    for (const std::string& admission : seen)
        EXPECT_NE(std::find(atKill.begin(), atKill.end(), CString(admission.c_str())), atKill.end())
            << admission << " was shown as recorded";
    EXPECT_LT(atKill.size(), static_cast<size_t>(kFed)) << "killed mid-run";
    // What the spool holds that no committed row names: the next Start
    // reads it first. (A page whose row is committed may still be there
    // when the kill cut its removal short.)
    std::vector<std::string> stored;
    for (const auto& row : QueryRows("SELECT image_path FROM sx_lk_result_info", m_db.str()))
        stored.push_back(row[0]);
    size_t unread = 0;
    for (const auto& e : fs::directory_iterator(m_spool.str() + "/temp"))
        if (e.path().filename().string()[0] == 'T' &&
            std::none_of(stored.begin(), stored.end(), [&](const std::string& page) {
                return SameFileContent(e.path().string().c_str(), page.c_str());
            }))
            ++unread;

    // The restarted program: Start with an empty feeder.
    Feed({});
    karvelo_test::ModalScript script;
    CIdentificationFormView* view = StartScanning(script);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(Finished(view));
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(m_responder->Texts(), std::vector<CString>{});
    // Every sheet delivered before the kill is recorded once, in feed order:
    // a lost page would leave a gap, a repeat a second row or an error row.
    const std::vector<CString> recorded = Admissions();
    ASSERT_EQ(recorded.size(), atKill.size() + unread);
    for (size_t i = 0; i < recorded.size(); ++i)
        EXPECT_EQ(recorded[i], CString(std::to_string(20260100 + i).c_str()));
    EXPECT_TRUE(QueryRows("SHOW TABLES LIKE 'sx_lk_error_info'", m_db.str()).empty() ||
                ErrorRows() == 0);
    for (const auto& row : QueryRows("SELECT image_path FROM sx_lk_result_info", m_db.str()))
        for (const CString& page : SplitPageList(row[0].c_str()))
            EXPECT_TRUE(fs::exists(page.GetString())) << page.GetString();
    const SpoolRecovery after = RecoverSpool(m_spool + "/temp", 1);
    EXPECT_TRUE(after.requeue.empty());
    EXPECT_TRUE(after.leftover.empty());
}

class TwoPageScannerInputTest : public ScannerInputTest {
protected:
    TwoPageScannerInputTest() { m_pagesPerSheet = 2; }
};

TEST_F(TwoPageScannerInputTest, TwoPageSheetsAreQueuedInFeedOrderAndFiledPerStudent) {
    SaneTestConfig sane;
    const std::vector<cv::Mat> pages = Sheets(3);
    ASSERT_EQ(pages.size(), 6u);
    Feed(pages);
    karvelo_test::ModalScript script;
    CIdentificationFormView* view = StartScanning(script);
    ASSERT_NE(view, nullptr);
    // The spool name of each page, in the order the pages were handled.
    std::vector<std::string> order;
    const QMetaObject::Connection spooling =
        QObject::connect(view->TwainControl().get(), &CTwain1::ImageReady, view, [this, &order] {
            std::error_code ec;
            // (".filed" is the spool's journal, no page)
            for (const auto& e : fs::directory_iterator(m_spool.str() + "/temp", ec))
                if (e.path().filename().string()[0] != '.' && m_spooled.insert(e.path().filename().string()).second)
                    order.push_back(e.path().filename().string());
        });
    const bool finished = Finished(view);
    QObject::disconnect(spooling);
    ASSERT_TRUE(finished);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(m_responder->Texts(), std::vector<CString>{});
    EXPECT_EQ(SpoolNumbers(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    ASSERT_EQ(order.size(), 6u);
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(order[i].substr(18), "_" + std::to_string(i + 1) + ".tif") << "fed as page " << i + 1;
    EXPECT_EQ(view->m_tempFileCounter, 7);
    EXPECT_EQ(FindControl<CColorStatic>(view, 1503)->GetText(), "3");

    // One row per sheet under its own student, holding both of its pages;
    // each filed second page is the one fed right after that student's first.
    const auto rows =
        QueryRows("SELECT stu_admission, image_path FROM sx_lk_result_info ORDER BY id", m_db.str());
    ASSERT_EQ(rows.size(), 3u);
    for (int s = 0; s < 3; ++s) {
        const std::string admission = std::to_string(20260100 + s);
        SCOPED_TRACE(admission);
        EXPECT_EQ(rows[s][0], admission);
        const std::string& paths = rows[s][1];
        const size_t split = paths.find(';');
        ASSERT_NE(split, std::string::npos) << paths;
        const fs::path first = paths.substr(0, split), second = paths.substr(split + 1);
        EXPECT_EQ(first.filename().string(), admission + "_A.tif");
        EXPECT_EQ(second.filename().string(), admission + "_B.tif");
        const cv::Mat filed = cv::imread(second.string(), cv::IMREAD_GRAYSCALE);
        ASSERT_FALSE(filed.empty()) << second;
        int nearest = -1;
        double best = 0;
        for (int k = 0; k < 3; ++k) {
            cv::Mat fed;
            cv::resize(pages[2 * k + 1], fed, filed.size());
            if (fed.channels() != 1)
                cv::cvtColor(fed, fed, cv::COLOR_BGR2GRAY);
            const double diff = cv::norm(fed, filed, cv::NORM_L1);
            if (nearest < 0 || diff < best)
                nearest = k, best = diff;
        }
        EXPECT_EQ(nearest, s);
    }
}

}  // namespace

namespace {

TEST_F(ScannerInputTest, SourceChoiceKeepsTheChosenScanner) {
    SaneTestConfig sane;
    CIdentificationFormView* view = OpenScreen();
    ASSERT_NE(view, nullptr);
    ChooseSubject(view);
    karvelo_test::ModalScript script;
    script.Then([](CDialog& choice) {
        EXPECT_EQ(choice.GetTemplateId(), 482);
        auto* list = choice.GetDlgItem<QListWidget>(1649);
        ASSERT_EQ(list->count(), 2);
        EXPECT_EQ(list->currentRow(), 0) << "the stored source";
        list->setCurrentRow(1);
        QTest::mouseClick(choice.GetDlgItem<QPushButton>(1), Qt::LeftButton);
    });
    Click(view, 1419);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(ReadScannerIni(m_folder + "/config.ini").productName, "test:1");
    EXPECT_EQ(m_course->GetScanConfig().m_scannerName, "test:1");

    // Cancel keeps the stored name.
    karvelo_test::ModalScript cancel;
    cancel.Then([](CDialog& choice) {
        EXPECT_EQ(choice.GetDlgItem<QListWidget>(1649)->currentRow(), 1);
        QTest::mouseClick(choice.GetDlgItem<QPushButton>(2), Qt::LeftButton);
    });
    Click(view, 1419);
    EXPECT_EQ(ReadScannerIni(m_folder + "/config.ini").productName, "test:1");
}

TEST_F(ScannerInputTest, SettingsDialogShowsTheSourceAndStoresTheSubject) {
    SaneTestConfig sane({"resolution 240.0"});
    CIdentificationFormView* view = OpenScreen();
    ASSERT_NE(view, nullptr);
    ChooseSubject(view);
    // The row is found by the template path, which may hold a quote.
    const CString path = m_folder + "/o'neil/tpl/info.xml";
    m_course->SetTemplatePath(path);
    ASSERT_TRUE(RunSql("UPDATE course_info SET course_path='" +
                           CString(path).str().replace(path.str().find('\''), 1, "''") + "'",
                       m_db.str()));
    CScanConfig before = m_course->GetScanConfig();
    before.m_resolution = 0;
    before.m_duplex = 1;
    m_course->SetScanConfig(before);

    // A source at 240 dpi: a fourth entry, chosen; a single-sided source
    // shows single whatever the subject had.
    karvelo_test::ModalScript script;
    script.Then([&](CDialog& dlg) {
        EXPECT_EQ(dlg.GetTemplateId(), 394);
        auto* resolution = dlg.GetDlgItem<QComboBox>(1496);
        EXPECT_EQ(resolution->count(), 4);
        EXPECT_EQ(resolution->currentText(), "240dpi");
        EXPECT_EQ(dlg.GetDlgItem<QComboBox>(1497)->currentIndex(), 0);
        EXPECT_EQ(dlg.GetDlgItemText(1490), m_spool);
        QTest::mouseClick(dlg.GetDlgItem<QPushButton>(1), Qt::LeftButton);
    });
    Click(view, 1229);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(m_course->GetScanConfig().m_resolution, 3);
    EXPECT_EQ(m_course->GetScanConfig().m_duplex, 0);
    EXPECT_EQ(m_responder->Texts(), std::vector<CString>{});
    const auto rows = QueryRows("SELECT scan_config FROM course_info", m_db.str());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(CString(rows[0][0].c_str()), m_course->GetScanConfigString());

    // The source's own settings: resolution 300 chosen there shows at once;
    // Cancel then leaves the subject as it was.
    karvelo_test::ModalScript own;
    own.Then([](CDialog& dlg) {
           QTest::mouseClick(dlg.GetDlgItem<QPushButton>(1669), Qt::LeftButton);
           EXPECT_EQ(dlg.GetDlgItem<QComboBox>(1496)->currentText(), "300dpi");
           QTest::mouseClick(dlg.GetDlgItem<QPushButton>(2), Qt::LeftButton);
       })
        .Then([](CDialog& source) {
            auto* box = source.findChild<QComboBox*>("resolution");
            ASSERT_NE(box, nullptr);
            box->setCurrentText("300");
            QTest::mouseClick(source.GetDlgItem<QPushButton>(1), Qt::LeftButton);
        });
    Click(view, 1229);
    EXPECT_EQ(m_course->GetScanConfig().m_resolution, 3) << "cancelled";

    // A row that cannot be found is said, not passed over.
    m_course->SetTemplatePath(m_folder + "/elsewhere/info.xml");
    karvelo_test::ModalScript ok;
    ok.Then([](CDialog& dlg) { QTest::mouseClick(dlg.GetDlgItem<QPushButton>(1), Qt::LeftButton); });
    Click(view, 1229);
    EXPECT_EQ(m_responder->Texts(), std::vector<CString>{Text(kMsgSettingsNotStored)});

    // The stored scanner is not there: the stored values, and the source
    // button says why.
    ASSERT_TRUE(WriteScannerProductName(m_folder + "/config.ini", "test:9"));
    before.m_resolution = 0;
    before.m_duplex = 1;
    m_course->SetScanConfig(before);
    m_responder->Clear();
    karvelo_test::ModalScript stored;
    stored.Then([](CDialog& dlg) {
        EXPECT_EQ(dlg.GetDlgItem<QComboBox>(1496)->currentIndex(), 0);
        EXPECT_EQ(dlg.GetDlgItem<QComboBox>(1497)->currentIndex(), 1);
        QTest::mouseClick(dlg.GetDlgItem<QPushButton>(1669), Qt::LeftButton);
        QTest::mouseClick(dlg.GetDlgItem<QPushButton>(2), Qt::LeftButton);
    });
    Click(view, 1229);
    EXPECT_EQ(m_responder->Texts(), std::vector<CString>{Text(kMsgScannerNotFoundWide)});
}

TEST_F(ScannerInputTest, ScreenshotsInThreeLanguages) {
    for (int lang : {kLangTraditional, kLangSimplified, kLangEnglish}) {
        SetUiLanguage(lang);
        CIdentificationFormView* view = OpenScreen();
        ASSERT_NE(view, nullptr);
        ChooseSubject(view);
        Click(view, 1220);
        SpinEvents(20);
        karvelo_test::SaveCaptioned(
            Frame(),
            QString("%1/recognition-703-scanner-%2.png").arg(KARVELO_SCREENSHOT_DIR, LangName(lang)));
        CSelectscanner choice(&Frame());
        choice.m_names = {"test:0", "test:1"};
        choice.m_sourceIndices = {0, 1};
        choice.m_preselected = 1;
        choice.InitDialogOnce();
        karvelo_test::SaveCaptioned(
            choice, QString("%1/recognition-482-%2.png").arg(KARVELO_SCREENSHOT_DIR, LangName(lang)));
        CIdenSetScanDlg settings(&Frame());
        settings.m_saveFolder = m_spool;
        settings.InitDialogOnce();
        karvelo_test::SaveCaptioned(
            settings, QString("%1/recognition-394-%2.png").arg(KARVELO_SCREENSHOT_DIR, LangName(lang)));
        FrameOf(view)->close();
        SpinEvents(20);
    }
    SetUiLanguage(kLangTraditional);
}

}  // namespace
