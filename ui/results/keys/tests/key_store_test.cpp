// The key table on the throwaway MariaDB server, and the key workbooks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "database/testing/TestDatabase.h"
#include "element/Examination.h"
#include "element/Question.h"
#include "excel/OptExcel.h"
#include "ui/results/keys/AnswerKey.h"
#include "ui/results/keys/tests/KeyFixture.h"

namespace fs = std::filesystem;
using namespace keytest;

namespace {

// Each object owns one fresh folder. The process number keeps two test runs apart and the counter
// keeps two objects in one process apart, so tests can reuse plain names such as key.xls. The
// folder and its contents go when the object is destroyed.
struct TempFolder {
    fs::path path;
    TempFolder() {
        static int counter = 0;
        path = fs::temp_directory_path() /
               ("karvelo-keys-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        fs::create_directories(path);
    }
    ~TempFolder() {
        // The error_code form of remove_all reports failure without throwing; an exception leaving
        // a destructor would end the whole test run.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    CString operator/(const char* name) const { return CString((path / name).string().c_str()); }
};

// A key with every kind of answer: plain, partial, "*" and empty.
void FillKey(CAnswerKey& key) {
    // The indexes count from 0, so Rows()[10] is question 11. The key needs at least 13 rows,
    // which is why callers run BuildKeyRows first.
    int start = 0;
    // Gives the rows a full mark of 2. It has to come before the 1.5 set on row 1 below, which it
    // would otherwise overwrite.
    key.SubmitFullMark(start, -1, "2");
    key.Rows()[0].answer = "B";
    key.Rows()[10].answer = AnswerCombinations("AC");
    key.Rows()[10].partMark = "2,1,1";
    // Same answer as the row above but without part marks, so the tests see both stored forms:
    // "AC,A,C" with part marks and plain "AC" without.
    key.Rows()[11].answer = AnswerCombinations("AC");
    key.Rows()[12].answer = "*";
    key.Rows()[1].fullMark = "1.5";
}

// Workbook rows and columns count from 1 and the result from 0, so cells[1][2] is workbook row 2,
// column 3: the full mark of the first key row.
std::vector<std::vector<CString>> ReadCells(const CString& path) {
    COptExcel excel;
    EXPECT_TRUE(excel.InitExcel());
    EXPECT_TRUE(excel.OpenExcelBook(path));
    excel.SelectSheet(1);
    int rows = 0, cols = 0;
    excel.GetRangeIndex(rows, cols);
    std::vector<std::vector<CString>> cells;
    for (int r = 1; r <= rows; ++r) {
        cells.emplace_back();
        for (int c = 1; c <= 4; ++c)
            cells.back().push_back(excel.GetCellValue(r, c));
    }
    return cells;
}

// The tests write with SaveKeyRows and read back through Stored, so what they compare has been
// through the server. The table name is derived from the course and not typed in.
class KeyStore : public karvelo_test::DatabaseTest {
protected:
    void SetUp() override {
        SetUiLanguage(kLangTraditional);
        DatabaseTest::SetUp();
        // A skip raised in the base SetUp only leaves that function, so this one must test for it
        // before using the server.
        if (IsSkipped())
            return;
        m_db = CreatedDatabase("keys");
        m_course = TwoTemplateCourse();
        m_table = KeyTableName(*m_course);
    }
    std::vector<CString> Stored() {
        std::vector<CString> rows;
        // In these tests 1 is the success value of reading and saving, and 0 the failure value. A
        // failed read is recorded here and the test goes on.
        EXPECT_EQ(ReadKeyRows(Operation(), m_db, m_table, rows), 1);
        return rows;
    }
    CString m_db, m_table;
    CoursePtr m_course;
};

TEST_F(KeyStore, SaveAndReopenGiveTheSameKey) {
    EXPECT_EQ(m_table, "sx_gz_key_info");
    CAnswerKey key;
    key.BuildKeyRows(m_course.get());
    FillKey(key);
    ASSERT_EQ(SaveKeyRows(Operation(), m_db, m_table, key.StoredValues()), 1);
    const std::vector<CString> stored = Stored();
    ASSERT_EQ(stored.size(), 40u);
    // The stored text is paper type, a text from the string table, question number, answer, full
    // mark and part marks, joined by underscores. Question 2 has no answer, which is stored as
    // "#", and no part marks, which show as "0".
    EXPECT_EQ(stored[1], "A_" + LoadStringById(148) + "_02_#_1.5_0");
    EXPECT_EQ(stored[10], "A_" + LoadStringById(149) + "_11_AC,A,C_2_2,1,1");
    EXPECT_EQ(stored[11], "A_" + LoadStringById(149) + "_12_AC_2_0");

    CAnswerKey reopened;
    reopened.BuildKeyRows(m_course.get());
    EXPECT_FALSE(reopened.ApplyStoredRows(stored));
    for (size_t i = 0; i < key.Rows().size(); ++i) {
        const auto& a = key.Rows()[i];
        const auto& b = reopened.Rows()[i];
        // The first key still holds the answer as it was filled in, the reopened one holds the
        // stored form, so the first goes through StoredAnswer before comparing. Row 11 has no part
        // marks and comes out as "AC".
        EXPECT_EQ(StoredAnswer(a.answer, a.partMark), b.answer) << i;
        EXPECT_EQ(a.fullMark, b.fullMark) << i;
        EXPECT_EQ(a.partMark, b.partMark) << i;
    }
    // Saving again replaces the rows rather than adding to them.
    ASSERT_EQ(SaveKeyRows(Operation(), m_db, m_table, reopened.StoredValues()), 1);
    EXPECT_EQ(Stored(), stored);
}

TEST_F(KeyStore, FailedSaveKeepsTheOldKeyWhole) {
    CAnswerKey key;
    key.BuildKeyRows(m_course.get());
    FillKey(key);
    ASSERT_EQ(SaveKeyRows(Operation(), m_db, m_table, key.StoredValues()), 1);
    const std::vector<CString> before = Stored();

    // Row 6 does not fit its column: the server refuses it halfway.
    key.Rows()[0].answer = "C";
    // Row 0 now holds a valid "C" and comes before the bad row, so a save that was not one unit
    // would leave that "C" behind. Comparing with the earlier snapshot catches a half-written key
    // as well as a lost one.
    key.Rows()[5].partMark = CString(std::string(600, '1').c_str());
    EXPECT_EQ(SaveKeyRows(Operation(), m_db, m_table, key.StoredValues()), 0);
    EXPECT_EQ(Stored(), before);
    // A database that does not exist fails without a trace.
    EXPECT_EQ(SaveKeyRows(Operation(), NewDatabase("gone"), m_table, key.StoredValues()), 0);
}

TEST_F(KeyStore, SavedKeyScoresAsTheScoreRunReadsIt) {
    // Tick A and C on a multiple-choice row, full mark 2, part marks 2,1,1.
    CAnswerKey key;
    key.BuildKeyRows(m_course.get());
    key.Rows()[10].answer = AnswerCombinations("AC");
    key.Rows()[10].fullMark = "2";
    key.Rows()[10].partMark =
        JoinPartialScores(OpenPartialScores(key.Rows()[10].answer, "2,1,1", "2").scores);
    key.Rows()[11].answer = AnswerCombinations("AC");
    key.Rows()[11].fullMark = "2";
    ASSERT_EQ(SaveKeyRows(Operation(), m_db, m_table, key.StoredValues()), 1);
    const std::vector<CString> stored = Stored();
    ASSERT_GE(stored.size(), 12u);
    // Builds a question from the stored rows alone, with a new key each time, so the scores below
    // depend on what the database gave back and not on the key in memory. The index counts from 0:
    // 11 is question 12.
    auto question = [&](size_t i) {
        CAnswerKey one;
        one.BuildKeyRows(m_course.get());
        one.ApplyStoredRows(stored);
        CQuestion q(one.Rows()[i].number);
        q.SetAnswer(one.Rows()[i].answer);
        q.SetFullMark(one.Rows()[i].fullMark);
        q.SetMark(one.Rows()[i].partMark);
        return q;
    };
    const CQuestion plain = question(11);
    // Without part marks the ticks must match the whole answer: AC earns 2, while A alone earns
    // nothing.
    EXPECT_EQ(plain.GetMark("AC"), "2");
    EXPECT_EQ(plain.GetMark("A"), "0");
    const CQuestion partial = question(10);
    EXPECT_EQ(partial.GetAnswer().IsEmpty(), false);
}

// Partial-score keys score per group once the scorer reads several key groups.
TEST_F(KeyStore, PartialKeyScoresPerGroup) {
    CAnswerKey key;
    key.BuildKeyRows(m_course.get());
    key.Rows()[10].answer = AnswerCombinations("AC");
    key.Rows()[10].fullMark = "2";
    key.Rows()[10].partMark = "2,1,1";
    ASSERT_EQ(SaveKeyRows(Operation(), m_db, m_table, key.StoredValues()), 1);
    CAnswerKey reopened;
    reopened.BuildKeyRows(m_course.get());
    reopened.ApplyStoredRows(Stored());
    CQuestion q("11");
    q.SetAnswer(reopened.Rows()[10].answer);
    q.SetFullMark(reopened.Rows()[10].fullMark);
    q.SetMark(reopened.Rows()[10].partMark);
    // The stored answer AC,A,C pairs by position with the marks 2,1,1, so AC earns 2 and A or C
    // alone earns 1. B matches no group and earns 0.
    EXPECT_EQ(q.GetMark("AC"), "2");
    EXPECT_EQ(q.GetMark("A"), "1");
    EXPECT_EQ(q.GetMark("C"), "1");
    EXPECT_EQ(q.GetMark("B"), "0");
}

// Needs no server. GoogleTest makes a new fixture object for each test, so each gets a freshly
// filled key and an empty folder, and may change m_key without affecting the others.
class KeyWorkbooks : public ::testing::Test {
protected:
    void SetUp() override {
        SetUiLanguage(kLangTraditional);
        m_course = TwoTemplateCourse();
        m_key.BuildKeyRows(m_course.get());
        FillKey(m_key);
    }
    CoursePtr m_course;
    CAnswerKey m_key;
    TempFolder m_dir;
};

TEST_F(KeyWorkbooks, KeyWorkbookGolden) {
    const CString path = m_dir / "exam/object/key.xls";
    // The folders exam and object do not exist yet, so the writer has to create them for this to
    // pass.
    ASSERT_TRUE(WriteKeyWorkbook(m_key, path));
    // Excel 97-2003: a compound file.
    std::ifstream in(path.str(), std::ios::binary);
    // Zeroed so that a file shorter than 8 bytes fails the comparison instead of leaving unset
    // bytes in it.
    unsigned char magic[8] = {};
    in.read(reinterpret_cast<char*>(magic), 8);
    const unsigned char ole[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    EXPECT_TRUE(std::equal(magic, magic + 8, ole));
    // Nothing but the workbook is left in the folder.
    int files = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(path.str()).parent_path()))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);

