// The dictionary dialogs and their commands, driven as a user would.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <filesystem>

#include "ScreenFixture.h"
#include "element/Course.h"
#include "element/Dictionary.h"
#include "excel/OptExcel.h"
#include "ui/project/CourseLibDlg.h"
#include "ui/project/CourseModifyDlg.h"
#include "ui/project/GradeLibDlg.h"

using namespace project_test;
using karvelo_test::QueryRows;

namespace {

// Runs the dictionary dialogs from the main frame's commands, with the user's part played by a
// script. Set-up fills the frame's grade, subject and type lists; a test then queues steps in a
// ModalScript and starts a command with Run. Dialogs take the steps in the order they open, so a
// click that opens a nested dialog runs the next step before it returns. Afterwards the tests
// compare the messages from Texts(), the frame's lists and the library tables. The grid test
// builds its dialogs directly, without a script.
class Dictionaries : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // A skip in the base set-up does not leave this function by itself, so it returns here
        // before using the frame.
        if (IsSkipped())
            return;
        CMainFrame& f = Frame();
        for (const char* name : {"初一", "初二", "初三", "高一", "高二"}) {
            CString alias;
            // The size is read before the push, so the aliases run from g1 to g5.
            alias.Format("g%d", f.m_gradeDictionary.size() + 1);
            f.m_gradeDictionary.push_back(CGrade::New(name, alias));
        }
        f.m_subjectDictionary.push_back(CCourse::New("語文", "yuwen", "綜合", "zh"));
        f.m_subjectDictionary.push_back(CCourse::New("數學", "shuxue", "綜合", "zh"));
        auto* all = CType::New("綜合", "zh");
        // One type standing for all must exist from the start, or the subject test could not have
        // a second one refused.
        all->SetIsContainAll(1);
        f.m_typeDictionary.push_back(all);
        f.m_typeDictionary.push_back(CType::New("理科", "lk"));
    }
    // Rows come back in id order, so an index in a test follows the order in which the rows were
    // stored.
    std::vector<std::vector<std::string>> Stored(const char* table) {
        return QueryRows(std::string("SELECT * FROM ") + table + " ORDER BY id", m_libs.str());
    }
};

TEST_F(Dictionaries, GradeCommandReplaysTheDialogsJournalAndSavesIt) {
    CMainFrame& f = Frame();
    ModalScript script;
    script.Then([&](CDialog& d) {
        auto& dlg = dynamic_cast<CGradeLibDlg&>(d);
        EXPECT_EQ(Column(dlg.Grid(), 1), (std::vector<CString>{"初一", "初二", "初三", "高一", "高二"}));
        Click(d, 1043);  // nothing selected
        SelectRows(dlg.Grid(), {1, 3});
        Click(d, 1043);
        // Rows 1 and 3 were 初二 and 高一.
        EXPECT_EQ(Column(dlg.Grid(), 1), (std::vector<CString>{"初一", "初三", "高二"}));
        // The number column is counted anew after a deletion and keeps no gaps.
        EXPECT_EQ(Column(dlg.Grid(), 0), (std::vector<CString>{"1", "2", "3"}));
        Type(d, 1144, "高三");
        Type(d, 1143, "");
        Click(d, 1045);  // no alias
        Type(d, 1143, "gao_san");
        Click(d, 1045);  // "_" in the alias
        Type(d, 1143, "gaosan");
        Click(d, 1045);
        // Selecting a row copies its texts into the two edit fields. The modification below types
        // only a new name, so the alias stays g1.
        SelectRows(dlg.Grid(), {0});
        EXPECT_EQ(d.GetDlgItemText(1144), "初一");
        EXPECT_EQ(d.GetDlgItemText(1143), "g1");
        Type(d, 1144, "七年級");
        Click(d, 1044);
        EXPECT_EQ(Column(dlg.Grid(), 1), (std::vector<CString>{"七年級", "初三", "高二", "高三"}));
        // Nothing reaches the frame before OK.
        EXPECT_EQ(f.m_gradeDictionary.size(), 5);
        Click(d, 1);
    });
    Run(32798, script);
    // One message for each refused click, in order: deleting without a selection, the empty alias,
    // and the "_" in the alias.
    EXPECT_EQ(Texts(), (std::vector<CString>{Text(159), Text(189), Text(39601)}));
    ASSERT_EQ(f.m_gradeDictionary.size(), 4);
    EXPECT_EQ(f.m_gradeDictionary.item(0)->GetName(), "七年級");
    CElement stored;
    CMySQLOperation op = m_database();
    // Reading the grades back through a database operation shows that the command saved them and
    // did not just change the frame's list.
    ASSERT_EQ(op.select_lib(kElementGrade, &stored), 1);
    ASSERT_EQ(stored.size(), 4);
    EXPECT_EQ(stored.item(3)->GetName(), "高三");
    EXPECT_EQ(stored.item(3)->GetOtherName(), "gaosan");
    // The loaded grades belong to this local root and have to be freed by hand.
    stored.clear_mem();

    // Cancel changes nothing.
    ModalScript cancel;
    cancel.Then([](CDialog& d) {
        SelectRows(dynamic_cast<CGradeLibDlg&>(d).Grid(), {0});
        // The row is really deleted inside the dialog, so the unchanged size below is due to the
        // cancel.
        Click(d, 1043);
        Click(d, 2);
    });
    Run(32798, cancel);
    EXPECT_EQ(f.m_gradeDictionary.size(), 4);
}

