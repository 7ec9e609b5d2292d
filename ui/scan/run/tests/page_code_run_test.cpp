// The run over a folder of leaves against the throwaway server: sheets of two
// two-page leaves, each leaf carrying a QR admission number and a page code,
// put in the folder in any order, with the leaf dataset the run builds
// itself from the drawn template. Result, error and part rows, the bounded
// reorder, Stop and resume, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>

#include "LeafSubject.h"
#include "RunFixture.h"
#include "afx/stringtable.h"
#include "ui/scan/run/PageCodeRun.h"

using namespace runfixture;

namespace {

// Looks messages up by id, so that the checks do not depend on their wording.
std::string Text(int id) {
    return LoadStringById(id).str();
}

using leafsubject::DrawnLeaf;

// Sets up a course of two-leaf sheets and a parameter for the leaf run. A test places its leaves
// and calls Run, which returns when the run is over. The setup is made once per test, so a test
// with several cases has to reset flags, tables and recorder itself.
class PageCodeRunTest : public RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        // A skip in the base setup only returns from that function. Without this check the code
        // below would go on with a fixture that is not ready.
        if (IsSkipped())
            return;
        m_gen = std::make_unique<sheetgen::Generator>(150);
        m_leaves = std::make_unique<leafsubject::LeafSubject>(
            *m_gen, sheetgen::kQrCode, 2, m_dir.path / "template", (m_dir.path / "cuts").string());
        ASSERT_EQ(m_leaves->failure, "");
        auto* first = static_cast<CTemplate*>(m_leaves->course->item(0));
        // Pages count from zero, so 0 and 2 are the front pages of the two leaves and each leaf
        // carries its own number. The cases below rely on this and on the codes 1 and 2, so a
        // template read otherwise stops the test here.
        ASSERT_EQ(first->m_examIdPages, (std::vector<int>{0, 2}));
        ASSERT_EQ(first->m_pageNumbers, (std::vector<int>{1, 2}));

        // The parameter holds plain pointers into the fixture, so m_exam, m_leaves and the
        // recorder have to outlive each run.
        m_param = std::make_shared<CRecognitionThreadParam>();
        m_param->exam = m_exam.get();
        m_param->course = m_leaves->course.get();
        m_param->dataset = m_leaves->dataset.get();
        m_param->database = Operation();
        m_param->resultTable = "sx_lk_result_info";
        m_param->errorTable = "sx_lk_error_info";
        m_param->studentTypes = {"science", 0, "all"};
        m_param->observer = &m_recorder;
        m_param->folderPath = Folder().c_str();
        // Starts as busy, so that a 1 found after the run was set by the run.
        m_param->flags->idle = 0;
        UseTestRunThreads(*m_param);
    }

    std::string Folder() const { return (m_dir.path / "leaves").string(); }

    // Writes the leaves as 1.jpg, 2.jpg, ... in order; the pages of leaf i.
    std::vector<std::vector<std::string>> PlaceLeaves(const std::vector<DrawnLeaf>& leaves) {
        fs::create_directories(Folder());
        std::vector<std::vector<std::string>> placed;
        // Counts files, not leaves: leaf 0 is 1.jpg and 2.jpg, leaf 2 is 5.jpg and 6.jpg.
        // Numbering starts again with each call, so a second call on the same folder would use the
        // same names.
        int n = 0;
        for (const DrawnLeaf& leaf : leaves) {
            placed.push_back(
                m_leaves->WriteLeaf(*m_gen, m_rng, leaf, Folder(),
                                    {std::to_string(n + 1) + ".jpg", std::to_string(n + 2) + ".jpg"}));
            n += 2;
        }
        return placed;
    }

    int Run(RecognitionRunCounts* counts = nullptr) {
        return FolderPageCodeRecognitionThreadProc(m_param, counts);
    }

    // A table's rows; none when the run never wrote one.
    Rows Table(const std::string& table, const std::function<Rows()>& select) {
        // A run creates its tables only when it gets that far. The query is passed in as a
        // function so that it is not sent at all when the table is missing, and no table compares
        // equal to no rows.
        const Rows found =
            karvelo_test::QueryRows("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = '" +
                                    m_db.str() + "' AND table_name = '" + table + "'");
        return found == Rows{{"1"}} ? select() : Rows{};
    }
    Rows Results() {
        return Table("sx_lk_result_info", [this] { return ResultRows(); });
    }
    Rows Errors() {
        return Table("sx_lk_error_info", [this] { return ErrorRows(); });
    }
    Rows PartRows() {
        return karvelo_test::QueryRows(
            "SELECT stu_admission, page_no, image_path FROM sx_lk_part_success_info ORDER BY id",
            m_db.GetString());
    }

    // Owns the course and dataset that the parameter points to.
    std::unique_ptr<leafsubject::LeafSubject> m_leaves;
};

