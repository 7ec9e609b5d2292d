// Student matching against the throwaway MariaDB server.
#include <gtest/gtest.h>

#include <algorithm>

#include "database/MySQLOperation.h"
#include "database/testing/TestDatabase.h"
#include "element/IdenParms.h"
#include "logic/LogicGlobalPtr.h"
#include "ui/scan/StudentMatching.h"

using karvelo_test::QueryRows;
using Rows = std::vector<std::vector<std::string>>;

namespace {

// Gives each test its own fixture: eight students, one of them with a stored result row, an empty
// error table and an open connection. Tests reach the database through m_op for the matching and
// through separate raw queries for the checks.
class MatchingTest : public karvelo_test::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // A skip in the base SetUp returns only from that function, so this one has to stop by
        // itself before it touches a database.
        if (IsSkipped())
            return;
        m_db = CreatedDatabase();
        m_op = Operation();
        // These names must agree with the table names written out in the raw SQL below and in
        // Errors().
        m_op.m_result_info = "sx_lk_result_info";
        m_op.m_error_info = "sx_lk_error_info";
        // name, admission, grade, class, school, remark, type, sex, centre, centre no, room no, seat no
        const std::vector<std::vector<CString>> students = {
            {"Ann", "0101001", "G1", "C1", "North", "", "science", "F", "East", "01", "01", "1"},
            {"Bob", "0101002", "G1", "C1", "North", "", "arts", "M", "East", "01", "01", "2"},
            {"Cat", "0102001", "G1", "C2", "North", "", "science", "F", "East", "01", "02", "1"},
            {"Dan", "0201001", "G1", "C3", "South", "", "science", "M", "West", "02", "01", "1"},
            {"Eve", "0101003", "G1", "C1", "North", "", "all", "F", "East", "01", "01", "3"},
            {"O'Neil", "01'01004", "G1", "C1", "North", "", "science", "M", "East", "01", "01", "4"},
            {"Hal", "0101005", "G1", "C1", "North", "", "science", "M", "East", "01", "01", "5"},
            {"Ivy", "0101006", "G1", "C1", "North", "", "science", "F", "East", "", "01", "6"},
        };
        for (const auto& s : students) {
            // The insert takes only the first eight columns; the centre, centre number, room and
            // seat follow in the UPDATE.
            ASSERT_EQ(m_op.operate_info(m_db, std::vector<CString>(s.begin(), s.begin() + 8), kTableStudent,
                                        kOpInsert),
                      1);
            CString admission = s[1];
            // The raw statement needs quotes doubled, so 01'01004 is sent as 01''01004. The insert
            // above gets the number as it is. The other values used in the statement contain no
            // quotes.
            admission.Replace("'", "''");
            ASSERT_TRUE(karvelo_test::RunSql("UPDATE stu_info SET stu_center = '" + s[8].str() +
                                                 "', stu_center_no = '" + s[9].str() + "', stu_room_no = '" +
                                                 s[10].str() + "', stu_seat_no = '" + s[11].str() +
                                                 "' WHERE stu_admission = '" + admission.str() + "'",
                                             m_db.GetString()));
        }
        // This row makes Hal an already filed student. Its two image paths come back in front of
        // the "?" in the duplicate errors.
        ASSERT_EQ(m_op.operate_info(m_db,
                                    std::vector<CString>{"0101005", "Hal", "A", "old/p1.tif;old/p2.tif", "A",
                                                         "0", "0", "0", "0", "0", "0", "0", ".", ""},
                                    kTableResult, kOpInsert),
                  1);
        // MatchStudent is given no database name, so the connection must already be open with the
        // database selected.
        ASSERT_EQ(m_op.connect(), 1);
        ASSERT_EQ(m_op.select_db(m_db), 1);
        // The run creates its error table before it starts.
        ASSERT_EQ(m_op.operate_info_null(std::vector<CString>{"0", "x", "0"}, kTableError, kOpInsert), 1);
        // Removes the row just inserted, so Errors() shows only what the test itself caused.
        ASSERT_TRUE(karvelo_test::RunSql("DELETE FROM sx_lk_error_info", m_db.GetString()));
    }
    void TearDown() override {
        // Runs after a failed or skipped SetUp too. The connection is closed before the base class
        // tears down, and the shared parameters, whose extra_code the tests change, are put back.
        m_op.close();
        *CLogicGlobalPtr().GetGlobalPtr() = m_saved;
        DatabaseTest::TearDown();
    }
    Rows Errors() {
        return QueryRows("SELECT error_type, image_path, way_flag FROM sx_lk_error_info ORDER BY 1, 2",
                         m_db.GetString());
    }

    CString m_db;
    CMySQLOperation m_op;
    // Copied when the fixture is constructed, before SetUp or a test body can change the shared
    // parameters.
    CIdenParms m_saved = *CLogicGlobalPtr().GetGlobalPtr();
};

