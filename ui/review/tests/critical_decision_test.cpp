// A borderline decision without windows: the corrected result string, the
// score-file renames in a real folder, and the decision's writes on the
// test server, every kind with every decision, and a failing statement
// leaving everything as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "database/testing/TestDatabase.h"
#include "element/Lump.h"
#include "ui/review/CriticalDecision.h"
#include "ui/review/FileMoves.h"
#include "ui/template/tests/TemplateTree.h"

namespace {

// Tests a borderline decision in three stages: corrected answers are merged into the stored result
// string, score files are renamed in a temporary folder, and the decision is written to three
// database tables. The string tests need only regions built in memory. ScoreRenames adds a folder
// with real files, and CriticalWrites a database with result, upload and log tables. The last two
// also force a failure halfway and check that the state before it is restored.
struct RegionList {
    CElement list;
    // The regions also belong to a page, and the list only refers to them. It is emptied before
    // the CElement itself is destroyed.
    ~RegionList() { list.clear(0); }
};

// Fills the answers from item 0 upwards. Items beyond the given answers keep what AddLump left in
// them.
CLump* Region(CPage* page, int kind, int items, std::vector<const char*> answers) {
    CLump* r = AddLump(page, kind, CRect(), 1, items, 4);
    for (size_t i = 0; i < answers.size(); ++i)
        r->SetAnswer(static_cast<int>(i), answers[i]);
    return r;
}

}  // namespace

