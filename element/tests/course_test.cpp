// Subject nodes: string form, template path, scanner-settings text.
#include <gtest/gtest.h>

#include "afx/module.h"
#include "element/KarveloElement.h"

namespace {

// A new subject matches students and cuts virtually, has no template, and takes its scan settings
// from the CScanConfig defaults.
TEST(Course, Defaults) {
    CCourse course;
    EXPECT_EQ(course.GetElementType(), kElementCourse);
    EXPECT_EQ(course.GetIsMatchStuInfo(), 1);
    EXPECT_EQ(course.GetIsAdjustment(), 0);
    EXPECT_EQ(course.GetIsVirtualCut(), 1);
    EXPECT_EQ(course.GetCheckType(), 0);
    EXPECT_EQ(course.GetbUploadType(), 0);
    EXPECT_EQ(course.GetIsHaveTemplate(), 0);
    EXPECT_TRUE(course.m_questionTitles.empty());
    CString home = GetHomeFolder();
    if (home.Right(1) != "/")
        home += "/";
    EXPECT_EQ(course.GetScanConfig().m_saveFolder, home);  // stands in for "D:\"
    // The order is resolution, duplex, m_setting3, m_setting8, m_setting4 to m_setting7, folder,
    // then match, adjustment, check type and upload type. m_setting8 comes fourth, out of numeric
    // order.
    EXPECT_EQ(course.GetScanConfigString(), "1!1!0!1!0!4!128!4!" + home + "!1!0!0!0");
}

// Reads the "_"-separated text into a subject that already holds other values, so a field that is
// cleared can be told from one that is left alone.
TEST(Course, StringForm) {
    struct Case {
        const char* text;
        int result;
        const char *name, *other, *type, *typeOther;
        int match, virtualCut;  // flags before: match 7, virtual-cut 7
    };
    // With four fields or fewer both flags keep their 7. A fifth field sets the match flag and,
    // when no sixth follows, virtual-cut becomes 1. Missing names become "", but empty text
    // returns 0 and changes nothing.
    const Case cases[] = {
        {"Math_ma_Science_sc", 1, "Math", "ma", "Science", "sc", 7, 7},
        {"Math_ma_Science_sc_0", 1, "Math", "ma", "Science", "sc", 0, 1},
        {"Math_ma_Science_sc_1_0", 1, "Math", "ma", "Science", "sc", 1, 0},
        {"Math_ma__Science_sc__1", 1, "Math", "ma", "Science", "sc", 1, 1},
        {"Math", 1, "Math", "", "", "", 7, 7},
        {"", 0, "old", "o", "oldtype", "ot", 7, 7},
    };
    for (const Case& k : cases) {
        CCourse course("old", "o", "oldtype", "ot");
        course.SetIsMatchStuInfo(7);
        course.SetIsVirtualCut(7);
        EXPECT_EQ(course.SetString(k.text), k.result) << k.text;
        EXPECT_EQ(course.GetName(), k.name) << k.text;
        EXPECT_EQ(course.GetOtherName(), k.other) << k.text;
        EXPECT_EQ(course.GetTypeName(), k.type) << k.text;
        EXPECT_EQ(course.GetTypeOtherName(), k.typeOther) << k.text;
        EXPECT_EQ(course.GetIsMatchStuInfo(), k.match) << k.text;
        EXPECT_EQ(course.GetIsVirtualCut(), k.virtualCut) << k.text;
    }
    CCourse course("Math", "ma", "Science", "sc");
    course.SetIsMatchStuInfo(0);
    EXPECT_EQ(course.GetString(), "Math_ma_Science_sc");  // flags are not part of it
}

// Setting a path stores it in its "/" form and also turns on the has-template flag, which is 0 in
// a new subject.
TEST(Course, TemplatePath) {
    struct Case {
        const char* given;
        const char* stored;
    };
    // Three backslashes first become "///"; the single pass then replaces the first pair and keeps
    // the third, leaving "//". The last path needs no change and must come back as it was.
    const Case cases[] = {
        {"C:\\tpl\\math", "C:/tpl/math"},      {"C:\\tpl\\\\math", "C:/tpl/math"},
        {"C:\\tpl\\\\\\math", "C:/tpl//math"},  // one pass
        {"/srv/tpl//math", "/srv/tpl/math"},   {"/srv/tpl/math", "/srv/tpl/math"},
    };
    for (const Case& k : cases) {
        CCourse course;
        EXPECT_EQ(course.SetTemplatePath(k.given), 1);
        EXPECT_EQ(course.GetTemplatePath(), k.stored) << k.given;
        EXPECT_EQ(course.GetIsHaveTemplate(), 1);
    }
}

// Reads settings texts of different lengths into a subject whose fields were set beforehand, which
// shows what a short text resets and what it never touches.
TEST(Course, ScanConfigStringRead) {
    struct Case {
        // The columns follow the order of the text, so s8 stands between s3 and s4.
        const char* text;
        int resolution, duplex, s3, s8, s4, s5, s6, s7;
        const char* folder;
        int match, adjust, check, upload;
    };
    // Missing numbers read as 0, not as the CScanConfig defaults: empty text gives resolution 0
    // although a new record has 1. Fields beyond the thirteenth, such as the "!9!9" below, are
    // ignored.
    const Case cases[] = {
        {"2!0!0!1!0!4!128!4!E:/scans/!1!1!2!1", 2, 0, 0, 1, 0, 4, 128, 4, "E:/scans/", 1, 1, 2, 1},
        {"0!1!3!8!4!5!6!7!/srv/scan!0!1!3!2", 0, 1, 3, 8, 4, 5, 6, 7, "/srv/scan", 0, 1, 3, 2},
        // Ending right after the folder: the read after it finds nothing, so
        // match-students becomes 0.
        {"1!1!0!1!0!4!128!4!/srv/scan", 1, 1, 0, 1, 0, 4, 128, 4, "/srv/scan", 0, 0, 0, 0},
        // Ending before the folder: match-students 1.
        {"1!1!0!1!0!4!128!4", 1, 1, 0, 1, 0, 4, 128, 4, "", 1, 0, 0, 0},
        {"", 0, 0, 0, 0, 0, 0, 0, 0, "", 1, 0, 0, 0},
        {"1!1!0!1!0!4!128!4!/srv!1", 1, 1, 0, 1, 0, 4, 128, 4, "/srv", 1, 0, 0, 0},
        {"1!1!0!1!0!4!128!4!/srv!1!1", 1, 1, 0, 1, 0, 4, 128, 4, "/srv", 1, 1, 0, 0},
        {"1!1!0!1!0!4!128!4!/srv!1!1!2", 1, 1, 0, 1, 0, 4, 128, 4, "/srv", 1, 1, 2, 0},
        {"1!1!0!1!0!4!128!4!/srv!1!1!2!1!9!9", 1, 1, 0, 1, 0, 4, 128, 4, "/srv", 1, 1, 2, 1},
        // Runs of separators collapse: the fields move forward.
        {"2!!0!0!1!0!4!128!4!/srv", 2, 0, 0, 1, 0, 4, 128, 4, "/srv", 0, 0, 0, 0},
    };
    for (const Case& k : cases) {
        CCourse course;
        CScanConfig before;
        before.m_scannerName = "scanner";
        before.m_setting9 = 9;
        course.SetScanConfig(before);
        // The 5s differ from every expected value, so a text that ends early must actively reset
        // these three to 0.
        course.SetIsAdjustment(5);
        course.SetCheckType(5);
        course.SetbUploadType(5);
        // The default is 1, so a 0 afterwards proves that reading the settings leaves virtual-cut
        // alone.
        course.SetIsVirtualCut(0);
        course.SetScanConfigString(k.text);
        const CScanConfig c = course.GetScanConfig();
        EXPECT_EQ(c.m_resolution, k.resolution) << k.text;
        EXPECT_EQ(c.m_duplex, k.duplex) << k.text;
        EXPECT_EQ(c.m_setting3, k.s3) << k.text;
        EXPECT_EQ(c.m_setting8, k.s8) << k.text;
        EXPECT_EQ(c.m_setting4, k.s4) << k.text;
        EXPECT_EQ(c.m_setting5, k.s5) << k.text;
        EXPECT_EQ(c.m_setting6, k.s6) << k.text;
        EXPECT_EQ(c.m_setting7, k.s7) << k.text;
        EXPECT_EQ(c.m_saveFolder, k.folder) << k.text;
        EXPECT_EQ(course.GetIsMatchStuInfo(), k.match) << k.text;
        EXPECT_EQ(course.GetIsAdjustment(), k.adjust) << k.text;
        EXPECT_EQ(course.GetCheckType(), k.check) << k.text;
        EXPECT_EQ(course.GetbUploadType(), k.upload) << k.text;
        // Never stored, so left as they were.
        EXPECT_EQ(c.m_scannerName, "scanner");
        EXPECT_EQ(c.m_setting9, 9);
        EXPECT_EQ(course.GetIsVirtualCut(), 0);
    }
}

// The settings get distinct numbers, so two fields swapped in the text would show up.
TEST(Course, ScanConfigStringWrite) {
    CCourse course;
    CScanConfig c;
    c.m_resolution = 2;
    c.m_duplex = 0;
    c.m_setting3 = 3;
    c.m_setting4 = 44;
    c.m_setting5 = 55;
    c.m_setting6 = 66;
    c.m_setting7 = 77;
    c.m_setting8 = 88;
    // Neither this value nor the scanner name may appear in the written text.
    c.m_setting9 = 99;
    c.m_scannerName = "not stored";
    // The folder is E:\scans\\today; its slashes are turned first and the pair is then collapsed,
    // giving E:/scans/today.
    c.m_saveFolder = "E:\\scans\\\\today";
    course.SetScanConfig(c);
    course.SetIsMatchStuInfo(0);
    course.SetIsAdjustment(1);
    course.SetCheckType(2);
    course.SetbUploadType(1);
    // The fourth number is m_setting8; the folder is written with "/".
    EXPECT_EQ(course.GetScanConfigString(), "2!0!3!88!44!55!66!77!E:/scans/today!0!1!2!1");

    CCourse back;
    back.SetScanConfigString(course.GetScanConfigString());
    // Texts are compared rather than records, because the scanner name and m_setting9 are not
    // carried by the text and differ between the two subjects.
    EXPECT_EQ(back.GetScanConfigString(), course.GetScanConfigString());
}

// The page comes first to check that a child of another type is passed over, and the new template
// comes last, so the search has to go beyond the first template.
TEST(Course, HaveNewTemplate) {
    CCourse course;
    CTemplate a, b;
    CPage notATemplate;
    course.push_back(&notATemplate);
    course.push_back(&a);
    course.push_back(&b);
    EXPECT_EQ(course.GetIsHaveNewTemplate(), 0);
    b.SetIsNew(1);
    EXPECT_EQ(course.GetIsHaveNewTemplate(), 1);
    // The children are locals declared after the course and are destroyed before it, so the list
    // is cleared while they still exist. They must not be passed to clear_mem, which frees
    // children.
    course.clear(0);
}

// Fields outside both text forms, such as m_setting12, the template path and the question titles,
// are compared one by one; the two texts cover the rest.
TEST(Course, CopyKeepsEveryField) {
    CCourse course("Math", "ma", "Science", "sc");
    course.m_questionTitles = {"Q1", "Q2"};
    course.SetTemplatePath("/srv/tpl");
    course.SetCheckType(2);
    course.SetbUploadType(1);
    course.SetIsAdjustment(1);
    CScanConfig c;
    c.m_setting12 = 12;
    c.m_saveFolder = "/srv/scan";
    course.SetScanConfig(c);
    // The first pass checks assignment from a named subject; the second also runs the copy
    // constructor to make the temporary it assigns from.
    for (int pass = 0; pass < 2; ++pass) {
        CCourse copy;
        if (pass == 0)
            copy = course;
        else
            copy = CCourse(course);
        EXPECT_EQ(copy.GetElementType(), kElementCourse);
        EXPECT_EQ(copy.GetString(), course.GetString());
        EXPECT_EQ(copy.GetScanConfigString(), course.GetScanConfigString());
        EXPECT_EQ(copy.GetScanConfig().m_setting12, 12);
        EXPECT_EQ(copy.GetCheckType(), 2);
        EXPECT_EQ(copy.GetbUploadType(), 1);
        EXPECT_EQ(copy.GetTemplatePath(), "/srv/tpl");
        EXPECT_EQ(copy.m_questionTitles, course.m_questionTitles);
    }
}

}  // namespace
