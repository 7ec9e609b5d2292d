/*
 * Gives a grid its list behaviour and its header. SetHeaderCell sets the wanted width first and
 * then lets WidenToText raise it, so the order matters: the other way round a long header would be
 * cut.
 */
#include "ui/scan/views/ListFormat.h"

#include <QFontMetrics>
#include <algorithm>

#include "element/IdenParms.h"
#include "logic/LogicGlobalPtr.h"

void SetUpListGrid(CGridCtrl& grid) {
    grid.SetEditable(false);
    grid.SetListMode(true);
    grid.SetSingleRowSelection(true);
    grid.setSortingEnabled(false);
    const CIdenParms* parms = CLogicGlobalPtr().GetGlobalPtr();
    const COLORREF background = RGB(parms->RGB_RED, parms->RGB_GREEN, parms->RGB_BLUE);
    grid.SetBkColor(background);
    grid.SetDefCellBkColour(background);
}

void SetHeaderCell(CGridCtrl& grid, int col, const CString& text, int width) {
    grid.SetItemText(0, col, text);
    grid.SetItemFormat(0, col, kListCellFormat);
    grid.SetColumnWidth(col, width);
    WidenToText(grid, col, text);
}

void WidenToText(CGridCtrl& grid, int col, const CString& text) {
    // Room for the cell's margins and grid line beside the text.
    const int needed = QFontMetrics(grid.font()).horizontalAdvance(QString::fromUtf8(text.GetString())) + 12;
    if (grid.GetColumnWidth(col) < needed)
        grid.SetColumnWidth(col, needed);
}
