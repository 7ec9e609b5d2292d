#include <cstdlib>

#include "database/MySQLOperation.h"
#include "database/SqlText.h"
#include "database/TableLayouts.h"
#include "element/Course.h"
#include "element/Dictionary.h"
#include "element/Examination.h"
#include "element/Student.h"
#include "element/TextRules.h"

using karvelo_db::Column;
using karvelo_db::CreateTableStatement;
using karvelo_sql::QuoteIdentifier;

namespace {

struct DictionaryTable {
    CString table;
    std::vector<Column> columns;
};

// Table and layout of a dictionary kind; an empty table for other kinds.
DictionaryTable Dictionary(const CMySQLOperation& op, int kind) {
    switch (kind) {
        case kElementCourse:
            return {op.m_course_lib_info,
                    {{op.m_name, "VARCHAR(100)"},
                     {op.m_other_name, "VARCHAR(100)"},
                     {op.m_type_name, "VARCHAR(100)"},
                     {op.m_type_other_name, "VARCHAR(100)"}}};
        case kElementType:
            return {
                op.m_type_lib_info,
                {{op.m_name, "VARCHAR(100)"}, {op.m_other_name, "VARCHAR(100)"}, {"type", "VARCHAR(10)"}}};
        case kElementGrade:
            return {op.m_grade_lib_info, {{op.m_name, "VARCHAR(100)"}, {op.m_other_name, "VARCHAR(100)"}}};
        default:
            return {};
    }
}

CString ColumnList(const std::vector<CString>& names) {
    CString out;
    for (const CString& name : names) {
        const CString quoted = QuoteIdentifier(name);
        if (quoted.IsEmpty())
            return CString();
        if (!out.IsEmpty())
            out += ", ";
        out += quoted;
    }
    return out;
}

CString Field(const std::vector<CString>& row, size_t i) {
    return i < row.size() ? row[i] : CString();
}

// Nodes loaded for a list; freed unless handed over.
class LoadedNodes {
public:
    LoadedNodes() = default;
    LoadedNodes(const LoadedNodes&) = delete;
    LoadedNodes& operator=(const LoadedNodes&) = delete;
    ~LoadedNodes() { m_list.clear_mem(); }
    void Add(CElement* node) {
        if (node)
            m_list.push_back(node);
    }
    // The target's old children are freed only now, when the load worked.
    void HandOver(CElement* target) {
        target->clear_mem();
        for (int i = 0; i < m_list.size(); ++i)
            target->push_back(m_list.item(i));
        m_list.clear(0);
    }

private:
    CElement m_list;
};

using Rows = std::vector<std::vector<CString>>;

// Loads a list from a table that `read` reads whole (false: the server could
// not be asked): 1 with the list's children replaced by what `make` makes of
// each row (a row it makes nothing of is passed over), 1 with the list as it
// was when the table does not exist, 0 on failure.
template <typename Read, typename Make>
int LoadList(CElement* list, Read read, Make make) {
    if (!list)
        return 0;
    Rows rows;
    bool exists = false;
    if (!read(rows, exists))
        return 0;
    if (!exists)
        return 1;
    list->clear_mem();
    for (const auto& row : rows)
        if (CElement* node = make(row))
            list->push_back(node);
    return 1;
}

}  // namespace

// True when every child reads back from its stored string forms; a save
// stores nothing otherwise (StringFormProblem names the value).
static bool AllStorable(CElement& list) {
    for (int i = 0; i < list.size(); ++i) {
        if (list.item(i) && StringFormProblem(*list.item(i)) != 0)
            return false;
    }
    return true;
}

// Loads read in id order: the tables are written in list order.

int CMySQLOperation::select_lib(int kind, CElement* lib) {
    // A failed load keeps the caller's list, so a later save cannot store
    // an empty one over the real dictionary.
    if (!lib)
        return 0;
    const DictionaryTable dict = Dictionary(*this, kind);
    const CString table = QuoteIdentifier(dict.table);
    if (!connect())
        return 0;
    std::vector<std::vector<CString>> rows;
    if (table.IsEmpty() || !Query("SELECT * FROM " + table + " ORDER BY id", rows)) {
        close();
        return 0;
    }
    LoadedNodes loaded;
    for (const auto& row : rows) {
        // Built from the columns as they are: a dictionary value the string
        // forms could not hold is still loaded (and refused when saved into
        // an exam).
        CElement* node = nullptr;
        if (kind == kElementCourse) {
            node = CCourse::New(Field(row, 1), Field(row, 2), Field(row, 3), Field(row, 4));
        } else if (kind == kElementType) {
            CType* type = CType::New(Field(row, 1), Field(row, 2));
            if (type)
                type->SetIsContainAll(std::atoi(Field(row, 3)));
            node = type;
        } else {
            node = CGrade::New(Field(row, 1), Field(row, 2));
        }
        if (!node)
            continue;
        loaded.Add(node);
    }
    close();
    loaded.HandOver(lib);
    return 1;
}

