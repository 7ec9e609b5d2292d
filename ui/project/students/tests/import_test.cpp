/*
 * Runs the student import directly on workbooks written for each test and compares the student
 * table, the error table and the returned counts. Import builds a sheet under the usual header and
 * passes it to ImportFile, which fills the request, answers the questions about existing numbers
 * from a prepared list and keeps the last progress text. Other tests call the helpers that come
 * before an import: loading a sheet, choosing a column for each field and checking that choice.
 * The mapping ties these steps together: entry k is the sheet column that feeds field k, and -1
 * leaves the field out.
 */
#include <map>
#include <string>
#include <vector>

#include "StudentFixture.h"
#include "afx/stringtable.h"
#include "ui/project/students/StudentImport.h"

using namespace students_test;
using students::ImportResult;

namespace {

// Eleven columns, the first of which is a running number that no field reads.
const std::vector<std::string> kHeader = {"序號", "姓名", "准考證號", "年級", "班級", "學校",
                                          "備註", "文理", "性別",     "考點", "考場"};
// Column k + 1 of the header holds field k, as the lists start out.
const std::vector<int> kAllFields = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

// The class and the room can be varied as well, because an empty class makes an error row while an
// empty room is filled with a default.
std::vector<std::string> Student(const std::string& name, const std::string& admission,
                                 const std::string& klass = "一班", const std::string& room = "05") {
    return {"1", name, admission, "高一", klass, "一中", "無", "理", "男", "北區", room};
}

class ImportTest : public StudentDatabaseTest {
protected:
    void SetUp() override {
        StudentDatabaseTest::SetUp();
        SetUiLanguage(kLangSimplified);  // the progress line is compared as shown
    }
    // The answers and the mapping are optional: without answers each existing number keeps its
    // stored student, and without a mapping all ten fields are read.
    ImportResult Import(const std::string& file, const Table& rows, std::vector<int> answers = {},
                        std::vector<int> mapped = kAllFields) {
        Table sheet{kHeader};
        sheet.insert(sheet.end(), rows.begin(), rows.end());
        EXPECT_TRUE(WriteWorkbook(Path(file), {{"考生", sheet}}));
        return ImportFile(Path(file), std::move(answers), std::move(mapped));
    }
    // Takes a path as it is, so a test can pass a workbook with its own header or a file that does
    // not exist. The sheet index is left at its default.
    ImportResult ImportFile(const std::string& path, std::vector<int> answers,
                            std::vector<int> mapped = kAllFields) {
        students::ImportRequest request;
        request.path = path;
        request.mapped = std::move(mapped);
        request.alias = m_exam;
        request.database = Database();
        students::ImportCallbacks callbacks;
        // The list doubles as the counter that picks the next answer, so it must be empty at the
        // start of every import. Otherwise a second import in one test would begin past its first
        // answers.
        m_asked.clear();
        callbacks.askDuplicate = [this, answers](const CString& admission) {
            m_asked.push_back(admission.str());
            // The answers are numbered by question, not by row: a row with a new admission number
            // uses none up. Once they run out, the stored student is kept.
            const size_t i = m_asked.size() - 1;
            return i < answers.size() ? answers[i] : students::kKeep;
        };
        callbacks.progress = [this](const students::ImportProgress& p) { m_lastText = p.Text().str(); };
        return students::RunStudentImport(request, callbacks);
    }
    std::vector<std::string> m_asked;
    // Overwritten by every report, so after a run it holds the final counts.
    std::string m_lastText;
};

TEST_F(ImportTest, RowsGoToTheRightTableWithNullAndDefaultValuesInBothFormats) {
    for (const char* file : {"list.xls", "list.xlsx"}) {
        SCOPED_TRACE(file);
        // Both formats are imported into the same exam, so the tables are emptied before each one;
        // otherwise the numbers of the first file would exist already in the second round.
        karvelo_test::RunSql("DELETE FROM stu_info; DELETE FROM stu_error_info;", m_exam.str());
        const ImportResult r =
            Import(file, {Student("王小明", "1001"), Student("李華", "1002", ""),  // no class: an error row
                          Student("張三", "1003", "二班", ""),                     // no room: "001"
                          Student("趙,錢", " 1004 ")});  // comma kept, number trimmed
        EXPECT_EQ(r.messageId, 183);
        EXPECT_EQ(r.correct, 3);
        EXPECT_EQ(r.errors, 1);
        // The centre value fills two neighbouring columns, which is why 北區 appears twice in each
        // row. 李華 is absent here and found in the error table, with "NULL" in place of the empty
        // class.
        EXPECT_EQ(Stored("stu_info"),
                  (Table{{"王小明", "1001", "高一", "一班", "一中", "無", "理", "男", "北區", "北區", "05"},
                         {"張三", "1003", "高一", "二班", "一中", "無", "理", "男", "北區", "北區", "001"},
                         {"趙,錢", "1004", "高一", "一班", "一中", "無", "理", "男", "北區", "北區", "05"}}));
        EXPECT_EQ(Stored("stu_error_info"),
                  (Table{{"李華", "1002", "高一", "NULL", "一中", "無", "理", "男", "北區", "北區", "05"}}));
        EXPECT_EQ(m_lastText, "導入進度:4/4  正確:3 錯誤:1");
    }
}

// A sheet without students counts as a finished import with message 183, not as an error.
TEST_F(ImportTest, HeaderOnlySheetImportsNothingAndFinishes) {
    const ImportResult r = Import("empty.xlsx", {});
    EXPECT_EQ(r.messageId, 183);
    EXPECT_TRUE(Stored("stu_info").empty());
    EXPECT_TRUE(Stored("stu_error_info").empty());
}

TEST_F(ImportTest, NullListsLeaveTheirFieldOutAndNameAndAdmissionAreNeeded) {
    const int null = 11;  // eleven headers, then "NULL"
    // A list left on "NULL" appears in the mapping as -1, whatever the position of that entry in
    // the list.
    const int n = -1;
    const struct {
        std::vector<int> selections;
        std::vector<int> mapped;
        bool missing;
        bool duplicate;
    } kCases[] = {
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, false, false},
        {{1, 2, null, 4, 5, null, null, null, 9, null}, {1, 2, n, 4, 5, n, n, n, 9, n}, false, false},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 9}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 9}, false, true},
        {{null, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {n, 2, 3, 4, 5, 6, 7, 8, 9, 10}, true, false},
        {{1, null, 3, 3, null, null, null, null, null, null}, {1, n, 3, 3, n, n, n, n, n, n}, true, true},
    };
    for (const auto& c : kCases) {
        // Two lists on the same column make a duplicate, but any number of lists on "NULL" do not,
        // as the second case shows. The last case is both incomplete and duplicate, so the two
        // flags are independent.
        const students::MappingCheck check = students::CheckMapping(c.selections, null);
        EXPECT_EQ(check.mapped, c.mapped);
        EXPECT_EQ(check.missingRequired, c.missing);
        EXPECT_EQ(check.duplicate, c.duplicate);
    }
}