TEST(CriticalCorrections, TheResultTakesTheCorrectedAnswersPositionByPosition) {
    CoursePtr course = MakeCourse();
    CPage* page = AddPage(AddTemplate(course.get(), "A"), "");
    CLump* first = Region(page, kLumpSingleChoice, 2, {"A", "AC"});
    // Its answer must not show up in the result string: this region uses up no position, and the
    // next one carries on where the first ended.
    CLump* elective = Region(page, kLumpElectiveTag, 1, {"2"});
    // Answers that need cleaning: outer spaces are dropped, the empty one becomes ".", and the
    // bytes between C and D disappear. The literal is split because D is a hex digit and would
    // otherwise be read as part of the escape before it.
    CLump* second = Region(page, kLumpMultipleChoice, 3,
                           {" B ", "",
                            "C\xE3\x80\x80"
                            "D"});
    RegionList regions;
    for (CLump* r : {first, elective, second})
        regions.list.push_back(r);

    // In the first case position 0 takes A, "#" stays, positions 2 and 3 take AC and B, 4 takes
    // "." for the empty answer and 5 takes CD. An empty stored string still counts as one
    // position, which is why it yields "A".
    const struct {
        const char* stored;
        bool absent;
        const char* expected;
    } cases[] = {
        // "#" belongs to no region, the elective region takes nothing.
        {"B_#_C_D_A_B", false, "A_#_AC_B_._CD"},
        {"#_#_B_C_D_A_B", false, "#_#_A_AC_B_._CD"},
        // The absent decision blanks every position a region takes.
        {"B_#_C_D_A_B", true, "._#_._._._."},
        // Positions beyond the regions stay, cleaned; fewer positions end the walk.
        {"B_C_D_A_B_ X _", false, "A_AC_B_._CD_X_."},
        {"B", false, "A"},
        {"", false, "A"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CorrectResult(c.stored, &regions.list, c.absent).result, CString(c.expected)) << c.stored;
    // There is no score region in the list, so none may be reported.
    EXPECT_FALSE(CorrectResult("B_C", &regions.list, false).scoreRegion);
}

TEST(CriticalCorrections, ElectiveChoicesComeFromTheCorrectedAnswers) {
    CoursePtr course = MakeCourse();
    CPage* page = AddPage(AddTemplate(course.get(), "A"), "");
    CLump* elective = Region(page, kLumpElectiveTag, 3, {"13"});
    // Number 22 and a count of three items give the item numbers 22, 23 and 24. The answer "13" is
    // read both as the value 13 and as the digits 1 and 3.
    elective->SetStartNum(22);
    elective->SetItemsCount(3);
    elective->SetAnswerCount(2);
    CLump* single = Region(page, kLumpSingleChoice, 1, {"A"});
    RegionList regions;
    regions.list.push_back(elective);
    regions.list.push_back(single);
    const std::vector<ElectiveChoice> choices = ElectiveChoicesFromRegions(&regions.list);
    // The single-choice region yields no entry, so only the elective one is left.
    ASSERT_EQ(choices.size(), 1u);
    EXPECT_EQ(choices[0].value, 13);
    EXPECT_EQ(choices[0].count, 2);
    EXPECT_EQ(choices[0].digits, (std::vector<int>{1, 3}));
    EXPECT_EQ(choices[0].itemNumbers, (std::vector<int>{22, 23, 24}));
}

TEST(CriticalCorrections, TheOperationTimeHasNoLeadingZeros) {
    std::tm t{};
    // tm counts years from 1900 and months from 0, so month 2 is March and the text shows 3.
    t.tm_year = 2026 - 1900, t.tm_mon = 2, t.tm_mday = 7, t.tm_hour = 8, t.tm_min = 5, t.tm_sec = 9;
    EXPECT_EQ(FormatOperationTime(t), CString("2026/3/7 8:5:9"));
    t.tm_mon = 11, t.tm_mday = 24, t.tm_hour = 23, t.tm_min = 59, t.tm_sec = 30;
    EXPECT_EQ(FormatOperationTime(t), CString("2026/12/24 23:59:30"));
}

// Written-answer regions related to figure-eight score regions, the cut
// files of the old scores in a folder.
class ScoreRenames : public ::testing::Test {
protected:
    void SetUp() override {
        tmpl = AddTemplate(course.get(), "A");
        CPage* page = AddPage(tmpl, "");
        for (int i = 0; i < 4; ++i) {
            CLump* answer = AddLump(page, kLumpSubjective, CRect());
            // The relation is the score region's index on the page. The four answer regions take 0
            // to 3, so the scores added after them are 4 to 7, and answer region i points to
            // scores[i]. Adding them in another order would break the link.
            answer->SetRelation(0, 4 + i);
        }
        for (int i = 0; i < 4; ++i)
            scores.push_back(AddLump(page, kLumpScoreDigits, CRect(), 1, 1, 10));
    }
    // Writes the file's own name into it, so that a test can tell later whether another file was
    // moved over it.
    void Touch(const std::string& name) { std::ofstream(dir.path / name) << name; }
    bool Has(const std::string& name) const { return std::filesystem::exists(dir.path / name); }
    // The old score travels in the region's image name and the new one in its answer.
    // RememberStoredScores, tested below, is what puts the old one there from the stored result.
    void Score(int i, const char* old, const char* now) {
        scores[static_cast<size_t>(i)]->SetCurImageName(old);
        scores[static_cast<size_t>(i)]->SetAnswer(0, now);
    }

    CoursePtr course = MakeCourse();
    CTemplate* tmpl = nullptr;
    // Borrowed from the page. scores[i] belongs to the answer region with number i + 1.
    std::vector<CLump*> scores;
    TempFolder dir{"critical-renames"};
};

TEST_F(ScoreRenames, EachOfTheFourCasesMovesItsFile) {
    // A file is named after its score with "_s", or after the region's number without it while the
    // score is unread. For the second region, 6 becoming "-1" turns 6_s.jpg into 2.jpg. For the
    // third, "-" becoming 3 turns 3.jpg into 3_s.jpg.
    Score(0, "5", "7");   // score to score
    Score(1, "6", "-1");  // score to the region's number
    Score(2, "-", "3");   // number to score
    Score(3, "-", "-1");  // both unread: nothing
    for (const char* f : {"5_s.jpg", "6_s.jpg", "3.jpg", "4.jpg"})
        Touch(f);
    const std::vector<ScoreRename> plan = PlanScoreRenames(tmpl, dir.path.string(), "jpg");
    // The fourth region is unread before and after, so it is left out of the plan and 4.jpg stays.
    ASSERT_EQ(plan.size(), 3u);
    CFileMoves moves;
    CString blocked;
    ASSERT_TRUE(ApplyScoreRenames(plan, moves, &blocked));
    EXPECT_TRUE(Has("7_s.jpg") && !Has("5_s.jpg"));
    EXPECT_TRUE(Has("2.jpg") && !Has("6_s.jpg"));
    EXPECT_TRUE(Has("3_s.jpg") && !Has("3.jpg"));
    EXPECT_TRUE(Has("4.jpg"));
}

TEST_F(ScoreRenames, ARenameOntoAnotherRegionsFileStopsAndPutsBackWhatMoved) {
    // This move to 8_s.jpg is free and can go ahead before the second one is blocked. That gives
    // the undo something to put back.
    Score(0, "5", "8");
    Score(1, "6", "7");  // 7_s belongs to another region already
    Score(2, "1", "1");
    Score(3, "2", "2");
    for (const char* f : {"5_s.jpg", "6_s.jpg", "7_s.jpg"})
        Touch(f);
    CFileMoves moves;
    CString blocked;
    EXPECT_FALSE(ApplyScoreRenames(PlanScoreRenames(tmpl, dir.path.string(), "jpg"), moves, &blocked));
    // The caller gets the full path of the target that was in the way.
    EXPECT_EQ(blocked, dir / "7_s.jpg");
    EXPECT_TRUE(Has("5_s.jpg") && Has("6_s.jpg") && Has("7_s.jpg") && !Has("8_s.jpg"));
    // That the file exists isn't enough, since 6_s.jpg could have been moved over it. Its text
    // must still be its own name.
    std::ifstream in(dir.path / "7_s.jpg");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "7_s.jpg");
}