TEST_F(Dictionaries, SubjectCommandAddsASubjectWithANewTypeAndKeepsTheContainAllRule) {
    CMainFrame& f = Frame();
    ModalScript script;
    // The dictionary dialog; the subject dialogs it opens take the next steps.
    script
        .Then([](CDialog& d) {
            auto& dlg = dynamic_cast<CCourseLibDlg&>(d);
            EXPECT_EQ(Column(dlg.Grid(), 1), (std::vector<CString>{"語文", "數學"}));
            for (int id : {1004, 1005})
                EXPECT_TRUE(d.GetDlgItem(id)->isVisible()) << id;
            // The subject dialog opens, takes the second step and closes within this click, so the
            // next line already sees 藝術 in the grid.
            Click(d, 1001);
            EXPECT_EQ(Column(dlg.Grid(), 3), (std::vector<CString>{"綜合", "綜合", "藝術"}));
            SelectRows(dlg.Grid(), {1});
            // Opens the subject dialog again for row 1, and the third step runs inside this click.
            Click(d, 1003);
            EXPECT_EQ(Column(dlg.Grid(), 1), (std::vector<CString>{"語文", "數學甲", "音樂"}));
            EXPECT_EQ(Column(dlg.Grid(), 3), (std::vector<CString>{"綜合", "綜合", "藝術"}));
            Click(d, 1);
        })
        .Then([this](CDialog& d) {
            auto& dlg = dynamic_cast<CCourseModifyDlg&>(d);
            EXPECT_EQ(d.windowTitle(), ToQString(Text(160)));
            // The part for adding types starts folded away. Control 1015 is hidden until button
            // 1002 unfolds it, and the button's text changes from string 168 to 167.
            EXPECT_TRUE(dlg.IsFolded());
            EXPECT_FALSE(d.GetDlgItem(1015)->isVisible());
            EXPECT_EQ(d.GetDlgItemText(1002), Text(168));
            Click(d, 1002);
            EXPECT_TRUE(d.GetDlgItem(1015)->isVisible());
            EXPECT_EQ(d.GetDlgItemText(1002), Text(167));
            // A second type standing for all is refused.
            Type(d, 1153, "藝術");
            Type(d, 1154, "ys");
            d.GetDlgItem<QCheckBox>(1691)->setChecked(true);
            Click(d, 1155);
            d.GetDlgItem<QCheckBox>(1691)->setChecked(false);
            // Only the check box has changed since the refusal, so the typed name and alias must
            // still be in their fields.
            Click(d, 1155);
            // The subject takes the new type.
            EXPECT_EQ(d.GetDlgItemText(1006), "藝術");
            EXPECT_EQ(d.GetDlgItemText(1005), "ys");
            // After a successful addition the type field is cleared for the next one.
            EXPECT_EQ(d.GetDlgItemText(1153), "");
            Type(d, 1003, "音樂");
            Type(d, 1004, "yin_yue");
            Click(d, 1);  // refused: "_"
            // An end code of 0 means the dialog is still open after the refused OK, so the alias
            // can be corrected.
            EXPECT_EQ(d.GetEndCode(), 0);
            Type(d, 1004, "yinyue");
            Click(d, 1);
        })
        .Then([](CDialog& d) {
            // Modify shows the entry and the types added so far.
            EXPECT_EQ(d.windowTitle(), ToQString(LoadStringById(161)));
            EXPECT_EQ(d.GetDlgItemText(1003), "數學");
            EXPECT_EQ(d.GetDlgItemText(1006), "綜合");
            // Two types from the set-up and the one added in the previous subject dialog, although
            // the outer dialog has not been confirmed yet.
            EXPECT_EQ(d.GetDlgItem<QComboBox>(1006)->count(), 3);
            Type(d, 1003, "數學甲");
            Click(d, 1);
        });
    Run(32796, script);
    // The refused second type standing for all comes first, then the "_" in yin_yue.
    EXPECT_EQ(Texts(), (std::vector<CString>{Text(292), Text(39601)}));
    EXPECT_EQ(f.m_subjectDictionary.size(), 3);
    EXPECT_EQ(Stored("course_lib_info").size(), 3u);
    const auto types = Stored("type_lib_info");
    ASSERT_EQ(types.size(), 3u);
    EXPECT_EQ(types[2][1], "藝術");
    // The new type was stored with the flag off, as the box stood when the second click was
    // accepted.
    EXPECT_EQ(types[2][3], "0");
}

