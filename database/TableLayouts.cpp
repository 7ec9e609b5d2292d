/*
 * Describes each table kind as a name plus an ordered column list and turns that into CREATE TABLE
 * and CREATE INDEX text. Names are read from the CMySQLOperation members at each call, so a
 * renamed table or column takes effect with the next statement built. create_table(kind) only
 * returns the text, while create_table(db, table) opens the connection, runs the statement, adds
 * the index and closes again. An empty string means that no statement could be built, and it is
 * passed up through the helpers as the failure sign.
 */
#include "database/TableLayouts.h"

#include "database/MySQLOperation.h"
#include "database/SqlText.h"

using karvelo_sql::QuoteIdentifier;

namespace karvelo_db {

// Takes op by non-const reference because the error kind changes a member.
CString KindTable(CMySQLOperation& op, int kind) {
    switch (kind) {
        case kTablePercent:
            return op.m_course_percent_info;
        case kTableCourseResult:
            return op.m_course_result_info;
        case kTableResult:
            return op.m_result_info;
        case kTableError:
            // Error tables are always addressed in lower case.
            op.m_error_info.MakeLower();
            return op.m_error_info;
        case kTableOperation:
            return op.m_operation_info;
        case kTableStudent:
            return op.m_stu_info;
        case kTableKey:
            return op.m_key_info;
        case kTableUpload:
            return op.m_upload_info;
        case kTablePartSuccess:
            return op.m_part_success_info;
        case kTableErrorOperation:
            return op.m_error_operation_info;
        default:
            return CString();
    }
}

// Order matters here: the server numbers columns as created, after id, and rows read with SELECT *
// are addressed by those positions. Names given as literals stay fixed, whatever the members hold.
std::vector<Column> KindColumns(const CMySQLOperation& op, int kind) {
    switch (kind) {
        case kTablePercent:
            return {{op.m_qus_no, "VARCHAR(100)"},
                    {op.m_stu_answer, "VARCHAR(1000)"},
                    {op.m_sel_percent, "VARCHAR(1000)"},
                    {op.m_right_percent, "VARCHAR(100)"}};
        case kTableCourseResult:
            // The first eight columns match the start of the student layout in name, type and
            // order; the answer and mark columns follow.
            return {{op.m_info_stu_name, "VARCHAR(100)"}, {op.m_info_stu_admission, "VARCHAR(100)"},
                    {op.m_stu_grade, "VARCHAR(100)"},     {op.m_stu_class, "VARCHAR(100)"},
                    {op.m_stu_school, "VARCHAR(100)"},    {op.m_stu_remark, "VARCHAR(1000)"},
                    {op.m_stu_type, "VARCHAR(10)"},       {op.m_stu_sex, "VARCHAR(10)"},
                    {op.m_stu_answer, "VARCHAR(1000)"},   {op.m_per_mark, "VARCHAR(1000)"},
                    {op.m_total_mark, "VARCHAR(100)"},    {"image_path", "VARCHAR(1000)"}};
        case kTableResult:
            // Fourteen columns. The insert benchmark builds its rows and its LOAD DATA column list
            // in this order, so a column added or moved here must be changed there too.
            return {{op.m_stu_admission, "VARCHAR(100)"},
                    {op.m_stu_name, "VARCHAR(100)"},
                    {op.m_stu_result, "VARCHAR(1000)"},
                    {op.m_image_path, "VARCHAR(1000)"},
                    {op.m_stu_ab, "VARCHAR(10)"},
                    {op.m_status_null, "VARCHAR(10)"},
                    {op.m_status_mult, "VARCHAR(10)"},
                    {op.m_status_absent, "VARCHAR(10)"},
                    {op.m_status_discipline, "VARCHAR(10)"},
                    {op.m_status_option, "VARCHAR(10)"},
                    {"status_ab", "VARCHAR(10)"},
                    {"way_flag", "INT"},
                    {"stu_options", "VARCHAR(1000)"},
                    {"skewings", "VARCHAR(100)"}};
        case kTableError:
            return {{op.m_error_type, "INT"}, {op.m_image_path, "VARCHAR(1000)"}, {"way_flag", "INT"}};
        case kTableOperation:
            return {{op.m_stu_admission, "VARCHAR(100)"},
                    {"previously_status", "VARCHAR(1000)"},
                    {op.m_operation_type, "VARCHAR(100)"},
                    {op.m_operation_time, "VARCHAR(100)"}};
        case kTableStudent:
            // The type is the seventh entry and so lands at index 7 behind id, where
            // check_admission reads it. The last four are the exam columns that clear_stu_exam
            // drops and adds again; keeping them last leaves the others in position.
            return {{op.m_info_stu_name, "VARCHAR(100)"}, {op.m_info_stu_admission, "VARCHAR(100)"},
                    {op.m_stu_grade, "VARCHAR(100)"},     {op.m_stu_class, "VARCHAR(100)"},
                    {op.m_stu_school, "VARCHAR(100)"},    {op.m_stu_remark, "VARCHAR(1000)"},
                    {op.m_stu_type, "VARCHAR(10)"},       {op.m_stu_sex, "VARCHAR(10)"},
                    {op.m_stu_center, "VARCHAR(100)"},    {op.m_stu_center_no, "VARCHAR(100)"},
                    {op.m_stu_room_no, "VARCHAR(100)"},   {op.m_stu_seat_no, "VARCHAR(100)"}};
        case kTableKey:
            return {{op.m_ab_type, "VARCHAR(10)"},     {op.m_qus_type, "VARCHAR(10)"},
                    {op.m_key_qus_no, "VARCHAR(100)"}, {op.m_answer, "VARCHAR(500)"},
                    {op.m_full_mark, "VARCHAR(100)"},  {op.m_part_mark, "VARCHAR(500)"}};
        case kTableUpload:
            return {{op.m_stu_admission, "VARCHAR(100)"},
                    {"local_path", "VARCHAR(1000)"},
                    {"net_path", "VARCHAR(1000)"}};
        case kTablePartSuccess:
            return {{op.m_stu_admission, "VARCHAR(100)"},
                    {"page_no", "VARCHAR(100)"},
                    {op.m_image_path, "VARCHAR(1000)"},
                    {op.m_stu_remark, "VARCHAR(1000)"}};
        case kTableErrorOperation:
            return {{"error_type", "VARCHAR(10)"},
                    {"image_path", "VARCHAR(1000)"},
                    {"way_flag", "VARCHAR(10)"},
                    {op.m_operation_time, "VARCHAR(100)"}};
        default:
            return {};
    }
}

// An empty result also makes StudentIndexStatement return an empty string, because an empty name
// is refused when quoted.
CString KindIndexColumn(const CMySQLOperation& op, int kind) {
    switch (kind) {
        case kTableResult:
        case kTableUpload:
        case kTablePartSuccess:
            return op.m_stu_admission;
        case kTableStudent:
            return op.m_info_stu_admission;
        default:
            return CString();
    }
}

CString CreateTableStatement(const CString& table, const std::vector<Column>& columns) {
    // A table never named (the part-success table of a fresh object) is
    // named empty; the server then refuses the statement.
    const CString quotedTable = table.IsEmpty() ? CString("``") : QuoteIdentifier(table);
    // A kind without layout ends here: its table name is empty and was replaced by the quoted
    // empty name, but its column list is empty too.
    if (quotedTable.IsEmpty() || columns.empty())
        return CString();
    CString sql =
        "CREATE TABLE IF NOT EXISTS " + quotedTable + " (id INT UNSIGNED AUTO_INCREMENT PRIMARY KEY";
    // One bad column name rejects the whole statement, so no table is built with a column left
    // out. For table t and a column a of type INT the text is CREATE TABLE IF NOT EXISTS `t` (id
    // INT UNSIGNED AUTO_INCREMENT PRIMARY KEY, `a` INT);
    for (const Column& column : columns) {
        const CString name = QuoteIdentifier(column.name);
        if (name.IsEmpty())
            return CString();
        // The type is added unquoted as SQL, so it must come from the fixed layouts and not from
        // input.
        sql += ", " + name + " " + column.type;
    }
    sql += ");";
    return sql;
}

CString StudentIndexStatement(const CString& table, const CString& column) {
    const CString quotedTable = QuoteIdentifier(table);
    const CString quotedColumn = QuoteIdentifier(column);
    if (quotedTable.IsEmpty() || quotedColumn.IsEmpty())
        return CString();
    // There is no IF NOT EXISTS, so the server refuses this for a table that already has an index
    // of that name.
    return "CREATE INDEX StudentID ON " + quotedTable + " (" + quotedColumn + ");";
}

}  // namespace karvelo_db

using namespace karvelo_db;

CString CMySQLOperation::create_table(int kind) {
    const CString table = KindTable(*this, kind);
    return CreateTableStatement(table, KindColumns(*this, kind));
}

// Knows two tables by their current names, the student table and the course table. Another name
// leaves sql empty and the call returns 0.
int CMySQLOperation::create_table(CString db, CString table) {
    if (!Open(db))
        return 0;
    CString sql;
    if (table == m_stu_info) {
        sql = create_table(kTableStudent);
    } else if (table == m_course_info) {
        // The course table's first column has the same name as the table itself, as both come from
        // m_course_info.
        sql = CreateTableStatement(m_course_info,
                                   {{m_course_info, "VARCHAR(100)"}, {m_course_path, "VARCHAR(100)"}});
    }
    if (sql.IsEmpty() || !Execute(sql)) {
        close();
        return 0;
    }
    // The result is ignored on purpose of repeat calls: the table may already exist with its
    // index, and the refused second CREATE INDEX must not turn success into failure.
    Execute(StudentIndexStatement(m_stu_info, m_info_stu_admission));
    close();
    return 1;
}
