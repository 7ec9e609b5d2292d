#include "ui/project/students/StudentImport.h"

#include <mysql.h>

#include <set>

#include "afx/module.h"
#include "afx/stringtable.h"
#include "excel/OptExcel.h"
#include "ui/project/students/StudentSql.h"

namespace students {

namespace {

constexpr int kCommitEvery = 5000;
const char* const kCorrectTable = "stu_info";
const char* const kErrorTable = "stu_error_info";

bool EndsWith(const CString& text, const char* tail) {
    const CString t(tail);
    return text.GetLength() >= t.GetLength() && text.Right(t.GetLength()) == t;
}

CString Cell(COptExcel& excel, int row, int column) {
    CString value = excel.GetCellValue(row, column);
    value.Trim();
    return value;
}

// The field's name as its list is labelled, without the colon.
CString FieldName(int field) {
    CString name = LoadStringById(39710 + field);
    name.Trim();
    while (name.GetLength() > 0 && (name.Right(1) == ":" || name.Right(1) == " "))
        name = name.Left(name.GetLength() - 1);
    if (name.GetLength() >= 3 && name.Right(3) == "\xef\xbc\x9a")  // full-width colon
        name = name.Left(name.GetLength() - 3);
    return name;
}

CString Formatted(int id, const CString& a, const CString& b = CString()) {
    CString text;
    text.Format(LoadStringById(id).GetString(), a.GetString(), b.GetString());
    return text;
}

// Header texts that name each field, in the three interface languages;
// compared without spaces, colons and case.
const std::vector<std::vector<const char*>>& FieldHeaderNames() {
    static const std::vector<std::vector<const char*>> names = {
        {"姓名", "學生姓名", "学生姓名", "name", "studentname"},
        {"准考證號", "准考证号", "准考證", "准考证", "考號", "考号", "admissionno.", "admissionno",
         "admissionnumber"},
        {"年級", "年级", "所在年級", "所在年级", "grade"},
        {"班級", "班级", "所在班級", "所在班级", "class"},
        {"學校", "学校", "所在學校", "所在学校", "school"},
        {"備註", "备注", "備註資料", "备注资料", "remark", "remarks"},
        {"文理", "文理科", "文理資料", "文理资料", "科類", "科类", "type"},
        {"性別", "性别", "性別資料", "性别资料", "sex", "gender"},
        {"考點", "考点", "考點資料", "考点资料", "考點號", "考点号", "centre", "center"},
        {"考場", "考场", "考場資料", "考场资料", "考場號", "考场号", "room"},
    };
    return names;
}

CString HeaderKey(CString text) {
    text.Trim();
    text.Replace(" ", "");
    text.Replace(":", "");
    text.Replace("\xef\xbc\x9a", "");  // full-width colon
    text.MakeLower();
    return text;
}

// Fields whose values later name folders (the page copies, the cut images).
bool IsPathField(int field) {
    return field == kFieldAdmission || field == kFieldClass || field == kFieldSchool || field == kFieldCentre;
}

// Inserts one student row into `table`; true when the server stored it.
bool InsertRow(CMySQLOperation& op, const char* table, const std::vector<CString>& values) {
    op.m_stu_info = table;
    const CString sql = op.operate_table(values, kTableStudent, kOpInsert);
    op.m_stu_info = kCorrectTable;
    return ExecuteSql(op, sql);
}

}  // namespace

CString ImportProgress::Text() const {
    CString text;
    text.Format(LoadStringById(39775).GetString(), done, total, done - errors, errors);
    return text;
}

WorkbookLoad LoadWorkbookSheet(const CString& path, int sheetIndex, WorkbookSheetInfo& info) {
    info = WorkbookSheetInfo();
    COptExcel excel;
    if (path.IsEmpty() || !excel.InitExcel())
        return WorkbookLoad::kNoPath;
    excel.m_maxRows = kMaxImportStudents + 1;  // the header row and the students
    if (!excel.OpenExcelBook(path))
        return excel.RefusedForRows() ? WorkbookLoad::kTooManyRows : WorkbookLoad::kOpenFailed;
    const int sheets = excel.GetSheetsCount();
    for (int s = 1; s <= sheets; ++s)
        info.sheetNames.push_back(excel.GetSheetName(s));
    excel.SelectSheet(sheetIndex + 1);
    excel.GetRangeIndex(info.rows, info.columns);
    for (int c = 1; c <= info.columns; ++c) {
        CString header = excel.GetCellValue(1, c);
        header.Trim();
        info.headers.push_back(header);
    }
    info.headers.push_back("NULL");
    return WorkbookLoad::kLoaded;
}

int DefaultFieldChoice(int field, const std::vector<CString>& headers) {
    const int none = headers.empty() ? 0 : static_cast<int>(headers.size()) - 1;
    if (field < 0 || field >= kFieldCount)
        return none;
    for (int c = 0; c < none; ++c) {
        const CString key = HeaderKey(headers[c]);
        for (const char* name : FieldHeaderNames()[field])
            if (!key.IsEmpty() && key == HeaderKey(name))
                return c;
    }
    return none;
}

MappingCheck CheckMapping(const std::vector<int>& selections, int nullIndex) {
    MappingCheck check;
    check.mapped.assign(kFieldCount, -1);
    std::set<int> seen;
    for (int field = 0; field < kFieldCount && field < static_cast<int>(selections.size()); ++field) {
        const int selection = selections[field];
        if (selection == nullIndex || selection < 0)
            continue;
        check.mapped[field] = selection;
        if (!seen.insert(selection).second)
            check.duplicate = true;
    }
    check.missingRequired = check.mapped[kFieldName] < 0 || check.mapped[kFieldAdmission] < 0;
    return check;
}

int CheckStudentValue(int field, const CString& value) {
    for (int i = 0; i < value.GetLength(); ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        if (c < 0x20 || c == 0x7f)
            return 39770;
    }
    if (IsPathField(field) && !value.IsEmpty() && value != "NULL" && !IsSafePathComponent(value.GetString()))
        return 39769;
    return 0;
}

CString RefusedValueText(const std::vector<CString>& values) {
    for (int field = 0; field < static_cast<int>(values.size()) && field < kFieldCount; ++field) {
        if (const int reason = CheckStudentValue(field, values[field])) {
            CString shown = values[field];
            for (int i = 0; i < shown.GetLength(); ++i)
                if (static_cast<unsigned char>(shown[i]) < 0x20 || shown[i] == 0x7f)
                    shown.SetAt(i, '?');
            return Formatted(reason, FieldName(field), shown);
        }
    }
    return CString();
}

CString ImportResultText(const ImportResult& result, size_t maxLines) {
    CString text = result.messageId != 0 ? LoadStringById(result.messageId) : CString();
    if (result.messageId == 39765)
        text.Format(LoadStringById(39765).GetString(), kMaxImportStudents);
    if (result.refused.empty())
        return text;
    CString head;
    head.Format(LoadStringById(39773).GetString(), static_cast<int>(result.refused.size()));
    text += "\n" + head;
    for (size_t i = 0; i < result.refused.size() && i < maxLines; ++i) {
        CString line;
        line.Format(LoadStringById(39767).GetString(), result.refused[i].row,
                    result.refused[i].reason.GetString());
        text += "\n" + line;
    }
    if (result.refused.size() > maxLines) {
        CString more;
        more.Format(LoadStringById(39774).GetString(), static_cast<int>(result.refused.size() - maxLines));
        text += "\n" + more;
    }
    return text;
}

ImportResult RunStudentImport(const ImportRequest& request, const ImportCallbacks& callbacks) {
    ImportResult result;
    // The column of each field, -1 where the sheet has none.
    std::vector<int> columns(request.mapped.begin(), request.mapped.end());
    columns.resize(kFieldCount, -1);
    CMySQLOperation op = request.database;
    if (const int failed = OpenExamDatabase(op, request.alias)) {
        result.messageId = failed;
        return result;
    }
    op.m_stu_info = kCorrectTable;
    ExecuteSql(op, op.create_table(kTableStudent));
    // Fails harmlessly when the index exists already.
    ExecuteSql(op, "create index StudentID on " + Name(kCorrectTable) + "(stu_admission);");
    op.m_stu_info = kErrorTable;
    ExecuteSql(op, op.create_table(kTableStudent));
    op.m_stu_info = kCorrectTable;

    // Read once: rows of this import never count as existing students.
    std::set<CString> existing;
    op.select_info_null(existing, "select stu_admission from stu_info;");

    COptExcel excel;
    excel.m_readAll = 1;
    excel.m_maxRows = kMaxImportStudents + 1;
    if (!excel.InitExcel()) {
        op.close();
        return result;
    }
    const CString& path = request.path;
    if (path.IsEmpty()) {
        op.close();
        result.messageId = 184;
        return result;
    }
    if (!EndsWith(path, ".xls") && !EndsWith(path, ".xlsx")) {
        op.close();
        result.messageId = 185;
        return result;
    }
    if (!excel.OpenExcelBook(path)) {
        op.close();
        result.messageId = excel.RefusedForRows() ? 39765 : 181;
        return result;
    }
    // Without the name and admission columns no row can be checked or stored.
    if (columns[kFieldName] < 0 || columns[kFieldAdmission] < 0) {
        op.close();
        result.messageId = 39766;
        return result;
    }
    // A row carries the centre when the sheet has it, and the room after it
    // (a room without a centre puts the default centre before it).
    const size_t rowLength = columns[kFieldRoom] >= 0 ? 10 : columns[kFieldCentre] >= 0 ? 9 : 8;
    excel.SelectSheet(request.sheetIndex + 1);
    int rows = 0;
    int sheetColumns = 0;
    excel.GetRangeIndex(rows, sheetColumns);
    if (callbacks.started)
        callbacks.started();

    mysql_autocommit(op.m_mysql, 0);
    int errors = 0;
    int remembered = kReplace;
    ImportProgress progress;
    progress.total = rows > 1 ? rows - 1 : 0;
    auto refuse = [&result](int row, const CString& reason) { result.refused.push_back({row, reason}); };
    for (int i = 2; i <= rows; ++i) {
        if (callbacks.abandon && callbacks.abandon->load())
            break;
        std::vector<CString> values;
        values.reserve(rowLength);
        CString emptyFields;
        for (size_t field = 0; field < rowLength; ++field) {
            const int column = columns[field];
            CString value = column >= 0 ? Cell(excel, i, column + 1) : CString();
            if (value.IsEmpty() && column >= 0) {
                if (field < kFieldCentre) {
                    value = "NULL";
                    if (!emptyFields.IsEmpty())
                        emptyFields += LoadStringById(39619);
                    emptyFields += FieldName(static_cast<int>(field));
                } else {
                    value = "001";
                }
            } else if (value.IsEmpty() && field >= kFieldCentre) {
                value = "001";  // only the centre before a mapped room
            }
            values.push_back(value);
        }
        const CString admission = values[kFieldAdmission] == "NULL" ? CString() : values[kFieldAdmission];

        // A value that is not safe to keep is stored nowhere.
        const CString unsafe = RefusedValueText(values);
        if (!unsafe.IsEmpty()) {
            refuse(i, unsafe);
            ++errors;
        } else {
            bool errorRow = !emptyFields.IsEmpty();
            CString reason = errorRow ? Formatted(39768, emptyFields) : CString();
            bool replace = false;
            if (existing.count(admission)) {
                if (remembered == kReplace || remembered == kKeep) {
                    int answer = callbacks.askDuplicate ? callbacks.askDuplicate(admission) : kKeep;
                    if (answer < kReplace || answer > kKeepAll)
                        answer = kKeep;
                    remembered = answer;
                }
                replace = remembered == kReplace || remembered == kReplaceAll;
                if (!replace) {
                    errorRow = true;
                    if (reason.IsEmpty())
                        reason = Formatted(39771, admission);
                }
            }

            const char* table = errorRow ? kErrorTable : kCorrectTable;
            bool stored = false;
            CString serverError;
            if (replace) {
                // The old rows go only together with the new one being written.
                ExecuteSql(op, "SAVEPOINT replace_student;");
                stored = ExecuteSql(op, "DELETE FROM " + Name(kCorrectTable) +
                                            " WHERE stu_admission = " + Quote(op, admission) + ";") &&
                         InsertRow(op, table, values);
                if (!stored) {
                    serverError = mysql_error(op.m_mysql);
                    ExecuteSql(op, "ROLLBACK TO SAVEPOINT replace_student;");
                    // Kept aside as a rejected row when the error table takes it.
                    if (!errorRow)
                        InsertRow(op, kErrorTable, values);
                    errorRow = true;
                }
                ExecuteSql(op, "RELEASE SAVEPOINT replace_student;");
            } else {
                stored = InsertRow(op, table, values);
                if (!stored)
                    serverError = mysql_error(op.m_mysql);
            }
            // A row that could not be stored is never counted as correct.
            if (!stored)
                reason = Formatted(39772, serverError);
            if (errorRow || !stored) {
                ++errors;
                refuse(i, reason);
            } else {
                ++result.correct;
            }
        }

        if (i % kCommitEvery == 0) {
            mysql_commit(op.m_mysql);
            mysql_autocommit(op.m_mysql, 0);
        }
        if (i == rows)
            mysql_commit(op.m_mysql);
        progress.done = i - 1;
        progress.errors = errors;
        progress.position = i;
        if (callbacks.progress)
            callbacks.progress(progress);
    }
    mysql_commit(op.m_mysql);
    mysql_autocommit(op.m_mysql, 1);
    op.close();
    result.errors = errors;
    result.last = progress;
    result.messageId = (callbacks.abandon && callbacks.abandon->load()) ? 0 : 183;
    return result;
}

bool CopyStudentsFromExam(CMySQLOperation database, const CString& target, const CString& source) {
    database.m_stu_info = kCorrectTable;
    database.m_database.Empty();  // both databases are named in the statement
    return database.copy_insert_table(target, database.m_stu_info, source, database.m_stu_info) == 1;
}

}  // namespace students