TEST_F(ScoreRenames, TheStoredScoresAreRememberedFromTheLastPositionOfEachRegion) {
    RegionList regions;
    CLump* single = AddLump(tmpl->item(0), kLumpSingleChoice, CRect(), 1, 2, 4);
    regions.list.push_back(single);
    regions.list.push_back(scores[0]);
    // The single-choice region has two items and takes positions 0 and 1, so the later one, B, is
    // remembered. "#" is passed over, and the score region takes 12.
    RememberStoredScores("A_B_#_12", &regions.list);
    EXPECT_EQ(single->GetCurImageName(), CString("B"));
    EXPECT_EQ(scores[0]->GetCurImageName(), CString("12"));
}

// The decision's writes on the test server.
class CriticalWrites : public karvelo_test::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        if (IsSkipped())
            return;
        db = CreatedDatabase("critical");
        tables = MakeCriticalTables(db, "sx", "lk");
        CMySQLOperation op = Operation();
        // The tables get their names from MakeCriticalTables, and the operation must carry the
        // same names before create_table builds the statements. Those are only text until RunSql
        // sends the three together.
        op.m_result_info = tables.result;
        op.m_upload_info = tables.upload;
        op.m_operation_info = tables.log;
        ASSERT_TRUE(karvelo_test::RunSql(op.create_table(kTableResult).str() +
                                             op.create_table(kTableUpload).str() +
                                             op.create_table(kTableOperation).str(),
                                         db.str()));
    }

    // A sheet flagged with kind (every other flag 0), with an upload row.
    void AddSheet(const CString& admission, int kind) {
        // The flags stand in the column order of the INSERT below, which isn't the order of the
        // kinds. position translates: kind 0 sets place 1, status_mult, and kind 4 sets place 5,
        // status_ab.
        std::string flags[6] = {"0", "0", "0", "0", "0", "0"};
        // status_null, status_mult, status_absent, status_discipline, status_option, status_ab
        const int position[6] = {1, 0, 2, 3, 5, 4};
        // A kind outside 0 to 5 gives a sheet with no flag set.
        if (kind >= 0 && kind < 6)
            flags[position[kind]] = "1";
        std::string values = "'" + std::string(admission.str()) + "', 'n', 'A_B', '/p/1.jpg;/p/2.jpg', 'A'";
        for (const std::string& f : flags)
            values += ", '" + f + "'";
        values += ", 0, '1', '0.1'";
        ASSERT_TRUE(karvelo_test::RunSql(
            "INSERT INTO `" + std::string(tables.result.str()) +
                "` (stu_admission, stu_name, stu_result, image_path, stu_ab, status_null, status_mult, "
                "status_absent, status_discipline, status_option, status_ab, way_flag, stu_options, "
                "skewings) "
                "VALUES (" +
                values + "); INSERT INTO `" + std::string(tables.upload.str()) +
                "` (stu_admission, local_path, net_path) VALUES ('" + admission.str() + "', 'l', 'n')",
            db.str()));
    }

    std::map<std::string, std::string> Row(const CString& admission) {
        const auto rows = karvelo_test::QueryRows(
            "SELECT stu_result, stu_ab, status_null, status_mult, status_absent, status_discipline, "
            "status_option, status_ab, stu_options FROM `" +
                std::string(tables.result.str()) + "` WHERE stu_admission = '" + admission.str() + "'",
            db.str());
        std::map<std::string, std::string> out;
        // A missing or doubled row gives an empty map, which then differs from the expected
        // columns instead of being read out of range.
        if (rows.size() != 1)
            return out;
        const char* names[] = {"stu_result",    "stu_ab",        "status_null",
                               "status_mult",   "status_absent", "status_discipline",
                               "status_option", "status_ab",     "stu_options"};
        // The names are matched to the columns by position, so their order must be that of the
        // SELECT.
        for (size_t i = 0; i < 9; ++i)
            out[names[i]] = rows[0][i];
        return out;
    }
    size_t Count(const CString& table, const CString& admission) {
        return karvelo_test::QueryRows("SELECT id FROM `" + std::string(table.str()) +
                                           "` WHERE stu_admission = '" + admission.str() + "'",
                                       db.str())
            .size();
    }

    CString db;
    CriticalTables tables;
};

