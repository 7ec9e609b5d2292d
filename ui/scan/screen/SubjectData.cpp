/*
 * Holds the shared database helpers of the recognition screen and the subject-level reads and
 * writes built on them. Each operation opens its own connection through Open, works through Run
 * and Rows, and leaves the closing to a Closer set up once Open has succeeded. Values enter the
 * SQL through Quote and table names through Name.
 */
#include "ui/scan/screen/SubjectData.h"

#include <mysql.h>

#include <cstdlib>

#include "afx/module.h"
#include "afx/stringtable.h"
#include "database/SqlText.h"
#include "element/Course.h"
#include "ui/scan/screen/ScreenStrings.h"

namespace screen_sql {

CString Quote(MYSQL* mysql, const CString& value) {
    return karvelo_sql::QuoteValue(mysql, value);
}

CString Name(const CString& name) {
    return karvelo_sql::QuoteIdentifier(name);
}

bool Run(MYSQL* mysql, const CString& sql) {
    if (!mysql || mysql_real_query(mysql, sql.GetString(), sql.GetLength()) != 0)
        return false;
    // Drain any result so the connection stays usable.
    if (MYSQL_RES* res = mysql_store_result(mysql))
        mysql_free_result(res);
    // mysql_store_result also returns null for statements that have no result set, so the error
    // number decides whether the statement really failed.
    return mysql_errno(mysql) == 0;
}

bool Rows(MYSQL* mysql, const CString& sql, std::vector<std::vector<CString>>& rows) {
    rows.clear();
    if (!mysql || mysql_real_query(mysql, sql.GetString(), sql.GetLength()) != 0)
        return false;
    MYSQL_RES* res = mysql_store_result(mysql);
    // No result set is fine for a statement without columns; if columns were expected, reading the
    // result failed.
    if (!res)
        return mysql_field_count(mysql) == 0;
    const unsigned fields = mysql_num_fields(res);
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
        unsigned long* lengths = mysql_fetch_lengths(res);
        std::vector<CString> values;
        // NULL becomes an empty string, so callers cannot tell the two apart. The explicit lengths
        // keep values whole even with zero bytes in them.
        for (unsigned i = 0; i < fields; ++i)
            values.emplace_back(row[i] ? CString(row[i], static_cast<int>(lengths[i])) : CString());
        rows.push_back(std::move(values));
    }
    mysql_free_result(res);
    return true;
}

// Returns 0 with the exam database selected, 104 when the server cannot be reached, or 105 when
// the database cannot be selected.
int Open(CMySQLOperation& op, const CMySQLOperation& settings, const CString& db) {
    op = settings;
    // The copied settings may carry a handle; clearing it makes connect work on a connection of
    // op's own instead of one that belongs to the settings object.
    op.m_mysql = nullptr;
    // Straight to the server: the exam database is selected next, so a
    // missing one is told apart from an unreachable server.
    op.m_database.Empty();
    if (op.connect() != 1)
        return 104;
    if (op.select_db(db) != 1) {
        // Closed here because callers may set up their Closer only after a successful Open.
        op.close();
        return 105;
    }
    return 0;
}

}  // namespace screen_sql

using namespace screen_sql;

// The names are raw, for example "math_sci_result_info" for the other names "math" and "sci"; they
// still have to go through Name before they enter a statement.
SubjectTables TablesOfSubject(const CCourse& course) {
    const CString prefix = course.GetOtherName() + "_" + course.GetTypeOtherName();
    return {prefix + "_result_info", prefix + "_error_info", prefix + "_error_operation_info"};
}

CString TemplatesRoot(const CString& cutPath, const CString& examAlias) {
    if (cutPath.IsEmpty())
        return CString();
    return JoinPath(JoinPath(cutPath, "exam/exam_pic"), examAlias);
}

// Returns an empty path when there is no cut path or when either name is unfit as a single folder
// name. The clears delete folders below this path, and they skip the cut images when it is empty.
CString SubjectPictureFolder(const CString& cutPath, const CString& examAlias, const CCourse& course) {
    const CString subject = course.GetOtherName() + "_" + course.GetTypeOtherName();
    if (cutPath.IsEmpty() || !IsSafePathComponent(examAlias.GetString()) ||
        !IsSafePathComponent(subject.GetString()))
        return CString();
    return JoinPath(TemplatesRoot(cutPath, examAlias), subject);
}