// One sheet and its expected outcome. A null centre marks the sheet of an already filed student,
// for which the loop expects a duplicate instead of an abnormal error.
struct Sheet {
    const char* admission;
    int expect;
    const char* name;    // name given back
    const char* centre;  // centre number the sheet is filed under
};

// Mode 0 searches all students; modes 1 and 2 limit the search to the centre or room of the first
// student found. After Ann in room 01, Cat in room 02 is refused. If the first sheet matches
// nobody, no limit is set yet: Cat is then found and fixes room 02, so Ann is the one refused.
TEST_F(MatchingTest, ModesAndTypesDecideWhoIsFound) {
    // With the middle value 0 a student must be of type "science" or "all"; with 1 any type is
    // taken, which lets Bob from arts in.
    const SubjectStudentTypes science{"science", 0, "all"}, everyone{"science", 1, "all"};
    struct {
        const char* name;
        int mode;
        SubjectStudentTypes types;
        std::vector<Sheet> sheets;  // in order, on one cache
    } cases[] = {
        {"all students, own and contain-all type",
         0,
         science,
         {{"0201001", 1, "Dan", "02"}, {"0101003", 1, "Eve", "01"}, {"0101002", 0, "0101002", "001"}}},
        {"a contain-all subject takes every type", 0, everyone, {{"0101002", 1, "Bob", "01"}}},
        {"by centre",
         1,
         science,
         {{"0101001", 1, "Ann", "01"}, {"0102001", 1, "Cat", "01"}, {"0201001", 0, "0201001", "001"}}},
        {"by room", 2, science, {{"0101001", 1, "Ann", "01"}, {"0102001", 0, "0102001", "001"}}},
        {"a first sheet of nobody leaves the cache empty",
         2,
         science,
         {{"0999999", 0, "0999999", "001"}, {"0102001", 1, "Cat", "01"}, {"0101001", 0, "0101001", "001"}}},
        {"a student already filed", 0, science, {{"0101005", 0, "0101005", nullptr}}},
        {"a quote in the number", 1, science, {{"01'01004", 1, "O'Neil", "01"}}},
        {"an empty centre number files under 001", 0, science, {{"0101006", 1, "Ivy", "001"}}},
        {"an unread digit", 0, science, {{"01.1001", 0, "01.1001", "001"}}},
    };
    // Each sheet its own page: the same page read again would find its row.
    int page = 0;
    // Collected over all cases, because the error table is not emptied between them.
    Rows expectedErrors;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Shared by the sheets of one case, since earlier sheets decide who can be found later,
        // but new for each case.
        MatchedStudentCache cache;
        RecognitionCounters counters;
        for (const Sheet& s : c.sheets) {
            SCOPED_TRACE(s.admission);
            CString name, school, centre = "unset";
            CStudent found;
            std::vector<ScanErrorEntry> errors;
            // Filing a sheet overwrites this with the centre number, or 001 if there is none. For
            // an already filed student it stays 777, and that value is also what the centre
            // argument returns.
            CLogicGlobalPtr().GetGlobalPtr()->extra_code = "777";
            const std::string path = "new/p" + std::to_string(++page) + ".tif";
            EXPECT_EQ(MatchStudent(name, school, cache, &found, c.types, &errors, s.admission, path.c_str(),
                                   1, c.mode, &counters, 0, m_op, &centre),
                      s.expect);
            // A filed student (no centre set) is a duplicate, any other refusal abnormal.
            if (s.expect == 0 && s.centre)
                expectedErrors.push_back({"1", path, "0"});
            else if (s.expect == 0)
                expectedErrors.push_back({"2", "old/p1.tif;old/p2.tif?" + path, "0"});
            EXPECT_EQ(name, s.name);
            EXPECT_EQ(centre, s.centre ? s.centre : "777");
            EXPECT_EQ(CLogicGlobalPtr().GetGlobalPtr()->extra_code, s.centre ? s.centre : "777");
            if (s.expect == 1) {
                EXPECT_EQ(found.m_admission, s.admission);
                EXPECT_TRUE(errors.empty());
                // MatchStudent does not mark a student as filed by itself; the caller does so
                // afterwards, giving the path that a later duplicate will name.
                cache.MarkFiled(s.admission, path.c_str());
            } else {
                ASSERT_EQ(errors.size(), 1u);
            }
        }
    }
    // Guards the table itself: six abnormal sheets and one duplicate.
    EXPECT_EQ(expectedErrors.size(), 7u);
    // Errors() returns rows ordered by type and path, while these were gathered in sheet order. As
    // text, new/p10.tif comes before new/p3.tif.
    std::sort(expectedErrors.begin(), expectedErrors.end());
    EXPECT_EQ(Errors(), expectedErrors);
}