// The lists start on the sheet's own columns, found by their headers in
// any of the three languages; a field the sheet lacks starts on "NULL".
TEST_F(ImportTest, FieldListsStartOnTheColumnTheirHeaderNames) {
    // The texts differ on purpose from the plain header: blanks around the name, a simplified 班级
    // and an English "Sex:" with a colon still have to match.
    const std::vector<CString> headers = {"准考證號", " 姓名 ", "考點", "考場", "學校", "班级", "Sex:", "NULL"};
    const int null = 7;
    // Read by field: the name is in column 1, the admission number in column 0, the class in 5,
    // the school in 4, the sex in 6, the centre in 2 and the room in 3. Grade, remark and type
    // have no column and get 7, the "NULL" entry.
    const int expected[students::kFieldCount] = {1, 0, null, 5, 4, null, null, 6, 2, 3};
    for (int field = 0; field < students::kFieldCount; ++field)
        EXPECT_EQ(students::DefaultFieldChoice(field, headers), expected[field]) << field;
    // With no column at all "NULL" is itself entry 0, so the name field starts there.
    EXPECT_EQ(students::DefaultFieldChoice(0, {"NULL"}), 0);
}

// The workbook of a school: a header row in its own order and no grade,
// remark, type or sex column. Every student is stored with its own values.
TEST_F(ImportTest, AWorkbookWithItsOwnHeaderRowImportsInBothFormats) {
    const Table sheet = {{"准考證號", "姓名", "考點", "考場", "學校", "班級"},
                         {"20240001", "王小明", "01", "003", "一中", "1班"},
                         {"20240002", "李華", "01", "004", "一中", "2班"}};
    for (const char* file : {"school.xls", "school.xlsx"}) {
        SCOPED_TRACE(file);
        karvelo_test::RunSql("DELETE FROM stu_info; DELETE FROM stu_error_info;", m_exam.str());
        ASSERT_TRUE(WriteWorkbook(Path(file), {{"考生", sheet}}));
        students::WorkbookSheetInfo info;
        // Follows the same steps as the page: load the sheet, take the default column for each
        // field, check the choice and import with the mapping that the check returns.
        ASSERT_EQ(students::LoadWorkbookSheet(Path(file).c_str(), 0, info), students::WorkbookLoad::kLoaded);
        std::vector<int> selections;
        for (int field = 0; field < students::kFieldCount; ++field)
            selections.push_back(students::DefaultFieldChoice(field, info.headers));
        // The loaded headers end with "NULL", so its index is the size less one: six columns give
        // seven entries and index 6.
        const students::MappingCheck check =
            students::CheckMapping(selections, static_cast<int>(info.headers.size()) - 1);
        ASSERT_FALSE(check.missingRequired);
        ASSERT_FALSE(check.duplicate);
        const ImportResult r = ImportFile(Path(file), {}, check.mapped);
        EXPECT_EQ(r.messageId, 183);
        EXPECT_EQ(r.correct, 2);
        EXPECT_TRUE(r.refused.empty());
        // Grade, remark, type and sex are mapped to -1 and come back as empty strings. They are
        // not treated like an empty cell in a mapped column, which would make an error row or a
        // default.
        EXPECT_EQ(Stored("stu_info"),
                  (Table{{"王小明", "20240001", "", "1班", "一中", "", "", "", "01", "01", "003"},
                         {"李華", "20240002", "", "2班", "一中", "", "", "", "01", "01", "004"}}));
    }
}

