// The subject export and the subject import from workbooks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "afx/stringtable.h"
#include "element/Course.h"
#include "element/Dictionary.h"
#include "excel/OptExcel.h"
#include "ui/project/SubjectWorkbook.h"

namespace fs = std::filesystem;

namespace {

// Owns the elements put into root. The destructor takes each one out of the list before deleting
// it, so the list never holds a pointer to a deleted element. Tests hand out get() and must not
// use it after the List is gone.
struct List {
    CElement root;
    ~List() {
        while (!root.empty()) {
            CElement* e = root.begin();
            root.pop_front();
            CElement::Delete(e);
        }
    }
    CElement* get() { return &root; }
};

// A folder for one test, removed with its contents at the end. The process id keeps parallel runs
// apart and the counter keeps folders within one run apart: process 4321 gets
// karvelo-subjects-4321-1, then karvelo-subjects-4321-2.
struct TempFolder {
    fs::path path;
    TempFolder() {
        path = fs::temp_directory_path() /
               ("karvelo-subjects-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        fs::create_directories(path);
    }
    ~TempFolder() {
        std::error_code ignored;
        // Owner rights are restored first because a folder without them could not be emptied. The
        // error_code forms keep the destructor from throwing.
        fs::permissions(path, fs::perms::owner_all, ignored);
        fs::remove_all(path, ignored);
    }
    // Only builds the path; nothing is created, so it also serves for files that must be missing.
    CString File(const char* name) const { return CString((path / name).string()); }
    static inline int counter = 0;
};

CString Fixture(const char* name) {
    return CString(std::string(KARVELO_TEST_DIR) + "/tests/data/" + name);
}

std::vector<std::vector<CString>> ReadRows(const CString& path) {
    COptExcel excel;
    excel.InitExcel();
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void.
    EXPECT_TRUE(excel.OpenExcelBook(path)) << path.str();
    // Sheets, rows and columns count from 1 here, whereas the import functions below count sheets
    // and columns from 0.
    excel.SelectSheet(1);
    int rows = 0, cols = 0;
    excel.GetRangeIndex(rows, cols);
    std::vector<std::vector<CString>> out;
    for (int r = 1; r <= rows; ++r) {
        std::vector<CString> cells;
        for (int c = 1; c <= cols; ++c)
            cells.push_back(excel.GetCellValue(r, c));
        out.push_back(cells);
    }
    return out;
}

// Subject and type journals' elements as "name_alias_type_typealias" texts.
std::vector<CString> Texts(const CPendingJournal& journal) {
    std::vector<CString> texts;
    for (const CElementEditRecord& r : journal.Records())
        texts.push_back(r.m_element ? r.m_element->GetString() : CString("-"));
    return texts;
}

class SubjectWorkbook : public ::testing::Test {
protected:
    void SetUp() override {
        // The expected headers and messages below are Traditional Chinese, so the language has to
        // be fixed before each test.
        SetUiLanguage(kLangTraditional);
        m_subjects.get()->push_back(CCourse::New("語文", "yuwen", "綜合", "zh"));
        m_subjects.get()->push_back(CCourse::New("數學", "shuxue", "綜合", "zh"));
        m_types.get()->push_back(CType::New("綜合", "zh"));
    }
    List m_subjects, m_types;
    TempFolder m_folder;
};

TEST_F(SubjectWorkbook, ExportThenReadBackGivesTheSameRows) {
    CString error, written;
    ASSERT_TRUE(ExportSubjects(*m_subjects.get(), m_folder.File("dictionary"), error, &written))
        << error.str();
    // The extension is added when it is missing; the file is a real BIFF8 workbook.
    EXPECT_EQ(written, m_folder.File("dictionary.xls"));
    const auto rows = ReadRows(written);
    const std::vector<std::vector<CString>> expected = {
        {"序號", "科目名稱", "科目別名", "類型名稱", "類型別名"},
        {"1", "語文", "yuwen", "綜合", "zh"},
        {"2", "數學", "shuxue", "綜合", "zh"},
    };
    EXPECT_EQ(rows, expected);

    // What was exported imports back as nothing new.
    CPendingJournal subjects, types;
    // The mapping gives the columns of subject name, subject alias, type name and type alias,
    // counted from 0. Column 0 is the running number, hence {1, 2, 3, 4}.
    const CSubjectImportResult result =
        ImportSubjects(written, 0, {1, 2, 3, 4}, m_subjects.get(), m_types.get(), subjects, types);
    EXPECT_EQ(result.messageId, 0);
    EXPECT_TRUE(subjects.IsEmpty());
    EXPECT_TRUE(types.IsEmpty());
    EXPECT_TRUE(result.refused.empty());
}

TEST_F(SubjectWorkbook, AnEmptyDictionaryExportsTheHeaderAloneAndAFailedSaveSaysWhy) {
    List empty;
    CString error, written;
    ASSERT_TRUE(ExportSubjects(*empty.get(), m_folder.File("empty.XLS"), error, &written));
    // The capital extension already counts as one, so the name is not turned into empty.XLS.xls.
    EXPECT_EQ(written, m_folder.File("empty.XLS"));
    EXPECT_EQ(ReadRows(written).size(), 1u);

    // The parent folder does not exist. The export has to fail with a reason and must not create
    // the folder on the way.
    EXPECT_FALSE(ExportSubjects(*m_subjects.get(), m_folder.File("missing/folder/x.xls"), error));
    EXPECT_FALSE(error.IsEmpty());
    EXPECT_FALSE(fs::exists(m_folder.path / "missing"));
}

// The parameter is the name of a test workbook, so each TEST_P below runs once for the .xls file
// and once for the .xlsx file, with the same expected results.
class SubjectImport : public SubjectWorkbook, public ::testing::WithParamInterface<const char*> {};

TEST_P(SubjectImport, RowsAddTheirNewSubjectsAndTypesOnceAndHostileRowsNothing) {
    CString path = Fixture(GetParam());
    // The extension test ignores case.
    const CString upper = m_folder.File(std::string(GetParam()) == "subjects.xls" ? "S.XLS" : "S.XLSX");
    fs::copy_file(path.str(), upper.str());

    CWorkbookColumns columns;
    ASSERT_EQ(LoadWorkbookColumns(upper, 0, columns), 0);
    EXPECT_EQ(columns.sheets, (std::vector<CString>{"科目", "第二頁"}));
    // "NULL" is added after the five real columns, at index 5. It is the choice that means no
    // column, and the same index is passed to CheckMapping in the mapping test.
    EXPECT_EQ(columns.headers,
              (std::vector<CString>{"序號", "科目名稱", "科目別名", "類型名稱", "類型別名", "NULL"}));

    CPendingJournal subjects, types;
    const CSubjectImportResult result =
        ImportSubjects(upper, 0, {1, 2, 3, 4}, m_subjects.get(), m_types.get(), subjects, types);
    EXPECT_EQ(result.messageId, 0);
    // 數學_shuxue is in the dictionary under 綜合_zh, but the workbook gives it type alias zh2, so it
    // counts as new. Two new subjects share 藝術_ys, yet that type is recorded once.
    EXPECT_EQ(Texts(subjects),
              (std::vector<CString>{"數學_shuxue_綜合_zh2", "音樂_yinyue_藝術_ys", "美術_meishu_藝術_ys"}));
    EXPECT_EQ(Texts(types), (std::vector<CString>{"綜合_zh2", "藝術_ys"}));
    for (const CElementEditRecord& r : types.Records())
        EXPECT_EQ(dynamic_cast<CType*>(r.m_element)->GetIsContainAll(), 0);

    // Each refused row is named with its alias and reason.
    ASSERT_EQ(result.refused.size(), 5u);
    // Sheet row, alias and message id of the reason. Reason 39600 covers both the empty alias of
    // row 11 and row 12, whose alias is filled in.
    const std::vector<std::tuple<int, CString, int>> refused = {
        {8, "a_b", 39601}, {9, "x;drop", 61313}, {10, "../x", 61312}, {11, "", 39600}, {12, "xinxi", 39600}};
    for (size_t i = 0; i < refused.size(); ++i) {
        EXPECT_EQ(result.refused[i].row, std::get<0>(refused[i]));
        EXPECT_EQ(result.refused[i].alias, std::get<1>(refused[i]));
        EXPECT_EQ(result.refused[i].reasonId, std::get<2>(refused[i]));
    }
    const CString text = DescribeRefusedRows(result.refused);
    for (const char* part :
         {"第8行「a_b」", "第9行「x;drop」", "第10行「../x」", "第11行「」", "第12行「xinxi」"})
        EXPECT_GE(text.Find(part), 0) << part << "\n" << text.str();
}

TEST_P(SubjectImport, TheChosenSheetIsTheOneRead) {
    CPendingJournal subjects, types;
    const CSubjectImportResult result = ImportSubjects(Fixture(GetParam()), 1, {1, 2, 3, 4}, m_subjects.get(),
                                                       m_types.get(), subjects, types);
    EXPECT_EQ(Texts(subjects), std::vector<CString>{"天文_tianwen_理科_lk"});
    EXPECT_TRUE(result.refused.empty());
}

INSTANTIATE_TEST_SUITE_P(Formats, SubjectImport, ::testing::Values("subjects.xls", "subjects.xlsx"));

TEST_F(SubjectWorkbook, UnusableFilesAndMappingsImportNothing) {
    // A real workbook under a .txt name: the extension alone gets it refused, with 185. The next
    // file is the opposite, a .xls name on plain text, which gets as far as opening and fails with
    // 181.
    const CString text = m_folder.File("subjects.txt");
    fs::copy_file(Fixture("subjects.xls").str(), text.str());
    const CString broken = m_folder.File("broken.xls");
    {
        FILE* f = fopen(broken, "w");
        fputs("not a workbook", f);
        fclose(f);
    }
    // The last case has a good file but only three of the four columns mapped, so it is refused
    // with 293 before any row is taken.
    const struct {
        CString path;
        std::vector<int> mapped;
        int id;
    } cases[] = {
        {"", {1, 2, 3, 4}, 184},
        {text, {1, 2, 3, 4}, 185},
        {broken, {1, 2, 3, 4}, 181},
        {m_folder.File("missing.xlsx"), {1, 2, 3, 4}, 181},
        {Fixture("subjects.xls"), {1, 2, 3}, 293},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.str());
        CPendingJournal subjects, types;
        const CSubjectImportResult result =
            ImportSubjects(c.path, 0, c.mapped, m_subjects.get(), m_types.get(), subjects, types);
        EXPECT_EQ(result.messageId, c.id);
        EXPECT_TRUE(subjects.IsEmpty());
        EXPECT_TRUE(types.IsEmpty());
    }
    CWorkbookColumns columns;
    EXPECT_EQ(LoadWorkbookColumns(broken, 0, columns), 181);
}

// Index 5 is the NULL entry. {1, 2, 5, 4} keeps 1 and 2, stops at 5 and never looks at 4. {5, 1,
// 1, 1} stops at once, so its equal columns are not reported as duplicates. In {1, 1, 3, 4} the
// duplicate is flagged but the mapping is still returned whole.
TEST(SubjectMapping, NullEndsTheMappingAndEqualColumnsAreDuplicates) {
    const struct {
        std::vector<int> selections;
        std::vector<int> mapped;
        bool endedAtNull;
        bool duplicate;
    } cases[] = {
        {{1, 2, 3, 4}, {1, 2, 3, 4}, false, false},
        {{1, 1, 3, 4}, {1, 1, 3, 4}, false, true},
        {{1, 2, 5, 4}, {1, 2}, true, false},
        {{5, 1, 1, 1}, {}, true, false},
    };
    for (const auto& c : cases) {
        const CMappingCheck check = CheckMapping(c.selections, 5);
        EXPECT_EQ(check.mapped, c.mapped);
        EXPECT_EQ(check.endedAtNull, c.endedAtNull);
        EXPECT_EQ(check.duplicate, c.duplicate);
    }
}

}  // namespace