int CMySQLOperation::save_lib(int kind, CElement lib) {
    const DictionaryTable dict = Dictionary(*this, kind);
    const CString table = QuoteIdentifier(dict.table);
    std::vector<CString> names;
    for (const Column& column : dict.columns)
        names.push_back(column.name);
    const CString columns = ColumnList(names);
    if (table.IsEmpty() || columns.IsEmpty())
        return 0;
    // The list is written into a fresh table that then takes the old one's
    // place in one step: a failed save keeps the stored dictionary.
    const CString fresh = dict.table + "__saving";
    const CString freshQuoted = QuoteIdentifier(fresh);
    const CString old = QuoteIdentifier(dict.table + "__replaced");
    if (freshQuoted.IsEmpty() || old.IsEmpty() || !connect())
        return 0;
    // The staging table is this save's while the lock is held: another
    // station's save of the same dictionary waits, and a leftover cleaner
    // leaves it alone.
    const CString lock = m_database + "." + dict.table;
    if (!TakeWorkLock("save", lock, 30)) {
        close();
        return 0;
    }
    bool ok =
        Execute("DROP TABLE IF EXISTS " + freshQuoted) &&
        Execute(CreateTableStatement(fresh, dict.columns)) && InTransaction([&]() {
            for (int i = 0; i < lib.size(); ++i) {
                CElement* node = lib.item(i);
                if (!node)
                    continue;
                CString values = Literal(node->GetName()) + ", " + Literal(node->GetOtherName());
                if (kind == kElementCourse) {
                    auto* course = dynamic_cast<CCourse*>(node);
                    values += ", " + Literal(course ? course->GetTypeName() : CString()) + ", " +
                              Literal(course ? course->GetTypeOtherName() : CString());
                } else if (kind == kElementType) {
                    auto* type = dynamic_cast<CType*>(node);
                    CString flag;
                    flag.Format("%d", type ? type->GetIsContainAll() : 0);
                    values += ", " + Literal(flag);
                }
                if (!Execute("INSERT INTO " + freshQuoted + " (" + columns + ") VALUES (" + values + ")")) {
                    return false;
                }
            }
            return true;
        });
    if (ok) {
        std::vector<std::vector<CString>> exists;
        ok = Query(
            "SELECT 1 FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = " +
                Literal(dict.table),
            exists);
        if (ok && exists.empty()) {
            ok = Execute("RENAME TABLE " + freshQuoted + " TO " + table);
        } else if (ok) {
            Execute("DROP TABLE IF EXISTS " + old);
            ok = Execute("RENAME TABLE " + table + " TO " + old + ", " + freshQuoted + " TO " + table);
            if (ok)
                Execute("DROP TABLE " + old);
        }
    }
    if (!ok)
        Execute("DROP TABLE IF EXISTS " + freshQuoted);
    ReleaseWorkLock("save", lock);
    close();
    return ok ? 1 : 0;
}

int CMySQLOperation::select_exam(CElement* exams) {
    // A failed load keeps the caller's list (see select_lib).
    if (!exams)
        return 0;
    // Every start loads the exam list first: what a stopped program left
    // behind (a dictionary's staging table, an unfinished exam copy) goes
    // now. A cleaning that fails leaves them for the next load.
    drop_leftovers();
    const CString table = QuoteIdentifier(m_exam_info_table);
    if (!connect())
        return 0;
    std::vector<std::vector<CString>> rows;
    if (table.IsEmpty() || !Query("SELECT * FROM " + table + " ORDER BY id", rows)) {
        close();
        return 0;
    }
    LoadedNodes loaded;
    for (const auto& row : rows) {
        CExamination* exam = CExamination::New();
        if (!exam)
            continue;
        exam->SetString(Field(row, 1));
        loaded.Add(exam);
    }
    close();
    loaded.HandOver(exams);
    return 1;
}

