/*
 * Exercises the grid through real widgets: one test checks cell flags, row insertion, selection
 * and deletion, the other sends mouse events to a button cell and compares how it looks pressed
 * and raised. The fixture makes sure an application object exists before each test builds its
 * grid. The button test must show and paint the grid first, because the button learns its size
 * from being drawn.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "grid/GridCellButton.h"
#include "grid/GridCtrl.h"
#include "qtafx/testapp.h"

namespace {

class Grid : public ::testing::Test {
protected:
    void SetUp() override { EnsureTestApplication(); }
};

TEST_F(Grid, FixedRowsAndColumnsAreNeitherSelectedNorEditedAndRowsKeepTheirCells) {
    CGridCtrl grid;
    // No items exist after this call, as there are no columns yet; SetColumnCount creates them for
    // the row already present.
    grid.SetRowCount(1);
    grid.SetColumnCount(3);
    grid.SetFixedRowCount(1);
    grid.SetFixedColumnCount(1);
    grid.SetListMode(true);
    EXPECT_TRUE(grid.SetItemText(0, 1, "項目名稱"));
    EXPECT_FALSE(grid.SetItemText(5, 1, "outside"));
    for (int i = 0; i < 3; ++i) {
        // Row 0 is the fixed row, so the three appended rows get indices 1, 2 and 3 and hold
        // "exam0", "exam1" and "exam2".
        int r = grid.InsertRow(CString(std::to_string(i + 1)));
        grid.SetItemText(r, 1, CString("exam") + CString(std::to_string(i)));
    }
    EXPECT_EQ(grid.GetRowCount(), 4);
    EXPECT_EQ(grid.GetItemText(2, 0), "2");
    EXPECT_FALSE(grid.item(0, 1)->flags() & Qt::ItemIsSelectable);
    EXPECT_FALSE(grid.item(1, 0)->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(grid.item(1, 1)->flags() & Qt::ItemIsEditable);
    grid.SetEditable(false);
    EXPECT_FALSE(grid.item(1, 1)->flags() & Qt::ItemIsEditable);

    // The fixed column cannot be selected, so the row is recognised by its ordinary cells.
    grid.selectRow(3);
    EXPECT_TRUE(grid.IsCellSelected(3, 1));
    EXPECT_EQ(grid.GetSelectedRows(), std::vector<int>{3});

    grid.SetItemBkColour(2, 1, RGB(210, 180, 140));
    EXPECT_EQ(grid.GetItemBkColour(2, 1), QColor(210, 180, 140));
    grid.SetCellType<CGridCellButton>(2, 2);
    // Old row 2 becomes row 1, so its text "exam1", its colour and its button are all expected one
    // row higher.
    EXPECT_TRUE(grid.DeleteRow(1));
    EXPECT_EQ(grid.GetItemText(1, 1), "exam1");
    ASSERT_NE(grid.GetCell(1, 2), nullptr);  // the typed cell moved with its row
    EXPECT_EQ(grid.GetItemBkColour(1, 1), QColor(210, 180, 140));
    grid.DeleteNonFixedRows();
    EXPECT_EQ(grid.GetRowCount(), 1);
    EXPECT_EQ(grid.GetItemText(0, 1), "項目名稱");
}

TEST_F(Grid, ButtonCellPressesOnItsFaceOnlyAndReleasesWithAClick) {
    CGridCtrl grid;
    grid.resize(300, 200);
    grid.SetRowCount(2);
    grid.SetColumnCount(2);
    grid.SetColumnWidth(1, 100);
    grid.SetRowHeight(1, 30);
    grid.SetItemText(1, 1, "部分分");
    grid.SetCellType<CGridCellButton>(1, 1);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    grid.grab();  // paint once, so the cell knows its rectangle
    auto* button = static_cast<CGridCellButton*>(grid.GetCell(1, 1));
    const QRect cell = grid.GetCellRect(1, 1);
    // Confirms that the change from inclusive to exclusive edges in Draw keeps the width.
    EXPECT_EQ(button->GetCellRect().Width(), cell.width());
    QSignalSpy clicks(&grid, &QTableWidget::cellClicked);

    // The outermost pixel column is not part of the face.
    QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, QPoint(cell.left(), cell.center().y()));
    // This press lands at x = 0 relative to the cell, while the face starts at x = 2.
    EXPECT_FALSE(button->IsPushed());
    QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, QPoint(cell.left(), cell.center().y()));

    QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_TRUE(button->IsPushed());
    const QImage pressed = grid.grab(cell).toImage();
    QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_FALSE(button->IsPushed());
    const QImage raised = grid.grab(cell).toImage();
    EXPECT_NE(pressed, raised);  // the two states look different
    // At least one rather than exactly one, since the earlier press and release on the cell's edge
    // may also count as a click.
    EXPECT_GE(clicks.count(), 1);
    // The first argument of cellClicked is the row.
    EXPECT_EQ(clicks.last().at(0).toInt(), 1);
}

}  // namespace
