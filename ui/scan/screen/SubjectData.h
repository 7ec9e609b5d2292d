// What the recognition screen reads and writes in the exam database besides
// the runs: the start counts, the subject's student list, the stored error
// rows, the subject's stored options and the upload dialog's lookup. Every
// function opens its own connection on a copy of the given settings, selects
// the exam database and closes again; values are escaped on that connection.
#pragma once

#include <vector>

#include "afx/cstring.h"
#include "database/MySQLCloser.h"
#include "database/MySQLOperation.h"
#include "ui/scan/ErrorKind.h"

class CCourse;

// The three tables of a subject: "{subject alias}_{type alias}_result_info",
// "..._error_info" and "..._error_operation_info".
struct SubjectTables {
    CString result, error, errorOperation;
};
SubjectTables TablesOfSubject(const CCourse& course);

// The root of the subject datasets' template folders: "" for an empty cut
// path, else "{cut path}/exam/exam_pic/{exam alias}" with one separator.
CString TemplatesRoot(const CString& cutPath, const CString& examAlias);
// "{cut path}/exam/exam_pic/{exam alias}/{subject alias}_{type alias}", the
// folder of the subject's cut images; "" when a piece is not safe.
CString SubjectPictureFolder(const CString& cutPath, const CString& examAlias, const CCourse& course);

// Row counts of the result and error tables; both 0 when the database or a
// table cannot be read (a subject without rows yet has no tables).
void CountRecognisedRows(const CMySQLOperation& settings, const CString& examDb, const SubjectTables& tables,
                         int& results, int& errors);

enum class StudentReload {
    Unchanged,  // the exam has no per-subject list for the subject
    Replaced,   // stu_info now holds the subject's students
    Failed,     // nothing changed (the database refused a step)
};
// Replaces stu_info by the subject's students of stu_info_xk when there are
// any, in one transaction: a failure keeps the previous list whole.
StudentReload ReloadSubjectStudents(const CMySQLOperation& settings, const CString& examDb,
                                    const CString& subjectName);

struct StoredErrorRow {
    int type = 0;
    CString imagePath;
};
// The error table's rows in table order; false when the database cannot be
// reached (a missing table is no rows).
bool ReadErrorRows(const CMySQLOperation& settings, const CString& examDb, const CString& errorTable,
                   std::vector<StoredErrorRow>& rows);

enum class OptionsStore {
    Stored,
    NoRow,   // the statement ran, but the exam holds no row of the subject
    Failed,  // connection or statement failed
};
// "update course_info set scan_config=... where course_info=..." for the
// subject's current options.
OptionsStore StoreSubjectOptions(const CMySQLOperation& settings, const CString& examDb, CCourse& course);
// The same for the scanner settings, keyed by the subject's template path
// (with "/" only).
OptionsStore StoreScannerSettings(const CMySQLOperation& settings, const CString& examDb, CCourse& course);

// What the upload command needs before its dialog opens.
struct UploadLookup {
    int messageId = 0;              // 104 / 105 when the database failed
    bool admissionDefined = false;  // some student has a centre number
    CString paperId;                // ftpaddress of the subject's row ("" none)
};
UploadLookup LookUpUpload(const CMySQLOperation& settings, const CString& examDb, CCourse& course);

// Small helpers on an open connection, shared by the screen's other logic.
namespace screen_sql {
// The value as a quoted literal escaped on the connection.
CString Quote(MYSQL* mysql, const CString& value);
// The name as a quoted identifier; "" for an invalid name.
CString Name(const CString& name);
bool Run(MYSQL* mysql, const CString& sql);
bool Rows(MYSQL* mysql, const CString& sql, std::vector<std::vector<CString>>& rows);
// Connects a copy of `settings` and selects `db`: 0, or 104 / 105 (closed then).
int Open(CMySQLOperation& op, const CMySQLOperation& settings, const CString& db);
using Closer = CMySQLCloser;
}  // namespace screen_sql
