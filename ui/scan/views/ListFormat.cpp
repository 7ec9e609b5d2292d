#include "ui/scan/views/ListFormat.h"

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
