/*
 * Checks the search from criteria text to found rows. BuildWhereClause is first compared with the
 * expected SQL text, then Find runs such conditions against a seeded database through
 * SearchStudents. The criteria use Traditional Chinese labels, so both tests select that language
 * first.
 */
#include <string>

#include "StudentFixture.h"
#include "afx/stringtable.h"
#include "ui/project/students/StudentPages.h"
#include "ui/project/students/StudentSearch.h"

using namespace students_test;

namespace {

TEST(BuildWhereClause, CriteriaTextToCondition) {
    SetUiLanguage(kLangTraditional);
    // Semicolons separate criteria, which are joined by AND; commas separate values, joined by OR,
    // except that admission numbers form a range. Empty parts are skipped, but an empty upper
    // bound is kept. Without a usable criterion the condition is 1 = 0, so an empty search finds
    // nobody instead of everybody.
    const struct {
        const char* text;
        const char* condition;
    } kCases[] = {
        {"姓名:張三,李四;年級:高一",
         "(`stu_name` = '張三' OR `stu_name` = '李四') AND (`stu_grade` = '高一')"},
        {"准考證號:1001,1050", "(`stu_admission` BETWEEN '1001' AND '1050')"},
        {"姓名:O'Brien", "(`stu_name` = 'O\\'Brien')"},
        {"學校:a\\b", "(`stu_school` = 'a\\\\b')"},
        {"姓名:,,張三,", "(`stu_name` = '張三')"},
        {";;班級:一班;", "(`stu_class` = '一班')"},
        {"性別:男:ignored", "(`stu_sex` = '男')"},
        {"", "(1 = 0)"},
        {"姓名:", "(1 = 0)"},
        {"stu_name = 1 OR 1:x", "(1 = 0)"},  // not a criterion: no column
        {"准考證號:1001,", "(`stu_admission` BETWEEN '1001' AND '')"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(students::BuildWhereClause(c.text), CString(c.condition));
    }
    EXPECT_EQ(students::CriterionColumn("文科理科"), "stu_type");
    EXPECT_EQ(students::CriterionColumn("備註"), "stu_remark");
    EXPECT_EQ(students::CriterionColumn("other"), "");
}

class SearchTest : public StudentDatabaseTest {
protected:
    std::vector<std::string> Find(const char* text, int view = students::kViewCorrect) {
        CMySQLOperation op = Database();
        EXPECT_EQ(students::OpenForEdits(op, m_exam), 0);
        students::FieldRows rows;
        EXPECT_TRUE(students::SearchStudents(op, view, students::BuildWhereClause(text), rows));
        op.close();
        std::vector<std::string> found;
        for (const auto& row : rows)
            found.push_back(row[2].str());
        return found;
    }
};

TEST_F(SearchTest, ConditionsFindTheRightStudents) {
    SetUiLanguage(kLangTraditional);
    ASSERT_TRUE(karvelo_test::RunSql(
        "INSERT INTO stu_info (stu_name, stu_admission, stu_grade) VALUES "
        "('張三','1001','高一'),('李四','1002','高二'),('李四','10010','高一'),('王五','999','高一'),"
        "('O''Brien','1003','高一')",
        m_exam.str()));
    EXPECT_EQ(Find("姓名:張三,李四;年級:高一"), (std::vector<std::string>{"1001", "10010"}));
    // The numbers compare as text: "10010" sorts after "1001" and before "1050", so it is found,
    // while "999" sorts after "1050" and is not.
    EXPECT_EQ(Find("准考證號:1001,1050"), (std::vector<std::string>{"1001", "1002", "10010", "1003"}));
    EXPECT_EQ(Find("姓名:O'Brien"), (std::vector<std::string>{"1003"}));
    EXPECT_TRUE(Find("").empty());
    // The name exists only in stu_info, and the error view searches the other table.
    EXPECT_TRUE(Find("姓名:張三", students::kViewError).empty());
}

}  // namespace