int CMySQLOperation::save_exam(CElement exams) {
    const CString table = QuoteIdentifier(m_exam_info_table);
    const CString column = QuoteIdentifier(m_exam_info_column);
    if (table.IsEmpty() || column.IsEmpty() || !AllStorable(exams))
        return 0;
    if (!connect())
        return 0;
    const bool ok =
        Execute(CreateTableStatement(m_exam_info_table, {{m_exam_info_column, "VARCHAR(500)"}})) &&
        InTransaction([&]() {
            if (!Execute("DELETE FROM " + table))
                return false;
            for (int i = 0; i < exams.size(); ++i) {
                CElement* exam = exams.item(i);
                if (!exam)
                    continue;
                // The string form doubles backslashes for pasting;
                // the stored value keeps them single.
                CString text = exam->GetString();
                text.Replace("\\\\", "\\");
                if (!Execute("INSERT INTO " + table + " (" + column + ") VALUES (" + Literal(text) + ")")) {
                    return false;
                }
            }
            return true;
        });
    close();
    return ok ? 1 : 0;
}

int CMySQLOperation::ReadAllRowsIfTable(const CString& db, const CString& table,
                                        std::vector<std::vector<CString>>& rows, bool& exists) {
    const CString quoted = QuoteIdentifier(table);
    if (db.IsEmpty() || quoted.IsEmpty() || !connect())
        return 0;
    // Only a table that is really missing means "nothing stored yet"; a
    // server that cannot say is a failed load.
    if (!TableExists(db, table, exists)) {
        close();
        return 0;
    }
    if (!exists) {
        close();
        return 1;
    }
    if (!select_db(db))
        return 0;
    bool hadResult = false;
    const bool ok = Query("SELECT * FROM " + quoted + " ORDER BY id", rows, &hadResult) && hadResult;
    close();
    return ok ? 1 : 0;
}

int CMySQLOperation::select_course(CString db, CElement* exam) {
    return LoadList(
        exam, [&](Rows& rows, bool& exists) { return ReadAllRowsIfTable(db, m_course_info, rows, exists); },
        [](const std::vector<CString>& row) {
            CCourse* course = CCourse::New();
            if (course) {
                course->SetString(Field(row, 1));
                course->SetScanConfigString(Field(row, 2));
                course->SetTemplatePath(Field(row, 3));
            }
            return course;
        });
}

int CMySQLOperation::save_course(CString db, CElement exam) {
    const CString table = QuoteIdentifier(m_course_info);
    const CString columns = ColumnList({m_course_info, "scan_config", m_course_path});
    const CString noPath = ColumnList({m_course_info, "scan_config"});
    if (table.IsEmpty() || columns.IsEmpty() || !AllStorable(exam) || !Open(db))
        return 0;
    // The paper id and file-server account columns are made for every exam, not
    // only for plan-made ones: the template save reads the paper id of any
    // exam's subject, and a subject table without the column fails that read.
    // Added to a table made before them (a column already there stays).
    const bool ok =
        Execute(CreateTableStatement(m_course_info, {{m_course_info, "VARCHAR(100)"},
                                                     {"scan_config", "VARCHAR(1000)"},
                                                     {m_course_path, "VARCHAR(1000)"},
                                                     {"ftpaddress", "VARCHAR(100)"},
                                                     {"ftpuser", "VARCHAR(200)"},
                                                     {"ftppassword", "VARCHAR(200)"}})) &&
        Execute("ALTER TABLE " + table +
                " ADD COLUMN IF NOT EXISTS ftpaddress VARCHAR(100), ADD COLUMN IF NOT EXISTS ftpuser "
                "VARCHAR(200), ADD COLUMN IF NOT EXISTS ftppassword VARCHAR(200)") &&
        InTransaction([&]() {
            // Exams made from a platform plan keep each paper's id and file-server
            // account beside the subject; the template upload reads them back, so a
            // subject that stays keeps them.
            std::vector<std::vector<CString>> found;
            if (!Query("SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
                       "DATABASE() AND TABLE_NAME = " +
                           Literal(m_course_info) + " AND COLUMN_NAME = 'ftppassword'",
                       found))
                return false;
            const bool hasPlatform = !found.empty();
            const CString key = QuoteIdentifier(m_course_info);
            // A temporary table does not end the transaction.
            if (hasPlatform && !(Execute("DROP TEMPORARY TABLE IF EXISTS karvelo_course_platform") &&
                                 Execute("CREATE TEMPORARY TABLE karvelo_course_platform AS SELECT " + key +
                                         " AS k, ftpaddress, ftpuser, ftppassword FROM " + table)))
                return false;
            if (!Execute("DELETE FROM " + table))
                return false;
            for (int i = 0; i < exam.size(); ++i) {
                auto* course = dynamic_cast<CCourse*>(exam.item(i));
                if (!course)
                    continue;
                const CString values =
                    Literal(course->GetString()) + ", " + Literal(course->GetScanConfigString());
                const CString path = course->GetTemplatePath();
                const CString sql = path.IsEmpty()
                                        ? "INSERT INTO " + table + " (" + noPath + ") VALUES (" + values + ")"
                                        : "INSERT INTO " + table + " (" + columns + ") VALUES (" + values +
                                              ", " + Literal(ToStoredPath(path)) + ")";
                if (!Execute(sql))
                    return false;
            }
            if (hasPlatform && !(Execute("UPDATE " + table + " c JOIN karvelo_course_platform p ON c." + key +
                                         " = p.k SET c.ftpaddress = p.ftpaddress, c.ftpuser = p.ftpuser, "
                                         "c.ftppassword = p.ftppassword") &&
                                 Execute("DROP TEMPORARY TABLE karvelo_course_platform")))
                return false;
            return true;
        });
    close();
    return ok ? 1 : 0;
}

