// Settings the result and error grids share.
#pragma once

#include "grid/GridCtrl.h"

// Centred both ways, one line, no prefix characters, ellipsis at the end.
constexpr unsigned kListCellFormat = 0x8825;

// Not editable, whole-line selection of one line at a time, the background
// of the recognition parameters.
void SetUpListGrid(CGridCtrl& grid);