// Pages within a leaf are joined by a semicolon and leaves within a part row by a low line, so two
// leaves read 1.jpg;2.jpg_5.jpg;6.jpg.
std::string Joined(const std::vector<std::string>& pages, const char* sep = ";") {
    std::string out;
    for (const std::string& p : pages)
        out += (out.empty() ? "" : sep) + p;
    return out;
}

TEST_F(PageCodeRunTest, LeavesComeTogetherAsTheirSheets) {
    struct Part {
        std::string admission, codes;
        std::vector<int> leaves;
    };
    // The numbers in a case are indexes into its list of leaves. The run takes two leaves, four
    // files, as a batch: in the first case leaves 0 and 1 belong to different candidates, and each
    // sheet is completed only by the second batch.
    struct Case {
        const char* what;
        std::vector<DrawnLeaf> leaves;
        std::vector<std::pair<std::string, std::vector<int>>> results;  // number, leaves in row order
        // Part rows are for leaves that had to be collected. Two leaves of one candidate in the
        // same batch, even reversed, leave none, while a sheet put together across batches has
        // both a result and a part row with codes 1_2.
        std::vector<Part> parts;
        std::vector<std::pair<int, int>> errors;  // type, leaf
        // An upper bound on how often sheets are loaded, so that putting leaves in order cannot
        // turn into endless reloading.
        int maxLoads;
    } cases[] = {
        {"two candidates interleaved",
         {{"20268001", 1}, {"20268002", 1}, {"20268001", 2}, {"20268002", 2}},
         {{"20268002", {1, 3}}, {"20268001", {0, 2}}},
         {{"20268001", "1_2", {0, 2}}, {"20268002", "1_2", {1, 3}}},
         {},
         4},
        {"reversed leaves", {{"20268003", 2}, {"20268003", 1}}, {{"20268003", {1, 0}}}, {}, {}, 2},
        {"a candidate's second leaf missing",
         {{"20268004", 1}, {"20268004", 2}, {"20268005", 1}, {"20268006", 2}},
         {{"20268004", {0, 1}}},
         {{"20268005", "1", {2}}, {"20268006", "2", {3}}},
         {},
         2},
        // Two leaves with code 1: no order exists, and the sheet is not put back.
        {"a leaf twice", {{"20268007", 1}, {"20268007", 1}}, {}, {}, {{5, 0}, {5, 1}}, 1},
        // The unreadable number is the leaf's own failure; its neighbour is
        // kept under its number and nothing is filed under it.
        {"a number that cannot be read",
         {{"20268008", 1}, {"20268008", 2, false}},
         {},
         {{"20268008", "1", {0}}},
         {{6, 1}},
         3},
        {"a leaf of white paper",
         {{"20268010", 1}, {"20268010", 2, true, true}},
         {},
         {{"20268010", "1", {0}}},
         {{4, 1}},
         3},
        {"a page code left blank",
         {{"20268009", 1}, {"20268009", 0}},
         {},
         {{"20268009", "1", {0}}},
         {{5, 1}},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Folder());
        // Rows left from the case before would be counted in this one, so all three tables go.
        for (const char* table : {"sx_lk_result_info", "sx_lk_error_info", "sx_lk_part_success_info"})
            karvelo_test::QueryRows(std::string("DROP TABLE IF EXISTS ") + table, m_db.str());
        m_recorder.Clear();
        m_param->flags->resumeIndex = -1;
        const auto leaves = PlaceLeaves(c.leaves);
        RecognitionRunCounts counts;
        ASSERT_EQ(Run(&counts), 0);
        EXPECT_EQ(m_recorder.ended, 1);
        EXPECT_EQ(m_recorder.boxes.back(), Text(183));

        // Pages are expected in sheet order: the reversed case, order 1, 0, must give
        // 3.jpg;4.jpg;1.jpg;2.jpg. With no student matched, the number fills the second column as
        // well.
        Rows results;
        for (const auto& [admission, order] : c.results) {
            std::vector<std::string> pages;
            for (int leaf : order)
                pages.insert(pages.end(), leaves[leaf].begin(), leaves[leaf].end());
            results.push_back({admission, admission, Joined(pages), "0"});
        }
        EXPECT_EQ(Results(), results);
        Rows parts;
        for (const Part& p : c.parts) {
            std::vector<std::string> paths;
            for (int leaf : p.leaves)
                paths.push_back(Joined(leaves[leaf]));
            parts.push_back({p.admission, p.codes, Joined(paths, "_")});
        }
        EXPECT_EQ(PartRows(), parts);
        Rows errors;
        for (const auto& [type, leaf] : c.errors)
            errors.push_back({std::to_string(type), Joined(leaves[leaf]), "0"});
        EXPECT_EQ(Errors(), errors);
        EXPECT_LE(counts.sheetLoads.load(), c.maxLoads);
        // The list names the whole batch with the failing leaf's text.
        for (size_t e = 0; e < c.errors.size() && e < m_recorder.errors.size(); ++e)
            EXPECT_EQ(m_recorder.errors[e].description, Text(200 + c.errors[e].first - 3));
        // Builds the expected status line from the table's texts, with the number of results first
        // and the number of errors after it.
        CString status;
        status.Format("%s%s: %d,%s: %d", LoadStringById(61379).GetString(), LoadStringById(61380).GetString(),
                      static_cast<int>(c.results.size()), LoadStringById(61239).GetString(),
                      static_cast<int>(c.errors.size()));
        if (!m_recorder.statuses.empty()) {
            EXPECT_EQ(m_recorder.statuses.back(), status.str());
        }
        // Files stay where they are.
        for (const auto& leaf : leaves)
            for (const std::string& page : leaf)
                EXPECT_TRUE(fs::exists(page));
        // The screen's dataset is still the screen's, with nothing loaded.
        EXPECT_EQ(m_leaves->dataset->templateCount, 1);
        EXPECT_NE(m_leaves->dataset->templates[0].prepared, nullptr);
        EXPECT_EQ(m_leaves->dataset->loadedSheets, nullptr);
        // A restarted program knows no resume point and reads the folder
        // again: no row is written twice.
        m_param->flags->resumeIndex = -1;
        m_param->studentCache->Clear();
        // The cache and resume point are gone, so every leaf is read again, and the stored paths
        // must be enough to recognise it.
        ASSERT_EQ(Run(), 0);
        EXPECT_EQ(Errors(), errors) << "read again";
        EXPECT_EQ(Results(), results) << "read again";
    }
}

