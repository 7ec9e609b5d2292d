// The three calculations and the lottery export against the test server.
#include <QTemporaryDir>

#include "RunFixture.h"
#include "excel/OptExcel.h"
#include "ui/results/ResultPages.h"

using namespace results;
using namespace results_test;

namespace {

using Row = std::vector<CString>;

// Runs the calculations and exports from stored data to finished output and checks the results
// cell by cell. Each database test inserts keys, sheets and sometimes students, calls a run with a
// RecordingSink, and compares pages and messages; rows are expected in the order the data was
// inserted. TotalScores preloads three students and two subjects, CorrectRates adds a reader for
// the stored rates, and the other database tests build their data on RunTest directly. The export
// tests write workbooks to a temporary folder and read them back through COptExcel.
class TotalScores : public RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        // A skipped test has no exam database, so the inserts below must not run.
        if (IsSkipped())
            return;
        // 甲 and the nameless student share school and class; 乙 has the same class name at another
        // school, which shows whether class ranks take the school into account.
        AddStudent("甲", "001", "1班", "北校");
        AddStudent("乙", "002", "1班", "南校");
        AddStudent("", "003", "1班", "北校");  // no name: an empty cell
        AddKey("yw", {{"A", "1", "1", "A", "2", "0"}, {"A", "1", "2", "ABD", "4", "2"}});
        AddKey("sx", {{"A", "1", "1", "C", "5", "0"}});
        // Against this key A earns 2, ABD earns 4 and AB earns the part mark 2. In the third sheet
        // B earns 0, but DBA still earns the full 4 because letter order does not matter.
        AddSheet("yw", "001", "A_ABD");  // 6
        AddSheet("yw", "002", "A_AB");   // 4
        AddSheet("yw", "003", "B_DBA");  // 4
        AddSheet("sx", "001", "C");      // 5; 002 and 003 have no sheet
        AddSheet("sx", "003", "C");
    }
};

TEST_F(TotalScores, RowsScoresAndRanksPerSubjectAndTotal) {
    RecordingSink sink;
    const RunReport report = TotalScoreRun(Input({Subject("語文", "yw"), Subject("數學", "sx")}), sink);
    EXPECT_TRUE(report.finished);
    EXPECT_TRUE(sink.messages.empty());
    ASSERT_EQ(sink.pages.size(), 1u);
    const RecordedPage& page = sink.pages[0];
    EXPECT_EQ(page.kind, kPageTotal);
    EXPECT_EQ(page.caption, CString("總成績計算"));
    EXPECT_EQ(page.headers, (Row{"語文", "班級名次", "年級名次", "數學", "班級名次", "年級名次"}));
    ASSERT_EQ(page.rows.size(), 3u);
    // No., name, admission, class, subject (score, class rank, grade rank) x 2,
    // total, class rank, grade rank. 北校 1班 and 南校 1班 rank apart.
    EXPECT_EQ(page.rows[0],
              (Row{"1", "甲", "001", "1班", "6.0", "1", "1", "5.0", "1", "1", "11.0", "1", "1"}));
    // Without a sheet for the second subject the score is 0.0 and both its ranks stay a single
    // space. The student is still ranked on the total, 4.0 + 0.0: first as the only one of 南校,
    // third of the totals 11.0, 9.0 and 4.0.
    EXPECT_EQ(page.rows[1],
              (Row{"2", "乙", "002", "1班", "4.0", "1", "2", "0.0", " ", " ", "4.0", "1", "3"}));
    EXPECT_EQ(page.rows[2], (Row{"3", "", "003", "1班", "4.0", "2", "2", "5.0", "1", "1", "9.0", "2", "2"}));
    EXPECT_EQ(sink.progress, 3);
}

TEST_F(TotalScores, NoSubjectTickedRanksEveryoneFirst) {
    RecordingSink sink;
    TotalScoreRun(Input({}), sink);
    ASSERT_EQ(sink.pages.size(), 1u);
    for (const Row& row : sink.pages[0].rows) {
        // Four fixed columns, the total and its two ranks remain. All totals are 0.0, so everyone
        // ties at grade rank 1.
        ASSERT_EQ(row.size(), 7u);
        EXPECT_EQ(row[4], CString("0.0"));
        EXPECT_EQ(row[6], CString("1"));
    }
}

