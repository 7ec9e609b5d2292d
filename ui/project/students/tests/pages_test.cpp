/*
 * Checks how a page of students is planned, loaded and edited. The planning test works on plain
 * numbers, while the others fill stu_info with correct rows and stu_error_info with error rows and
 * read them back through LoadStudentPage. The last test opens a connection of its own with
 * OpenForEdits before it edits, and its row counts build on one another, so its steps cannot be
 * reordered freely.
 */
#include <string>

#include "StudentFixture.h"
#include "ui/project/students/StudentPages.h"

using namespace students_test;
using students::PageSegment;

namespace students {
// Lets a failed comparison print a segment as text, such as correct@100+20. It has to stand in the
// namespace of PageSegment, or argument-dependent lookup from inside googletest would not find it.
std::ostream& operator<<(std::ostream& os, const PageSegment& s) {
    return os << (s.errorTable ? "error" : "correct") << "@" << s.offset << "+" << s.count;
}
}  // namespace students

namespace {

TEST(PlanPage, SegmentsOfEachView) {
    using V = std::vector<PageSegment>;
    // Page 3 of size 50 covers positions 100 to 149. With 120 correct rows, 20 come from correct
    // offset 100 and the other 30 places go to errors from offset 0. With 100 correct rows all 50
    // places go to errors although only 30 exist, so a segment's count is an upper limit.
    const struct {
        int view, page, size, correct, error;
        V expected;
    } kCases[] = {
        {students::kViewAll, 1, 50, 120, 30, V{{false, 0, 50}}},
        {students::kViewAll, 3, 50, 120, 30, V{{false, 100, 20}, {true, 0, 30}}},
        {students::kViewAll, 3, 50, 100, 30, V{{true, 0, 50}}},
        {students::kViewAll, 2, 50, 100, 30, V{{false, 50, 50}}},
        {students::kViewCorrect, 2, 50, 120, 30, V{{false, 50, 50}}},
        {students::kViewError, 2, 10, 120, 30, V{{true, 10, 10}}},
        {students::kViewAll, 1, 0, 120, 30, V{}},  // a page size below 1 reads nothing
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.view << " page " << c.page);
        EXPECT_EQ(students::PlanPage(c.view, c.page, c.size, c.correct, c.error), c.expected);
    }
    // Page counts round up: 150 rows fill three pages of 50 and row 151 needs a fourth. A size of
    // 0 gives 0 pages.
    EXPECT_EQ(students::PageCount(150, 50), 3);
    EXPECT_EQ(students::PageCount(151, 50), 4);
    EXPECT_EQ(students::PageCount(0, 50), 0);
    EXPECT_EQ(students::PageCount(10, 0), 0);
}

class PagesTest : public StudentDatabaseTest {
protected:
    students::StudentPage Load(int view, int page, int size = 50) {
        students::StudentPage out;
        // EXPECT is used because ASSERT cannot stand in a function that returns a value.
        EXPECT_EQ(students::LoadStudentPage(Database(), m_exam, view, page, size, out), 0);
        return out;
    }
};

TEST_F(PagesTest, MixedLastPageShowsCorrectRowsThenRedErrorRows) {
    Seed("stu_info", 120, "c");
    Seed("stu_error_info", 30, "e");
    const students::StudentPage page = Load(students::kViewAll, 3);
    EXPECT_EQ(page.correct, 120);
    EXPECT_EQ(page.error, 30);
    EXPECT_EQ(page.total, 150);
    EXPECT_EQ(page.pageCount, 3);
    ASSERT_EQ(page.rows.size(), 50u);
    EXPECT_EQ(page.rows.front()[2], "c101");
    EXPECT_EQ(page.rows[19][2], "c120");
    EXPECT_EQ(page.rows[20][2], "e1");
    EXPECT_EQ(page.rows.back()[2], "e30");
    // An index into rows, counted from 0: the page starts after 100 rows, so 120 - 100 = 20
    // correct rows come first. The first number is (3 - 1) * 50 + 1 = 101.
    EXPECT_EQ(page.redFrom, 20);
    EXPECT_EQ(page.firstNumber, 101);
    EXPECT_TRUE(page.numbered);
}

TEST_F(PagesTest, PageStartingPastTheCorrectRowsShowsOnlyErrorRows) {
    Seed("stu_info", 100, "c");
    Seed("stu_error_info", 30, "e");
    const students::StudentPage page = Load(students::kViewAll, 3);
    ASSERT_EQ(page.rows.size(), 30u);
    EXPECT_EQ(page.rows.front()[2], "e1");
    EXPECT_EQ(page.redFrom, 0);

    const students::StudentPage errors = Load(students::kViewError, 1);
    EXPECT_FALSE(errors.numbered);  // the id shows in column 0
    EXPECT_EQ(errors.redFrom, 0);
    EXPECT_EQ(errors.correct, 0);  // not counted in the error view
    EXPECT_EQ(errors.total, 30);

    const students::StudentPage correct = Load(students::kViewCorrect, 2);
    EXPECT_EQ(correct.rows.size(), 50u);
    // Equal to the number of rows, which means that no row is red.
    EXPECT_EQ(correct.redFrom, 50);
}

