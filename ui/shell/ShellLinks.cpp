#include "ui/shell/ShellLinks.h"

#include "element/Element.h"
#include "element/IdenParms.h"

#ifdef KARVELO_HAVE_SHELLSERVICES
#include "ui/shell/services/RecognitionParameters.h"
#endif
#ifdef KARVELO_HAVE_KARVELODATABASE
#include "afx/module.h"
#include "database/MySQLOperation.h"
#include "ui/shell/ProgramFolder.h"
#endif
#ifdef KARVELO_HAVE_KARVELOLOGIC
#include "logic/LogicGlobalPtr.h"
#endif

namespace shell_links {

CIdenParms* FetchIdenParms() {
#ifdef KARVELO_HAVE_KARVELOLOGIC
    CLogicGlobalPtr global;
    return global.GetGlobalPtr();
#else
    // Until the recognition library is linked, the one record lives here.
    static CIdenParms record;
    return &record;
#endif
}

bool ReadRecognitionParameters(const CString& folder, CIdenParms& parms, CFtpServerSettings* server) {
#ifdef KARVELO_HAVE_SHELLSERVICES
    return ::ReadRecognitionParameters(folder, parms, server);
#else
    (void)folder, (void)parms, (void)server;
    return false;
#endif
}

bool WriteRecognitionParameters(const CString& folder, const CIdenParms& parms) {
#ifdef KARVELO_HAVE_SHELLSERVICES
    return ::WriteRecognitionParameters(folder, parms);
#else
    (void)folder, (void)parms;
    return false;
#endif
}

#ifdef KARVELO_HAVE_KARVELODATABASE
namespace {
// A database task with the settings of the program folder's config.ini.
CMySQLOperation NewOperation() {
    CMySQLOperation op;
    op.read_settings(JoinPath(GetProgramFolder(), "config.ini"));
    return op;
}
}  // namespace
#endif

bool LoadExamsAndDictionaries(CElement& subjects, CElement& grades, CElement& types, CElement& exams) {
#ifdef KARVELO_HAVE_KARVELODATABASE
    CMySQLOperation op = NewOperation();
    const bool ok = op.select_lib(kElementCourse, &subjects) == 1;
    const bool okGrades = op.select_lib(kElementGrade, &grades) == 1;
    const bool okTypes = op.select_lib(kElementType, &types) == 1;
    const bool okExams = op.select_exam(&exams) == 1;
    return ok && okGrades && okTypes && okExams;
#else
    (void)subjects, (void)grades, (void)types, (void)exams;
    return false;
#endif
}

int CountStudentsWithoutCentre(const CString& alias, int& count) {
    count = 0;
#ifdef KARVELO_HAVE_KARVELODATABASE
    CMySQLOperation op = NewOperation();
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
    if (!ok)
        return 105;
    count = rows.empty() ? 0 : atoi(rows.front());
    return 0;
#else
    (void)alias;
    return 104;
#endif
}

}  // namespace shell_links