// Follows one error list, one cache and one set of counters through a series of calls. The value
// after the image path switches matching on or off, and the one after the counters is stored as
// way_flag.
TEST_F(MatchingTest, ErrorRowsAndTheFiledFlag) {
    const SubjectStudentTypes science{"science", 0, "all"};
    MatchedStudentCache cache;
    RecognitionCounters counters;
    std::vector<ScanErrorEntry> errors;
    CString name, school, centre;
    // Matching off: a stored row makes a duplicate, no row lets the sheet in
    // under its own number.
    EXPECT_EQ(MatchStudent(name, school, cache, nullptr, science, &errors, "0101005", "C:\\scan\\\\p1.tif", 0,
                           0, &counters, 1, m_op, &centre),
              0);
    EXPECT_EQ(MatchStudent(name, school, cache, nullptr, science, &errors, "0101001", "p9.tif", 0, 0,
                           &counters, 1, m_op, &centre),
              1);
    // With matching off no student is looked up, so the number itself serves as the name and the
    // cache stays empty.
    EXPECT_EQ(name, "0101001");
    EXPECT_TRUE(cache.Empty());
    // Matching on: the cached student is a duplicate only once its row was
    // written.
    EXPECT_EQ(MatchStudent(name, school, cache, nullptr, science, &errors, "0101001", "a.tif", 1, 0,
                           &counters, 0, m_op, &centre),
              1);
    EXPECT_EQ(school, "North");
    EXPECT_EQ(MatchStudent(name, school, cache, nullptr, science, &errors, "0101001", "b.tif", 1, 0,
                           &counters, 0, m_op, &centre),
              1);
    // The two calls before this found the same student without complaint; from here on a further
    // sheet is a duplicate of b.tif.
    cache.MarkFiled("0101001", "b.tif");
    EXPECT_EQ(MatchStudent(name, school, cache, nullptr, science, &errors, "0101001", "c.tif", 1, 0,
                           &counters, 0, m_op, &centre),
              0);
    EXPECT_EQ(MatchStudent(name, school, cache, nullptr, science, &errors, "", "d.tif", 1, 0, &counters, 0,
                           m_op, &centre),
              0);
    // Six calls, three errors: the stored row, the cached student marked as filed, and the empty
    // number.
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0].messageId, kMsgAdmissionRepeated);
    // The list keeps the path as it was passed in, while the database row checked below has
    // forward slashes with the doubled separator reduced to one.
    EXPECT_EQ(errors[0].text, "old/p1.tif;old/p2.tif?C:\\scan\\\\p1.tif");
    EXPECT_EQ(errors[1].messageId, kMsgAdmissionRepeated);
    EXPECT_EQ(errors[1].text, "b.tif?c.tif");
    EXPECT_EQ(errors[2].messageId, kMsgAdmissionAbnormal);
    EXPECT_EQ(errors[2].text, "d.tif");
    EXPECT_EQ(counters.duplicate, 2);
    EXPECT_EQ(counters.abnormal, 1);
    EXPECT_EQ(Errors(), (Rows{{"1", "d.tif", "0"},
                              {"2", "b.tif?c.tif", "0"},
                              {"2", "old/p1.tif;old/p2.tif?C:/scan/p1.tif", "1"}}));
    // The same sheets read again (a restarted run): their rows are there.
    errors.clear();
    // An error already stored for the same page gives this separate result, and neither the list
    // nor the table grows.
    EXPECT_EQ(MatchStudent(name, school, cache, nullptr, science, &errors, "", "d.tif", 1, 0, &counters, 0,
                           m_op, &centre),
              kMatchErrorKnown);
    EXPECT_EQ(MatchStudent(name, school, cache, nullptr, science, &errors, "0101001", "c.tif", 1, 0,
                           &counters, 0, m_op, &centre),
              kMatchErrorKnown);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(Errors().size(), 3u);
    // Emptying the cache from another thread is safe at any time.
    cache.Clear();
    EXPECT_TRUE(cache.Empty());
    CStudent entry;
    EXPECT_FALSE(cache.Find("0101001", entry));
}

// Each text is tried with matching off and on. With matching on none of them finds a student. With
// it off, the three without "." or "/" are let in under their own number and return 1, while "a/b"
// and ".." are refused. The calls also pass no counters.
TEST_F(MatchingTest, HostileNumbersChangeNothing) {
    const SubjectStudentTypes science{"science", 0, "all"};
    int page = 0;  // each sheet its own page
    for (const char* admission :
         {"' OR '1'='1", "0101001' -- ", "x'; DROP TABLE stu_info; --", "a/b", ".."}) {
        SCOPED_TRACE(admission);
        for (int flag : {0, 1}) {
            MatchedStudentCache cache;
            CString name, school, centre;
            std::vector<ScanErrorEntry> errors;
            CString path;
            path.Format("p%d.tif", ++page);
            EXPECT_EQ(
                MatchStudent(name, school, cache, nullptr, science, &errors, admission, path, flag, 0,
                             nullptr, 0, m_op, &centre),
                flag == 1 || CString(admission).Find('.') >= 0 || CString(admission).Find('/') >= 0 ? 0 : 1);
        }
    }
    // The eight students from SetUp must all still be there after the ten calls, so the table was
    // neither dropped nor changed in size.
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM stu_info", m_db.GetString()), (Rows{{"8"}}));
}

}  // namespace