TEST_F(PageCodeRunTest, StopWritesThePartRowsAndStartGoesOnWithTheNextBatch) {
    // Three batches: the first collects one leaf each of 20268101 and 20268102, the second is the
    // whole sheet of 20268103, and the third brings the two leaves still missing.
    const auto leaves = PlaceLeaves({{"20268101", 1},
                                     {"20268102", 1},
                                     {"20268103", 1},
                                     {"20268103", 2},
                                     {"20268101", 2},
                                     {"20268102", 2}});
    // Starts at -1, so the check for 0 also fails if the callback was never called.
    int idleDuringRun = -1;
    m_recorder.onResult = [this, &idleDuringRun] {
        idleDuringRun = m_param->flags->recognitionIdle;
        // The first result comes from the second batch, so the run stops there, with two leaves
        // still waiting for their partners.
        m_param->flags->stopRequest = 1;
    };
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(idleDuringRun, 0);
    EXPECT_EQ(m_param->flags->recognitionIdle, 1);
    EXPECT_EQ(m_param->flags->idle, 1);
    EXPECT_EQ(m_param->flags->stopRequest, 0);
    // Batches count from zero, so 1 means that two are done.
    EXPECT_EQ(m_param->flags->resumeIndex, 1);
    EXPECT_EQ(ResultRows(),
              (Rows{{"20268103", "20268103", Joined(leaves[2]) + ";" + Joined(leaves[3]), "0"}}));
    // The waiting leaves exist only in memory until now. Without these rows nothing would tell
    // that they had been read.
    EXPECT_EQ(PartRows(), (Rows{{"20268101", "1", Joined(leaves[0])}, {"20268102", "1", Joined(leaves[1])}}));
    EXPECT_EQ(m_recorder.boxes.back(), Text(183));

    // The next Start reads the third batch only.
    m_recorder.onResult = nullptr;
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(m_param->flags->resumeIndex, 2);
    // The second run does not know the leaves collected before the stop. It adds no result, and
    // the late leaves get part rows of their own with code 2, beside the earlier ones with code 1.
    EXPECT_EQ(ResultRows().size(), 1u);
    EXPECT_EQ(PartRows(), (Rows{{"20268101", "1", Joined(leaves[0])},
                                {"20268102", "1", Joined(leaves[1])},
                                {"20268101", "2", Joined(leaves[4])},
                                {"20268102", "2", Joined(leaves[5])}}));
    EXPECT_EQ(m_recorder.ended, 2);
}

