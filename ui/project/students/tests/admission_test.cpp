/*
 * Checks the layout logic without any screen: the range validation, the digit count and the run
 * that cuts each admission number into centre, room and seat. A run reports one line per school
 * and centre through a callback and returns 0 on success, while an atomic flag can end the
 * counting early. The database tests share one exam database from the fixture and compare the
 * stored columns after the call.
 */
#include <atomic>
#include <string>

#include "StudentFixture.h"
#include "ui/project/students/AdmissionLayout.h"

using namespace students_test;
using students::AdmissionRanges;

namespace {

// Each case fails at the first rule it breaks: 61357 for the first check, then 61358 for the
// centre, 61359 for the room and 61360 for the remark range. Zero means the ranges are accepted.
TEST(ValidateAdmissionRanges, ChecksInOrder) {
    const struct {
        AdmissionRanges ranges;
        int digits;
        int message;
    } kCases[] = {
        {{1, 2, 3, 4, 0, 0}, 8, 0},     {{1, 2, 3, 4, 5, 8}, 8, 0},     {{0, 2, 3, 4, 0, 0}, 8, 61357},
        {{1, 0, 0, 3, 0, 0}, 8, 61358},  // 1 x 3 is not 0: passes the first check
        {{3, 2, 3, 4, 0, 0}, 8, 61358}, {{1, 9, 3, 4, 0, 0}, 8, 61358},  // the centre range beyond the digits
        {{1, 2, 5, 4, 0, 0}, 8, 61359}, {{1, 2, 3, 9, 0, 0}, 8, 61359}, {{1, 2, 3, 4, 7, 6}, 8, 61360},
        {{1, 2, 3, 4, 0, 9}, 8, 61360}, {{1, 2, 3, 4, 0, 0}, 0, 61358},  // no students: digit count 0
    };
    for (const auto& c : kCases) {
        const AdmissionRanges& r = c.ranges;
        SCOPED_TRACE(testing::Message() << r.centreStart << "~" << r.centreEnd << " " << r.roomStart << "~"
                                        << r.roomEnd << " " << r.remarkStart << "~" << r.remarkEnd);
        EXPECT_EQ(students::ValidateAdmissionRanges(r, c.digits), c.message);
    }
}

class AdmissionTest : public StudentDatabaseTest {};

// The remark range is 0 to 0, so no seat is cut from the number and the stored seats s1 to s5 must
// survive the run.
TEST_F(AdmissionTest, EightDigitNumbersGetCentreAndRoomWhileSeatsStay) {
    ASSERT_TRUE(karvelo_test::RunSql(
        "INSERT INTO stu_info (stu_name, stu_admission, stu_school, stu_seat_no) VALUES "
        "('甲','01020304','一中','s1'),('乙','01020305','一中','s2'),('丙','01030101','一中','s3'),"
        "('丁','02010101','二中,分校','s4'),('戊','01050101','三中','s5')",
        m_exam.str()));
    // Starts at a value no count can have, so the 8 must come from the call.
    int digits = -1;
    ASSERT_EQ(students::ReadDigitCount(Database(), m_exam, digits), 0);
    EXPECT_EQ(digits, 8);

    std::atomic<int> stop{0};
    std::vector<std::string> lines;
    const int result = students::RunAdmissionLayout(
        Database(), m_exam, {1, 2, 3, 4, 0, 0}, stop, [&](const students::CentreCount& line) {
            lines.push_back(line.school.str() + "|" + line.centre.str() + "|" + std::to_string(line.rooms) +
                            "|" + std::to_string(line.students));
        });
    EXPECT_EQ(result, 0);
    // Sorting removes any dependence on the order of the reports. It compares UTF-8 bytes, which
    // is why 三中 comes before 二中. Centre 01 holds rooms 02, 03 and 05 and four students, hence
    // "3|4".
    std::sort(lines.begin(), lines.end());
    // Two schools sharing centre 01 give two lines with the same counts.
    EXPECT_EQ(lines, (std::vector<std::string>{"一中|01|3|4", "三中|01|3|4", "二中,分校|02|1|1"}));
    EXPECT_EQ(
        karvelo_test::QueryRows("SELECT stu_center, stu_center_no, stu_room_no, stu_seat_no FROM stu_info "
                                "ORDER BY id",
                                m_exam.str()),
        (Table{{"一中", "01", "02", "s1"},
               {"一中", "01", "02", "s2"},
               {"一中", "01", "03", "s3"},
               {"二中,分校", "02", "01", "s4"},
               {"三中", "01", "05", "s5"}}));
}

TEST_F(AdmissionTest, StoppedCountingStillWritesTheLayout) {
    Seed("stu_info", 3, "1234");
    // The flag is already set when the run starts, so no line is reported, yet the call still
    // returns 0.
    std::atomic<int> stop{1};
    int lines = 0;
    EXPECT_EQ(students::RunAdmissionLayout(Database(), m_exam, {1, 2, 3, 4, 5, 5}, stop,
                                           [&](const students::CentreCount&) { ++lines; }),
              0);
    EXPECT_EQ(lines, 0);
    // The first seeded number is 12341: digits 1 to 2 give centre 12, digits 3 to 4 give room 34
    // and digit 5 gives seat 1.
    EXPECT_EQ(karvelo_test::QueryRows("SELECT stu_center_no, stu_room_no, stu_seat_no FROM stu_info LIMIT 1",
                                      m_exam.str()),
              (Table{{"12", "34", "1"}}));
}

TEST_F(AdmissionTest, NoStudentsMeansNoDigitsAndABadDatabaseIsNamed) {
    int digits = -1;
    EXPECT_EQ(students::ReadDigitCount(Database(), m_exam, digits), 0);
    // An empty table is no failure: the call returns 0 and overwrites the -1 with 0, a count with
    // which the validation refuses the centre range.
    EXPECT_EQ(digits, 0);
    std::atomic<int> stop{0};
    EXPECT_EQ(students::RunAdmissionLayout(Database(), "", {1, 2, 3, 4, 0, 0}, stop, {}), 105);
}

}  // namespace