// Every row not stored as a correct student is named with its reason; values
// that would later name a folder, or hold control characters, are stored
// nowhere.
TEST_F(ImportTest, EachRefusedRowIsNamedWithItsReason) {
    // Gives the table old1, so that 丙 below meets an existing number and uses up the one answer.
    Seed("stu_info", 1, "old");
    const struct {
        std::vector<std::string> row;
        const char* reasonHas;  // "" for a correct row
        const char* table;      // where the row goes: "stu_info", "stu_error_info" or ""
    } kCases[] = {
        {Student("甲", "2001"), "", "stu_info"},
        {Student("乙", "2002", ""), "班级为空", "stu_error_info"},
        {Student("丙", "old1"), "old1已存在", "stu_error_info"},
        {{"1", "丁", "2004", "高一", "一班", "一中", "無", "理", "男", "../../..", "05"}, "考点资料", ""},
        {{"1", "戊", "2005", "高一", "一班", "a/b", "無", "理", "男", "北區", "05"}, "a/b", ""},
        {{"1", "己", "..", "高一", "一班", "一中", "無", "理", "男", "北區", "05"}, "准考证号", ""},
        {{"1", "庚", "2007", "高一", "1\\2", "一中", "無", "理", "男", "北區", "05"}, "所在班级", ""},
        {{"1", "辛\t子", "2008", "高一", "一班", "一中", "無", "理", "男", "北區", "05"}, "控制字符", ""},
        {Student("壬", "2009"), "", "stu_info"},
    };
    Table rows;
    for (const auto& c : kCases)
        rows.push_back(c.row);
    const ImportResult r = Import("refused.xlsx", rows, {students::kKeep});
    EXPECT_EQ(r.messageId, 183);
    EXPECT_EQ(r.correct, 2);
    // More than the error table holds: seven rows are refused, but only 乙 and 丙 are stored there.
    // The five with unusable values are counted and named, yet written to neither table.
    EXPECT_EQ(r.errors, 7);
    std::map<int, std::string> reasons;
    // Keyed by sheet row, so that each case can look up its own reason whatever the order of the
    // refusals.
    for (const auto& refused : r.refused)
        reasons[refused.row] = refused.reason.str();
    Table correct, errors;
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const auto& c = kCases[i];
        // Sheet rows count from 1 and the header takes the first, so case 0 is row 2 and case 8 is
        // row 10.
        const int sheetRow = static_cast<int>(i) + 2;
        SCOPED_TRACE(sheetRow);
        if (*c.reasonHas) {
            ASSERT_TRUE(reasons.count(sheetRow));
            EXPECT_NE(reasons[sheetRow].find(c.reasonHas), std::string::npos) << reasons[sheetRow];
        } else {
            EXPECT_FALSE(reasons.count(sheetRow)) << reasons[sheetRow];
        }
    }
    // Nothing with an unsafe value was stored, in either table.
    const Table stored = Stored("stu_info");
    // Entry 0 is the seeded student; the two correct rows, 甲 and 壬, follow it.
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[1][0], "甲");
    EXPECT_EQ(stored[2][0], "壬");
    const Table kept = Stored("stu_error_info");
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0][0], "乙");
    EXPECT_EQ(kept[1][0], "丙");
    // The closing message names each row.
    const std::string text = students::ImportResultText(r).str();
    EXPECT_NE(text.find("第3行：所在班级为空"), std::string::npos) << text;
    EXPECT_NE(text.find("第6行"), std::string::npos) << text;
    // With a limit of 2 the text names rows 3 and 4 only, so row 6 is gone and the other five of
    // the seven refusals are summed up in one line.
    EXPECT_EQ(students::ImportResultText(r, 2).str().find("第6行"), std::string::npos);
    EXPECT_NE(students::ImportResultText(r, 2).str().find("另有5行"), std::string::npos);
}

