// A scanner-fed run against the throwaway server: an exam database with a
// few students, a two-page subject drawn by the sheet generator, a spool
// folder to drop pages in and an observer that keeps what the run reported.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "../../tests/SheetFixture.h"
#include "database/MySQLOperation.h"
#include "database/testing/TestDatabase.h"
#include "element/Examination.h"
#include "element/IdenParms.h"
#include "logic/LogicGlobalPtr.h"
#include "ui/scan/run/ScannedSheetsRun.h"

namespace runfixture {

namespace fs = std::filesystem;
using Rows = std::vector<std::vector<std::string>>;

// Drives ScannedSheetsThreadProc against a test database and keeps both what it reports and what
// it stores. SetUp makes the folders and the exam; MakeSubject must follow before WriteSheet, Feed
// or RunToEnd, which use the generator, subject or record it builds. RunToEnd closes the queue and
// runs on the calling thread, after which a test compares this observer's lists with ResultRows
// and ErrorRows. The row and text callbacks share one mutex. ChildRun moves a run into a forked
// process that can be killed, with a log file as the channel back.
struct Recorder : RecognitionRunObserver {
    struct Line {
        std::string description, paths;
    };
    // Also held while onResult and onError run, so a hook may read the lists directly but must not
    // call Clear or another locking method: std::mutex cannot be locked twice by one thread.
    std::mutex mutex;
    std::vector<Line> errors;
    // Columns: admission, name, paper type, status text, student result. ChildRun's hook reads
    // column 0.
    std::vector<std::vector<std::string>> results;
    std::vector<std::string> statuses, messages, boxes, counters;
    // Counters, not flags, so a test can tell one end from two.
    int ended = 0, failed = 0;
    std::function<void()> onResult;  // called after each result line
    std::function<void()> onError;   // called after each error line

