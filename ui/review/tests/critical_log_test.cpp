// The borderline decision log on the test server: decisions written by the
// decision writer, searched by their status before and after, and restored.
#include <gtest/gtest.h>

#include "database/testing/TestDatabase.h"
#include "ui/review/CriticalDecision.h"
#include "ui/review/CriticalLog.h"

namespace {

// The fixture gives each test a new database holding one result table and eight sheets that
// WriteDecision has already decided. Tests read the log through Found or SearchLog and use the
// positions of those eight rows, so adding or reordering a pair in SetUp changes the expectations
// below.
class CriticalLogTest : public karvelo_test::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // A skip raised in the base SetUp only returns from that function. Without this check the
        // lines below would go on and use a database that is not there.
        if (IsSkipped())
            return;
        db = CreatedDatabase("critlog");
        tables = MakeCriticalTables(db, "sx", "lk");
        CMySQLOperation op = Operation();
        // The table name is set before create_table builds its SQL, so that the table has the name
        // the INSERT and UPDATE below use.
        op.m_result_info = tables.result;
        ASSERT_TRUE(karvelo_test::RunSql(op.create_table(kTableResult).str(), db.str()));
        // One sheet decided for each (kind, action) pair below.
        const std::pair<int, int> decided[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3},
                                               {4, 1}, {5, 0}, {5, 2}, {0, 1}};
        int n = 0;
        for (const auto& [kind, action] : decided) {
            CString admission;
            // The counter gives the numbers 700 to 707 in the order of the pairs, so pair (4, 1),
            // the fifth, becomes sheet 704.
            admission.Format("70%d", n++);
            std::string flags = kind == 0 ? "'1','0'" : "'0','0'";
            ASSERT_TRUE(karvelo_test::RunSql(
                "INSERT INTO `" + std::string(tables.result.str()) +
                    "` (stu_admission, stu_name, stu_result, image_path, stu_ab, status_null, status_mult, "
                    "status_absent, status_discipline, status_option, status_ab, way_flag, stu_options, "
                    "skewings) "
                    "VALUES ('" +
                    admission.str() +
                    "', '', 'A_B', '/p/1.jpg', 'A', '0', '0', '0', '0', '0', '0', "
                    "1, '.', '')",
                db.str()));
            // The sheet first gets the status of its kind, as if it were still waiting for a
            // decision. The decision written below then has a status to replace.
            const std::string column = CriticalKindColumn(kind).str();
            ASSERT_TRUE(karvelo_test::RunSql("UPDATE `" + std::string(tables.result.str()) + "` SET " +
                                                 column + " = '1' WHERE stu_admission = '" + admission.str() +
                                                 "'",
                                             db.str()));
            DecisionWrite d;
            d.admission = admission;
            d.kind = kind;
            d.action = action;
            // This differs from the stored 'A_B' on purpose, so that the restore test can tell
            // whether the old result string comes back.
            d.result = "C_D";
            d.time = "2026/1/2 3:4:5";
            int message = 0;
            ASSERT_TRUE(WriteDecision(Operation(), tables, d, &message));
        }
    }

    std::vector<std::string> Found(int before, int after) {
        std::vector<LogRow> rows;
        int message = 0;
        // EXPECT is used because an ASSERT cannot stand in a function that returns a value. After
        // a failed search the caller compares whatever rows were filled in.
        EXPECT_TRUE(SearchLog(Operation(), tables, before, after, rows, &message));
        std::vector<std::string> out;
        // Each row becomes number, colon, kind, action. Sheet 706, decided as kind 5 with action
        // 2, reads "706:52".
        for (const LogRow& r : rows)
            out.push_back(std::string(r.admission.str()) + ":" + r.kind.str() + r.action.str());
        return out;
    }

    CString db;
    CriticalTables tables;
};

}  // namespace

TEST_F(CriticalLogTest, TheSearchFiltersByTheStatusBeforeElseByTheDecision) {
    using V = std::vector<std::string>;
    // Vectors compare in order, so the search has to return the decisions in the order they were
    // written.
    const V all = {"700:00", "701:11", "702:22", "703:33", "704:41", "705:50", "706:52", "707:01"};
    EXPECT_EQ(Found(kLogBeforeAny, kLogAfterAny), all);
    // Before 缺考 lists kind 2 whatever the after list says.
    EXPECT_EQ(Found(2, kLogAfterAny), V{"702:22"});
    // Sheet 702 was decided with action 2, not 0. If both filters applied together this list would
    // be empty.
    EXPECT_EQ(Found(2, 0), V{"702:22"});
    // Before any, after 空白: decisions of action 1.
    EXPECT_EQ(Found(kLogBeforeAny, 1), (V{"701:11", "704:41", "707:01"}));
    // The elective entry finds the elective kind, not the paper-type kind.
    EXPECT_EQ(Found(4, kLogAfterAny), (V{"705:50", "706:52"}));
    // No sheet has kind 0 together with action 3. The two sheets of kind 0 are listed because the
    // status before decides alone.
    EXPECT_EQ(Found(0, 3), (V{"700:00", "707:01"}));
}

