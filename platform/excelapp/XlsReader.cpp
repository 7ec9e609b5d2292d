// Excel 97-2003 workbooks, read through FreeXL.
#include <freexl.h>

#include <cstdio>
#include <memory>

#include "excelapp/CellName.h"
#include "excelapp/FileFormats.h"

namespace excelapp {

namespace {

struct FreeXLCloser {
    void operator()(const void* h) const {
        if (h)
            freexl_close(h);
    }
};

long DaysFromCivil(int y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long>(doe) - 719468;
}

// FreeXL hands dates and times over as text; cells keep them as day numbers.
bool DateSerial(const char* text, int kind, double& serial) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (kind == FREEXL_CELL_DATE) {
        if (std::sscanf(text, "%d-%d-%d", &y, &mo, &d) != 3)
            return false;
    } else if (kind == FREEXL_CELL_DATETIME) {
        if (std::sscanf(text, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6)
            return false;
    } else {
        if (std::sscanf(text, "%d:%d:%d", &h, &mi, &s) != 3)
            return false;
    }
    double days = 0;
    if (kind != FREEXL_CELL_TIME) {
        if (mo < 1 || mo > 12 || d < 1 || d > 31)
            return false;
        days = static_cast<double>(DaysFromCivil(y, mo, d) - DaysFromCivil(1899, 12, 30));
    }
    serial = days + (h * 3600 + mi * 60 + s) / 86400.0;
    return true;
}

}  // namespace

bool ReadXls(const std::string& path, SheetList& sheets, std::string& error) {
    sheets.clear();
    const void* raw = nullptr;
    int rc = freexl_open(path.c_str(), &raw);
    std::unique_ptr<const void, FreeXLCloser> handle(raw);
    if (rc != FREEXL_OK) {
        error = "not a readable Excel 97-2003 workbook (" + std::to_string(rc) + "): " + path;
        return false;
    }
    unsigned int info = 0;
    if (freexl_get_info(raw, FREEXL_BIFF_PASSWORD, &info) != FREEXL_OK || info != FREEXL_BIFF_PLAIN) {
        error = "the workbook is protected by a password: " + path;
        return false;
    }
    unsigned int count = 0;
    if (freexl_get_info(raw, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK || count == 0) {
        error = "the workbook has no sheet: " + path;
        return false;
    }
    SheetList result;
    for (unsigned int i = 0; i < count; ++i) {
        const char* name = nullptr;
        if (freexl_get_worksheet_name(raw, static_cast<unsigned short>(i), &name) != FREEXL_OK ||
            freexl_select_active_worksheet(raw, static_cast<unsigned short>(i)) != FREEXL_OK) {
            error = "cannot read sheet " + std::to_string(i + 1) + " of " + path;
            return false;
        }
        auto sheet = std::make_shared<Worksheet>(name ? name : "");
        unsigned int rows = 0;
        unsigned short cols = 0;
        if (freexl_worksheet_dimensions(raw, &rows, &cols) != FREEXL_OK) {
            error = "cannot read the size of sheet " + std::to_string(i + 1) + " of " + path;
            return false;
        }
        if (rows > static_cast<unsigned>(kMaxRowsXls) || cols > kMaxColumnsXls) {
            error = "sheet larger than the format allows in " + path;
            return false;
        }
        for (unsigned int r = 0; r < rows; ++r) {
            for (unsigned short c = 0; c < cols; ++c) {
                FreeXL_CellValue v;
                if (freexl_get_cell_value(raw, r, c, &v) != FREEXL_OK) {
                    error = "cannot read a cell of " + path;
                    return false;
                }
                Value value;
                switch (v.type) {
                    case FREEXL_CELL_INT:
                        value = Value::MakeNumber(v.value.int_value);
                        break;
                    case FREEXL_CELL_DOUBLE:
                        value = Value::MakeNumber(v.value.double_value);
                        break;
                    case FREEXL_CELL_TEXT:
                    case FREEXL_CELL_SST_TEXT:
                        if (v.value.text_value && *v.value.text_value)
                            value = Value::MakeText(v.value.text_value);
                        break;
                    case FREEXL_CELL_DATE:
                    case FREEXL_CELL_DATETIME:
                    case FREEXL_CELL_TIME: {
                        double serial = 0;
                        if (v.value.text_value && DateSerial(v.value.text_value, v.type, serial)) {
                            value = Value::MakeDate(serial);
                        }
                        break;
                    }
                    default:
                        break;
                }
                if (!value.IsEmpty())
                    sheet->At(static_cast<int>(r) + 1, c + 1).value = std::move(value);
            }
        }
        result.push_back(std::move(sheet));
    }
    sheets = std::move(result);
    return true;
}

}  // namespace excelapp