TEST_F(TotalScores, AMissingSubjectIsReportedAndCountsZero) {
    RecordingSink sink;
    // Left without found, an alias or a type, this subject cannot be resolved. The run names it in
    // a message, keeps its three columns with 0.0 and blank ranks, and goes on to the next
    // subject.
    ChosenSubject gone;
    gone.name = "化學";
    TotalScoreRun(Input({gone, Subject("數學", "sx")}), sink);
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_NE(sink.messages[0].Find("化學"), -1);
    ASSERT_EQ(sink.pages.size(), 1u);
    EXPECT_EQ(sink.pages[0].rows[0],
              (Row{"1", "甲", "001", "1班", "0.0", " ", " ", "5.0", "1", "1", "5.0", "1", "1"}));
}

TEST_F(TotalScores, StopEndsTheRunWithoutRanks) {
    RecordingSink sink;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    RunInput input = Input({Subject("語文", "yw")});
    input.stop = stop;
    // Raises the flag once the first row has been stored. The run shares the flag through the
    // shared_ptr in its input and must notice it before adding a second row.
    sink.onRow = [&] { stop->store(true); };
    const RunReport report = TotalScoreRun(input, sink);
    EXPECT_FALSE(report.finished);
    ASSERT_EQ(sink.pages.size(), 1u);
    ASSERT_EQ(sink.pages[0].rows.size(), 1u);
    // Column 5 is the subject's class rank. Ranks need the scores of all students, so a stopped
    // run leaves the blank in place.
    EXPECT_EQ(sink.pages[0].rows[0][5], CString(" "));
}

TEST_F(RunTest, ConnectionFailuresAreShownAndMakeNoPage) {
    // The three runs share one signature, so a single loop checks that each reports a missing
    // database and an unreachable server in the same way.
    for (auto run : {&TotalScoreRun, &SubjectScoreRun, &CorrectRateRun}) {
        RecordingSink sink;
        RunInput input = Input({Subject("語文", "yw")});
        input.db = "score_no_such_exam";
        run(input, sink);
        EXPECT_TRUE(sink.pages.empty());
        EXPECT_EQ(sink.messages, (Row{LoadStringById(105)}));

        // A second sink keeps the messages of the two failures apart. The input still names the
        // missing exam, but the connection fails first, so only message 104 is expected.
        RecordingSink down;
        input.task.m_port = 1;  // nothing listens there
        run(input, down);
        EXPECT_TRUE(down.pages.empty());
        EXPECT_EQ(down.messages, (Row{LoadStringById(104)}));
    }
}

TEST_F(RunTest, TwoPaperTypesAreScoredEachOnItsOwnKey) {
    AddKey("wl", {{"A", "1", "1", "A", "3", "0"},
                  {"A", "1", "2", "B", "3", "0"},
                  {"B", "1", "1", "B", "3", "0"},
                  {"B", "1", "2", "A", "3", "0"}});
    AddSheet("wl", "001", "A_B", "A");
    AddSheet("wl", "002", "B_A", "B");
    // The same answers as sheet 001, but on paper B, where both are wrong; scored on paper A's key
    // they would wrongly earn 6.0.
    AddSheet("wl", "003", "A_B", "B");
    AddSheet("wl", "004", "A_B", "C");  // no key for paper C
    RecordingSink sink;
    const RunReport report = SubjectScoreRun(Input({Subject("物理", "wl")}), sink);
    EXPECT_TRUE(report.finished);
    ASSERT_EQ(sink.pages.size(), 1u);
    const RecordedPage& page = sink.pages[0];
    EXPECT_EQ(page.caption, CString("物理成績計算"));
    EXPECT_EQ(page.headers, (Row{"1", "2"}));
    ASSERT_EQ(page.rows.size(), 4u);
    // Unknown students: the admission number as name, class NULL, one class.
    EXPECT_EQ(page.rows[0], (Row{"1", "001", "001", "NULL", "3", "3", "6.0", "1", "1"}));
    // Two scores of 6.0 share rank 1 and the two zeros share rank 3. Class and grade ranks agree
    // because all four sheets fall into the one NULL class.
    EXPECT_EQ(page.rows[1], (Row{"2", "002", "002", "NULL", "3", "3", "6.0", "1", "1"}));
    EXPECT_EQ(page.rows[2], (Row{"3", "003", "003", "NULL", "0", "0", "0.0", "3", "3"}));
    // Blank marks mean that no key applied, unlike the "0" of a wrong answer in the row above; the
    // score is 0.0 in both cases and is ranked alike.
    EXPECT_EQ(page.rows[3], (Row{"4", "004", "004", "NULL", "", "", "0.0", "3", "3"}));
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_NE(sink.messages[0].Find("1"), -1);
    EXPECT_EQ(report.sheetsWithoutKey, 0);  // reported per subject through the message
}