// The same rules for a typed student: what the import refuses is refused.
TEST_F(ImportTest, TypedAndImportedValuesFollowOneRule) {
    // Control characters give 39770 in any of the fields tried here. A separator or a dot name
    // gives 39769 only for the admission number, class, school and centre; the name and the remark
    // may hold a slash.
    const struct {
        int field;
        const char* value;
        int reason;
    } kCases[] = {
        {students::kFieldName, "O'Neil, 小明", 0},  {students::kFieldName, "a/b", 0},
        {students::kFieldName, "a\tb", 39770},      {students::kFieldAdmission, "2024/01", 39769},
        {students::kFieldAdmission, "..", 39769},   {students::kFieldAdmission, "NULL", 0},
        {students::kFieldClass, "高一(1)班", 0},     {students::kFieldClass, "1\\2", 39769},
        {students::kFieldSchool, ".", 39769},       {students::kFieldCentre, "../../..", 39769},
        {students::kFieldRemark, "見/備註", 0},      {students::kFieldRoom, "a\nb", 39770},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(students::CheckStudentValue(c.field, c.value), c.reason) << c.value;
}

// A sheet past the cap is refused when it is loaded and when it is imported,
// with a message that says why; nothing is stored.
TEST_F(ImportTest, ASheetOfMoreStudentsThanTheCapIsRefusedAndSaysWhy) {
    Table sheet{{"姓名", "准考證號"}};
    // The loop includes its upper bound, so the sheet has one student more than the cap allows.
    for (int i = 0; i <= students::kMaxImportStudents; ++i)
        sheet.push_back({"生", std::to_string(i)});
    ASSERT_TRUE(WriteWorkbook(Path("huge.xlsx"), {{"考生", sheet}}));
    students::WorkbookSheetInfo info;
    EXPECT_EQ(students::LoadWorkbookSheet(Path("huge.xlsx").c_str(), 0, info),
              students::WorkbookLoad::kTooManyRows);
    // This sheet has no running number, so the name is column 0 and the admission number column 1.
    // The import refuses the sheet by itself and does not depend on an earlier load.
    const ImportResult r = ImportFile(Path("huge.xlsx"), {}, {0, 1});
    EXPECT_EQ(r.messageId, 39765);
    EXPECT_NE(students::ImportResultText(r).Find("100000"), -1);
    EXPECT_TRUE(Stored("stu_info").empty());
    // One student fewer is read.
    sheet.pop_back();
    ASSERT_TRUE(WriteWorkbook(Path("full.xlsx"), {{"考生", sheet}}));
    EXPECT_EQ(students::LoadWorkbookSheet(Path("full.xlsx").c_str(), 0, info), students::WorkbookLoad::kLoaded);
    // The row count includes the header, so a sheet filled exactly to the cap has one row more
    // than it has students.
    EXPECT_EQ(info.rows, students::kMaxImportStudents + 1);
}

// A mapping may be shorter than the list of fields, and the fields at its end are then not stored.
// Nine entries drop the room, eight drop the centre as well. The dropped room shows as "-", unlike
// an empty cell in a mapped room column, which becomes "001".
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
    // The mapping has a single entry, so only the name is mapped. The whole import is refused with
    // 39766 and no row is tried.
    const ImportResult r = Import("one.xlsx", {Student("王小明", "1001")}, {}, {1});
    EXPECT_EQ(r.messageId, 39766);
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
    // Only old2 keeps its old entry. The replaced students come after it in the order of the
    // sheet, so a replacement does not take over the place of the student it removes.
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
    // The first answer covers old2 and old3 too. The row with new1 lies between them and is still
    // stored, since the answer concerns existing numbers only.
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
    // Index 8 is the sex column of the row. The answer is to replace, so the old student would be
    // lost if it were removed without the new one being written.
    tooLong[8] = "a sex value far longer than its column";  // the server refuses the row
    const ImportResult r = Import("fail.xlsx", {tooLong, Student("乙", "new1")}, {students::kReplace});
    EXPECT_EQ(r.errors, 1);
    EXPECT_EQ(r.correct, 1);
    const Table stored = Stored("stu_info");
    ASSERT_EQ(stored.size(), 2u);
    // The seeded name equals its number, so "old1" in the name column shows that this is the old
    // row and not the new one.
    EXPECT_EQ(stored[0][0], "old1");  // the old student is still there
    EXPECT_EQ(stored[1][1], "new1");
}

