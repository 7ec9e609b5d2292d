// Settings the result and error grids share.
#pragma once

#include "grid/GridCtrl.h"

// Centred both ways, one line, no prefix characters, ellipsis at the end.
constexpr unsigned kListCellFormat = 0x8825;

// Not editable, whole-line selection of one line at a time, the background
// of the recognition parameters.
void SetUpListGrid(CGridCtrl& grid);

// Writes a header cell and gives its column at least the given width, wider
// where the header's text in the current language needs it.
void SetHeaderCell(CGridCtrl& grid, int col, const CString& text, int width);
// Widens a column, never narrows it, so that the text fits.
void WidenToText(CGridCtrl& grid, int col, const CString& text);