// A failed connection, a missing table and an empty table all read as 0; the caller is not told
// which it was.
void CountRecognisedRows(const CMySQLOperation& settings, const CString& examDb, const SubjectTables& tables,
                         int& results, int& errors) {
    results = errors = 0;
    CMySQLOperation op;
    if (Open(op, settings, examDb) != 0)
        return;
    Closer closer(op);
    const auto count = [&](const CString& table) {
        std::vector<std::vector<CString>> rows;
        const CString name = Name(table);
        if (name.IsEmpty() || !Rows(op.m_mysql, "Select count(*) from " + name + ";", rows) || rows.empty() ||
            rows[0].empty())
            return 0;
        return std::atoi(rows[0][0].GetString());
    };
    results = count(tables.result);
    errors = count(tables.error);
}

// Replaces the whole of stu_info with the subject's own list from stu_info_xk. Unchanged means
// there was no such list and stu_info was not touched; Failed means the previous list was kept.
StudentReload ReloadSubjectStudents(const CMySQLOperation& settings, const CString& examDb,
                                    const CString& subjectName) {
    CMySQLOperation op;
    if (Open(op, settings, examDb) != 0)
        return StudentReload::Failed;
    Closer closer(op);
    MYSQL* m = op.m_mysql;
    const CString subject = Quote(m, subjectName);
    std::vector<std::vector<CString>> rows;
    // Exams without per-subject lists have no stu_info_xk at all.
    if (!Rows(m,
              "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
              "TABLE_NAME = 'stu_info_xk'",
              rows))
        return StudentReload::Failed;
    if (rows.empty() || rows[0].empty() || std::atoi(rows[0][0].GetString()) == 0)
        return StudentReload::Unchanged;
    // Counted before anything is deleted, so a subject without a list of its own does not empty
    // stu_info.
    if (!Rows(m, "Select count(*) from stu_info_xk where stu_subject=" + subject + ";", rows))
        return StudentReload::Failed;
    if (rows.empty() || rows[0].empty() || std::atoi(rows[0][0].GetString()) <= 0)
        return StudentReload::Unchanged;
    // DELETE instead of TRUNCATE: TRUNCATE commits at once, and a failing
    // insert would then leave the list empty.
    const CString columns =
        "stu_name,stu_admission,stu_grade,stu_class,stu_school,stu_remark,stu_type,stu_sex,stu_center,"
        "stu_center_no,stu_room_no,stu_seat_no";
    if (!Run(m, "START TRANSACTION"))
        return StudentReload::Failed;
    // The chain stops at the first failure, so COMMIT is reached only when both the delete and the
    // insert worked. One column list serves both sides of the insert, which keeps each value in
    // its own column.
    const bool ok = Run(m, "delete from stu_info;") &&
                    Run(m, "insert into stu_info(" + columns + ") select " + columns +
                               " from stu_info_xk where stu_subject = " + subject + ";") &&
                    Run(m, "COMMIT");
    // Rolling back brings the deleted students back, also when the COMMIT itself was refused.
    if (!ok) {
        Run(m, "ROLLBACK");
        return StudentReload::Failed;
    }
    return StudentReload::Replaced;
}

bool ReadErrorRows(const CMySQLOperation& settings, const CString& examDb, const CString& errorTable,
                   std::vector<StoredErrorRow>& rows) {
    rows.clear();
    CMySQLOperation op;
    if (Open(op, settings, examDb) != 0)
        return false;
    Closer closer(op);
    const CString name = Name(errorTable);
    std::vector<std::vector<CString>> found;
    if (name.IsEmpty() ||
        !Rows(op.m_mysql, "select error_type,image_path from " + name + " order by id;", found))
        return true;  // no table yet: no rows
    // Only the type is turned into a number; the image path is passed on as stored, with its ";"
    // and "?" separators.
    for (const auto& row : found)
        if (row.size() >= 2)
            rows.push_back({std::atoi(row[0].GetString()), row[1]});
    return true;
}