TEST_F(PageCodeRunTest, EverySheetIsCommittedBeforeTheListShowsIt) {
    // Batches 999 and 1000 are drawn; the ones before stand in as links and
    // are passed over by the resume index.
    // Longer names come later in the listing: the drawn pages go last.
    const auto leaves = PlaceLeaves({{"20268301", 1}, {"20268301", 2}, {"20268302", 1}, {"20268302", 2}});
    // 1.jpg becomes 999991.jpg and so on up to 999998.jpg, longer than any of the link names,
    // which end at 3995.jpg.
    for (const auto& leaf : leaves)
        for (const std::string& page : leaf)
            fs::rename(page, fs::path(Folder()) / ("99999" + fs::path(page).filename().string()));
    const fs::path stand = fs::path(Folder()) / "999991.jpg";
    // Four files make a batch, so 3996 links fill batches 0 to 998, and with resume index 998 the
    // drawn leaves are the next to be read.
    for (int f = 0; f < 999 * 4; ++f)
        fs::create_hard_link(stand, fs::path(Folder()) / (std::to_string(f) + ".jpg"));
    m_param->flags->resumeIndex = 998;
    std::vector<std::string> seen;
    // The query runs while the list is being told of the sheet, so a row not yet committed would
    // be missing from the count.
    m_recorder.onResult = [&] {
        seen.push_back(
            karvelo_test::QueryRows("SELECT COUNT(*) FROM sx_lk_result_info", m_db.str()).at(0).at(0));
    };
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(m_param->flags->resumeIndex, 1000);
    // The counter shows the place in the whole folder, the batches passed over included: 4004
    // files make 1001.
    EXPECT_EQ(m_recorder.counters.back(), "1001/1001");
}