TEST_F(RunTest, EachPaperTypesMarksSitUnderItsOwnQuestionNumbers) {
    // Paper B numbers its questions 2, 1, 3: the longer paper does not name
    // the columns for both.
    AddKey("hx", {{"A", "1", "1", "A", "1", "0"},
                  {"A", "1", "2", "B", "2", "0"},
                  {"B", "1", "2", "C", "4", "0"},
                  {"B", "1", "1", "D", "8", "0"},
                  {"B", "1", "3", "A", "16", "0"}});
    AddSheet("hx", "001", "A_B", "A");
    AddSheet("hx", "002", "C_D_A", "B");
    AddSheet("hx", "003", "C_X_A", "B");
    RecordingSink sink;
    SubjectScoreRun(Input({Subject("化學", "hx")}), sink);
    ASSERT_EQ(sink.pages.size(), 1u);
    const RecordedPage& page = sink.pages[0];
    EXPECT_EQ(page.headers, (Row{"1", "2", "3"}));
    ASSERT_EQ(page.rows.size(), 3u);
    // Paper A has no question 3, so that cell is blank and not "0".
    EXPECT_EQ(page.rows[0], (Row{"1", "001", "001", "NULL", "1", "2", "", "3.0", "3", "3"}));
    // Answers follow the key's order 2, 1, 3: C earns 4 for question 2, D earns 8 for question 1,
    // A earns 16 for question 3. Shown by number the cells read 8, 4, 16, with a total of 28.0.
    EXPECT_EQ(page.rows[1], (Row{"2", "002", "002", "NULL", "8", "4", "16", "28.0", "1", "1"}));
    EXPECT_EQ(page.rows[2], (Row{"3", "003", "003", "NULL", "0", "4", "16", "20.0", "2", "2"}));
}

TEST_F(RunTest, SingleSubjectRowsKeepEveryColumn) {
    AddStudent("甲", "001", "1班", "北校");
    AddKey("yw", {{"A", "1", "1", "A", "2", "0"},
                  {"A", "1", "2", "AC,A,C", "2", "2,1,1"},
                  {"A", "1", "3", "D", "1", "0"}});
    AddSheet("yw", "001", "A_CA");   // short of one answer
    AddSheet("yw", "001", "A_C_D");  // the same student twice: two entries
    RecordingSink sink;
    ChosenSubject subject = Subject("語文", "yw");
    // Digit regions get their columns after the numbered questions; here the column stays blank in
    // both rows.
    subject.digitRegionNames = {"主觀"};
    SubjectScoreRun(Input({subject}), sink);
    ASSERT_EQ(sink.pages.size(), 1u);
    EXPECT_EQ(sink.pages[0].headers, (Row{"1", "2", "3", "主觀"}));
    // CA matches the alternative AC and earns 2, so 2 + 2 = 4.0. The third question has no answer,
    // and its cell is blank instead of 0.
    EXPECT_EQ(sink.pages[0].rows[0], (Row{"1", "甲", "001", "1班", "2", "2", "", "", "4.0", "1", "1"}));
    // C alone earns 1, so 2 + 1 + 1 = 4.0. The two sheets of one student are not merged: each has
    // its own row, and they tie at rank 1.
    EXPECT_EQ(sink.pages[0].rows[1], (Row{"2", "甲", "001", "1班", "2", "1", "1", "", "4.0", "1", "1"}));
}

// These two runs make one page per subject, so no subject means no page, whereas TotalScoreRun
// still lists the students.
TEST_F(RunTest, NoSubjectTickedMakesNoSubjectPage) {
    RecordingSink sink;
    SubjectScoreRun(Input({}), sink);
    CorrectRateRun(Input({}), sink);
    EXPECT_TRUE(sink.pages.empty());
}

class CorrectRates : public RunTest {
protected:
    // Reads the table with plain SQL, so the check does not depend on the code that wrote it. The
    // table name is fixed, so this serves only tests whose subject alias is yw; ordering by id
    // gives the order of insertion.
    std::vector<std::vector<std::string>> Stored() const {
        return karvelo_test::QueryRows(
            "SELECT qus_no, stu_answer, sel_percent, right_percent FROM "
            "yw_t_percent_info ORDER BY id",
            m_exam.str());
    }
};

