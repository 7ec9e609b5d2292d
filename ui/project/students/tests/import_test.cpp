#include <string>
#include <vector>

#include "StudentFixture.h"
#include "ui/project/students/StudentImport.h"

using namespace students_test;
using students::ImportResult;

namespace {

const std::vector<std::string> kHeader = {"序號", "姓名", "准考證號", "年級", "班級", "學校",
                                          "備註", "文理", "性別",     "考點", "考場"};
// Column k + 1 of the header holds field k, as the lists start out.
const std::vector<int> kAllFields = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

std::vector<std::string> Student(const std::string& name, const std::string& admission,
                                 const std::string& klass = "一班", const std::string& room = "05") {
    return {"1", name, admission, "高一", klass, "一中", "無", "理", "男", "北區", room};
}

class ImportTest : public StudentDatabaseTest {
protected:
    ImportResult Import(const std::string& file, const Table& rows, std::vector<int> answers = {},
                        std::vector<int> mapped = kAllFields) {
        Table sheet{kHeader};
        sheet.insert(sheet.end(), rows.begin(), rows.end());
        EXPECT_TRUE(WriteWorkbook(Path(file), {{"考生", sheet}}));
        return ImportFile(Path(file), std::move(answers), std::move(mapped));
    }
    ImportResult ImportFile(const std::string& path, std::vector<int> answers,
                            std::vector<int> mapped = kAllFields) {
        students::ImportRequest request;
        request.path = path;
        request.mapped = std::move(mapped);
        request.alias = m_exam;
        request.database = Database();
        students::ImportCallbacks callbacks;
        m_asked.clear();
        callbacks.askDuplicate = [this, answers](const CString& admission) {
            m_asked.push_back(admission.str());
            const size_t i = m_asked.size() - 1;
            return i < answers.size() ? answers[i] : students::kKeep;
        };
        callbacks.progress = [this](const students::ImportProgress& p) { m_lastText = p.Text().str(); };
        return students::RunStudentImport(request, callbacks);
    }
    std::vector<std::string> m_asked;
    std::string m_lastText;
};

TEST_F(ImportTest, RowsGoToTheRightTableWithNullAndDefaultValuesInBothFormats) {
    for (const char* file : {"list.xls", "list.xlsx"}) {
        SCOPED_TRACE(file);
        karvelo_test::RunSql("DELETE FROM stu_info; DELETE FROM stu_error_info;", m_exam.str());
        const ImportResult r =
            Import(file, {Student("王小明", "1001"), Student("李華", "1002", ""),  // no class: an error row
                          Student("張三", "1003", "二班", ""),                     // no room: "001"
                          Student("趙,錢", " 1004 ")});  // comma kept, number trimmed
        EXPECT_EQ(r.messageId, 183);
        EXPECT_EQ(r.correct, 3);
        EXPECT_EQ(r.errors, 1);
        EXPECT_EQ(Stored("stu_info"),
                  (Table{{"王小明", "1001", "高一", "一班", "一中", "無", "理", "男", "北區", "北區", "05"},
                         {"張三", "1003", "高一", "二班", "一中", "無", "理", "男", "北區", "北區", "001"},
                         {"趙,錢", "1004", "高一", "一班", "一中", "無", "理", "男", "北區", "北區", "05"}}));
        EXPECT_EQ(Stored("stu_error_info"),
                  (Table{{"李華", "1002", "高一", "NULL", "一中", "無", "理", "男", "北區", "北區", "05"}}));
        EXPECT_EQ(m_lastText, "導入進度:4/4  正確:3 錯誤:1");
    }
}

TEST_F(ImportTest, HeaderOnlySheetImportsNothingAndFinishes) {
    const ImportResult r = Import("empty.xlsx", {});
    EXPECT_EQ(r.messageId, 183);
    EXPECT_TRUE(Stored("stu_info").empty());
    EXPECT_TRUE(Stored("stu_error_info").empty());
}

TEST_F(ImportTest, MappingEndsAtTheFirstNullList) {
    const int null = 11;  // eleven headers, then "NULL"
    const struct {
        std::vector<int> selections;
        size_t mapped;
        bool hitNull;
        bool duplicate;
    } kCases[] = {
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 10, false, false},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, null}, 9, true, false},
        {{1, 2, 3, 4, 5, 6, 7, 8, null, 10}, 8, true, false},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 9}, 10, false, true},
        {{1, 1, 3, 4, null, 6, 7, 8, 9, 10}, 4, true, false},  // no duplicate is reported after "NULL"
    };
    for (const auto& c : kCases) {
        const students::MappingCheck check = students::CheckMapping(c.selections, null);
        EXPECT_EQ(check.mapped.size(), c.mapped);
        EXPECT_EQ(check.hitNull, c.hitNull);
        EXPECT_EQ(check.duplicate, c.duplicate);
    }
    EXPECT_EQ(students::DefaultFieldChoice(0, 12), 1);
    EXPECT_EQ(students::DefaultFieldChoice(9, 12), 10);
    EXPECT_EQ(students::DefaultFieldChoice(9, 5), 4);  // past the columns: "NULL"
}

