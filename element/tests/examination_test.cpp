// Exam nodes: string form, creation time, cut and save paths.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include "afx/module.h"
#include "element/KarveloElement.h"
#include "element/TextRules.h"

namespace {

// "2016/03/07 08:05:09": digits where the pattern has 9, the rest as is.
bool LooksLikeTime(const CString& text) {
    // A 9 stands for a digit, and the other characters have to match literally.
    const char* pattern = "9999/99/99 99:99:99";
    // The length test comes first so that the loop cannot index past the end of the text.
    if (text.GetLength() != 19)
        return false;
    for (int i = 0; i < 19; ++i) {
        // isdigit is undefined for negative values other than EOF, and a plain char may be
        // negative, hence the cast.
        const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        if (pattern[i] == '9' ? !digit : text[i] != pattern[i])
            return false;
    }
    return true;
}

CString Home() {
    // The slash is appended only when missing, so the result can be joined directly with a
    // relative path.
    CString home = GetHomeFolder();
    if (home.Right(1) != "/")
        home += "/";
    return home;
}

TEST(Examination, Defaults) {
    CExamination exam;
    EXPECT_EQ(exam.GetElementType(), kElementExamination);
    EXPECT_EQ(exam.GetCutPath(), Home());  // stands in for "D:\"
    EXPECT_EQ(exam.GetCutPathType(), 0);
    EXPECT_EQ(exam.GetIsCurrent(), 0);
    // -1 means that no course is chosen, and GetCurrentCourse answers null for it.
    EXPECT_EQ(exam.GetCurrentCourseNum(), -1);
    EXPECT_EQ(exam.GetCurrentCourse(), nullptr);
    // The constructor fills in a time that differs from run to run, so the shape is checked
    // instead of the value.
    EXPECT_TRUE(LooksLikeTime(exam.GetCreateTime())) << exam.GetCreateTime();
    exam.SetCreateTime("2016/03/07 08:05:09");
    EXPECT_EQ(exam.GetCreateTime(), "2016/03/07 08:05:09");
}

TEST(Examination, GetString) {
    struct Case {
        const char* cutPath;
        const char* text;
    };
    const Case cases[] = {
        {"D:\\", "Midterm_mt16_G1_2016/03/07 08:05:09_D:\\\\_0"},
        // Already doubled backslashes stay doubled once, not four in a row.
        {"E:\\\\data\\\\", "Midterm_mt16_G1_2016/03/07 08:05:09_E:\\\\data\\\\_0"},
        {"/home/op/", "Midterm_mt16_G1_2016/03/07 08:05:09_/home/op/_0"},
    };
    for (const Case& k : cases) {
        CExamination exam("Midterm", "mt16", "G1");
        // Replaces the time set by the constructor, so that the expected text can be a literal.
        exam.SetCreateTime("2016/03/07 08:05:09");
        exam.SetCutPath(k.cutPath, 0);
        EXPECT_EQ(exam.GetString(), k.text);
    }
}

TEST(Examination, SetString) {
    struct Case {
        const char* text;
        const char *name, *other, *grade, *time, *cutPath;
        int type;
    };
    // Name to time are split at "_" with empty fields skipped; the path is then delimited from its
    // end. In "/home/exam_user/_1_5" the closing slash ends the path, so the type is 1 and 5 is
    // ignored. In "/data/exam_1_0" no separator closes the path, so the last number, 0, is the
    // type and "/data/exam_1" the path.
    const Case cases[] = {
        {"Midterm_mt16_G1_2016/03/07 08:05:09_D:\\\\_1", "Midterm", "mt16", "G1", "2016/03/07 08:05:09",
         "D:\\", 1},
        {"Midterm_mt16_G1_2016/03/07 08:05:09_/home/op/_0", "Midterm", "mt16", "G1", "2016/03/07 08:05:09",
         "/home/op/", 0},
        // An empty grade moves every later field one place forward.
        {"Midterm_mt16__2016/03/07 08:05:09_D:\\\\_0", "Midterm", "mt16", "2016/03/07 08:05:09", "D:\\\\",
         "0", 0},  // only the cut path field loses its doubled backslashes
        {"Midterm_mt16", "Midterm", "mt16", "", "", "", 0},
        // A cut path holding "_" (a common home folder) keeps it.
        {"Midterm_mt16_G1_2016/03/07 08:05:09_/home/exam_user/_1", "Midterm", "mt16", "G1",
         "2016/03/07 08:05:09", "/home/exam_user/", 1},
        {"Midterm_mt16_G1_2016/03/07 08:05:09_/srv/a__b_/_0", "Midterm", "mt16", "G1", "2016/03/07 08:05:09",
         "/srv/a__b_/", 0},
        // Fields after the type are ignored, with or without "_" in the path.
        {"Midterm_mt16_G1_T_/home/exam_user/_1_extra", "Midterm", "mt16", "G1", "T", "/home/exam_user/", 1},
        {"Midterm_mt16_G1_T_/home/exam_user/_1_5", "Midterm", "mt16", "G1", "T", "/home/exam_user/", 1},
        {"Midterm_mt16_G1_T_/home/op/_2_x_y", "Midterm", "mt16", "G1", "T", "/home/op/", 2},
        {"Midterm_mt16_G1_T_D:\\\\_1_7", "Midterm", "mt16", "G1", "T", "D:\\", 1},
        // A path without a closing separator runs to the last number field.
        {"Midterm_mt16_G1_T_/data/exam_1_0", "Midterm", "mt16", "G1", "T", "/data/exam_1", 0},
        {"Midterm_mt16_G1_T_/data/scans_2", "Midterm", "mt16", "G1", "T", "/data/scans", 2},
    };
    for (const Case& k : cases) {
        // A new exam already has a time and a cut path, so the "Midterm_mt16" case also shows that
        // missing fields are cleared and not left at their defaults.
        CExamination exam;
        EXPECT_EQ(exam.SetString(k.text), 1) << k.text;
        EXPECT_EQ(exam.GetName(), k.name) << k.text;
        EXPECT_EQ(exam.GetOtherName(), k.other) << k.text;
        EXPECT_EQ(exam.GetGrade(), k.grade) << k.text;
        EXPECT_EQ(exam.GetCreateTime(), k.time) << k.text;
        EXPECT_EQ(exam.GetCutPath(), k.cutPath) << k.text;
        EXPECT_EQ(exam.GetCutPathType(), k.type) << k.text;
    }
    CExamination exam("Midterm", "mt16", "G1");
    // Empty text is the rejected input: the result is 0 and the fields keep their values, whereas
    // a text with too few fields still returns 1.
    EXPECT_EQ(exam.SetString(""), 0);
    EXPECT_EQ(exam.GetName(), "Midterm");
}

TEST(Examination, RoundTrip) {
    CExamination exam("Final", "fi17", "G3");
    exam.SetCutPath("/srv/scans/", 1);
    CExamination back;
    // ASSERT ends the test here on failure, as the comparisons below would say nothing about a
    // text that was not read.
    ASSERT_EQ(back.SetString(exam.GetString()), 1);
    EXPECT_EQ(back.GetName(), "Final");
    EXPECT_EQ(back.GetOtherName(), "fi17");
    EXPECT_EQ(back.GetGrade(), "G3");
    EXPECT_EQ(back.GetCreateTime(), exam.GetCreateTime());
    EXPECT_EQ(back.GetCutPath(), "/srv/scans/");
    EXPECT_EQ(back.GetCutPathType(), 1);

    // Both folder names contain "_", and one ends in digits that could pass for a type. The
    // closing slash keeps "scans_2024" inside the path.
    exam.SetCutPath("/home/exam_user/scans_2024/", 0);
    ASSERT_EQ(back.SetString(exam.GetString()), 1);
    EXPECT_EQ(back.GetCutPath(), "/home/exam_user/scans_2024/");
    EXPECT_EQ(back.GetCutPathType(), 0);
}

TEST(Examination, SavePath) {
    struct Case {
        const char* cutPath;
        const char* other;
        const char* savePath;
    };
    const Case cases[] = {
        {"/srv/scan", "mt16", "/srv/scan/exam/exam_pic/mt16"},
        {"/srv/scan/", "mt16", "/srv/scan/exam/exam_pic/mt16"},
        {"D:/scan", "mt16", "D:/scan/exam/exam_pic/mt16"},
        {"D:\\", "mt16", "D:/exam/exam_pic/mt16"},
        // The other name names a folder: one that is not a safe component gives none.
        {"/srv/scan", "../etc", ""},
        {"/srv/scan", "", ""},
    };
    for (const Case& k : cases) {
        CExamination exam("E", k.other, "G");
        exam.SetCutPath(k.cutPath, 0);
        EXPECT_EQ(exam.GetSavePath(), k.savePath) << k.cutPath << " " << k.other;
    }
    // Derived once and kept until the cut path changes.
    CExamination exam("E", "mt16", "G");
    exam.SetCutPath("/a", 0);
    EXPECT_EQ(exam.GetSavePath(), "/a/exam/exam_pic/mt16");
    exam.SetOtherName("other");
    // Changing the other name alone leaves the derived path as it was. The new name shows up after
    // the next SetCutPath, as the check for /b below confirms.
    EXPECT_EQ(exam.GetSavePath(), "/a/exam/exam_pic/mt16");
    exam.SetCutPath("/b", 0);
    EXPECT_EQ(exam.GetSavePath(), "/b/exam/exam_pic/other");
    // No cut path is set here, so the exam falls back on its default, the home folder.
    EXPECT_EQ(Home() + "exam/exam_pic/x", [] {
        CExamination e("E", "x", "G");
        return e.GetSavePath();
    }());
}

TEST(Examination, CurrentCourse) {
    CExamination exam("E", "e", "G");
    CCourse a, b, c;
    exam.push_back(&a);
    exam.push_back(&b);
    exam.push_back(&c);
    exam.SetCurrentCourseNum(1);
    EXPECT_EQ(exam.GetCurrentCourse(), &b);
    // With three courses 3 is one past the last index. The setter takes the number, and the lookup
    // answers null.
    exam.SetCurrentCourseNum(3);
    EXPECT_EQ(exam.GetCurrentCourse(), nullptr);
    exam.SetCurrentCourseNum(-1);
    EXPECT_EQ(exam.GetCurrentCourse(), nullptr);
    // The courses are locals, so a freeing call such as clear_mem must not be used on this list.
    exam.clear(0);
}

TEST(Examination, CopyKeepsEveryField) {
    CExamination exam("E", "e", "G");
    exam.SetCutPath("/x", 2);
    exam.SetIsCurrent(1);
    // The exam has no courses, and the number is still stored as given; the range matters when the
    // course is looked up.
    exam.SetCurrentCourseNum(4);
    // Called for its side effect: it derives and stores the save path, so the copy is made from an
    // exam that already holds one.
    exam.GetSavePath();
    CExamination copy(exam);
    EXPECT_EQ(copy.GetString(), exam.GetString());
    EXPECT_EQ(copy.GetSavePath(), "/x/exam/exam_pic/e");
    EXPECT_EQ(copy.GetIsCurrent(), 1);
    EXPECT_EQ(copy.GetCurrentCourseNum(), 4);
    // Assignment is checked separately from the copy constructor, since a field could be missed in
    // one and not in the other.
    CExamination assigned;
    assigned = exam;
    EXPECT_EQ(assigned.GetCutPathType(), 2);
    EXPECT_EQ(assigned.GetElementType(), kElementExamination);
}

}  // namespace

