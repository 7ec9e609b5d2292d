/*
 * Moves subjects between the dictionary and Excel sheets. The export writes the subjects straight
 * to a new workbook. For an import, LoadWorkbookColumns supplies the sheet names and headers to
 * choose from, CheckMapping turns the chosen list positions into 0-based columns, and
 * ImportSubjects reads the rows with them. The import leaves the lists it is given unchanged: new
 * types and subjects go only into the two journals, and refused rows come back in the result for
 * DescribeRefusedRows.
 */
#include "ui/project/SubjectWorkbook.h"

#include <set>

#include "afx/stringtable.h"
#include "element/Course.h"
#include "element/Dictionary.h"
#include "excel/OptExcel.h"
#include "ui/project/Dictionaries.h"

namespace {

// Returns the extension with its dot, in lower case: "/a/List.XLS" gives ".xls". A dot before the
// last slash belongs to a folder, so "/a.b/list" has no extension.
CString LowerExtension(const CString& path) {
    const int dot = path.ReverseFind('.');
    const int slash = path.ReverseFind('/');
    if (dot < 0 || dot < slash)
        return CString();
    CString ext = path.Mid(dot);
    ext.MakeLower();
    return ext;
}

// All four fields make the identity of a subject, so the same name and alias under another type
// count as a different subject.
CString SubjectKey(const CString& name, const CString& alias, const CString& typeName,
                   const CString& typeAlias) {
    CString key;
    key.Format("%s,%s,%s,%s", name.GetString(), alias.GetString(), typeName.GetString(),
               typeAlias.GetString());
    return key;
}

CString TypeKey(const CString& typeName, const CString& typeAlias) {
    CString key;
    key.Format("%s,%s", typeName.GetString(), typeAlias.GetString());
    return key;
}

}  // namespace

bool ExportSubjects(CElement& subjects, CString path, CString& error, CString* writtenPath) {
    error.Empty();
    if (path.IsEmpty()) {
        error = LoadStringById(184);
        return false;
    }
    // The extension is added, not exchanged: "list.xlsx" is written as "list.xlsx.xls". Callers
    // learn the final name through `writtenPath`.
    if (LowerExtension(path) != ".xls")
        path += ".xls";
    COptExcel excel;
    if (!excel.InitExcel()) {
        error = excel.GetLastErrorText();
        return false;
    }
    excel.NewExcelBook();
    const int headers[] = {162, 163, 164, 169, 166};
    for (int col = 0; col < 5; ++col)
        excel.SetCellValue(1, col + 1, LoadStringById(headers[col]), 0);
    int row = 2;
    for (int k = 0; k < subjects.size(); ++k) {
        // Elements that are not subjects are passed over without using up a row, so the running
        // numbers have no gaps.
        auto* course = dynamic_cast<CCourse*>(subjects.item(k));
        if (!course)
            continue;
        CString number;
        // Data starts in sheet row 2, below the headers, so the first subject gets number 2 - 1 =
        // 1.
        number.Format("%d", row - 1);
        const CString cells[] = {number, course->GetName(), course->GetOtherName(), course->GetTypeName(),
                                 course->GetTypeOtherName()};
        for (int col = 0; col < 5; ++col)
            excel.SetCellValue(row, col + 1, cells[col], 0);
        ++row;
    }
    if (!excel.SaveAsExcel(path)) {
        error = excel.GetLastErrorText();
        // The path stands in when Excel gives no text, so that a failed save does not return an
        // empty reason.
        if (error.IsEmpty())
            error = path;
        return false;
    }
    if (writtenPath)
        *writtenPath = path;
    return true;
}

// An empty path or a failed InitExcel also returns 0, but leaves `out` without any headers, not
// even "NULL".
int LoadWorkbookColumns(const CString& path, int sheetIndex, CWorkbookColumns& out) {
    out = CWorkbookColumns();
    COptExcel excel;
    if (!excel.InitExcel() || path.IsEmpty())
        return 0;
    if (!excel.OpenExcelBook(path))
        return 181;
    const int count = excel.GetSheetsCount();
    for (int i = 1; i <= count; ++i)
        out.sheets.push_back(excel.GetSheetName(i));
    excel.SelectSheet(sheetIndex + 1);
    excel.GetRangeIndex(out.rows, out.columns);
    for (int col = 1; col <= out.columns; ++col)
        out.headers.push_back(excel.GetCellValue(1, col));
    // "NULL" lands at position `columns`: with 5 columns the headers are 0 to 4 and "NULL" is 5,
    // the value CheckMapping expects as `nullIndex`.
    out.headers.push_back("NULL");
    return 0;
}

