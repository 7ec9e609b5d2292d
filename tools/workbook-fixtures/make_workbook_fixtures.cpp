// Writes the student-list fixtures: a header row, students with Chinese
// names, admission numbers kept as text, scores as numbers, and an empty
// row in the middle. Usage: make_workbook_fixtures <output folder>
#include <cstdio>
#include <string>

#include "excelapp/FileFormats.h"

using namespace excelapp;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    auto sheet = std::make_shared<Worksheet>("考生");
    const char* header[] = {"准考證號", "姓名", "班級", "性別", "分數"};
    // Cells are addressed from 1, so c = 0 to 4 fills columns 1 to 5 of row 1.
    for (int c = 0; c < 5; ++c) {
        sheet->At(1, c + 1).value = Value::MakeText(header[c]);
        sheet->At(1, c + 1).horizontalAlignment = xlCenter;
    }
    struct Student {
        const char* id;
        const char* name;
        double cls;
        const char* sex;
        double score;
    };
    // The admission numbers are strings because their leading zeros must survive: as a number,
    // 0012023001 would become 12023001.
    const Student students[] = {
        {"0012023001", "王小明", 1, "男", 95.5},
        {"0012023002", "李華", 1, "女", 88},
        {"", "", 0, "", 0},  // the empty row
        {"0012023004", "歐陽 娜娜", 2, "女", 100},
        {"0012023005", "張三豐", 12, "男", 59.75},
    };
    int row = 2;
    for (const Student& s : students) {
        // An empty id marks the empty row. Nothing is written for it, but row still advances, so
        // the students land in rows 2, 3, 5 and 6 and row 4 stays blank.
        if (*s.id) {
            sheet->At(row, 1).value = Value::MakeText(s.id);
            sheet->At(row, 2).value = Value::MakeText(s.name);
            sheet->At(row, 3).value = Value::MakeNumber(s.cls);
            sheet->At(row, 4).value = Value::MakeText(s.sex);
            sheet->At(row, 5).value = Value::MakeNumber(s.score);
        }
        ++row;
    }
    sheet->SetColumnWidth(2, 14);
    SheetList sheets{sheet};
    std::string error;
    // The .xlsx is written only after the .xls succeeded, so the one error text belongs to the
    // write that failed, and the exit code is then 1.
    if (!WriteXls(folder + "/students.xls", sheets, error) ||
        !WriteXlsx(folder + "/students.xlsx", sheets, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