// Values a stored string form could not give back are refused by the
// setters; nodes holding them anyway (made by constructors) are named by
// StringFormProblem, which the stores check before writing.
TEST(StringFormValues, SettersRefuseSeparatorsAndNul) {
    // The explicit length keeps the NUL and the b behind it; without it the text would end at the
    // NUL.
    const CString nul("a\0b", 3);
    // These four objects are shared by the cases, whose lambdas capture them by reference, so an
    // accepted value stays in place for later cases.
    CExamination exam("Mid", "mt", "G1");
    CCourse course("Math", "ma", "Sci", "sc");
    CType type("Sci", "sc");
    CTemplate templ("A", 0);
    // Pairs a setter with its getter, so that one loop can check different classes and fields.
    struct Case {
        const char* what;
        bool accepted;
        CString value;
        std::function<bool(const CString&)> set;
        std::function<CString()> get;
    } cases[] = {
        {"exam name 100%_x", false, "100%_x", [&](auto v) { return exam.SetName(v); },
         [&] { return exam.GetName(); }},
        {"exam code", false, "a_b", [&](auto v) { return exam.SetOtherName(v); },
         [&] { return exam.GetOtherName(); }},
        {"exam grade", false, "G_1", [&](auto v) { return exam.SetGrade(v); },
         [&] { return exam.GetGrade(); }},
        {"exam time", false, "2016_03", [&](auto v) { return exam.SetCreateTime(v); },
         [&] { return exam.GetCreateTime(); }},
        {"exam name with NUL", false, nul, [&](auto v) { return exam.SetName(v); },
         [&] { return exam.GetName(); }},
        {"exam name 100%", true, "100% sure", [&](auto v) { return exam.SetName(v); },
         [&] { return exam.GetName(); }},
        {"subject name", false, "Math_2", [&](auto v) { return course.SetName(v); },
         [&] { return course.GetName(); }},
        {"subject type", false, "Sci_2", [&](auto v) { return course.SetTypeName(v); },
         [&] { return course.GetTypeName(); }},
        {"subject type code", false, nul, [&](auto v) { return course.SetTypeOtherName(v); },
         [&] { return course.GetTypeOtherName(); }},
        {"type code", false, "s_c", [&](auto v) { return type.SetOtherName(v); },
         [&] { return type.GetOtherName(); }},
        // Template names carry "_A" by design; their form is not stored.
        {"template name", true, "A_B", [&](auto v) { return templ.SetName(v); },
         [&] { return templ.GetName(); }},
    };
    for (Case& c : cases) {
        // Read before the attempt, because a refused value has to leave the field exactly as it
        // was. For example "100% sure" is taken and read back, while "100%_x" returns false and
        // changes nothing.
        const CString before = c.get();
        EXPECT_EQ(c.set(c.value), c.accepted) << c.what;
        EXPECT_EQ(c.get(), c.accepted ? c.value : before) << c.what;
    }
    EXPECT_TRUE(exam.SetCutPath("/home/exam_user/", 0));  // read from its end: "_" is fine
    // The length 4 covers the slash, the a, the NUL and the b. The refusal must keep the path set
    // one line earlier.
    EXPECT_FALSE(exam.SetCutPath(CString("/a\0b", 4), 0));
    EXPECT_EQ(exam.GetCutPath(), "/home/exam_user/");
    // Works on a local copy of the settings, which takes effect when SetScanConfig accepts it.
    CScanConfig scan = course.GetScanConfig();
    scan.m_saveFolder = "/scans/wow!/";
    // The "!" in the folder name is what gets refused; the same kind of path without it is
    // accepted below.
    EXPECT_FALSE(course.SetScanConfig(scan));
    scan.m_saveFolder = "/scans/ok/";
    EXPECT_TRUE(course.SetScanConfig(scan));
    EXPECT_EQ(course.GetScanConfig().m_saveFolder, "/scans/ok/");
}

TEST(StringFormValues, ProblemsAreNamedWithTheirMessage) {
    CCourse plain("Math", "ma", "Sci", "sc");
    // Constructors take any text; the check sees it.
    CExamination exam("100%_x", "ok", "G1");
    // Differs from the exam above in the name's missing "_", which shows that the percent sign is
    // not the problem.
    CExamination fine("100%", "ok", "G1");
    CCourse subject("Math", "m_a", "Sci", "sc");
    CType type("Sci", CString("s\0c", 3));
    CGrade grade("G_1", "g_1");  // grades are stored in columns of their own
    // A message of 0 means that the node can be stored.
    struct Case {
        const CElement* node;
        int message;
    } cases[] = {
        {&exam, kMsgFieldSeparator}, {&fine, 0},  {&subject, kMsgFieldSeparator},
        {&type, kMsgNulInText},      {&grade, 0}, {&plain, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StringFormProblem(*c.node), c.message) << c.node->GetName();
}
