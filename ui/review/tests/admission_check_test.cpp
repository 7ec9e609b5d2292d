// The admission check of a settle against the test server: it decides and
// writes nothing.
#include <gtest/gtest.h>

#include "database/MySQLOperation.h"
#include "database/testing/TestDatabase.h"
#include "ui/review/AdmissionCheck.h"

using karvelo_test::QueryRows;

namespace {

// Calls CheckAdmission on a database seeded with two students and one stored result row, and
// compares the decision it returns field by field. SetUp does the seeding and keeps the database
// name in m_db. The tests then take a fresh CMySQLOperation from ResultOperation, so one that has
// been altered to fail can't affect another call. The student type check and the operator's yes or
// no are passed in as lambdas, which lets a table of cases steer them without a dialog.
class AdmissionCheckTest : public karvelo_test::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // A skip in the base SetUp doesn't end this function by itself. Without the return, the
        // seeding below would run with no test server behind it.
        if (IsSkipped())
            return;
        m_db = CreatedDatabase();
        CMySQLOperation op = Operation();
        for (const char* row : {"Ann,0102031,G1,C1,North,r,science,F", "Bob,0102042,G1,C1,North,r,arts,M"})
            ASSERT_EQ(op.operate_info(m_db, row, kTableStudent, kOpInsert), 1);
        // The result table's name has to be set before the insert that uses it. ResultOperation
        // repeats the name and the last query of the first test spells it out, so the three must
        // stay the same.
        op.m_result_info = "m_A_result_info";
        ASSERT_EQ(
            op.operate_info(m_db, "0102031,Ann,r,/s/old.jpg,A,0,0,0,0,0,0,1,o,s", kTableResult, kOpInsert),
            1);
    }
    CMySQLOperation ResultOperation() const {
        CMySQLOperation op = Operation();
        op.m_result_info = "m_A_result_info";
        return op;
    }
    CString m_db;
};

TEST_F(AdmissionCheckTest, DecidesWithoutWriting) {
    struct Case {
        const char* what;
        const char* admission;
        const char* pages;
        // Copied to matchStudents. When false, an unknown number such as 7777 goes on, and the
        // number itself serves as the student's name.
        bool match;
        // What the student type lambda answers for this case.
        bool fits;
        bool yes;
        bool goOn;
        int message;
        bool deleteStored;
        const char* storedPages;
        const char* name;
    };
    // The stored row holds 0102031 with /s/old.jpg. Settling /s/n.jpg for that number goes on only
    // with a Yes, and then deleteStored is set and storedPages names the old path. Settling
    // /s/old.jpg again goes on even though the answer is No, with storedPages left empty.
    const Case cases[] = {
        {"empty number", "", "/s/n.jpg", true, true, true, false, 61230, false, "", ""},
        {"no such student", "0999", "/s/n.jpg", true, true, true, false, 61237, false, "", ""},
        {"type mismatch", "0102042", "/s/n.jpg", true, false, true, false, 0, false, "", ""},
        {"no stored sheet", "0102042", "/s/n.jpg", true, true, true, true, 0, false, "", "Bob"},
        {"same sheet again", "0102031", "/s/old.jpg", true, true, false, true, 0, true, "", "Ann"},
        {"other sheet, Yes", "0102031", "/s/n.jpg", true, true, true, true, 0, true, "/s/old.jpg", "Ann"},
        {"other sheet, No", "0102031", "/s/n.jpg", true, true, false, false, 0, false, "", ""},
        {"students not matched", "7777", "/s/n.jpg", false, false, true, true, 0, false, "", "7777"},
    };
    for (const Case& c : cases) {
        CMySQLOperation op = ResultOperation();
        AdmissionCheckInput in;
        in.admission = c.admission;
        in.pages = c.pages;
        in.matchStudents = c.match;
        int asked = 0;
        const AdmissionDecision d = CheckAdmission(
            op, m_db, in, [&](const CString&) { return c.fits; },
            [&] {
                ++asked;
                return c.yes;
            });
        EXPECT_EQ(d.goOn, c.goOn) << c.what;
        EXPECT_EQ(d.messageId, c.message) << c.what;
        // A type mismatch carries its reason as text, with the message number left at 0. The
        // unmatched case also has fits set to false but still goes on, so it is kept out here.
        if (!c.fits && c.match) {
            EXPECT_EQ(d.messageText, CString("學生類型不匹配！")) << c.what;  // the interface's language
        }
        EXPECT_EQ(d.deleteStored, c.deleteStored) << c.what;
        EXPECT_EQ(d.storedPages, CString(c.storedPages)) << c.what;
        if (c.goOn) {
            EXPECT_EQ(d.studentName, CString(c.name)) << c.what;
        }
        if (c.goOn && c.match) {
            EXPECT_EQ(d.centreNo, CString("001")) << c.what;
        }
    }
    // Nothing was written: the stored row is still there.
    EXPECT_EQ(QueryRows("SELECT image_path FROM m_A_result_info", m_db.GetString()).size(), 1u);
}

TEST_F(AdmissionCheckTest, AFailedLookupStopsTheSettle) {
    CMySQLOperation op = ResultOperation();
    // A column that doesn't exist makes the lookup of the stored sheet fail. That must stop the
    // settle with message 104 and not pass for "no stored sheet", which would go on. Both lambdas
    // answer true, so neither of them is what stops it.
    op.m_image_path = "no_such_column";
    AdmissionCheckInput in;
    in.admission = "0102031";
    in.pages = "/s/n.jpg";
    const AdmissionDecision d = CheckAdmission(
        op, m_db, in, [](const CString&) { return true; }, [] { return true; });
    EXPECT_FALSE(d.goOn);
    EXPECT_EQ(d.messageId, 104);
}

}  // namespace
