/*
 * Decides whether a sheet may be settled under its admission number, using lookups in the exam
 * database and two callbacks from the caller. A failed check comes back through Stop with its
 * message, and the name and centre number found by then are dropped. With student matching on, the
 * student is looked up and the type checked before a stored sheet is searched for.
 */
#include "ui/review/AdmissionCheck.h"

#include <mysql.h>

#include <vector>

#include "afx/stringtable.h"
#include "database/MySQLOperation.h"

namespace {

// The student's centre number, "001" when there is none.
CString CentreNumber(CMySQLOperation& op, const CString& db, const CString& admission) {
    CString centre;
    if (op.connect() == 1 && op.select_db(db) == 1 && op.m_mysql) {
        // Escaping can double each byte and adds a closing zero, hence twice the length plus one;
        // it works on the open handle, so connecting comes first.
        std::string escaped(admission.GetLength() * 2 + 1, '\0');
        escaped.resize(mysql_real_escape_string(op.m_mysql, escaped.data(), admission.GetString(),
                                                admission.GetLength()));
        std::vector<CString> rows;
        if (op.select_info_null(rows, CString("SELECT stu_center_no FROM stu_info WHERE stu_admission = '" +
                                              escaped + "' LIMIT 1")) == 1 &&
            !rows.empty())
            centre = rows.front();
    }
    op.close();
    return centre.IsEmpty() ? CString("001") : centre;
}

AdmissionDecision Stop(int id, const CString& text = CString()) {
    AdmissionDecision d;
    d.messageId = id;
    d.messageText = text;
    return d;
}

}  // namespace

AdmissionDecision CheckAdmission(CMySQLOperation& op, const CString& db, const AdmissionCheckInput& in,
                                 const std::function<bool(const CString&)>& typeFits,
                                 const std::function<bool()>& askRepeat) {
    if (in.admission.IsEmpty())
        return Stop(61230);
    AdmissionDecision d;
    d.studentName = in.admission;
    if (in.matchStudents) {
        d.centreNo = CentreNumber(op, db, in.admission);
        CString name, type;
        if (op.check_admission(db, in.admission, name, type) != 1)
            return Stop(61237);
        d.studentName = name;
        if (!typeFits(type))
            return Stop(0, LoadStringById(39887));
    }
    d.goOn = true;
    if (!in.repeatCheck)
        return d;
    CString stored;
    const int free = op.check_admission(db, in.admission, &stored);
    if (free == -1)
        return Stop(104);  // the stored sheets could not be read: settle nothing
    if (free == 1)
        return d;
    // An equal page list means the same sheet is settled again, so its old row is replaced without
    // asking.
    if (stored == in.pages || (in.typeIndex == 2 && in.admission == in.savedSheetAdmission)) {
        d.deleteStored = true;
        return d;
    }
    // Declining stops the settle with no message id or text.
    if (!askRepeat())
        return AdmissionDecision{};
    d.deleteStored = true;
    d.storedPages = stored;
    return d;
}
