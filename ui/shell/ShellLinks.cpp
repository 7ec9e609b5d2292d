/*
 * Forwards the shell's requests to the recognition library, the config.ini reader and writer, and
 * the database. Each database call builds its own CMySQLOperation through NewOperation(), so it
 * reads config.ini afresh and shares no connection object with another call.
 */
#include "ui/shell/ShellLinks.h"

#include "element/Element.h"
#include "element/Examination.h"
#include "element/IdenParms.h"

#include "afx/module.h"
#include "database/MySQLOperation.h"
#include "logic/LogicGlobalPtr.h"
#include "ui/shell/ProgramFolder.h"
#include "ui/shell/services/RecognitionParameters.h"

namespace shell_links {

CIdenParms* FetchIdenParms() {
    CLogicGlobalPtr global;
    return global.GetGlobalPtr();
}

bool ReadRecognitionParameters(const CString& folder, CIdenParms& parms, CFtpServerSettings* server) {
    // The leading :: picks the global function; without it the name would also find this wrapper.
    return ::ReadRecognitionParameters(folder, parms, server);
}

bool WriteRecognitionParameters(const CString& folder, const CIdenParms& parms) {
    return ::WriteRecognitionParameters(folder, parms);
}

namespace {
// A database task with the settings of the program folder's config.ini.
CMySQLOperation NewOperation() {
    CMySQLOperation op;
    op.read_settings(JoinPath(GetProgramFolder(), "config.ini"));
    return op;
}
}  // namespace

bool LoadExamsAndDictionaries(CElement& subjects, CElement& grades, CElement& types, CElement& exams) {
    CMySQLOperation op = NewOperation();
    // All four selects run even when an earlier one fails; the results are joined only at the end.
    const bool ok = op.select_lib(kElementCourse, &subjects) == 1;
    const bool okGrades = op.select_lib(kElementGrade, &grades) == 1;
    const bool okTypes = op.select_lib(kElementType, &types) == 1;
    const bool okExams = op.select_exam(&exams) == 1;
    return ok && okGrades && okTypes && okExams;
}

bool LoadExamSubjects(CExamination* exam) {
    CMySQLOperation op = NewOperation();
    // A null exam gives false before its name is read.
    return exam && op.select_course(exam->GetOtherName(), exam) == 1;
}

int CountStudentsWithoutCentre(const CString& alias, int& count) {
    count = 0;
    CMySQLOperation op = NewOperation();
    // Emptied after the settings are read and before connecting, so that a missing exam database
    // shows up in select_db() as 105, not as a failed connection.
    op.m_database.Empty();  // the exam database is selected next
    if (!op.connect())
        return 104;
    if (!op.select_db(alias)) {
        op.close();
        return 105;
    }
    std::vector<CString> rows;
    const CString sql = "SELECT COUNT(*) FROM `" + op.m_stu_info + "` WHERE `" + op.m_stu_center_no +
                        "` = '' OR `" + op.m_stu_center_no + "` IS NULL";
    const int ok = op.select_info_null(rows, sql);
    op.close();
    // A failed query also reports 105, and count stays 0 as on every failure.
    if (!ok)
        return 105;
    count = rows.empty() ? 0 : atoi(rows.front());
    return 0;
}

}  // namespace shell_links