// With `nullIndex` 5, the selections 2, 0, 5, 1 give the mapping 2, 0 and set endedAtNull; the 1
// after the "NULL" is not looked at. A list with no selection (-1) ends the mapping in the same
// way.
CMappingCheck CheckMapping(const std::vector<int>& selections, int nullIndex) {
    CMappingCheck check;
    for (int selection : selections) {
        if (selection < 0 || selection >= nullIndex) {
            check.endedAtNull = true;
            break;
        }
        check.mapped.push_back(selection);
    }
    // The set drops repeats: columns 1, 1, 2 leave two distinct values out of three, so
    // `duplicate` is set. Selections after the end of the mapping do not count.
    const std::set<int> distinct(check.mapped.begin(), check.mapped.end());
    check.duplicate = distinct.size() != check.mapped.size();
    return check;
}

CSubjectImportResult ImportSubjects(const CString& path, int sheetIndex,
                                    const std::vector<int>& mappedColumns, CElement* subjects,
                                    CElement* types, CPendingJournal& subjectJournal,
                                    CPendingJournal& typeJournal) {
    CSubjectImportResult result;
    if (path.IsEmpty()) {
        result.messageId = 184;
        return result;
    }
    const CString ext = LowerExtension(path);
    if (ext != ".xls" && ext != ".xlsx") {
        result.messageId = 185;
        return result;
    }
    // Every field is needed to make an entry.
    if (mappedColumns.size() < 4) {
        result.messageId = 293;
        return result;
    }
    // The keys start with what the lists already hold and grow with each row accepted below, so
    // one lookup covers both the dictionary and repeats within the sheet.
    std::set<CString> subjectKeys, typeKeys;
    for (int i = 0; subjects && i < subjects->size(); ++i) {
        if (auto* c = dynamic_cast<CCourse*>(subjects->item(i)))
            subjectKeys.insert(
                SubjectKey(c->GetName(), c->GetOtherName(), c->GetTypeName(), c->GetTypeOtherName()));
    }
    for (int i = 0; types && i < types->size(); ++i) {
        if (CElement* t = types->item(i))
            typeKeys.insert(TypeKey(t->GetName(), t->GetOtherName()));
    }

    COptExcel excel;
    excel.m_readAll = 1;
    if (!excel.InitExcel())
        return result;
    if (!excel.OpenExcelBook(path)) {
        result.messageId = 181;
        return result;
    }
    excel.SelectSheet(sheetIndex + 1);
    int rows = 0, columns = 0;
    excel.GetRangeIndex(rows, columns);
    // Row 1 holds the headers. Sheet rows and columns count from 1, the mapped columns from 0,
    // hence the + 1 when reading a cell.
    for (int row = 2; row <= rows; ++row) {
        CSubjectFields f;
        CString* fields[] = {&f.name, &f.alias, &f.typeName, &f.typeAlias};
        bool blank = true;
        for (int k = 0; k < 4; ++k) {
            *fields[k] = excel.GetCellValue(row, mappedColumns[k] + 1);
            blank = blank && fields[k]->IsEmpty();
        }
        // Rows left empty between the data say nothing.
        if (blank)
            continue;
        // The check comes before both journals are touched, so a refused row does not leave its
        // type behind. The row number reported is the one the sheet shows.
        if (const int reason = CheckSubjectFields(f)) {
            result.refused.push_back({row, f.alias, reason});
            continue;
        }
        const CString typeKey = TypeKey(f.typeName, f.typeAlias);
        // insert().second is true only for a new key. Type and subject are tested separately: a
        // subject that is already known can still bring in a missing type, and two new subjects of
        // one new type add that type once.
        if (typeKeys.insert(typeKey).second) {
            typeJournal.Append(CType::New(f.typeName, f.typeAlias));
            ++result.typesAdded;
        }
        if (subjectKeys.insert(SubjectKey(f.name, f.alias, f.typeName, f.typeAlias)).second) {
            subjectJournal.Append(CCourse::New(f.name, f.alias, f.typeName, f.typeAlias));
            ++result.subjectsAdded;
        }
    }
    return result;
}

CString DescribeRefusedRows(const std::vector<CRefusedRow>& refused) {
    CString lines;
    for (const CRefusedRow& r : refused) {
        CString line;
        // The string resource is the format itself, so its placeholders must take an int and two
        // strings in this order.
        line.Format(LoadStringById(kMsgRefusedRow).GetString(), r.row, r.alias.GetString(),
                    LoadStringById(r.reasonId).GetString());
        if (!lines.IsEmpty())
            lines += "\n";
        lines += line;
    }
    CString text;
    text.Format(LoadStringById(kMsgRowsNotImported).GetString(), lines.GetString());
    return text;
}
