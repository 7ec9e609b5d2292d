// Reads a 20,000-row, 12-column student workbook in each format, cell by
// cell and in read-all mode, and reports the times. Run by hand:
//   excel_bench [folder for the workbooks]
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "excel/OptExcel.h"

namespace {

constexpr int kRows = 20000, kCols = 12;

// The steady clock never runs backwards, so a change of the system time cannot distort a result.
double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Fills the zero-based array first and puts it on the sheet in one call, so the write time covers
// building the data, the transfer and the save.
bool Write(const CString& path) {
    COptExcel excel;
    excel.InitExcel();
    excel.NewExcelBook();
    excel.CreateSafeArray(kRows, kCols);
    for (int r = 0; r < kRows; ++r) {
        excel.m_values.Set(r, 0, excelapp::Value::MakeText("00" + std::to_string(2023000000 + r)));
        excel.m_values.Set(r, 1, excelapp::Value::MakeText("考生" + std::to_string(r % 997) + "號"));
        for (int c = 2; c < kCols; ++c) {
            // Gives values from 0.0 to 99.9 in steps of a tenth; row 0, column 2 gives 26 / 10 =
            // 2.6.
            excel.m_values.Set(r, c, excelapp::Value::MakeNumber((r * 7 + c * 13) % 1000 / 10.0));
        }
    }
    excel.SafeArray2Sheet();
    return excel.SaveAsExcel(path);
}

// Times opening, selecting and reading together. It returns -1 if the workbook does not open, and
// adds the text lengths to checksum, so that the two modes can be compared by their totals.
double Read(const CString& path, int readAll, long& checksum) {
    auto start = std::chrono::steady_clock::now();
    COptExcel excel;
    // Must be set before SelectSheet, which loads the array in read-all mode.
    excel.m_readAll = readAll;
    excel.InitExcel();
    if (!excel.OpenExcelBook(path))
        return -1;
    excel.SelectSheet(1);
    int rows = 0, cols = 0;
    excel.GetRangeIndex(rows, cols);
    for (int r = 1; r <= rows; ++r) {
        for (int c = 1; c <= cols; ++c)
            checksum += excel.GetCellValue(r, c).GetLength();
    }
    return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
    for (const char* ext : {"xls", "xlsx"}) {
        CString path = CString(folder + "/excel_bench.") + ext;
        auto start = std::chrono::steady_clock::now();
        if (!Write(path)) {
            std::fprintf(stderr, "cannot write %s\n", path.GetString());
            return 1;
        }
        double write = Seconds(start);
        long sum1 = 0, sum2 = 0;
        double cellByCell = Read(path, 0, sum1);
        double readAll = Read(path, 1, sum2);
        std::printf(
            "%-5s %d x %d: write %.3f s, read cell by cell %.3f s, read-all %.3f s (%ld/%ld chars), %ld "
            "bytes\n",
            ext, kRows, kCols, write, cellByCell, readAll, sum1, sum2,
            static_cast<long>(std::filesystem::file_size(path.GetString())));
        // The file size was read for the report above, so the workbook can go now.
        std::filesystem::remove(path.GetString());
    }
    return 0;
}
