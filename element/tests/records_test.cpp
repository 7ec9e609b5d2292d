// Dictionary entries and the value records.
#include <gtest/gtest.h>

#include <climits>

#include <cstddef>

#include "afx/module.h"
#include "element/KarveloElement.h"

namespace {

TEST(Dictionary, Grade) {
    CGrade* a = CGrade::New();
    CGrade* b = CGrade::New("Grade 1", "g1");
    EXPECT_EQ(a->GetElementType(), kElementGrade);
    EXPECT_EQ(b->GetElementType(), kElementGrade);
    EXPECT_EQ(b->GetName(), "Grade 1");
    EXPECT_EQ(b->GetOtherName(), "g1");
    // A grade has no string form: GetString is empty, and SetString reports 1 without changing the
    // name.
    EXPECT_EQ(b->GetString(), "");
    EXPECT_EQ(b->SetString("x_y"), 1);
    EXPECT_EQ(b->GetName(), "Grade 1");
    CGrade copy(*b);
    EXPECT_EQ(copy.GetElementType(), kElementGrade);
    CElement::Delete(a);
    CElement::Delete(b);
}

TEST(Dictionary, Type) {
    struct Case {
        const char *text, *name, *other;
    };
    // The text is split at "_", empty fields are skipped and fields after the second are dropped,
    // so "__Science__sc" gives Science and sc.
    const Case cases[] = {
        {"Science_sc_x", "Science", "sc"},  {"Science_sc", "Science", "sc"}, {"", "", ""},
        {"__Science__sc", "Science", "sc"}, {"Science", "Science", ""},
    };
    for (const Case& k : cases) {
        // Starts from non-empty values so that clearing is visible: "Science" alone empties the
        // other name, and empty text empties both while still returning 1.
        CType type("old", "o");
        EXPECT_EQ(type.SetString(k.text), 1);
        EXPECT_EQ(type.GetName(), k.name) << k.text;
        EXPECT_EQ(type.GetOtherName(), k.other) << k.text;
    }
    CType* type = CType::New("Science", "sc");
    EXPECT_EQ(type->GetElementType(), kElementType);
    EXPECT_EQ(type->GetIsContainAll(), 0);
    type->SetIsContainAll(1);
    // The contain-all flag is set at this point but is not part of the text, so it would not
    // survive a round trip through the string form. The copy below does carry it.
    EXPECT_EQ(type->GetString(), "Science_sc");
    CType copy(*type);
    EXPECT_EQ(copy.GetIsContainAll(), 1);
    CElement::Delete(type);
}

TEST(Records, SpecifyNumber) {
    struct Case {
        const char* number;
        int start, end;
        const char* part;
    };
    // Both bounds are exclusive, counted from 0: in 2016031205 the pair 3, 8 takes indexes 4 to 7,
    // giving 0312. An end of 0 stands for the last index, so 0, 0 takes indexes 1 to 8 and drops
    // the final digit. Bounds outside the number are cut to it: -1, 3 gives 201. A pair with
    // nothing between its bounds, such as 3, 4, gives empty text.
    const Case cases[] = {
        {"2016031205", 3, 8, "0312"},
        {"2016031205", 0, 0, "01603120"},
        {"2016031205", 5, 2, ""},
        {"2016031205", 3, 4, ""},
        {"2016031205", 3, 5, "0"},
        {"2016031205", 0, 10, "016031205"},
        {"2016031205", 0, 20, "016031205"},
        {"2016031205", 9, 0, ""},
        {"2016031205", -1, 3, "201"},
        {"", 0, 0, ""},
        {"12", 0, -1, ""},
        // Extreme positions neither overflow nor reach outside the number.
        {"2016031205", INT_MIN, 0, "201603120"},
        {"2016031205", INT_MIN, INT_MAX, "2016031205"},
        {"2016031205", -5, 3, "201"},
        {"2016031205", INT_MAX, 0, ""},
        {"2016031205", INT_MIN, INT_MIN, ""},
        {"2016031205", INT_MAX - 1, INT_MAX, ""},
    };
    for (const Case& k : cases) {
        const CAdmission admission(k.number);
        EXPECT_EQ(admission.GetSpecifyNumber(k.start, k.end), k.part)
            << k.number << " " << k.start << "," << k.end;
    }
    CAdmission copy;
    // Assigned from a temporary, so the number must still be readable after the source is gone.
    copy = CAdmission("2016031205");
    EXPECT_EQ(copy.GetSpecifyNumber(3, 8), "0312");
}

TEST(Records, Student) {
    const CStudent empty;
    EXPECT_EQ(empty.m_name, "");
    EXPECT_EQ(empty.m_seatNo, "");
    EXPECT_EQ(empty.m_hasSheet, 0);

    // The single argument fills both the name and the admission number, and the other fields get
    // placeholder texts.
    CStudent s(CString("A123"));
    EXPECT_EQ(s.m_name, "A123");
    EXPECT_EQ(s.m_admission, "A123");
    // "NULL" is ordinary text here, not a null pointer, so code testing for a missing value must
    // compare the string. The default constructor leaves the texts checked above empty instead.
    for (const CString* text : {&s.m_grade, &s.m_class, &s.m_school, &s.m_sex, &s.m_type, &s.m_remark})
        EXPECT_EQ(*text, "NULL");
    for (const CString* text : {&s.m_center, &s.m_centerNo, &s.m_roomNo, &s.m_seatNo})
        EXPECT_EQ(*text, "0");
    EXPECT_EQ(s.m_hasSheet, 0);
    EXPECT_EQ(s.m_sheetPath, "");

    s.m_hasSheet = 1;
    // One string holds two paths separated by a semicolon, and the copy must keep it whole.
    s.m_sheetPath = "/srv/a.jpg;/srv/b.jpg";
    CStudent copy(s);
    EXPECT_EQ(copy.m_hasSheet, 1);
    EXPECT_EQ(copy.m_sheetPath, s.m_sheetPath);
}

TEST(Records, ScanConfigDefaults) {
    const CScanConfig c;
    // The default save folder is the home folder with a closing slash, so the expected value is
    // built the same way whatever machine runs the test.
    CString home = GetHomeFolder();
    if (home.Right(1) != "/")
        home += "/";
    EXPECT_EQ(c.m_scannerName, "");
    const int values[] = {c.m_resolution, c.m_duplex,    c.m_setting3,  c.m_setting4,
                          c.m_setting5,   c.m_setting6,  c.m_setting7,  c.m_setting8,
                          c.m_setting9,   c.m_setting10, c.m_setting11, c.m_setting12};
    // Paired by index with the fields listed above, so the order of both arrays must stay in step.
    // A failure prints the index of the differing field.
    const int expected[] = {1, 1, 0, 0, 4, 128, 4, 1, 1, 2, 1, 1};
    for (size_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(values[i], expected[i]) << i;
    EXPECT_EQ(c.m_saveFolder, home);
}

TEST(Records, IdenParmsDefaultsAndCopies) {
    const CIdenParms p;
    EXPECT_TRUE(p.absent_flag);
    EXPECT_FALSE(p.recover_flag);
    EXPECT_TRUE(p.selective_flag);
    // The float comparison allows for rounding, which an exact test on values like 0.4 would not.
    EXPECT_FLOAT_EQ(p.objective_entry_value, 0.4f);
    EXPECT_FLOAT_EQ(p.objective_single_gap_value, 0.1f);
    EXPECT_EQ(p.image_save_as_format, "jpg");
    EXPECT_EQ(p.compression_count, 20);
    EXPECT_EQ(p.extra_number, 0);
    EXPECT_EQ(p.extra_code, "001");
    EXPECT_EQ(p.RGB_RED, 238);
    EXPECT_EQ(p.RGB_GREEN, 250);
    EXPECT_EQ(p.RGB_BLUE, 238);
    EXPECT_FLOAT_EQ(p.line_deskewing_threshold, 10.0f);
    EXPECT_FLOAT_EQ(p.objective_min_threshold, 0.4f);
    EXPECT_FLOAT_EQ(p.skewing_high_threshold, 0.0f);
    EXPECT_EQ(p.max_snapshot_offset, 150);
    EXPECT_FLOAT_EQ(p.min_snapshot_matching_ratio, 0.8f);

    // The layout: three one-byte flags, then 32-bit fields in order.
    static_assert(offsetof(CIdenParms, recover_flag) == 1);
    static_assert(offsetof(CIdenParms, selective_flag) == 2);
    // The three flags take bytes 0 to 2, and one byte of padding brings the first float to offset
    // 4.
    static_assert(offsetof(CIdenParms, objective_entry_value) == 4);
    // Offset 16 leaves room for exactly three 32-bit fields from offset 4 on. These checks run at
    // compile time, so moving, adding or resizing a field before this one stops the build.
    static_assert(offsetof(CIdenParms, image_compression_ratio) == 16);
    static_assert(offsetof(CIdenParms, RGB_GREEN) == offsetof(CIdenParms, RGB_RED) + 4);

    CIdenParms copy(p);
    // Changing the copy's texts must not reach the original, which is checked right after.
    copy.image_save_as_format = "png";
    copy.extra_code = "007";
    EXPECT_EQ(p.image_save_as_format, "jpg");
    EXPECT_EQ(p.extra_code, "001");
    CIdenParms assigned;
    assigned = copy;
    EXPECT_EQ(assigned.image_save_as_format, "png");
}

TEST(Records, SmallRecords) {
    const CThreshold t;
    // -1 is the unset value, for the integer fields checked here as well as for the ratio.
    EXPECT_EQ(t.m_value1, -1);
    EXPECT_EQ(t.m_value4, -1);
    EXPECT_DOUBLE_EQ(t.m_ratio, -1.0);
    CThreshold u;
    u.m_value2 = 7;
    // 0.5 has an exact binary form, so it comes through the assignment unchanged.
    u.m_ratio = 0.5;
    CThreshold v;
    v = u;
    EXPECT_EQ(v.m_value2, 7);
    EXPECT_DOUBLE_EQ(v.m_ratio, 0.5);

    CExaminationHall hall;
    hall.m_text1 = "Hall";
    hall.m_int5 = 5;
    CExaminationHall copy(hall);
    EXPECT_EQ(copy.m_text1, "Hall");
    EXPECT_EQ(copy.m_int5, 5);
}

}  // namespace
