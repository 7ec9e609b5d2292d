// The folder run with several reading threads: what it stores, lists and
// leaves on disk is what one thread gives, and Stop and Pause act between
// committed sheets whatever the readers read ahead.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <thread>

#include "LeafSubject.h"
#include "RunFixture.h"
#include "afx/stringtable.h"
#include "ui/scan/run/PageCodeRun.h"

using namespace runfixture;

namespace {

std::map<std::string, std::string> FolderBytes(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            files[entry.path().string()] = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        }
    return files;
}

class PoolRunTest : public RunTest {
protected:
    fs::path Folder() const { return m_dir.path / "sheets"; }
    fs::path Backup() const { return m_dir.path / "backup"; }

    void Place(int index, const std::string& admission, bool swapped = false, bool turned = false,
               bool blankFirst = false) {
        const std::vector<std::string> written = WriteSheet(admission, swapped, turned, blankFirst);
        fs::create_directories(Folder());
        for (size_t p = 0; p < written.size(); ++p)
            fs::rename(written[p], Folder() / (std::to_string(2 * index + p + 1) + ".jpg"));
    }

    // Twelve sheets: read, swapped, upside down, a blank page, an unknown
    // student and two candidates read twice; kept as a copy to start over from.
    void MakeFolder() {
        MakeSubject();
        for (int i = 0; i < 10; ++i)
            if (i != 6)
                AddStudent("S" + std::to_string(i), "2026780" + std::to_string(i), "North");
        int index = 0;
        for (int i = 0; i < 10; ++i)
            Place(index++, "2026780" + std::to_string(i), i == 2, i == 4 || i == 8, i == 5);
        Place(index++, "20267803");  // read twice: repeats
        Place(index++, "20267809", false, true);
        fs::copy(Folder(), Backup(), fs::copy_options::recursive);
    }

    // Clears the tables, the lists and the folder for another run.
    void StartOver() {
        karvelo_test::RunSql("DROP TABLE IF EXISTS sx_lk_result_info", m_db.str());
        karvelo_test::RunSql("DROP TABLE IF EXISTS sx_lk_error_info", m_db.str());
        fs::remove_all(Folder());
        fs::copy(Backup(), Folder(), fs::copy_options::recursive);
        m_param->folderPath = Folder().string().c_str();
        m_param->matchStudent = 1;
        m_param->flags->resumeIndex = -1;
        m_param->studentCache->Clear();
        m_recorder.Clear();
    }

    struct Outcome {
        Rows results, errors;
        std::vector<std::vector<std::string>> listed;
        std::vector<std::string> errorLines, statuses, counters;
        std::map<std::string, std::string> files;
        int resume = -2;
        bool operator==(const Outcome&) const = default;
    };

    Outcome Observed() {
        Outcome o;
        o.results = ResultRows();
        o.errors = ErrorRows();
        o.listed = m_recorder.results;
        for (const auto& line : m_recorder.errors)
            o.errorLines.push_back(line.description + "|" + line.paths);
        o.statuses = m_recorder.statuses;
        o.counters = m_recorder.counters;
        o.files = FolderBytes(Folder());
        o.resume = m_param->flags->resumeIndex;
        return o;
    }

    Outcome Run(int threads) {
        StartOver();
        m_param->runThreads = threads;
        EXPECT_EQ(FolderRecognitionThreadProc(m_param), 0);
        return Observed();
    }
};

TEST_F(PoolRunTest, SeveralThreadsStoreListAndLeaveWhatOneThreadDoes) {
    MakeFolder();
    const Outcome one = Run(1);
    // The folder's mix shows in the single-threaded run itself.
    ASSERT_EQ(one.results.size(), 8u);
    ASSERT_EQ(one.errors.size(), 4u);
    EXPECT_EQ(one.errors[0][0], "3");  // the blank page
    EXPECT_EQ(one.errors[1][0], "1");  // the unknown student
    EXPECT_EQ(one.errors[2][0], "2");  // candidates read again
    EXPECT_EQ(one.errors[3][0], "2");
    EXPECT_EQ(one.resume, 11);
    for (int threads : {4, 3, 0}) {
        SCOPED_TRACE(threads);
        const Outcome several = Run(threads);
        EXPECT_EQ(several.results, one.results);
        EXPECT_EQ(several.errors, one.errors);
        EXPECT_EQ(several.listed, one.listed);
        EXPECT_EQ(several.errorLines, one.errorLines);
        EXPECT_EQ(several.statuses, one.statuses);
        EXPECT_EQ(several.counters, one.counters);
        EXPECT_TRUE(several.files == one.files) << "the turned sheets rewritten alike, nothing else";
        EXPECT_EQ(several.resume, one.resume);
    }
}