TEST_F(CorrectRates, SharesAndRatesPerQuestion) {
    AddKey("yw", {{"A", "1", "1", "A", "2", "0"},
                  {"A", "1", "2", "AC,A,C", "2", "2,1,1"},
                  {"A", "1", "3", "*", "1", "0"}});
    AddSheet("yw", "001", "A_AC_B");
    AddSheet("yw", "002", "A_CA_C");
    AddSheet("yw", "003", "B_A");  // short: counts in N, stops no tally
    AddSheet("yw", "004", "AB_C_D");
    RecordingSink sink;
    const RunReport report = CorrectRateRun(Input({Subject("語文", "yw")}), sink);
    EXPECT_TRUE(report.finished);
    EXPECT_FALSE(report.storeFailed);
    ASSERT_EQ(sink.pages.size(), 1u);
    const RecordedPage& page = sink.pages[0];
    EXPECT_EQ(page.kind, kPageRate);
    EXPECT_EQ(page.caption, CString("語文正答率計算"));
    // The columns are the distinct answers given to any question, sorted. AC and CA are separate
    // columns although both score as the same answer.
    EXPECT_EQ(page.headers, (Row{"A", "AB", "AC", "B", "C", "CA", "D"}));
    ASSERT_EQ(page.rows.size(), 3u);
    // Four sheets give A, A, B and AB, so A has 2 of 4, or 50%, and AB and B have 25% each. The
    // last cell is the rate of right answers, 2 of 4.
    EXPECT_EQ(page.rows[0],
              (Row{"1", "50.00%", "25.00%", "0.00%", "25.00%", "0.00%", "0.00%", "0.00%", "50.00%"}));
    // Only answers with the full mark count as right: AC and CA do, while A and C, worth 1 of 2,
    // do not, which gives 50%.
    EXPECT_EQ(page.rows[1],
              (Row{"2", "25.00%", "0.00%", "25.00%", "0.00%", "25.00%", "25.00%", "0.00%", "50.00%"}));
    // With the key "*" each answer given is right. The third sheet has none for this question but
    // still counts in the divisor, so the rate is 3 of 4 and the shares add up to 75%.
    EXPECT_EQ(page.rows[2],
              (Row{"3", "0.00%", "0.00%", "0.00%", "25.00%", "25.00%", "0.00%", "25.00%", "75.00%"}));

    const auto stored = Stored();
    ASSERT_EQ(stored.size(), 3u);
    // The answers and their shares are stored as two underscore-joined lists that match by
    // position, zero shares included; the rate of right answers is kept apart from them.
    EXPECT_EQ(stored[0],
              (std::vector<std::string>{"1", "A_AB_AC_B_C_CA_D",
                                        "50.00%_25.00%_0.00%_25.00%_0.00%_0.00%_0.00%", "50.00%"}));
    // A rerun replaces the rows.
    RecordingSink again;
    CorrectRateRun(Input({Subject("語文", "yw")}), again);
    EXPECT_EQ(Stored(), stored);
}

TEST_F(CorrectRates, PaperTypesAreTalliedApart) {
    AddKey("wl", {{"A", "1", "1", "A", "3", "0"}, {"B", "1", "1", "B", "3", "0"}});
    AddSheet("wl", "001", "A", "A");
    AddSheet("wl", "002", "B", "A");
    AddSheet("wl", "003", "B", "B");
    RecordingSink sink;
    CorrectRateRun(Input({Subject("物理", "wl")}), sink);
    ASSERT_EQ(sink.pages.size(), 1u);
    // Each paper type divides by its own sheets: paper A has two, so one right answer is 50%, and
    // paper B has one, giving 100%. The type is appended to the number only when the key has
    // several papers; a key of one paper shows a plain "1".
    EXPECT_EQ(sink.pages[0].rows[0], (Row{"1(A)", "50.00%", "50.00%", "50.00%"}));
    EXPECT_EQ(sink.pages[0].rows[1], (Row{"1(B)", "0.00%", "100.00%", "100.00%"}));
    // Stored with the question numbers as the key holds them.
    EXPECT_EQ(karvelo_test::QueryRows("SELECT qus_no, right_percent FROM wl_t_percent_info ORDER BY id",
                                      m_exam.str()),
              (std::vector<std::vector<std::string>>{{"1", "50.00%"}, {"1", "100.00%"}}));
}

TEST_F(CorrectRates, ASubjectWithoutSheetsGetsAnEmptyPage) {
    AddKey("yw", {{"A", "1", "1", "A", "2", "0"}});
    RecordingSink sink;
    CorrectRateRun(Input({Subject("語文", "yw")}), sink);
    ASSERT_EQ(sink.pages.size(), 1u);
    // With no sheets there are no answers to make columns of, yet the key's question keeps its
    // row, and its rate is 0.00% although the divisor is zero.
    EXPECT_TRUE(sink.pages[0].headers.empty());
    EXPECT_EQ(sink.pages[0].rows, (std::vector<Row>{{"1", "0.00%"}}));
}