TEST_F(PageCodeRunTest, ARefusedErrorOrPartRowIsNeverASuccess) {
    // A table of another shape refuses every row written to it.
    struct Case {
        const char* what;
        const char* table;
        std::vector<DrawnLeaf> leaves;
        std::vector<std::string> listed;  // what the 38401 lines name
    } cases[] = {
        {"error row", "sx_lk_error_info", {{"20268401", 1}, {"20268401", 1}}, {}},
        {"part rows",
         "sx_lk_part_success_info",
         {{"20268402", 1}, {"20268403", 1}},
         {"20268402", "20268403"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Folder());
        for (const char* table : {"sx_lk_error_info", "sx_lk_part_success_info"})
            karvelo_test::QueryRows(std::string("DROP TABLE IF EXISTS ") + table, m_db.str());
        // Made before the run, so the name is found, but the columns the run writes to are not
        // there.
        karvelo_test::QueryRows(std::string("CREATE TABLE ") + c.table + " (x INT NOT NULL)", m_db.str());
        m_recorder.Clear();
        const auto leaves = PlaceLeaves(c.leaves);
        // The pass before left this at 1, which would make the check for idle below mean nothing.
        m_param->flags->idle = 0;
        m_param->flags->resumeIndex = -1;
        EXPECT_EQ(Run(), 1);
        EXPECT_EQ(m_recorder.failed, 1);
        EXPECT_EQ(m_recorder.ended, 0);
        // Holds for the part rows too: the batch itself was read without error, yet the resume
        // point may not move while its leaves are stored nowhere.
        EXPECT_EQ(m_param->flags->resumeIndex, -1) << "the next Start reads the batch again";
        EXPECT_EQ(std::count(m_recorder.boxes.begin(), m_recorder.boxes.end(), Text(183)), 0);
        EXPECT_EQ(m_param->flags->idle, 1);
        EXPECT_EQ(m_param->flags->recognitionIdle, 1);
        std::vector<std::string> listed;
        for (const auto& line : m_recorder.errors)
            if (line.description == Text(38401))
                listed.push_back(line.paths);
        // Both leaves are due an error row, but the run ends at the first one refused, so only
        // leaf 0 is named. Refused part rows are named by number, and both are tried.
        if (c.listed.empty())
            EXPECT_EQ(listed, std::vector<std::string>{Joined(leaves[0])});
        else
            EXPECT_EQ(listed, c.listed);
    }
}

TEST_F(PageCodeRunTest, AnExceptionEndsTheRunWithAMessageAndKeepsWhatWasDone) {
    const auto leaves = PlaceLeaves({{"20268501", 1}, {"20268502", 1}, {"20268503", 1}, {"20268503", 2}});
    // The first two leaves are only collected. The throw comes with the second batch, when
    // 20268503 is complete and its row is shown.
    m_recorder.onResult = [] { throw std::runtime_error("the screen went away"); };
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(m_recorder.failed, 1);
    EXPECT_EQ(m_recorder.boxes, std::vector<std::string>{Text(37100)});
    EXPECT_EQ(m_param->flags->idle, 1);
    EXPECT_EQ(m_param->flags->recognitionIdle, 1);
    // The pointer must be cleared on this way out too, since the sheets it could refer to end with
    // the run.
    EXPECT_EQ(m_leaves->dataset->loadedSheets, nullptr);
    // The row written before the throw is committed, the leaves collected are kept.
    EXPECT_EQ(Results().size(), 1u);
    // Writing the collected leaves is part of ending the run, so it has to happen after an
    // exception as well.
    EXPECT_EQ(PartRows(), (Rows{{"20268501", "1", Joined(leaves[0])}, {"20268502", "1", Joined(leaves[1])}}));
}

TEST_F(PageCodeRunTest, AKilledRunKeepsEveryShownSheetAndARestartFinishesWithoutRepeats) {
    std::vector<DrawnLeaf> drawn;
    // Leaves 2i and 2i+1 belong to candidate i, so each batch is one whole sheet and gives one
    // result row.
    for (int i = 0; i < 5; ++i)
        for (int code : {1, 2})
            drawn.push_back({"2026860" + std::to_string(i), code});
    const auto leaves = PlaceLeaves(drawn);
    auto filesUnder = [](const std::string& folder) {
        std::set<std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(folder))
            files.insert(e.path().string());
        return files;
    };
    const std::set<std::string> files = filesUnder(Folder());
    {
        // Run goes on in a process of its own. After the kill only the log, the database and the
        // files are left to compare.
        ChildRun child(m_recorder, (m_dir.path / "shown.log").string(), [this] { Run(); });
        child.WaitForShown(2);
        child.Kill();
        const std::vector<std::string> shown = child.Shown();
        ASSERT_GE(shown.size(), 2u);
        const Rows rows = Results();
        ExpectEachShownStored(shown, rows, "recorded");
        // Had the run finished before the kill, the restart would have nothing left to do and the
        // test would show nothing.
        EXPECT_LT(rows.size(), 5u) << "killed mid-run";
    }
    // A restarted program knows no resume point: it reads the folder again.
    m_param->flags->resumeIndex = -1;
    // The screen's flags are put back as they would be at a new Start; the killed process changed
    // only its own copy of them.
    m_param->flags->idle = 0;
    ASSERT_EQ(Run(), 0);
    const Rows rows = Results();
    ASSERT_EQ(rows.size(), 5u);
    // The order matters as well: rows written after the restart must follow those from before the
    // kill, in folder order.
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i][0], "2026860" + std::to_string(i)) << "each once, in folder order";
        EXPECT_EQ(rows[i][2], Joined(leaves[2 * i]) + ";" + Joined(leaves[2 * i + 1]));
    }
    EXPECT_TRUE(Errors().empty());
    EXPECT_TRUE(m_recorder.errors.empty()) << m_recorder.errors[0].description;
    EXPECT_EQ(filesUnder(Folder()), files) << "no page lost, no scratch file left in the folder";
}