// The steps build on each other: sheets 700, 706 and 707 are restored in turn, and the later loads
// count what the earlier restores put back.
TEST_F(CriticalLogTest, ARestoreSetsTheKindBackClearsTheDecisionAndReadsTheRow) {
    std::vector<LogRow> rows;
    int message = 0;
    ASSERT_TRUE(SearchLog(Operation(), tables, kLogBeforeAny, kLogAfterAny, rows, &message));
    // Rows 0, 6 and 7 are indexed below, so a wrong count has to stop the test here.
    ASSERT_EQ(rows.size(), 8u);
    // Reads the sheet's status columns straight from the table. Index 0 is the result, 2 is
    // status_mult, 3 status_absent and 5 status_option.
    const auto columns = [&](const char* admission) {
        return karvelo_test::QueryRows(
                   "SELECT stu_result, status_null, status_mult, status_absent, "
                   "status_discipline, status_option, status_ab FROM `" +
                       std::string(tables.result.str()) + "` WHERE stu_admission = '" + admission + "'",
                   db.str())
            .at(0);
    };

    // A normal decision of kind 0 sets status_mult and nothing else.
    const auto before = columns("700");
    RestoreOutcome normal = RestoreDecision(Operation(), tables, rows[0]);
    EXPECT_TRUE(normal.messageIds.empty());
    EXPECT_EQ(normal.restoredKind, 0);
    // Starting from the row as it was before the restore makes the comparison fail if any other
    // selected column changes too.
    auto expected = before;
    expected[2] = "1";
    EXPECT_EQ(columns("700"), expected);
    // The restored row has the fourteen fields in the order of the fixture's INSERT, so index 0 is
    // the number, 2 the result and 6 status_mult.
    ASSERT_EQ(normal.restoredRow.size(), 14u);
    EXPECT_EQ(normal.restoredRow[0], CString("700"));
    EXPECT_EQ(normal.restoredRow[6], CString("1"));
    // The result string is not restored.
    EXPECT_EQ(normal.restoredRow[2], CString("C_D"));

    // An absent decision of the elective kind: status_absent cleared, status_option set.
    RestoreOutcome elective = RestoreDecision(Operation(), tables, rows[6]);
    EXPECT_EQ(elective.restoredKind, kCriticalElective);
    const auto after = columns("706");
    EXPECT_EQ(after[3], "0");
    EXPECT_EQ(after[5], "1");
    // The log row stays.
    EXPECT_EQ(Found(kLogBeforeAny, kLogAfterAny).size(), 8u);

    // Restored rows come first when their kind is loaded again.
    std::vector<ResultRow> kindRows;
    ASSERT_TRUE(LoadKindRows(Operation(), tables, kCriticalElective, kindRows, &message));
    // Sheet 705 has the same kind but is still decided, so only the restored 706 is loaded.
    ASSERT_EQ(kindRows.size(), 1u);
    const RestoreOutcome later = RestoreDecision(Operation(), tables, rows[7]);
    ASSERT_TRUE(LoadKindRows(Operation(), tables, kCriticalMult, kindRows, &message));
    ASSERT_EQ(kindRows.size(), 2u);
    EXPECT_EQ(kindRows[0][kColAdmission], CString("700"));
    const std::vector<ResultRow> ordered = OrderRestoredFirst(kindRows, later.restoredRow);
    // The load lists 700 first. Passing the row restored last moves 707 in front of it.
    EXPECT_EQ(ordered[0][kColAdmission], CString("707"));
    EXPECT_EQ(ordered[1][kColAdmission], CString("700"));
}

TEST_F(CriticalLogTest, ARestoreOfASheetWithoutAResultRowBringsNoRowBack) {
    // Number 99 is not among the sheets of the fixture. The third field is the kind and the fourth
    // the action.
    LogRow ghost{"99", "nobody", "1", "2", "t"};
    RestoreOutcome out = RestoreDecision(Operation(), tables, ghost);
    EXPECT_TRUE(out.restoredRow.empty());
    // The kind is still taken from the log row, and a sheet that is not found counts as no error,
    // so no message is returned.
    EXPECT_EQ(out.restoredKind, 1);
    EXPECT_TRUE(out.messageIds.empty());
}