    const auto cells = ReadCells(path);
    // One header row and 40 key rows. Key row i is therefore cells[i + 1], so cells[11] below is
    // question 11, Rows()[10].
    ASSERT_EQ(cells.size(), 41u);
    const std::vector<std::vector<CString>> golden = {
        {LoadStringById(61220), LoadStringById(61257), LoadStringById(61245), LoadStringById(61251)},
        {"A", "B", "2", "0"},
        {"A", "", "1.5", "0"},
    };
    for (size_t r = 0; r < golden.size(); ++r)
        EXPECT_EQ(cells[r], golden[r]) << r;
    EXPECT_EQ(cells[11], (std::vector<CString>{"A", "AC,A,C", "2", "2,1,1"}));
    EXPECT_EQ(cells[12], (std::vector<CString>{"A", "AC", "2", "0"}));
    EXPECT_EQ(cells[13], (std::vector<CString>{"A", "*", "2", "0"}));
    EXPECT_EQ(cells[40], (std::vector<CString>{"B", "", "2", "0"}));

    // Marks are text cells: "2" comes back as typed, not as a number.
    COptExcel excel;
    ASSERT_TRUE(excel.InitExcel());
    ASSERT_TRUE(excel.OpenExcelBook(path));
    excel.m_readAll = 1;
    excel.SelectSheet(1);
    EXPECT_EQ(excel.GetCellValue(2, 3), "2");

