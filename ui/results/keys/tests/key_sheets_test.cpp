// The key-sheet page slots, and keys read from sheets drawn by the sheet
// generator through the recognition pipeline.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "afx/stringtable.h"
#include "qtafx/messagebox.h"
#include "ui/results/keys/AnswerKey.h"
#include "ui/results/keys/KeySheets.h"
#include "ui/results/keys/tests/KeySheetFixture.h"

namespace fs = std::filesystem;

namespace {

// A subject of two templates with two pages each.
CoursePtr TwoByTwo() {
    CoursePtr course = MakeCourse();
    for (const char* name : {"A", "B"}) {
        CTemplate* t = AddTemplate(course.get(), name);
        AddPage(t, "");
        AddPage(t, "");
    }
    return course;
}

TEST(KeySheetSlots, RowsAndWrappingFileChoice) {
    SetUiLanguage(kLangTraditional);
    CoursePtr course = TwoByTwo();
    CKeySheetSlots slots;
    slots.SetSubject(course.get());
    ASSERT_EQ(slots.Rows().size(), 4u);
    const char* expected[][2] = {{"A", "第1頁"}, {"A", "第2頁"}, {"B", "第1頁"}, {"B", "第2頁"}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(slots.Rows()[i].paperType, expected[i][0]);
        EXPECT_EQ(slots.Rows()[i].pageLabel, expected[i][1]);
    }
    slots.Fill();
    EXPECT_EQ(slots.Cells(), std::vector<CString>(4));

    const struct {
        int row;
        std::vector<CString> files;
        std::vector<CString> cells;
    } cases[] = {
        {1, {"1", "2", "3"}, {"", "1", "2", "3"}},
        {3, {"a", "b", "c", "d", "e"}, {"b", "c", "d", "e"}},  // last slot, then wraps
        {-1, {"x"}, {"x", "c", "d", "e"}},
    };
    for (const auto& c : cases) {
        slots.AssignFiles(c.row, c.files);
        EXPECT_EQ(slots.Cells(), c.cells) << c.row;
    }
}

TEST(KeySheetSlots, MovesChangeTheGridOnlyAndResultStopsAtAGap) {
    CoursePtr course = TwoByTwo();
    CKeySheetSlots slots;
    slots.SetSubject(course.get());
    slots.AssignFiles(0, {"a1", "a2", "b1"});
    EXPECT_EQ(slots.Result(), (std::vector<CString>{"a1;a2", "b1"}));
    EXPECT_EQ(slots.MoveUp(0), 0);    // first row: no move
    EXPECT_EQ(slots.MoveDown(3), 3);  // last row: no move
    EXPECT_EQ(slots.MoveDown(0), 1);
    EXPECT_EQ(slots.Cells(), (std::vector<CString>{"a2", "a1", "b1", ""}));
    EXPECT_EQ(slots.Result(), (std::vector<CString>{"a2;a1", "b1"}));
    EXPECT_EQ(slots.MoveUp(1), 0);
    EXPECT_EQ(slots.MoveDown(1), 2);
    EXPECT_EQ(slots.Cells(), (std::vector<CString>{"a1", "b1", "a2", ""}));
    // A first page without an image gives nothing for its template.
    slots.MoveDown(2);
    EXPECT_EQ(slots.Result(), (std::vector<CString>{"a1;b1", ""}));
    // The next file choice fills the grid from the slots: the moves are gone.
    slots.AssignFiles(3, {"b2"});
    EXPECT_EQ(slots.Cells(), (std::vector<CString>{"a1", "a2", "b1", "b2"}));

    CKeySheetSlots none;
    none.SetSubject(nullptr);
    none.AssignFiles(0, {"x"});
    EXPECT_TRUE(none.Result().empty());
}

CString Join(const std::vector<std::string>& files) {
    CString list;
    for (const std::string& f : files)
        list += (list.IsEmpty() ? "" : ";") + CString(f.c_str());
    return list;
}

class KeySheets : public ::testing::Test {
protected:
    sheetgen::Generator gen{150};
    TempFolder dir{"key-sheets"};
};

TEST_F(KeySheets, SheetsFillTheAnswersOfTheirPaperType) {
    fixture::Subject s(gen, fixture::TwoPageLayout(sheetgen::kAdmission), 2, (dir.path / "cuts").string());
    CAnswerKey key;
    key.BuildKeyRows(s.course.get());
    ASSERT_GE(key.Rows().size(), 80u);
    for (auto& row : key.Rows())
        row.answer = "untouched";

    // The dataset is built as the subject's own, in the folder it is given.
    std::vector<CString> roots;
    const KeyDatasetBuilder build = keytest::LayoutBuilder(gen, s, 2, &roots);
    const auto sheetB = keytest::DrawKeySheet(gen, s, (dir.path / "keyB").string(), 'B', {2, 0, 3, 1});
    bool changed = false;
    ASSERT_EQ(ReadKeyFromSheets(key, s.course.get(), {"", Join(sheetB)}, build, &changed), 0);
    EXPECT_TRUE(changed);
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_FALSE(fs::exists(roots[0].str())) << "the working folder is removed";
    EXPECT_FALSE(fs::exists(dir.path / "cuts")) << "no cut images";
    const char* letters = "CADB";
    int b = 0;
    for (const auto& row : key.Rows()) {
        if (row.paperType == "A") {
            EXPECT_EQ(row.answer, "untouched");
        } else if (row.paperType == "B" && b < 40) {
            EXPECT_EQ(row.answer, CString(letters[b % 4])) << b;
            ++b;
        }
    }
    EXPECT_EQ(b, 40);

    // An unreadable sheet stops the reading; answers taken before stay.
    const auto sheetA = keytest::DrawKeySheet(gen, s, (dir.path / "keyA").string(), 'A', {1});
    std::ofstream((dir.path / "broken.png").string()) << "not an image";
    CMessageBoxResponder boxes;
    EXPECT_EQ(ReadKeyFromSheets(key, s.course.get(),
                                {Join(sheetA), (dir.path / "broken.png").string().c_str()}, build, &changed),
              kMsgKeySheetFailed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(key.Rows()[0].answer, "B");
    // A failing builder ends it before any sheet.
    EXPECT_EQ(ReadKeyFromSheets(key, s.course.get(), {Join(sheetA)}, [](auto, auto, auto) { return 1; }), 1);
}

}  // namespace