TEST_F(PoolRunTest, StopAndPauseActBetweenCommittedSheetsWhateverWasReadAhead) {
    MakeFolder();
    const Outcome whole = Run(1);

    // Stop at the fourth row: the readers were ahead, yet nothing after the
    // stop point is stored and the upside-down sheet after it is untouched.
    StartOver();
    m_param->runThreads = 4;
    const auto untouched = FolderBytes(Folder());
    m_recorder.onResult = [this] {
        if (m_recorder.results.size() == 4)
            m_param->flags->stopRequest = 1;
    };
    ASSERT_EQ(FolderRecognitionThreadProc(m_param), 0);
    EXPECT_EQ(ResultRows(), Rows(whole.results.begin(), whole.results.begin() + 4));
    EXPECT_EQ(m_param->flags->resumeIndex, 3);
    const fs::path later = Folder() / "17.jpg";  // sheet 8, upside down
    EXPECT_EQ(FolderBytes(Folder())[later.string()], untouched.at(later.string()));
    // Start again: the run goes on from the stop point to the same end.
    m_recorder.onResult = nullptr;
    ASSERT_EQ(FolderRecognitionThreadProc(m_param), 0);
    EXPECT_EQ(ResultRows(), whole.results);
    EXPECT_EQ(ErrorRows(), whole.errors);
    EXPECT_TRUE(FolderBytes(Folder()) == whole.files);

    // Pause after the second row: no row is added while paused; going on
    // finishes the run as it would have; a Stop during a pause ends it.
    for (bool stopWhilePaused : {false, true}) {
        SCOPED_TRACE(stopWhilePaused);
        StartOver();
        m_param->runThreads = 4;
        std::atomic<bool> paused{false};
        m_recorder.onResult = [&] {
            if (m_recorder.results.size() == 2) {
                m_param->flags->paused = 1;
                paused = true;
            }
        };
        std::atomic<int> rc{-1};
        std::thread run([&] { rc = FolderRecognitionThreadProc(m_param); });
        while (!paused)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        EXPECT_EQ(ResultRows().size(), 2u);
        {
            std::lock_guard lock(m_recorder.mutex);
            EXPECT_EQ(m_recorder.results.size(), 2u);
        }
        if (stopWhilePaused)
            m_param->flags->stopRequest = 1;
        m_param->flags->paused = 0;
        run.join();
        EXPECT_EQ(rc, 0);
        if (stopWhilePaused) {
            EXPECT_EQ(ResultRows(), Rows(whole.results.begin(), whole.results.begin() + 2));
            EXPECT_EQ(m_param->flags->resumeIndex, 1);
        } else {
            EXPECT_EQ(ResultRows(), whole.results);
            EXPECT_EQ(ErrorRows(), whole.errors);
            EXPECT_EQ(m_param->flags->resumeIndex, 11);
        }
        m_recorder.onResult = nullptr;
    }
}

// The page-code run over a folder of leaves: candidates interleaved and
// reversed (sheets put back), a leaf twice, a number rubbed out, white
// paper and plain sheets between them.
TEST_F(RunTest, SeveralThreadsReadLeavesAsOneThreadDoes) {
    m_gen = std::make_unique<sheetgen::Generator>(150);
    leafsubject::LeafSubject leaves(*m_gen, sheetgen::kQrCode, 2, m_dir.path / "template",
                                    (m_dir.path / "cuts").string());
    ASSERT_EQ(leaves.failure, "");
    const fs::path folder = m_dir.path / "leaves";
    fs::create_directories(folder);
    const std::vector<leafsubject::DrawnLeaf> drawn = {
        {"20268101", 1}, {"20268101", 2}, {"20268102", 1}, {"20268103", 1}, {"20268102", 2},
        {"20268103", 2}, {"20268104", 2}, {"20268104", 1}, {"20268105", 1}, {"20268105", 1},
        {"20268106", 1}, {"20268106", 2, false}, {"20268107", 1}, {"20268107", 2, true, true},
        {"20268108", 1}, {"20268108", 2}};
    for (size_t i = 0; i < drawn.size(); ++i)
        leaves.WriteLeaf(*m_gen, m_rng, drawn[i], folder.string(),
                         {std::to_string(2 * i + 1) + ".jpg", std::to_string(2 * i + 2) + ".jpg"});

    struct Outcome {
        Rows results, errors, parts;
        std::vector<std::vector<std::string>> listed;
        std::vector<std::string> errorLines, statuses, counters;
        bool operator==(const Outcome&) const = default;
    };
    auto run = [&](int threads) {
        for (const char* table : {"sx_lk_result_info", "sx_lk_error_info", "sx_lk_part_success_info"})
            karvelo_test::RunSql(std::string("DROP TABLE IF EXISTS ") + table, m_db.str());
        m_recorder.Clear();
        m_param = std::make_shared<CRecognitionThreadParam>();
        m_param->exam = m_exam.get();
        m_param->course = leaves.course.get();
        m_param->dataset = leaves.dataset.get();
        m_param->database = Operation();
        m_param->resultTable = "sx_lk_result_info";
        m_param->errorTable = "sx_lk_error_info";
        m_param->studentTypes = {"science", 0, "all"};
        m_param->observer = &m_recorder;
        m_param->folderPath = folder.string().c_str();
        m_param->flags->idle = 0;
        m_param->runThreads = threads;
        EXPECT_EQ(FolderPageCodeRecognitionThreadProc(m_param), 0);
        Outcome o;
        o.results = ResultRows();
        o.errors = ErrorRows();
        o.parts = karvelo_test::QueryRows(
            "SELECT stu_admission, page_no, image_path FROM sx_lk_part_success_info ORDER BY id", m_db.str());
        o.listed = m_recorder.results;
        for (const auto& line : m_recorder.errors)
            o.errorLines.push_back(line.description + "|" + line.paths);
        o.statuses = m_recorder.statuses;
        o.counters = m_recorder.counters;
        return o;
    };
    const Outcome one = run(1);
    EXPECT_EQ(one.results.size(), 5u);
    EXPECT_EQ(one.errors.size(), 4u);
    EXPECT_EQ(one.parts.size(), 4u);  // the interleaved two, and the leaves left alone
    for (int threads : {4, 0}) {
        SCOPED_TRACE(threads);
        const Outcome several = run(threads);
        EXPECT_EQ(several.results, one.results);
        EXPECT_EQ(several.errors, one.errors);
        EXPECT_EQ(several.parts, one.parts);
        EXPECT_EQ(several.listed, one.listed);
        EXPECT_EQ(several.errorLines, one.errorLines);
        EXPECT_EQ(several.statuses, one.statuses);
        EXPECT_EQ(several.counters, one.counters);
    }
}

}  // namespace
