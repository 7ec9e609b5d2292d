/*
 * Lays out the columns of the result pages and writes a finished page to an Excel workbook.
 * MakePageLayout fixes a column order that the score runs address by index when they write ranks.
 * ExportPage drives the other helpers: it fills a workbook, creates the folder named by
 * ResultFolder, then saves under a name from SafeFileName.
 */
#include "ui/results/ResultPages.h"

#include "afx/stringtable.h"
#include "excel/OptExcel.h"
#include "ui/shell/services/FileUtils.h"

namespace results {

PageLayout MakePageLayout(int kind, const std::vector<CString>& headers) {
    PageLayout layout;
    auto add = [&](const CString& title, int width) {
        layout.titles.push_back(title);
        layout.widths.push_back(width);
    };
    if (kind == kPageRate) {
        add(LoadStringById(61252), 35);
        for (const CString& h : headers)
            add(h, 50);
        add(LoadStringById(61447), 50);
        return layout;
    }
    // The headers sit between four leading columns and three closing ones (score, two ranks).
    // SubjectScoreRun writes its ranks at headers + 5 and headers + 6, so the order here and there
    // must agree.
    const int width = kind == kPageTotal ? 60 : 50;
    add(LoadStringById(162), 35);
    add(LoadStringById(61413), 50);
    add(LoadStringById(145), 90);
    add(LoadStringById(61444), 50);
    for (const CString& h : headers)
        add(h, width);
    add(LoadStringById(kind == kPageTotal ? 61445 : 61446), width);
    add(LoadStringById(281), kind == kPageTotal ? 0 : width);
    add(LoadStringById(282), kind == kPageTotal ? 0 : width);
    return layout;
}

CString ResultFolder(const CString& cutPath, const CString& alias) {
    CString folder = cutPath + "/exam/exam_pic/" + alias + "/result/";
    folder.Replace('\\', '/');
    // One pass turns "///" into "//", so it repeats until no pair is left.
    while (folder.Find("//") >= 0)
        folder.Replace("//", "/");
    return folder;
}

CString SafeFileName(const CString& caption) {
    CString name = caption;
    for (int i = 0; i < name.GetLength(); ++i) {
        // Unsigned, or bytes from 0x80 up could be negative and count as control characters.
        const unsigned char c = static_cast<unsigned char>(name.GetAt(i));
        if (c < 0x20 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
            c == '>' || c == '|')
            name.SetAt(i, '_');
    }
    if (name == "." || name == "..")
        name = "_";
    return name;
}

CString ExportPage(const PageSnapshot& page, const CString& cutPath, const CString& alias, CString& error) {
    if (cutPath.IsEmpty() || cutPath == "NULL" || alias.IsEmpty()) {
        error = cutPath;
        return CString();
    }
    COptExcel excel;
    if (!excel.InitExcel()) {
        error = excel.GetLastErrorText();
        return CString();
    }
    excel.NewExcelBook();
    for (size_t r = 0; r < page.cells.size(); ++r) {
        // Excel counts cells from 1. The leading apostrophe marks the value as text, which keeps
        // long numbers from being rounded.
        for (size_t c = 0; c < page.cells[r].size(); ++c)
            excel.SetCellValue(static_cast<int>(r) + 1, static_cast<int>(c) + 1, "'" + page.cells[r][c], 0);
    }
    const CString folder = ResultFolder(cutPath, alias);
    if (!CreateDirectoryPath(folder)) {
        error = folder;
        return CString();
    }
    const CString path = folder + SafeFileName(page.caption) + ".xls";
    if (!excel.SaveAsExcel(path)) {
        error = path;
        return CString();
    }
    return path;
}

}  // namespace results