TEST_F(CriticalWrites, EveryKindWithEveryDecisionWritesItsColumnsAndOneLogRow) {
    const char* kindColumns[6] = {"status_mult",       "status_null", "status_absent",
                                  "status_discipline", "status_ab",   "status_option"};
    const char* decisionColumns[4] = {nullptr, "status_null", "status_absent", "status_discipline"};
    for (int kind = 0; kind < 6; ++kind)
        for (int action = 0; action < 4; ++action) {
            CString admission;
            // Each pair gets a number of its own, such as 942 for kind 4 with action 2, because
            // the 24 sheets share the same tables.
            admission.Format("9%d%d", kind, action);
            AddSheet(admission, kind);
            const auto before = Row(admission);
            DecisionWrite d;
            d.admission = admission;
            d.kind = kind;
            d.action = action;
            d.result = "C_D";
            d.statusBits = 0x04 | 0x10;  // blank and elective borderline, as a re-read may find
            d.paperType = "B";
            if (kind == kCriticalElective)
                d.electives = {ElectiveChoice{2, 1, 1, {2}, {22}}, ElectiveChoice{13, 2, 1, {1, 3}, {30}}};
            d.time = "2026/3/7 8:5:9";
            int message = 0;
            ASSERT_TRUE(WriteDecision(Operation(), tables, d, &message)) << kind << "/" << action;
            SCOPED_TRACE(::testing::Message() << "kind " << kind << ", action " << action);

            // Starts from the row as it was, so a column the decision shouldn't touch is compared
            // too.
            std::map<std::string, std::string> expected = before;
            expected["stu_result"] = "C_D";
            // Only the paper type and elective kinds take over the flags of a re-read: 0x04 sets
            // status_null, and the other three become 0. The first four kinds leave the bits
            // unused.
            if (kind >= 4) {
                expected["status_null"] = "1", expected["status_mult"] = "0";
                expected["status_absent"] = "0", expected["status_discipline"] = "0";
            }
            // The bit 0x10 shows up as status_option here. For the elective kind that column is
            // its own flag and is cleared further down.
            if (kind == kCriticalPaperType)
                expected["status_option"] = "1", expected["stu_ab"] = "B";
            if (kind == kCriticalElective)
                expected["stu_options"] = "2_13";
            // The kind's flag is cleared before the decision's flag is set. The order matters
            // where both are the same column: kind 1 with action 1 must end with status_null at 1.
            expected[kindColumns[kind]] = "0";
            if (decisionColumns[action])
                expected[decisionColumns[action]] = "1";
            EXPECT_EQ(Row(admission), expected);
            // A settled decision also removes the sheet's upload row.
            EXPECT_EQ(Count(tables.upload, admission), 0u);
            const auto log = karvelo_test::QueryRows(
                "SELECT previously_status, operation_type, operation_time FROM `" +
                    std::string(tables.log.str()) + "` WHERE stu_admission = '" + admission.str() + "'",
                db.str());
            ASSERT_EQ(log.size(), 1u);
            EXPECT_EQ(log[0][0], std::to_string(kind));
            EXPECT_EQ(log[0][1], std::to_string(action));
            EXPECT_EQ(log[0][2], "2026/3/7 8:5:9");
        }
}