int CMySQLOperation::select_type(CElement* lib) {
    return LoadList(
        lib,
        [&](Rows& rows, bool& exists) { return ReadAllRowsIfTable(m_database, m_type_info, rows, exists); },
        [](const std::vector<CString>& row) {
            CType* type = CType::New();
            if (type)
                type->SetString(Field(row, 1));
            return type;
        });
}

int CMySQLOperation::save_course(CElement lib) {
    const CString table = QuoteIdentifier(m_type_info);
    const CString columns = ColumnList({m_type_info, "scan_config"});
    if (table.IsEmpty() || columns.IsEmpty() || !AllStorable(lib) || !Open(m_database))
        return 0;
    const bool ok = Execute(CreateTableStatement(
                        m_type_info, {{m_type_info, "VARCHAR(1000)"}, {"scan_config", "VARCHAR(1000)"}})) &&
                    InTransaction([&]() {
                        if (!Execute("DELETE FROM " + table))
                            return false;
                        for (int i = 0; i < lib.size(); ++i) {
                            CElement* node = lib.item(i);
                            if (!node)
                                continue;
                            // Stored as subjects: the string form and the scan settings.
                            auto* course = dynamic_cast<CCourse*>(node);
                            const CString scan = course ? course->GetScanConfigString() : CString();
                            if (!Execute("INSERT INTO " + table + " (" + columns + ") VALUES (" +
                                         Literal(node->GetString()) + ", " + Literal(scan) + ")")) {
                                return false;
                            }
                        }
                        return true;
                    });
    close();
    return ok ? 1 : 0;
}

int CMySQLOperation::select_stu_info_null(std::map<CString, CStudent>& students, CString sql) {
    students.clear();
    std::vector<std::vector<CString>> rows;
    bool hadResult = false;
    if (sql.IsEmpty() || !Query(sql, rows, &hadResult) || !hadResult)
        return 0;
    for (const auto& row : rows) {
        if (row.size() < 9)
            continue;
        CStudent student;
        student.m_name = row[1];
        student.m_admission = row[2];
        student.m_grade = row[3];
        student.m_class = row[4];
        student.m_school = row[5];
        student.m_remark = row[6];
        student.m_type = row[7];
        student.m_sex = row[8];
        if (row.size() >= 10)
            student.m_center = row[9];
        if (row.size() >= 11)
            student.m_centerNo = row[10];
        if (row.size() >= 12)
            student.m_roomNo = row[11];
        if (row.size() >= 13)
            student.m_seatNo = row[12];
        students.emplace(student.m_admission, student);  // the first row of a number stays
    }
    return 1;
}