TEST_F(CorrectRates, AFailedStoreIsReported) {
    // A subject alias so long that its percent table cannot be named.
    const std::string alias(52, 'x');
    AddKey(alias.c_str(), {{"A", "1", "1", "A", "2", "0"}});
    RecordingSink sink;
    const RunReport report = CorrectRateRun(Input({Subject("語文", alias.c_str())}), sink);
    EXPECT_TRUE(report.storeFailed);
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_NE(sink.messages[0].Find("語文"), -1);
    // A failed store does not cost the user the page: the rates are still shown beside the
    // message.
    EXPECT_EQ(sink.pages.size(), 1u);
}

TEST_F(RunTest, LotteryListFromAScorePage) {
    // The number is 22 characters long: the area 4401 followed by an 18-character identity number.
    // The export splits it into those two columns and takes the picture path from this sheet.
    AddSheet("yw", "4401123456789012345678", "A", "A", "c:/pics/1.jpg");
    QTemporaryDir dir;
    PageSnapshot page;
    page.caption = "語文成績計算";
    // The first row holds the titles, so the students start at the second. 乙 has an 18-character
    // number and no sheet, which leaves both the area and the picture path empty in the export.
    page.cells = {{"序號", "姓名", "准考證號", "班級", "1", "成績", "班級名次", "年級名次"},
                  {"1", "甲", "4401123456789012345678", "1班", "2", "2.0", "1", "1"},
                  {"2", "乙", "123456789012345678", "1班", "0", "0.0", "2", "2"}};
    RecordingSink sink;
    ASSERT_TRUE(LotteryExportRun(Input({Subject("語文", "yw")}), page, dir.path().toStdString(), sink));
    EXPECT_EQ(sink.messages, (Row{LoadStringById(183)}));
    COptExcel book;
    ASSERT_TRUE(book.InitExcel());
    ASSERT_TRUE(book.OpenExcelBook((dir.path() + "/yw_t_lottery_info.xls").toStdString()));
    book.SelectSheet(1);
    const std::vector<Row> expected = {{"序号", "姓名", "身份证号", "得分", "图片路径", "地区"},
                                       {"1", "甲", "123456789012345678", "2.0", "c:/pics/1.jpg", "4401"},
                                       {"2", "乙", "123456789012345678", "0.0", "", ""}};
    for (size_t r = 0; r < expected.size(); ++r)
        for (size_t c = 0; c < expected[r].size(); ++c)
            EXPECT_EQ(book.GetCellValue(static_cast<int>(r) + 1, static_cast<int>(c) + 1), expected[r][c])
                << r << "," << c;

    RecordingSink total;
    // Only the caption changes, the cells stay the same: the caption decides whether a page is a
    // subject's score page, and the total page is refused with message 305.
    page.caption = "總成績計算";
    EXPECT_FALSE(LotteryExportRun(Input({Subject("語文", "yw")}), page, dir.path().toStdString(), total));
    EXPECT_EQ(total.messages, (Row{LoadStringById(305)}));
}

TEST(PageExport, WritesEveryCellAsTextAndReportsAFailedSave) {
    QTemporaryDir dir;
    // The slash in the caption must not create a subfolder, and "007" must keep its zeros, which a
    // numeric cell would drop.
    PageSnapshot page{"總成績/計算", {{"序號", "姓名"}, {"1", "007"}}};
    CString error;
    const CString path = ExportPage(page, dir.path().toStdString(), "exam1", error);
    ASSERT_EQ(path, CString(dir.path().toStdString() + "/exam/exam_pic/exam1/result/總成績_計算.xls"));
    COptExcel book;
    ASSERT_TRUE(book.InitExcel());
    ASSERT_TRUE(book.OpenExcelBook(path));
    book.SelectSheet(1);
    EXPECT_EQ(book.GetCellValue(1, 1), CString("序號"));
    EXPECT_EQ(book.GetCellValue(2, 2), CString("007"));

    // A header-only page is a one-row workbook; a folder that cannot be made
    // is an error, never a saved path.
    PageSnapshot empty{"x", {{"題號", "正答率"}}};
    EXPECT_FALSE(ExportPage(empty, dir.path().toStdString(), "exam1", error).IsEmpty());
    // Folders cannot be created under /proc, so this fails whatever rights the test has. The text
    // "NULL" is refused as a folder too, although it would be a valid relative path.
    EXPECT_TRUE(ExportPage(empty, "/proc/no_such", "exam1", error).IsEmpty());
    EXPECT_TRUE(ExportPage(empty, "NULL", "exam1", error).IsEmpty());
}

}  // namespace