TEST_F(CriticalWrites, AFailingStatementLeavesTheRowTheUploadRowAndTheLogAsTheyWere) {
    // One kind that ignores the re-read flags and one that takes them over, so that the undo is
    // checked for both sorts of write.
    for (int kind : {kCriticalMult, kCriticalPaperType}) {
        CString admission;
        admission.Format("8%d", kind);
        AddSheet(admission, kind);
        const auto before = Row(admission);
        DecisionWrite d;
        d.admission = admission;
        d.kind = kind;
        d.action = kDecisionAbsent;
        d.result = "._.";
        d.statusBits = 0x01;
        d.time = "t";
        int message = 0;
        // The last argument is asked at each step and makes the fourth one fail. What the earlier
        // steps wrote has to be undone, which the three checks below confirm for the result row,
        // the upload row and the log.
        EXPECT_FALSE(WriteDecision(Operation(), tables, d, &message, [](int step) { return step == 4; }));
        EXPECT_EQ(message, 61391);
        EXPECT_EQ(Row(admission), before);
        EXPECT_EQ(Count(tables.upload, admission), 1u);
        EXPECT_EQ(Count(tables.log, admission), 0u);
    }
}

TEST_F(CriticalWrites, ASheetWithoutAResultRowIsRefusedAndNotLogged) {
    DecisionWrite d;
    // The apostrophe must reach the server as part of the value. The refusal has to come from the
    // missing row, message 61218, and not from a broken statement.
    d.admission = "O'Brien";
    d.time = "t";
    int message = 0;
    EXPECT_FALSE(WriteDecision(Operation(), tables, d, &message));
    EXPECT_EQ(message, 61218);
    // Count puts the text into its SQL as it stands, so the apostrophe is doubled here.
    EXPECT_EQ(Count(tables.log, "O''Brien"), 0u);
}

TEST_F(CriticalWrites, TheKindsRowsComeBackAsColumnsWithEmptyOnesInPlace) {
    // Two sheets with different flags: the load for kCriticalMult must return the first and leave
    // out the second.
    AddSheet("100", kCriticalMult);
    AddSheet("101", kCriticalNull);
    // The two columns are emptied to show that empty values keep their place. If they were
    // dropped, the image path checked below would move to another index.
    ASSERT_TRUE(karvelo_test::RunSql("UPDATE `" + std::string(tables.result.str()) +
                                         "` SET stu_ab = '', stu_name = '' WHERE stu_admission = '100'",
                                     db.str()));
    std::vector<ResultRow> rows;
    int message = 0;
    ASSERT_TRUE(LoadKindRows(Operation(), tables, kCriticalMult, rows, &message));
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].size(), static_cast<size_t>(kResultColumns));
    EXPECT_EQ(rows[0][kColAdmission], CString("100"));
    EXPECT_EQ(rows[0][kColPaperType], CString(""));
    EXPECT_EQ(rows[0][kColImagePath], CString("/p/1.jpg;/p/2.jpg"));
    CString result, options;
    ASSERT_TRUE(ReadStoredResult(Operation(), tables, "101", &result, &options, &message));
    EXPECT_EQ(result, CString("A_B"));
    EXPECT_EQ(options, CString("1"));
    // A number without a row is a failure with a message of its own, not an empty result.
    EXPECT_FALSE(ReadStoredResult(Operation(), tables, "404", &result, &options, &message));
    EXPECT_EQ(message, 61218);
    EXPECT_EQ(ReadCentreNumber(Operation(), db, "100"), CString("001"));
}