    void AddErrorRow(const CString& description, const CString& imagePaths) override {
        std::lock_guard lock(mutex);
        errors.push_back({description.str(), imagePaths.str()});
        if (onError)
            onError();
    }
    void AddResultRow(const CString& admission, const CString& name, const CString& paperType,
                      const CString& statusText, const CString& stuResult) override {
        std::lock_guard lock(mutex);
        results.push_back({admission.str(), name.str(), paperType.str(), statusText.str(), stuResult.str()});
        // Called after the push and under the lock, so results.back() is the row just added even
        // if several threads report.
        if (onResult)
            onResult();
    }
    void SetProgress(int, int, const CString& counterText) override {
        std::lock_guard lock(mutex);
        counters.push_back(counterText.str());
    }
    void ShowMessage(const CString& text) override {
        std::lock_guard lock(mutex);
        boxes.push_back(text.str());
    }
    void SetStatusText(const CString& text) override {
        std::lock_guard lock(mutex);
        statuses.push_back(text.str());
    }
    void ShowRunMessages(const std::vector<CString>& shown) override {
        std::lock_guard lock(mutex);
        for (const CString& m : shown)
            messages.push_back(m.str());
    }
    void RunEnded() override { ++ended; }
    void RunFailed() override { ++failed; }
    // Forgets what earlier runs reported.
    void Clear() {
        std::lock_guard lock(mutex);
        errors.clear();
        results.clear();
        statuses.clear();
        messages.clear();
        boxes.clear();
        counters.clear();
        // The two hooks are left set and go on working in the next run.
        ended = failed = 0;
    }
};

// A run in a child process, for killing it part-way: the child appends the
// admission number of every sheet the list shows as recorded to a log.
class ChildRun {
public:
    ChildRun(Recorder& recorder, std::string log, const std::function<void()>& run) : m_log(std::move(log)) {
        // Lines of an earlier run would otherwise count as shown by this one.
        fs::remove(m_log);
        // The child gets a copy of the memory, so rows its recorder collects never appear in the
        // parent's recorder; hence the log file.
        m_pid = ::fork();
        if (m_pid == 0) {
            recorder.onResult = [&recorder, this] {
                // The stream is a temporary, closed at the end of the statement. Each line has
                // thus left the process before the run goes on, and a later SIGKILL cannot lose
                // it.
                std::ofstream(m_log, std::ios::app) << recorder.results.back()[0] << "\n";
            };
            // Once the run returns, the child leaves by _exit with code 0, so it neither goes on
            // into the parent's test code nor runs destructors and exit handlers on its copies.
            run();
            ::_exit(0);
        }
    }
    ~ChildRun() { Kill(); }
    // The admission numbers the child showed as recorded so far.
    std::vector<std::string> Shown() const {
        std::vector<std::string> lines;
        // Before the first row there is no file; the stream then fails to open and the list is
        // empty.
        std::ifstream in(m_log);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // Waits until `count` sheets were shown (or the child ended).
    void WaitForShown(size_t count) {
        // Gives up after 12000 waits of 5 ms, at least 60 s. The caller is not told which
        // condition ended the loop and has to look at Shown.
        for (int i = 0; i < 12000 && Shown().size() < count && Running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    bool Running() {
        // -1 stands for no child: the fork failed, or the child has been waited for.
        if (m_pid <= 0)
            return false;
        // WNOHANG returns at once. A successful wait reaps the child and its status cannot be
        // fetched again, so m_status and m_reaped keep the result for Join.
        if (::waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
            m_pid = -1;
            m_reaped = true;
        }
        return m_pid > 0;
    }
    void Kill() {
        // Needed because kill with pid -1 would signal every process this user may signal.
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &m_status, 0);
        // The wait before this leaves no zombie and makes sure the child is gone before the test
        // reads its tables. m_reaped stays false, so Join after Kill returns false.
        m_pid = -1;
    }
    // Waits for the child's own end; true when it exited normally.
    bool Join() {
        // A child not yet waited for is waited for here; one that Running has reaped is judged by
        // the stored status; with neither there is nothing to judge.
        if (m_pid > 0)
            ::waitpid(m_pid, &m_status, 0);
        else if (!m_reaped)
            return false;
        m_pid = -1;
        return WIFEXITED(m_status) && WEXITSTATUS(m_status) == 0;
    }

private:
    std::string m_log;
    pid_t m_pid = -1;
    int m_status = 0;
    bool m_reaped = false;
};

// Every admission a killed run showed is among the rows its table held.
inline void ExpectEachShownStored(const std::vector<std::string>& shown, const Rows& rows, const char* shownAs) {
    // Checked in one direction only: the table may hold more rows than were shown, as a kill can
    // fall between storing and showing. Column 0 of the rows must be the admission number, as in
    // ResultRows.
    for (const std::string& admission : shown)
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const auto& r) { return r[0] == admission; }))
            << admission << " was shown as " << shownAs;
}

// The suite runs once with the runs' default threads and once with one.
inline void UseTestRunThreads(CRecognitionThreadParam& param) {
    // Without the variable the record keeps the thread count it has.
    if (const char* threads = std::getenv("KARVELO_TEST_RUN_THREADS"))
        param.runThreads = std::atoi(threads);
}