TEST_F(ImportTest, NineAndEightValueRowsLeaveRoomOrCentreEmpty) {
    const ImportResult nine =
        Import("nine.xlsx", {Student("王小明", "1001")}, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_EQ(nine.correct, 1);
    const ImportResult eight = Import("eight.xls", {Student("李華", "1002")}, {}, {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(eight.correct, 1);
    EXPECT_EQ(Stored("stu_info"),
              (Table{{"王小明", "1001", "高一", "一班", "一中", "無", "理", "男", "北區", "北區", "-"},
                     {"李華", "1002", "高一", "一班", "一中", "無", "理", "男", "-", "-", "-"}}));
}

TEST_F(ImportTest, NoAdmissionColumnImportsNothing) {
    const ImportResult r = Import("one.xlsx", {Student("王小明", "1001")}, {}, {1});
    EXPECT_EQ(r.messageId, 293);
    EXPECT_TRUE(Stored("stu_info").empty());
}

TEST_F(ImportTest, ExistingNumbersFollowTheAnswersAndNewDuplicatesAreBothStored) {
    Seed("stu_info", 4, "old");  // old1 .. old4
    const ImportResult r = Import("dup.xlsx",
                                  {Student("甲", "old1"), Student("乙", "old2"), Student("丙", "old3"),
                                   Student("丁", "old4"), Student("戊", "n1"), Student("己", "n1")},
                                  {students::kReplace, students::kKeep, students::kReplaceAll});
    // "全是" on old3 also replaces old4 without asking.
    EXPECT_EQ(m_asked, (std::vector<std::string>{"old1", "old2", "old3"}));
    EXPECT_EQ(r.correct, 5);
    EXPECT_EQ(r.errors, 1);
    const Table stored = Stored("stu_info");
    std::vector<std::string> names;
    for (const auto& row : stored)
        names.push_back(row[0] + "/" + row[1]);
    EXPECT_EQ(names,
              (std::vector<std::string>{"old2/old2", "甲/old1", "丙/old3", "丁/old4", "戊/n1", "己/n1"}));
    ASSERT_EQ(Stored("stu_error_info").size(), 1u);
    EXPECT_EQ(Stored("stu_error_info")[0][0], "乙");
}

TEST_F(ImportTest, NoToAllSendsEveryLaterExistingNumberToTheErrorTableWithoutAsking) {
    Seed("stu_info", 3, "old");
    const ImportResult r =
        Import("no.xls",
               {Student("甲", "old1"), Student("乙", "new1"), Student("丙", "old2"), Student("丁", "old3")},
               {students::kKeepAll});
    EXPECT_EQ(m_asked, (std::vector<std::string>{"old1"}));
    EXPECT_EQ(r.errors, 3);
    EXPECT_EQ(m_lastText, "導入進度:4/4  正確:1 錯誤:3");
    EXPECT_EQ(Stored("stu_info").size(), 4u);  // three old ones and new1
    const Table errors = Stored("stu_error_info");
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0][1], "old1");
    EXPECT_EQ(errors[2][1], "old3");
}

TEST_F(ImportTest, AReplacementThatCannotBeWrittenKeepsTheOldStudent) {
    Seed("stu_info", 1, "old");
    std::vector<std::string> tooLong = Student("新", "old1");
    tooLong[8] = "a sex value far longer than its column";  // the server refuses the row
    const ImportResult r = Import("fail.xlsx", {tooLong, Student("乙", "new1")}, {students::kReplace});
    EXPECT_EQ(r.errors, 1);
    EXPECT_EQ(r.correct, 1);
    const Table stored = Stored("stu_info");
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0][0], "old1");  // the old student is still there
    EXPECT_EQ(stored[1][1], "new1");
}