TEST_F(Dictionaries, ExportWritesTheRowsShownAndImportReportsTheRowsItRefused) {
    CMainFrame& f = Frame();
    const std::string out = m_dir.path().toStdString() + "/subjects";
    const std::string fixture = std::string(KARVELO_TEST_DIR) + "/tests/data/subjects.xlsx";
    std::vector<QString> filters;
    // Replaces the file chooser, recording each filter and answering with the output path for a
    // save and the test workbook for an open.
    SetFileChooser([&](QWidget*, bool save, const QString& filter) {
        filters.push_back(filter);
        return CString(save ? out : fixture);
    });
    ModalScript script;
    script
        .Then([](CDialog& d) {
            // Export comes before import, so the written file holds the two subjects of the set-up
            // and not the imported ones.
            Click(d, 1004);
            Click(d, 1005);
            auto& dlg = dynamic_cast<CCourseLibDlg&>(d);
            // The import adds three subjects behind the two that were there.
            EXPECT_EQ(Column(dlg.Grid(), 1), (std::vector<CString>{"語文", "數學", "數學", "音樂", "美術"}));
            Click(d, 1);
        })
        .Then([](CDialog& d) {
            // Button 1708 stays disabled until 1703 has been clicked, and then the fields show the
            // headings found.
            EXPECT_FALSE(d.GetDlgItem(1708)->isEnabled());
            Click(d, 1703);
            EXPECT_EQ(d.GetDlgItemText(1704), "科目");
            EXPECT_EQ(d.GetDlgItemText(1705), "科目名稱");
            EXPECT_EQ(d.GetDlgItemText(1706), "類型別名");
            Click(d, 1708);
        });
    Run(32796, script);
    ASSERT_EQ(Texts().size(), 3u);
    // The chooser gave a path without an extension, so the .xls in the message was added by the
    // export.
    EXPECT_EQ(Texts()[0], Text(291) + CString(out + ".xls"));
    // Each refused row is reported with its number and the offending text, while the other rows
    // are still taken in.
    EXPECT_GE(Texts()[1].Find("第8行「a_b」"), 0) << Texts()[1].str();
    EXPECT_GE(Texts()[1].Find("第10行「../x」"), 0);
    EXPECT_EQ(Texts()[2], Text(183));
    EXPECT_EQ(f.m_subjectDictionary.size(), 5);
    // The import also brings in types: two from the set-up become four.
    EXPECT_EQ(f.m_typeDictionary.size(), 4);
    EXPECT_EQ(Stored("course_lib_info").size(), 5u);
    // One filter from the export and one from the import, in that order.
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_TRUE(filters[0].contains("*.xls"));

    COptExcel excel;
    excel.InitExcel();
    ASSERT_TRUE(excel.OpenExcelBook(CString(out + ".xls")));
    excel.SelectSheet(1);
    int rows = 0, cols = 0;
    excel.GetRangeIndex(rows, cols);
    // A heading row and the two subjects.
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(cols, 5);
    // Cells count from 1, so row 3 is the second subject below the heading.
    EXPECT_EQ(excel.GetCellValue(3, 2), "數學");
}

}  // namespace

namespace {

TEST_F(Dictionaries, GridsCarryTheirHeaderStringsAndWidths) {
    CMainFrame& f = Frame();
    CGradeLibDlg grades(&f.m_gradeDictionary);
    CCourseLibDlg subjects(&f.m_subjectDictionary, &f.m_typeDictionary);
    CCourseModifyDlg subject(&f.m_typeDictionary, CPendingJournal());
    const struct {
        CGridCtrl* grid;
        // Each pair holds the string id of a column's heading and the column's width.
        std::vector<std::pair<int, int>> columns;
    } cases[] = {
        {grades.Grid(), {{162, 35}, {178, 95}, {179, 95}}},
        {subjects.Grid(), {{162, 40}, {163, 80}, {164, 90}, {165, 80}, {166, 90}}},
        {subject.findChild<CGridCtrl*>("1470"), {{169, 60}, {166, 60}}},
    };
    for (const auto& c : cases) {
        // The third grid is looked up by object name, and findChild gives null when no child has
        // it, so this must stop the test before the pointer is used.
        ASSERT_NE(c.grid, nullptr);
        // The loop below takes grid columns as indexes into the expected pairs, so the two counts
        // have to agree first.
        ASSERT_EQ(c.grid->GetColumnCount(), static_cast<int>(c.columns.size()));
        EXPECT_EQ(c.grid->GetFixedRowCount(), 1);
        EXPECT_EQ(c.grid->GetRowHeight(0), 25);
        for (int col = 0; col < c.grid->GetColumnCount(); ++col) {
            EXPECT_EQ(c.grid->GetItemText(0, col), Text(c.columns[col].first));
            EXPECT_EQ(c.grid->GetColumnWidth(col), c.columns[col].second);
        }
    }
}

}  // namespace
