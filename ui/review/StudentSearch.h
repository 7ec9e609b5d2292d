// Finding a student of an exam's student table by part of a name or of an
// admission number, for the student chooser. One connection is held from
// Open to destruction; every typed value is escaped on it.
#pragma once

#include <vector>

#include "afx/cstring.h"
#include "database/MySQLOperation.h"

// The typed text as a LIKE pattern: "*" becomes "%", "?" becomes "_"; the
// text's own "%" and "_" stay wildcards too.
CString StudentSearchPattern(const CString& typed);

struct CStudentMatch {
    CString name;
    CString admission;
    CString grade;
    CString cls;
    CString school;
};

class CStudentSearch {
public:
    // `op` carries the server settings; nothing is connected yet.
    explicit CStudentSearch(CMySQLOperation op);
    ~CStudentSearch();
    CStudentSearch(const CStudentSearch&) = delete;
    CStudentSearch& operator=(const CStudentSearch&) = delete;

    // Connects and selects the exam's database (its alias); false when
    // either fails, and every search then fails.
    bool Open(const CString& alias);
    bool IsOpen() const { return m_op.m_mysql != nullptr; }

    // Distinct names, and admission numbers (not distinct), that contain
    // the typed text's pattern anywhere, in the server's order. false when
    // the statement fails (out is left empty).
    bool FindNames(const CString& typed, std::vector<CString>& out);
    bool FindAdmissions(const CString& typed, std::vector<CString>& out);
    // Every student with exactly this name or admission number.
    bool StudentsByName(const CString& name, std::vector<CStudentMatch>& out);
    bool StudentsByAdmission(const CString& admission, std::vector<CStudentMatch>& out);

private:
    bool Column(const CString& column, bool distinct, const CString& typed, std::vector<CString>& out);
    bool Students(const CString& column, const CString& value, std::vector<CStudentMatch>& out);
    bool Query(const CString& sql, std::vector<std::vector<CString>>& rows);

    CMySQLOperation m_op;
};
