// Office Open XML workbooks (.xlsx), written through libxlsxwriter.
#include <xlsxwriter.h>

#include <string>

#include "afx/numbers.h"
#include "excelapp/CellName.h"
#include "excelapp/FileFormats.h"

namespace excelapp {

namespace {

// Any alignment other than the three named ones becomes LXW_ALIGN_NONE, which formatFor reads as
// "nothing to set".
uint8_t AlignCode(int alignment) {
    switch (alignment) {
        case xlCenter:
            return LXW_ALIGN_CENTER;
        case xlLeft:
            return LXW_ALIGN_LEFT;
        case xlRight:
            return LXW_ALIGN_RIGHT;
        default:
            return LXW_ALIGN_NONE;
    }
}

}  // namespace

// Fills `error` and returns false on failure. Once the workbook exists, a failure sets `ok` and
// leaves the loops instead of returning, because workbook_close at the end must run to free it.
// Sheets count rows and columns from 1 and libxlsxwriter from 0, hence the "- 1" at each call.
bool WriteXlsx(const std::string& path, const SheetList& sheets, std::string& error) {
    if (sheets.empty()) {
        error = "a workbook needs at least one sheet";
        return false;
    }
    // libxlsxwriter writes numbers, widths and heights with printf.
    CClassicNumbers classicNumbers;
    lxw_workbook* book = workbook_new(path.c_str());
    if (!book) {
        error = "cannot create " + path;
        return false;
    }
    // One format per alignment, plain and as a date; made when first needed.
    lxw_format* formats[8] = {};
    // Returns null for a cell that needs no format, which the write calls take as the default
    // format. The workbook owns the formats, so they are not freed here.
    auto formatFor = [&](int alignment, bool date) -> lxw_format* {
        uint8_t a = AlignCode(alignment);
        if (a == LXW_ALIGN_NONE && !date)
            return nullptr;
        // The slot is the alignment number times two, plus one for a date: a centred plain cell
        // gets 1 * 2 + 0 = 2, a right-aligned date 3 * 2 + 1 = 7. Slot 0 stays unused, since that
        // case has already returned null.
        int slot = (a == LXW_ALIGN_CENTER  ? 1
                    : a == LXW_ALIGN_LEFT  ? 2
                    : a == LXW_ALIGN_RIGHT ? 3
                                           : 0) *
                       2 +
                   date;
        if (!formats[slot]) {
            formats[slot] = workbook_add_format(book);
            if (a != LXW_ALIGN_NONE)
                format_set_align(formats[slot], a);
            // A date is written as its day number, so without this number format the cell would
            // show a plain number.
            if (date)
                format_set_num_format_index(formats[slot], 14);
        }
        return formats[slot];
    };

    bool ok = true;
    for (const auto& sheet : sheets) {
        // A failed height, width or cell in the previous sheet only sets `ok`, so the loop over
        // sheets ends here.
        if (!ok)
            break;
        if (!IsValidSheetName(sheet->Name())) {
            error = "sheet name not allowed: " + sheet->Name();
            ok = false;
            break;
        }
        lxw_worksheet* ws = workbook_add_worksheet(book, sheet->Name().c_str());
        if (!ws) {
            error = "cannot add sheet " + sheet->Name();
            ok = false;
            break;
        }
        for (const auto& [row, height] : sheet->RowHeights()) {
            if (worksheet_set_row(ws, static_cast<lxw_row_t>(row - 1), height, nullptr) != LXW_NO_ERROR) {
                error = "cannot set a row height";
                ok = false;
            }
        }
        for (const auto& [col, width] : sheet->ColumnWidths()) {
            lxw_col_t c = static_cast<lxw_col_t>(col - 1);
            if (worksheet_set_column(ws, c, c, width, nullptr) != LXW_NO_ERROR) {
                error = "cannot set a column width";
                ok = false;
            }
        }
        // The callback cannot stop the walk. After a failure it returns at once for the remaining
        // cells, which also keeps the first message from being overwritten.
        sheet->ForEachCell([&](int row, int col, const Cell& cell) {
            if (!ok)
                return;
            const Value& v = cell.value;
            lxw_row_t r = static_cast<lxw_row_t>(row - 1);
            lxw_col_t c = static_cast<lxw_col_t>(col - 1);
            lxw_format* f = formatFor(cell.horizontalAlignment, v.type == ValueType::Date);
            lxw_error rc = LXW_NO_ERROR;
            switch (v.type) {
                case ValueType::Text:
                // An error value goes out as a string cell holding its text, such as #N/A.
                case ValueType::Error:
                    rc = worksheet_write_string(ws, r, c, v.text.c_str(), f);
                    break;
                case ValueType::Number:
                case ValueType::Date:
                    rc = worksheet_write_number(ws, r, c, v.number, f);
                    break;
                case ValueType::Boolean:
                    rc = worksheet_write_boolean(ws, r, c, v.number != 0, f);
                    break;
                case ValueType::Empty:
                    // An empty cell is written only when it has a format to carry; otherwise it is
                    // left out of the file.
                    if (f)
                        rc = worksheet_write_blank(ws, r, c, f);
                    break;
            }
            if (rc != LXW_NO_ERROR) {
                error = std::string("cannot write cell ") + CellName(row, col) + ": " + lxw_strerror(rc);
                ok = false;
            }
        });
    }
    // Closing writes the file (and frees the workbook in every case).
    lxw_error rc = workbook_close(book);
    // An earlier failure keeps its own message, even when closing fails as well.
    if (ok && rc != LXW_NO_ERROR) {
        error = std::string("cannot write ") + path + ": " + lxw_strerror(rc);
        ok = false;
    }
    return ok;
}

}  // namespace excelapp