    // Imported back unchanged.
    CAnswerKey back;
    back.BuildKeyRows(m_course.get());
    bool changed = false;
    EXPECT_EQ(ImportKeyWorkbook(back, path, &changed), 0);
    EXPECT_TRUE(changed);
    for (size_t i = 0; i < m_key.Rows().size(); ++i) {
        EXPECT_EQ(back.Rows()[i].answer, StoredAnswer(m_key.Rows()[i].answer, m_key.Rows()[i].partMark)) << i;
        EXPECT_EQ(back.Rows()[i].fullMark, m_key.Rows()[i].fullMark) << i;
        EXPECT_EQ(back.Rows()[i].partMark, m_key.Rows()[i].partMark) << i;
    }
}

TEST_F(KeyWorkbooks, FailedWriteLeavesNoOldKey) {
    const CString path = m_dir / "key.xls";
    ASSERT_TRUE(WriteKeyWorkbook(m_key, path));
    // The folder of the key becomes a file: the next write cannot land.
    const CString blocked = m_dir / "blocked/key.xls";
    std::ofstream(fs::path((m_dir / "blocked").str())) << "x";
    EXPECT_FALSE(WriteKeyWorkbook(m_key, blocked));
    // An old key that cannot be replaced is not kept for the upload.
    fs::permissions(m_dir.path, fs::perms::owner_read | fs::perms::owner_exec);
    const bool writable = ::access(m_dir.path.c_str(), W_OK) == 0;  // root ignores modes
    if (!writable) {
        EXPECT_FALSE(WriteKeyWorkbook(m_key, path));
        EXPECT_FALSE(fs::exists(fs::path(path.str())));
    }
    // Write permission is given back so that the TempFolder destructor can delete the contents.
    fs::permissions(m_dir.path, fs::perms::owner_all);
}

TEST_F(KeyWorkbooks, KeyTemplateGoldenAndOverwriteQuestion) {
    int asked = 0;
    // No file exists yet, so the question must not be put. The comma expression counts a call and
    // then answers No, so asked shows whether the callback ran.
    EXPECT_EQ(WriteKeyTemplate(m_key, m_dir / "", [&] { return ++asked, false; }), 0);
    EXPECT_EQ(asked, 0);
    const CString path = m_dir / "key_temp.xls";
    auto cells = ReadCells(path);
    ASSERT_EQ(cells.size(), 41u);
    EXPECT_EQ(cells[0][1], LoadStringById(61257));
    EXPECT_EQ(cells[1], (std::vector<CString>{"A", "", "", ""}));
    EXPECT_EQ(cells[40], (std::vector<CString>{"B", "", "", ""}));

    // Answered No: the old file stays as it was.
    const auto before = fs::last_write_time(fs::path(path.str()));
    // Cutting the key to 3 rows lets the length tell the files apart: 41 rows if the old one
    // stayed, 4 (header and 3 rows) if it was replaced.
    m_key.Rows().resize(3);
    EXPECT_EQ(WriteKeyTemplate(m_key, m_dir.path.string().c_str(), [&] { return ++asked, false; }),
              kMsgKeyExportFailed);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(fs::last_write_time(fs::path(path.str())), before);
    EXPECT_EQ(ReadCells(path).size(), 41u);
    // Answered Yes: replaced.
    EXPECT_EQ(WriteKeyTemplate(m_key, m_dir.path.string().c_str(), [&] { return ++asked, true; }), 0);
    EXPECT_EQ(ReadCells(path).size(), 4u);
}

TEST_F(KeyWorkbooks, ImportMatchesRowsByPosition) {
    // A workbook written by hand: fewer rows than the key.
    const CString fewer = m_dir / "fewer.xlsx";
    {
        COptExcel excel;
        ASSERT_TRUE(excel.InitExcel());
        excel.NewExcelBook();
        // Row 1 is the header and is not read as a key row, so workbook row 2 goes to Rows()[0]
        // and row 3 to Rows()[1].
        excel.SetCellValue(1, 1, "type", 0);
        excel.SetCellValue(2, 2, "D", 0);
        excel.SetCellValue(2, 3, "3", 0);
        excel.SetCellValue(3, 2, "AB,A,B", 0);
        excel.SetCellValue(3, 4, "'4,2,2", 0);
        ASSERT_TRUE(excel.SaveAsExcel(fewer));
    }
    CAnswerKey key = m_key;
    ASSERT_EQ(ImportKeyWorkbook(key, fewer), 0);
    EXPECT_EQ(key.Rows()[0].answer, "D");
    EXPECT_EQ(key.Rows()[0].fullMark, "3");
    EXPECT_EQ(key.Rows()[1].answer, "AB,A,B");
    EXPECT_EQ(key.Rows()[1].partMark, "4,2,2");
    EXPECT_EQ(key.Rows()[10].answer, m_key.Rows()[10].answer);  // later rows unchanged

    // More rows than the key: the extra rows are ignored.
    CAnswerKey small;
    small.Rows().resize(1);
    const CString path = m_dir / "key.xls";
    ASSERT_TRUE(WriteKeyWorkbook(m_key, path));
    ASSERT_EQ(ImportKeyWorkbook(small, path), 0);
    ASSERT_EQ(small.Rows().size(), 1u);
    EXPECT_EQ(small.Rows()[0].answer, "B");

    // A header-only workbook changes nothing.
    const CString header = m_dir / "header.xls";
    {
        COptExcel excel;
        ASSERT_TRUE(excel.InitExcel());
        excel.NewExcelBook();
        excel.SetCellValue(1, 1, "type", 0);
        ASSERT_TRUE(excel.SaveAsExcel(header));
    }
    // Starts as true, so the false below proves that the import wrote the flag.
    bool changed = true;
    key = m_key;
    ASSERT_EQ(ImportKeyWorkbook(key, header, &changed), 0);
    EXPECT_FALSE(changed);
    EXPECT_EQ(key.Rows()[0].answer, "B");
}

TEST_F(KeyWorkbooks, ImportChecksInOrder) {
    std::ofstream(m_dir.path / "notes.txt") << "x";
    std::ofstream(m_dir.path / "broken.xls") << "not a workbook";
    // The cases follow the order of the checks: empty path, extension, existence, then opening.
    // missing.XLSX gets past the extension check, so letter case does not matter there, and
    // broken.xls fails only on its contents.
    const struct {
        CString path;
        int message;
    } cases[] = {
        {"", kMsgKeyPathEmpty},
        {m_dir / "notes.txt", kMsgKeyNotWorkbook},
        {m_dir / "missing.txt", kMsgKeyNotWorkbook},  // the extension is checked first
        {m_dir / "missing.xls", kMsgKeyFileMissing},
        {m_dir / "missing.XLSX", kMsgKeyFileMissing},
        {m_dir / "broken.xls", kMsgKeyWorkbookOpenFailed},
    };
    for (const auto& c : cases) {
        CAnswerKey key = m_key;
        EXPECT_EQ(ImportKeyWorkbook(key, c.path), c.message) << c.path;
        EXPECT_EQ(key.Rows()[0].answer, "B");
    }
}

// Values typing could not enter are refused where the workbook brings them:
// the whole import is refused, the key is unchanged and the message names
// each refused row.
TEST_F(KeyWorkbooks, ImportRefusesInvalidValuesAndNamesTheirRows) {
    // Accepted cases mark the limits of the refused ones: a full mark of 1000 passes and 1000.5
    // does not, 2.5 passes and 2,5 does not. Text that some number parsers accept, such as NaN,
    // inf and 1e308, is refused too.
    const struct {
        int keyRow;  // 0: question 1 (single choice A-D); 10: question 11 (multiple choice A-D)
        const char* answer;
        const char* full;
        const char* part;
        bool ok;
    } cases[] = {
        {0, "C", "3", "", true},
        {0, "C", "2.5", "0", true},
        {10, "ABD,AB,A", "4", "4,2,1", true},
        {10, "*", "1000", "", true},
        {0, "C", "abc", "", false},
        {0, "C", "NaN", "", false},
        {0, "C", "-5", "", false},
        {0, "C", "1e308", "", false},
        {0, "C", "1000.5", "", false},
        {0, "C", "inf", "", false},
        {0, "C", "2,5", "", false},
        {0, "Z", "2", "", false},
        {0, "AA", "2", "", false},
        {0, "a", "2", "", false},
        {10, "AB,,A", "2", "", false},
        {10, "AB,A", "2", "2,1,1", false},  // more part marks than answer groups
        {10, "AB,A", "2", "2,x", false},
        {10, "AB,A", "2", "2,-1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.answer) + " / " + c.full + " / " + c.part);
        const CString path = m_dir / "hostile.xlsx";
        {
            COptExcel excel;
            ASSERT_TRUE(excel.InitExcel());
            excel.NewExcelBook();
            excel.SetCellValue(1, 1, "type", 0);
            // A valid first row, then the case at its key row.
            excel.SetCellValue(2, 2, "D", 0);
            // The header takes row 1, so key row 0 is workbook row 2 and key row 10 is row 12. For
            // key row 0 this replaces the D just written; for key row 10 the D stays as a valid
            // change in front of the case.
            excel.SetCellValue(2 + c.keyRow, 2, c.answer, 0);
            // The apostrophe keeps values such as 1e308 or 2,5 as typed text, so the import checks
            // the characters and not a converted number.
            excel.SetCellValue(2 + c.keyRow, 3, CString("'") + c.full, 0);
            excel.SetCellValue(2 + c.keyRow, 4, *c.part ? CString("'") + c.part : CString(), 0);
            std::error_code ec;
            fs::remove(path.str(), ec);
            ASSERT_TRUE(excel.SaveAsExcel(path));
        }
        CAnswerKey key = m_key;
        bool changed = false;
        CString problem;
        const int rc = ImportKeyWorkbook(key, path, &changed, &problem);
        const CAnswerKeyRow& row = key.Rows()[static_cast<size_t>(c.keyRow)];
        if (c.ok) {
            EXPECT_EQ(rc, 0);
            EXPECT_TRUE(problem.IsEmpty()) << problem.str();
            EXPECT_EQ(row.answer, c.answer);
            EXPECT_EQ(row.fullMark, c.full);
            continue;
        }
        EXPECT_EQ(rc, kMsgKeyImportRefused);
        EXPECT_FALSE(changed);
        // Named by workbook row, paper type and question.
        CString named;
        named.Format(LoadStringById(kMsgKeyRowRefused).GetString(), 2 + c.keyRow, "A",
                     key.Rows()[static_cast<size_t>(c.keyRow)].number.GetString(), "");
        EXPECT_NE(problem.Find(named), -1) << problem.str();
        // For the question 11 cases the valid D in workbook row 2 must be dropped as well, so each
        // row is compared and not just the refused one.
        for (size_t r = 0; r < key.Rows().size(); ++r) {
            EXPECT_EQ(key.Rows()[r].answer, m_key.Rows()[r].answer) << r;
            EXPECT_EQ(key.Rows()[r].fullMark, m_key.Rows()[r].fullMark) << r;
            EXPECT_EQ(key.Rows()[r].partMark, m_key.Rows()[r].partMark) << r;
        }
    }
}

TEST(KeyPaths, WorkbookPathOfSubject) {
    CExamination exam;
    exam.SetOtherName("e2026");
    exam.SetCutPath("/data/cut/", 0);
    CCourse course("Maths", "sx", "Senior", "gz");
    // The slash that ends the cut path is not doubled; the alias e2026 and the pair sx and gz
    // choose the folder.
    EXPECT_EQ(KeyWorkbookPath(exam, course), "/data/cut/exam/exam_pic/e2026/sx_gz/object/key.xls");
}

}  // namespace