TEST_F(PagesTest, FieldsStayInTheirColumnsWhateverTheyHold) {
    ASSERT_TRUE(
        karvelo_test::RunSql("INSERT INTO stu_info (stu_name, stu_admission, stu_grade, stu_class) VALUES "
                             "('趙,錢', '1001', '', NULL)",
                             m_exam.str()));
    const students::StudentPage page = Load(students::kViewCorrect, 1);
    ASSERT_EQ(page.rows.size(), 1u);
    ASSERT_EQ(page.rows[0].size(), 11u);
    // The comma inside the name must not split it and push the later fields one column to the
    // right.
    EXPECT_EQ(page.rows[0][1], "趙,錢");
    EXPECT_EQ(page.rows[0][2], "1001");
    EXPECT_EQ(page.rows[0][3], "");
    // The grade was stored as an empty string and the class as NULL; both read back as empty text.
    EXPECT_EQ(page.rows[0][4], "");
    EXPECT_EQ(page.rows[0][5], "");
}

TEST_F(PagesTest, MissingStudentTableIsReportedAndABadDatabaseNamed) {
    karvelo_test::RunSql("DROP TABLE stu_info", m_exam.str());
    students::StudentPage out;
    EXPECT_EQ(students::LoadStudentPage(Database(), m_exam, students::kViewAll, 1, 50, out), -1);
    EXPECT_TRUE(out.rows.empty());
    EXPECT_EQ(students::LoadStudentPage(Database(), "", students::kViewAll, 1, 50, out), 105);
}

TEST_F(PagesTest, EditsWorkByIdAndMoveErrorRowsOnlyOnceStored) {
    Seed("stu_info", 2, "same");
    karvelo_test::RunSql("UPDATE stu_info SET stu_admission = 'same'", m_exam.str());
    Seed("stu_error_info", 2, "e");
    CMySQLOperation op = Database();
    ASSERT_EQ(students::OpenForEdits(op, m_exam), 0);

    // Two students share an admission number: deleting one keeps the other.
    const auto ids = karvelo_test::QueryRows("SELECT id FROM stu_info ORDER BY id", m_exam.str());
    EXPECT_TRUE(students::DeleteStudentById(op, "stu_info", ids[0][0].c_str()));
    EXPECT_EQ(Stored("stu_info").size(), 1u);
    // This text is no id of a stored row. The call still reports success, but the remaining row
    // must stay.
    EXPECT_TRUE(students::DeleteStudentById(op, "stu_info", "1' OR '1'='1"));
    EXPECT_EQ(Stored("stu_info").size(), 1u);

    std::vector<CString> values{"王", "9", "", "NULL", "一中", "", "理", "男"};
    // Two empty values and the literal "NULL" make 3. The empty ones are rewritten to "NULL" in
    // place, so the vector is ready for MoveErrorRow.
    EXPECT_EQ(students::NormaliseStudentValues(values), 3);
    EXPECT_EQ(values[2], "NULL");
    const auto errorIds = karvelo_test::QueryRows("SELECT id FROM stu_error_info ORDER BY id", m_exam.str());
    EXPECT_EQ(students::MoveErrorRow(op, errorIds[0][0].c_str(), values), 0);
    EXPECT_EQ(Stored("stu_error_info").size(), 1u);
    EXPECT_EQ(Stored("stu_info").back(), (std::vector<std::string>{"王", "9", "NULL", "NULL", "一中", "NULL",
                                                                   "理", "男", "-", "-", "-"}));

    // An insert the server refuses leaves the error row where it was.
    std::vector<CString> bad{"王", "9", "a", "b", "c", "d", "e", "a sex far longer than ten"};
    // The last value is too long for its column. The row may leave stu_error_info only after the
    // insert has succeeded, otherwise a refused insert would lose the student.
    EXPECT_EQ(students::MoveErrorRow(op, errorIds[1][0].c_str(), bad), 61418);
    EXPECT_EQ(Stored("stu_error_info").size(), 1u);

    EXPECT_TRUE(students::ClearViewTable(op, students::kViewError));
    EXPECT_TRUE(Stored("stu_error_info").empty());
    // One row left by the deletion plus the one moved; clearing the error view must not touch
    // them.
    EXPECT_EQ(Stored("stu_info").size(), 2u);
    op.close();
}

}  // namespace
