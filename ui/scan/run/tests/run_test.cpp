// The run over scanned pages against the throwaway server: rows, filing,
// trials, upload entries and the faults that must lose nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "RunFixture.h"
#include "afx/stringtable.h"

using namespace runfixture;

namespace {

std::string Slashes(std::string path) {
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Text(int id) {
    return LoadStringById(id).str();
}

TEST_F(RunTest, TwentySheetsGiveTheirResultAndErrorRows) {
    MakeSubject();
    m_param->matchStudent = 1;
    for (int i = 0; i < 20; ++i)
        if (i != 7)
            AddStudent("S" + std::to_string(i), "2026" + std::to_string(1000 + i), i % 2 ? "North" : "South");
    // Sheet 3 swapped, 5 upside down, 7 not a student, 9 a second sheet of
    // student 2, 11 with a page that has no anchors.
    std::vector<std::vector<std::string>> sheets;
    std::vector<std::string> admissions;
    for (int i = 0; i < 20; ++i) {
        const std::string admission = "2026" + std::to_string(1000 + (i == 9 ? 2 : i));
        admissions.push_back(admission);
        sheets.push_back(WriteSheet(admission, i == 3, i == 5, i == 11));
        Feed(sheets.back());
    }
    const std::string turnedBefore = FileBytes(sheets[5][0]);
    const std::string anchorBefore = FileBytes(sheets[11][1]);
    RecognitionRunCounts counts;
    ASSERT_EQ(RunToEnd(&counts), 0);
    EXPECT_EQ(m_recorder.ended, 1);
    EXPECT_EQ(m_recorder.failed, 0);
    EXPECT_EQ(m_param->flags->idle, 1);
    EXPECT_EQ(m_param->flags->recognitionIdle, 1);

    const Rows results = ResultRows();
    std::vector<std::string> expectedUploads;
    size_t r = 0;
    for (int i = 0; i < 20; ++i) {
        if (i == 7 || i == 9 || i == 11)
            continue;
        SCOPED_TRACE("sheet " + std::to_string(i));
        ASSERT_LT(r, results.size());
        const std::string folder = ScanFolder() + (i % 2 ? "North" : "South") + "/";
        EXPECT_EQ(results[r][0], admissions[i]);
        EXPECT_EQ(results[r][1], "S" + std::to_string(i));
        EXPECT_EQ(results[r][2], folder + admissions[i] + "_A.jpg;" + folder + admissions[i] + "_B.jpg");
        EXPECT_EQ(results[r][3], "1");
        EXPECT_TRUE(fs::exists(folder + admissions[i] + "_A.jpg"));
        EXPECT_FALSE(fs::exists(sheets[i][0]));
        expectedUploads.push_back("001," + admissions[i]);
        ++r;
    }
    EXPECT_EQ(results.size(), 17u);
    // The upside-down sheet was filed turned; the anchor failure stayed as scanned.
    EXPECT_NE(FileBytes(ScanFolder() + "North/" + admissions[5] + "_A.jpg"), turnedBefore);
    EXPECT_EQ(FileBytes(sheets[11][1]), anchorBefore);

    const std::string sheet2 = ScanFolder() + "South/" + admissions[2];
    const Rows errors = ErrorRows();
    const Rows expectedErrors = {
        {"1", Slashes(sheets[7][0] + ";" + sheets[7][1]), "1"},
        {"2", sheet2 + "_A.jpg;" + sheet2 + "_B.jpg?" + Slashes(sheets[9][0] + ";" + sheets[9][1]), "1"},
        {"3", Slashes(sheets[11][0] + ";" + sheets[11][1]), "1"},
    };
    EXPECT_EQ(errors, expectedErrors);
    ASSERT_EQ(m_recorder.errors.size(), 3u);
    EXPECT_EQ(m_recorder.errors[0].description, Text(61237));
    EXPECT_EQ(m_recorder.errors[1].description, Text(214));
    EXPECT_EQ(m_recorder.errors[2].description, Text(61305));
    EXPECT_EQ(m_recorder.results.size(), 17u);
    EXPECT_EQ(m_recorder.results[0][0], admissions[0]);
    EXPECT_EQ(m_param->uploadQueue->Snapshot(),
              std::vector<CString>(expectedUploads.begin(), expectedUploads.end()));
    CString last;
    last.Format(LoadStringById(272).GetString(), 17, 3);
    EXPECT_EQ(m_recorder.statuses.back(), last.str());
    EXPECT_EQ(m_recorder.statuses.size(), 20u);
    // One load per sheet, plus: the swapped sheet one more order; the
    // upside-down sheet its one pruned order, then the turned copy; the
    // anchor failure stops at its unreadable page and tries the turned copy.
    EXPECT_EQ(counts.sheetLoads, 20 + 1 + 2 + 1);
}

}  // namespace
