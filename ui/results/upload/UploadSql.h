// The upload runs' statements on an exam database: rows as arrays of fields
// (a NULL field reads as empty text), names quoted, values escaped.
#pragma once

#include <vector>

#include "afx/cstring.h"
#include "database/MySQLCloser.h"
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

using Closer = CMySQLCloser;

}  // namespace upload_sql
