// Writes the subject-list fixtures the subject import tests read
// (ui/project/tests/data/subjects.xls and .xlsx): the columns of the subject
// export (number, name, alias, type name, type alias) with new, repeated and
// known subjects, an empty row, rows whose aliases must be refused, and a
// second sheet laid out the same way.
// Usage: make_subject_fixtures <output folder>
#include <cstdio>
#include <string>

#include "excelapp/FileFormats.h"

using namespace excelapp;

namespace {

std::shared_ptr<Worksheet> Sheet(const char* name, const std::vector<std::vector<const char*>>& rows) {
    auto sheet = std::make_shared<Worksheet>(name);
    const char* header[] = {"序號", "科目名稱", "科目別名", "類型名稱", "類型別名"};
    for (int c = 0; c < 5; ++c)
        sheet->At(1, c + 1).value = Value::MakeText(header[c]);
    int row = 2;
    for (const auto& cells : rows) {
        for (int c = 0; c < static_cast<int>(cells.size()); ++c) {
            if (*cells[c])
                sheet->At(row, c + 1).value = Value::MakeText(cells[c]);
        }
        ++row;
    }
    return sheet;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    auto subjects = Sheet("科目", {
                                      {"1", "語文", "yuwen", "綜合", "zh"},    // known: adds nothing
                                      {"2", "數學", "shuxue", "綜合", "zh2"},  // known but another type alias
                                      {"3", "音樂", "yinyue", "藝術", "ys"},   // new subject, new type
                                      {"4", "音樂", "yinyue", "藝術", "ys"},   // the same row again
                                      {"5", "美術", "meishu", "藝術", "ys"},   // the new type once more
                                      {"", "", "", "", ""},                    // an empty row
                                      {"7", "體育", "a_b", "綜合", "zh"},      // separator in the alias
                                      {"8", "書法", "x;drop", "綜合", "zh"},   // not an identifier
                                      {"9", "舞蹈", "../x", "綜合", "zh"},     // a path
                                      {"10", "戲劇", "", "綜合", "zh"},        // empty alias
                                      {"11", "信息", "xinxi", "綜合", ""},     // empty type alias
                                  });
    auto second = Sheet("第二頁", {{"1", "天文", "tianwen", "理科", "lk"}});
    SheetList sheets{subjects, second};
    std::string error;
    if (!WriteXls(folder + "/subjects.xls", sheets, error) ||
        !WriteXlsx(folder + "/subjects.xlsx", sheets, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
