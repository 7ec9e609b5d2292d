// One connection to an exam database for the borderline review's reads and
// writes: statements built from quoted names and escaped values, rows read
// back as arrays of columns (an empty column keeps its place), and a
// transaction that rolls back unless committed. The connection closes when
// the object goes.
#pragma once

#include <vector>

#include "afx/cstring.h"
#include "database/MySQLOperation.h"

// The subject's tables in one exam database.
struct CriticalTables {
    CString db;      // the exam's database (its other name)
    CString result;  // "<subject>_<type>_result_info"
    CString log;     // "<subject>_<type>_critical_operation_info"
    CString upload;  // "<subject>_<type>_upload_info"
};
CriticalTables MakeCriticalTables(const CString& db, const CString& subjectAlias, const CString& typeAlias);

class CCriticalDb {
public:
    // Connects with the settings of `settings` and selects `db`. Ok() tells
    // whether that worked; FailureId() is then 104 (connection) or 105
    // (database).
    CCriticalDb(const CMySQLOperation& settings, const CString& db);
    ~CCriticalDb();
    CCriticalDb(const CCriticalDb&) = delete;
    CCriticalDb& operator=(const CCriticalDb&) = delete;

    bool Ok() const { return m_ok; }
    int FailureId() const { return m_failureId; }

    // `name` quoted as an identifier (empty when it cannot be one) and
    // `value` as an escaped literal.
    CString Name(const CString& name) const;
    CString Value(const CString& value) const;

    bool Exec(const CString& sql);
    bool Query(const CString& sql, std::vector<std::vector<CString>>& rows);
    // Rows changed by the last statement.
    long long Affected() const;

    // Creates the table of kind `kind` named `table` unless it exists (a
    // statement that commits: run it before Begin).
    bool EnsureTable(int kind, const CString& table);

    bool Begin();
    bool Commit();
    void Rollback();

private:
    CMySQLOperation m_op;
    bool m_ok = false;
    bool m_inTransaction = false;
    int m_failureId = 0;
};