TEST_F(ImportTest, ARowTheServerRefusesIsNeverCountedAsCorrect) {
    std::vector<std::string> tooLong = Student("新", "n1");
    tooLong[8] = "a sex value far longer than its column";
    const ImportResult r = Import("refused.xls", {tooLong, Student("乙", "n2")});
    EXPECT_EQ(r.correct, 1);
    EXPECT_EQ(r.errors, 1);
    EXPECT_EQ(m_lastText, "導入進度:2/2  正確:1 錯誤:1");
    EXPECT_EQ(Stored("stu_info").size(), 1u);
}

TEST_F(ImportTest, AnUnknownAnswerKeepsTheStoredStudent) {
    Seed("stu_info", 1, "old");
    const ImportResult r = Import("odd.xlsx", {Student("新", "old1")}, {-1});
    EXPECT_EQ(r.errors, 1);
    EXPECT_EQ(Stored("stu_info")[0][0], "old1");
}

TEST_F(ImportTest, PathsThatAreNotWorkbookNamesAreRefused) {
    Table sheet{kHeader, Student("王", "1")};
    ASSERT_TRUE(WriteWorkbook(Path("caps.xls"), {{"考生", sheet}}));
    const std::string caps = Path("CAPS.XLS");
    ASSERT_EQ(std::rename(Path("caps.xls").c_str(), caps.c_str()), 0);
    const struct {
        std::string path;
        int message;
    } kCases[] = {{"", 184}, {caps, 185}, {Path("list.csv"), 185}, {Path("missing.xlsx"), 181}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ImportFile(c.path, {}).messageId, c.message);
    }
    EXPECT_TRUE(Stored("stu_info").empty());
}

TEST_F(ImportTest, ProgressOfAHundredRowSheetWithThreeErrors) {
    Table rows;
    for (int i = 1; i <= 100; ++i)
        rows.push_back(
            Student("生" + std::to_string(i), std::to_string(10000 + i), i % 40 == 0 ? "" : "一班"));
    rows[10][1] = "";  // no name
    const ImportResult r = Import("hundred.xlsx", rows);
    EXPECT_EQ(r.errors, 3);
    EXPECT_EQ(m_lastText, "導入進度:100/100  正確:97 錯誤:3");
    EXPECT_EQ(Stored("stu_info").size(), 97u);
    EXPECT_EQ(Stored("stu_error_info").size(), 3u);
}

TEST_F(ImportTest, SecondSheetIsImportedWhenChosen) {
    ASSERT_TRUE(WriteWorkbook(Path("two.xlsx"), {{"一", {kHeader, Student("甲", "1")}},
                                                 {"二", {kHeader, Student("乙", "2"), Student("丙", "3")}}}));
    students::WorkbookSheetInfo info;
    ASSERT_EQ(students::LoadWorkbookSheet(Path("two.xlsx").c_str(), 1, info),
              students::WorkbookLoad::kLoaded);
    EXPECT_EQ(info.sheetNames, (std::vector<CString>{"一", "二"}));
    EXPECT_EQ(info.rows, 3);
    ASSERT_EQ(info.headers.size(), 12u);
    EXPECT_EQ(info.headers[2], "准考證號");
    EXPECT_EQ(info.headers.back(), "NULL");

    students::ImportRequest request;
    request.path = Path("two.xlsx");
    request.sheetIndex = 1;
    request.mapped = kAllFields;
    request.alias = m_exam;
    request.database = Database();
    EXPECT_EQ(students::RunStudentImport(request, {}).correct, 2);
    EXPECT_EQ(Stored("stu_info").size(), 2u);
}

TEST_F(ImportTest, StudentsOfAnotherExamAreCopiedWithoutPlaces) {
    const CString other = NewDatabase("other");
    ASSERT_TRUE(karvelo_test::RunSql("CREATE DATABASE `" + other.str() + "`"));
    CMySQLOperation op = Database();
    ASSERT_TRUE(karvelo_test::RunSql(op.create_table(kTableStudent).str(), other.str()));
    ASSERT_TRUE(
        karvelo_test::RunSql("INSERT INTO stu_info (stu_name, stu_admission, stu_center, stu_room_no) VALUES "
                             "('甲', '1', '北區', '05')",
                             other.str()));
    EXPECT_TRUE(students::CopyStudentsFromExam(Database(), m_exam, other));
    EXPECT_EQ(Stored("stu_info"), (Table{{"甲", "1", "-", "-", "-", "-", "-", "-", "-", "-", "-"}}));
}

}  // namespace
