// Student search on the throwaway server: wildcards, duplicate names and
// quotes in the typed text.
#include <gtest/gtest.h>

#include "database/testing/TestDatabase.h"
#include "ui/review/StudentSearch.h"

namespace {

// Fills one student table with rows chosen for the searches: two students share a name, one name
// holds a quote and one an underscore.
class StudentSearchTest : public karvelo_test::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        if (IsSkipped())
            return;
        alias = CreatedDatabase("review");
        CMySQLOperation op = Operation();
        ASSERT_EQ(op.create_table(alias, op.m_stu_info), 1);
        // The doubled quote is SQL notation; the stored name is O'Brien. The table name is written
        // out here, so it must match the op.m_stu_info created above.
        ASSERT_TRUE(karvelo_test::RunSql(
            "INSERT INTO stu_info (stu_name, stu_admission, stu_grade, stu_class, stu_school) VALUES "
            "('王小明', '1001', '高一', '1班', '一中'), ('王大明', '1002', '高一', '2班', '一中'), "
            "('王小明', '2001', '高二', '3班', '二中'), ('O''Brien', '3001', 'G1', 'C1', 'S1'), "
            "('李_四', '4001', 'G1', 'C1', 'S1'), ('李五四', '4002', 'G1', 'C1', 'S1')",
            alias.str()));
    }
    CString alias;
};

// Needs no server, as it checks the text conversion alone. A quote passes through unchanged.
TEST(StudentSearchPattern, StarAndQuestionMarkBecomeLikeWildcards) {
    EXPECT_EQ(StudentSearchPattern("王*明"), CString("王%明"));
    EXPECT_EQ(StudentSearchPattern("?1*"), CString("_1%"));
    EXPECT_EQ(StudentSearchPattern("O'B"), CString("O'B"));
}

TEST_F(StudentSearchTest, FindsNamesAndAdmissionsByPattern) {
    CStudentSearch search(Operation());
    ASSERT_TRUE(search.Open(alias));
    struct Case {
        const char* typed;
        std::vector<CString> names;
    };
    // Plain text matches anywhere in a name, so "小" finds 王小明, and it is listed once although two
    // students carry it.
    const Case cases[] = {
        {"王*明", {"王小明", "王大明"}},  // distinct, the star spans characters
        {"小", {"王小明"}},
        {"O'B", {"O'Brien"}},  // a quote in the typed text is only a character
        {"' OR '1'='1", {}},
        {"李_", {"李_四", "李五四"}},  // the text's own wildcards stay wildcards
        {"nobody", {}},
    };
    for (const Case& c : cases) {
        std::vector<CString> names;
        EXPECT_TRUE(search.FindNames(c.typed, names)) << c.typed;
        // Both lists are sorted, so the order of the answers does not matter here.
        std::sort(names.begin(), names.end());
        std::vector<CString> want = c.names;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(names, want) << c.typed;
    }
    std::vector<CString> admissions;
    EXPECT_TRUE(search.FindAdmissions("?00*", admissions));
    // The pattern becomes "_00%", which fits all six numbers, from 1001 to 4002.
    EXPECT_EQ(admissions.size(), 6u);
    std::vector<CStudentMatch> rows;
    EXPECT_TRUE(search.StudentsByName("王小明", rows));
    ASSERT_EQ(rows.size(), 2u);
    // The joined text checks the order too: 1001 has to come before 2001.
    EXPECT_EQ(rows[0].admission + rows[1].admission, CString("10012001"));
    // The vector still holds two rows from the search before, and one is expected, so a search
    // replaces its contents.
    EXPECT_TRUE(search.StudentsByAdmission("3001", rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, CString("O'Brien"));
    EXPECT_EQ(rows[0].school, CString("S1"));
}

TEST_F(StudentSearchTest, AMissingDatabaseFailsEverySearch) {
    CStudentSearch search(Operation());
    EXPECT_FALSE(search.Open(alias + "x"));
    EXPECT_FALSE(search.IsOpen());
    // The old entry shows that a failed search empties the list, so a caller cannot take earlier
    // names for an answer.
    std::vector<CString> names{"left over"};
    EXPECT_FALSE(search.FindNames("王", names));
    EXPECT_TRUE(names.empty());
    std::vector<CStudentMatch> rows;
    EXPECT_FALSE(search.StudentsByName("王小明", rows));
}

}  // namespace