// Writes the course's scan configuration to the row whose course_info equals the course's own
// string form. NoRow means that the statement worked but no such row exists, so nothing was
// stored.
OptionsStore StoreSubjectOptions(const CMySQLOperation& settings, const CString& examDb, CCourse& course) {
    CMySQLOperation op;
    if (Open(op, settings, examDb) != 0)
        return OptionsStore::Failed;
    Closer closer(op);
    MYSQL* m = op.m_mysql;
    const CString key = Quote(m, course.GetString());
    if (!Run(m, "update course_info set scan_config=" + Quote(m, course.GetScanConfigString()) +
                    " where course_info=" + key + ";"))
        return OptionsStore::Failed;
    // An unchanged value updates no row either: ask whether the row exists.
    std::vector<std::vector<CString>> rows;
    if (!Rows(m, "select count(*) from course_info where course_info=" + key + ";", rows))
        return OptionsStore::Failed;
    return rows.empty() || rows[0].empty() || std::atoi(rows[0][0].GetString()) == 0 ? OptionsStore::NoRow
                                                                                     : OptionsStore::Stored;
}

// Stores the same column as StoreSubjectOptions but finds rows by template path, so every row that
// shares the template gets the settings.
OptionsStore StoreScannerSettings(const CMySQLOperation& settings, const CString& examDb, CCourse& course) {
    CMySQLOperation op;
    if (Open(op, settings, examDb) != 0)
        return OptionsStore::Failed;
    Closer closer(op);
    MYSQL* m = op.m_mysql;
    // Rows keep the template path with "/" only.
    CString path = course.GetTemplatePath();
    path.Replace("\\", "/");
    // Repeated because one pass turns "///" into "//" only. A path such as D:\t\\a ends up as
    // D:/t/a; the course's own path is not changed.
    while (path.Find("//") >= 0)
        path.Replace("//", "/");
    const CString key = Quote(m, path);
    if (!Run(m, "update course_info set scan_config=" + Quote(m, course.GetScanConfigString()) +
                    " where course_path=" + key + ";"))
        return OptionsStore::Failed;
    std::vector<std::vector<CString>> rows;
    if (!Rows(m, "select count(*) from course_info where course_path=" + key + ";", rows))
        return OptionsStore::Failed;
    return rows.empty() || rows[0].empty() || std::atoi(rows[0][0].GetString()) == 0 ? OptionsStore::NoRow
                                                                                     : OptionsStore::Stored;
}

// Collects what the upload needs to know first: whether students have centre numbers, and the
// paper id. A nonzero messageId means that the database was not reached and the other fields say
// nothing.
UploadLookup LookUpUpload(const CMySQLOperation& settings, const CString& examDb, CCourse& course) {
    UploadLookup lookup;
    CMySQLOperation op;
    lookup.messageId = Open(op, settings, examDb);
    if (lookup.messageId != 0)
        return lookup;
    Closer closer(op);
    MYSQL* m = op.m_mysql;
    std::vector<std::vector<CString>> rows;
    // count(stu_center_no) skips NULL, so one student with a centre number is enough. A failed
    // query reads as not defined, and the paper id is then not looked up.
    lookup.admissionDefined = Rows(m, "select count(stu_center_no) from stu_info;", rows) && !rows.empty() &&
                              !rows[0].empty() && std::atoi(rows[0][0].GetString()) > 0;
    if (!lookup.admissionDefined)
        return lookup;
    // The four parts and their order must match the text stored in course_info, or no row is found
    // and the paper id stays empty.
    const CString key = course.GetName() + "_" + course.GetOtherName() + "_" + course.GetTypeName() + "_" +
                        course.GetTypeOtherName();
    // Only the paper id is used: the account columns are not read.
    if (Rows(m, "select ftpaddress from course_info where course_info=" + Quote(m, key) + ";", rows) &&
        !rows.empty() && !rows.back().empty())
        lookup.paperId = rows.back()[0];
    return lookup;
}