// The number is new here, so the row fails on the insert alone, with no question and no older
// student involved. The following row must still be stored.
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
    // -1 is none of the known answers. It has to count as keeping, so that an unexpected result
    // from a prompt cannot overwrite a student.
    const ImportResult r = Import("odd.xlsx", {Student("新", "old1")}, {-1});
    EXPECT_EQ(r.errors, 1);
    EXPECT_EQ(Stored("stu_info")[0][0], "old1");
}

TEST_F(ImportTest, PathsThatAreNotWorkbookNamesAreRefused) {
    Table sheet{kHeader, Student("王", "1")};
    // The file is written under a lower-case name and then renamed, so it exists and has valid
    // content. Its refusal with 185 can only come from the upper-case extension.
    ASSERT_TRUE(WriteWorkbook(Path("caps.xls"), {{"考生", sheet}}));
    const std::string caps = Path("CAPS.XLS");
    ASSERT_EQ(std::rename(Path("caps.xls").c_str(), caps.c_str()), 0);
    const struct {
        std::string path;
        int message;
    } kCases[] = {{"", 184}, {caps, 185}, {Path("list.csv"), 185}, {Path("missing.xlsx"), 181}};
    // The causes have separate messages: 184 for an empty path, 185 for an extension that is not
    // accepted and 181 for a file that cannot be found.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ImportFile(c.path, {}).messageId, c.message);
    }
    EXPECT_TRUE(Stored("stu_info").empty());
}

TEST_F(ImportTest, ProgressOfAHundredRowSheetWithThreeErrors) {
    Table rows;
    // Students 40 and 80 have no class. With the missing name set below that makes three errors,
    // and 97 of the 100 rows remain correct.
    for (int i = 1; i <= 100; ++i)
        rows.push_back(
            Student("生" + std::to_string(i), std::to_string(10000 + i), i % 40 == 0 ? "" : "一班"));
    // Entry 10 is the eleventh student, which is not a multiple of 40, so this error falls on a
    // different row from the other two.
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
    // Sheets are counted from 0, so 1 is the second sheet. The names of both sheets are returned,
    // while rows and headers belong to the chosen one.
    ASSERT_EQ(students::LoadWorkbookSheet(Path("two.xlsx").c_str(), 1, info),
              students::WorkbookLoad::kLoaded);
    EXPECT_EQ(info.sheetNames, (std::vector<CString>{"一", "二"}));
    EXPECT_EQ(info.rows, 3);
    // The eleven columns of the header plus the "NULL" entry added at the end.
    ASSERT_EQ(info.headers.size(), 12u);
    EXPECT_EQ(info.headers[2], "准考證號");
    EXPECT_EQ(info.headers.back(), "NULL");

    // The request is filled in here because ImportFile does not set a sheet index. The callbacks
    // are left empty, which a run must accept.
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
    // The other database is new and has no tables, so the student table is created from the same
    // definition the program uses.
    ASSERT_TRUE(karvelo_test::RunSql(op.create_table(kTableStudent).str(), other.str()));
    ASSERT_TRUE(
        karvelo_test::RunSql("INSERT INTO stu_info (stu_name, stu_admission, stu_center, stu_room_no) VALUES "
                             "('甲', '1', '北區', '05')",
                             other.str()));
    EXPECT_TRUE(students::CopyStudentsFromExam(Database(), m_exam, other));
    // The source row has a centre and a room, but only the name and the number arrive. Places
    // belong to one exam and are not carried into the next.
    EXPECT_EQ(Stored("stu_info"), (Table{{"甲", "1", "-", "-", "-", "-", "-", "-", "-", "-", "-"}}));
}

}  // namespace