TEST_F(PageCodeRunTest, RefusalsWriteNothingAndGiveTheScreenBack) {
    // Every case breaks one condition that the run checks before it starts work, and message is
    // the id of the only box expected.
    struct Case {
        const char* what;
        std::function<void()> spoil;
        int message;
    } cases[] = {
        {"server down", [this] { m_param->database.m_port = 1; }, 104},
        {"no folder", [this] { m_param->folderPath = "/nonexistent/leaves"; }, 61396},
        {"no dataset", [this] { m_param->dataset = nullptr; }, 61294},
        {"no cut path", [this] { m_exam->SetCutPath((m_dir.path / "none").string(), 0); }, 61394},
    };
    // Placed once for all the cases, because a refused run must leave the files as they are.
    PlaceLeaves({{"20268201", 1}, {"20268201", 2}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_recorder.Clear();
        m_param->flags->idle = 0;
        m_param->flags->recognitionIdle = 1;
        m_param->uploadMode = 1;
        int uploads = 0;
        m_param->startUpload = [&uploads](const RecognitionThreadParamPtr&) { ++uploads; };
        // Comes last before the run, so nothing in the setup above can undo it.
        c.spoil();
        EXPECT_EQ(Run(), 1);
        EXPECT_EQ(m_recorder.failed, 1);
        ASSERT_EQ(m_recorder.boxes.size(), 1u);
        EXPECT_EQ(m_recorder.boxes[0], Text(c.message));
        EXPECT_EQ(m_param->flags->idle, 1);
        EXPECT_EQ(m_param->flags->recognitionIdle, 1);
        EXPECT_EQ(uploads, 0) << "the upload starts only after the checks";
        EXPECT_TRUE(m_recorder.results.empty());
        // The fixture is built only once for all cases, so each thing a case may have spoiled is
        // put back here. Otherwise the next case would be refused for the wrong reason.
        m_param->database = Operation();
        m_param->folderPath = Folder().c_str();
        m_param->dataset = m_leaves->dataset.get();
        m_exam->SetCutPath((m_dir.path / "cuts").string(), 0);
    }
    // The pattern covers the result, error and part tables together: a refused run may not even
    // create an empty one.
    EXPECT_EQ(
        karvelo_test::QueryRows("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = '" +
                                m_db.str() + "' AND table_name LIKE 'sx_lk_%'"),
        Rows{{"0"}});
}

}  // namespace
