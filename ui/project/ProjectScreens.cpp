/*
 * Gives the project screens their common list grid, string texts and file prompts. SetUpListGrid
 * lays out the columns and the header row, FillListGrid replaces the rows below it, and
 * SelectedDataRows turns a selection back into positions in the vector that filled the grid. The
 * file prompts go through one chooser shared by the whole program, so replacing it affects each
 * later ChooseFile call.
 */
#include "ui/project/ProjectScreens.h"

#include <QDir>
#include <QFileDialog>
#include <QHeaderView>

#include "afx/stringtable.h"
#include "element/IdenParms.h"
#include "grid/GridCtrl.h"
#include "logic/LogicGlobalPtr.h"
#include "qtafx/dialog.h"

namespace {
CFileChooser g_chooser;
}

QString ProjectText(int id) {
    return ToQString(LoadStringById(id));
}

void SetUpListGrid(CGridCtrl& grid, const std::vector<std::pair<int, int>>& columns) {
    grid.SetListMode(true);
    grid.SetSingleRowSelection(false);
    grid.SetEditable(false);
    grid.SetColumnCount(static_cast<int>(columns.size()));
    grid.SetRowCount(1);
    grid.SetFixedRowCount(1);
    grid.SetRowHeight(0, 25);
    for (int col = 0; col < static_cast<int>(columns.size()); ++col) {
        grid.SetItemText(0, col, LoadStringById(columns[col].first));
        grid.SetItemFormat(0, col, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        grid.SetColumnWidth(col, columns[col].second);
    }
    CLogicGlobalPtr global;
    if (const CIdenParms* parms = global.GetGlobalPtr())
        grid.SetBkColor(RGB(parms->RGB_RED, parms->RGB_GREEN, parms->RGB_BLUE));
    grid.verticalHeader()->setVisible(false);
    grid.horizontalHeader()->setVisible(false);
}

void FillListGrid(CGridCtrl& grid, const std::vector<std::vector<CString>>& rows) {
    grid.clearSelection();
    grid.DeleteNonFixedRows();
    for (const auto& cells : rows) {
        // An entry without cells still gets a row, which keeps the data row numbers in step with
        // `rows`.
        const int row = grid.InsertRow(cells.empty() ? CString() : cells.front());
        grid.SetRowHeight(row, 25);
        // Cells beyond the grid's columns are dropped.
        for (int col = 0; col < static_cast<int>(cells.size()) && col < grid.GetColumnCount(); ++col) {
            grid.SetItemText(row, col, cells[col]);
            grid.SetItemFormat(row, col, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        }
    }
}

std::vector<int> SelectedDataRows(const CGridCtrl& grid) {
    std::vector<int> rows;
    // With one header row, grid row 3 gives 3 - 1 = 2, the third data row.
    for (int row : grid.GetSelectedRows())
        rows.push_back(row - grid.GetFixedRowCount());
    return rows;
}

CString ChooseFile(QWidget* parent, bool save, const QString& filter) {
    // An empty std::function tests false, so the Qt dialogs run until a chooser is set. Cancelling
    // them yields a null string, hence the empty result.
    if (g_chooser)
        return g_chooser(parent, save, filter);
    const QString path = save ? QFileDialog::getSaveFileName(parent, QString(), QDir::homePath(), filter)
                              : QFileDialog::getOpenFileName(parent, QString(), QDir::homePath(), filter);
    return FromQString(path);
}

void SetFileChooser(CFileChooser chooser) {
    g_chooser = std::move(chooser);
}
