// The upload runs' statements on an exam database: rows as arrays of fields
// (a NULL field reads as empty text), names quoted, values escaped.
#pragma once

#include <vector>

#include "afx/cstring.h"
#include "database/MySQLOperation.h"

struct CUploadTarget;

namespace upload_sql {

using Rows = std::vector<std::vector<CString>>;

// Runs one statement that returns nothing; true when the server took it.
bool Exec(CMySQLOperation& op, const CString& sql);
// Runs a query; false (and no rows) when it fails.
bool Query(CMySQLOperation& op, const CString& sql, Rows& rows);
bool TableExists(CMySQLOperation& op, const CString& table, bool& exists);
// Connects a copy's connection to the exam database; 0 or 104 / 105.
int OpenExam(CMySQLOperation& op, const CString& alias);
// The subject's upload_info (named into op.m_upload_info) with its
// StudentID index.
bool EnsureUploadTable(CMySQLOperation& op, const CUploadTarget& target);

// Closes the connection when the scope ends.
class Closer {
public:
    explicit Closer(CMySQLOperation& op) : m_op(op) {}
    ~Closer() {
        if (m_op.m_mysql)
            m_op.close();
    }
    Closer(const Closer&) = delete;
    Closer& operator=(const Closer&) = delete;

private:
    CMySQLOperation& m_op;
};

}  // namespace upload_sql