class RunTest : public karvelo_test::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // A skip in the base SetUp only leaves that function, so this one has to stop by itself.
        if (IsSkipped())
            return;
        m_db = CreatedDatabase();
        fs::create_directories(m_dir.path / "cuts");
        fs::create_directories(m_dir.path / "save" / "temp");
        m_exam.reset(new CExamination("Mock", m_db, "G1"));
        m_exam->SetCutPath((m_dir.path / "cuts").string(), 0);
    }
    // Puts the global parameters back for the next test. This also works after a skipped SetUp,
    // because m_saved is filled when the fixture object is constructed.
    void TearDown() override {
        *CLogicGlobalPtr().GetGlobalPtr() = m_saved;
        DatabaseTest::TearDown();
    }

    // The subject and the record the screen would build for a run.
    void MakeSubject(int dpi = 100, sheetgen::BlockKind admission = sheetgen::kAdmission) {
        m_gen = std::make_unique<sheetgen::Generator>(dpi);
        m_subject = std::make_unique<fixture::Subject>(*m_gen, fixture::TwoPageLayout(admission), 1,
                                                       (m_dir.path / "cuts" / "subject").string());
        CScanConfig config;
        config.m_saveFolder = (m_dir.path / "save").string();
        m_subject->course->SetScanConfig(config);
        m_param = std::make_shared<CRecognitionThreadParam>();
        // Borrowed from the fixture's members. A second MakeSubject replaces the subject, and so
        // builds a new record as well.
        m_param->exam = m_exam.get();
        m_param->course = m_subject->course.get();
        m_param->dataset = m_subject->dataset.get();
        m_param->database = Operation();
        m_param->resultTable = "sx_lk_result_info";
        m_param->errorTable = "sx_lk_error_info";
        // The same "science" that AddStudent writes into the student table.
        m_param->studentTypes = {"science", 0, "all"};
        m_param->observer = &m_recorder;
        m_param->flags->idle = 0;
        m_param->flags->recognitionIdle = 0;
        UseTestRunThreads(*m_param);
    }

    void AddStudent(const std::string& name, const std::string& admission, const std::string& school) {
        CMySQLOperation op = Operation();
        // The values are matched by position. A failed ASSERT ends this helper only, and the
        // calling test goes on.
        ASSERT_EQ(op.operate_info(m_db,
                                  std::vector<CString>{name.c_str(), admission.c_str(), "G1", "C1",
                                                       school.c_str(), "", "science", "F"},
                                  kTableStudent, kOpInsert),
                  1);
    }

    // The pages of one filled sheet as acquisition writes them into the
    // spool folder, in scanned order.
    std::vector<std::string> WriteSheet(const std::string& admission, bool swapped = false,
                                        bool turned = false, bool blankFirst = false,
                                        const std::string& ext = ".jpg") {
        std::vector<std::string> files;
        for (size_t p = 0; p < m_subject->layout.size(); ++p) {
            sheetgen::PageTruth truth;
            cv::Mat page = m_gen->RenderFilled(m_subject->layout[p], m_rng, sheetgen::Degradation(), truth,
                                               admission, 0.0);
            // Whitened after drawing, so the page keeps its size but loses its number.
            if (blankFirst && p == 0)
                page.setTo(cv::Scalar(255));
            if (turned)
                cv::rotate(page, page, cv::ROTATE_180);
            // The counter runs on over all sheets of a test: the first gives T1_0 and T2_1, the
            // next T3_0 and T4_1, so no file is overwritten.
            const std::string file = (m_dir.path / "save" / "temp" /
                                      ("T" + std::to_string(++m_pageNumber) + "_" + std::to_string(p) + ext))
                                         .string();
            EXPECT_TRUE(sheetgen::WriteImage(file, page, 92));
            files.push_back(file);
        }
        // Only the order of the list changes, not the file names: the first sheet would be fed as
        // T2_1, then T1_0.
        if (swapped)
            std::swap(files[0], files[1]);
        return files;
    }
    void Feed(const std::vector<std::string>& files) {
        for (const std::string& f : files)
            m_param->scanQueue->Push(f.c_str());
    }
    int RunToEnd(RecognitionRunCounts* counts = nullptr) {
        // Closed first, because the run takes over this thread until it returns.
        m_param->scanQueue->MarkAcquisitionOver();
        return ScannedSheetsThreadProc(m_param, counts);
    }
    Rows ResultRows() {
        return karvelo_test::QueryRows(
            "SELECT stu_admission, stu_name, image_path, way_flag FROM sx_lk_result_info ORDER BY id",
            m_db.GetString());
    }
    Rows ErrorRows() {
        // The error table is made by the first error row.
        if (karvelo_test::QueryRows("SHOW TABLES LIKE 'sx_lk_error_info'", m_db.GetString()).empty())
            return {};
        return karvelo_test::QueryRows(
            "SELECT error_type, image_path, way_flag FROM sx_lk_error_info ORDER BY id", m_db.GetString());
    }
    std::string ScanFolder() const {
        // Mock is the exam name from SetUp. The closing slash lets a test append a file name
        // directly.
        return (m_dir.path / "save" / "掃描圖片" / "Mock" / "數學_理科").string() + "/";
    }

    CString m_db;
    TempFolder m_dir{"scanrun"};
    std::unique_ptr<CExamination> m_exam;
    std::unique_ptr<sheetgen::Generator> m_gen;
    std::unique_ptr<fixture::Subject> m_subject;
    RecognitionThreadParamPtr m_param;
    Recorder m_recorder;
    std::mt19937 m_rng{2712};
    int m_pageNumber = 0;
    CIdenParms m_saved = *CLogicGlobalPtr().GetGlobalPtr();
};

}  // namespace runfixture
