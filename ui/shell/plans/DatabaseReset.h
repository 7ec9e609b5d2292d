// Resetting the local database to its first-run content: every exam
// database of the exam list is dropped, the exam-list database is made
// again and gets the default subject, subject-type and grade dictionaries.
#pragma once

#include <vector>

#include "afx/cstring.h"

class CMySQLOperation;

// The alias of the exam an exam-list row names, when the row is a
// well-formed exam row whose alias can only be an exam database: the row
// reads back as itself with an absolute cut path, the alias follows the
// exam-alias rule and is no system database. Empty otherwise (a name holding
// "_" shifts the fields, so such a row names no database for certain).
CString ExamDatabaseOfRow(const CString& row, const CString& libsDatabase);

// The exam databases the rows of the exam list name (see above).
std::vector<CString> ExamDatabasesOfRows(const std::vector<CString>& rows, const CString& libsDatabase);

// Drops the exam databases and the exam-list database (settings.m_database),
// initialises it again and saves the default dictionaries, whose names are
// the string table's texts in the current language. True only when every
// step after the drops succeeded (a failed drop is passed over).
bool ResetLocalDatabase(const CMySQLOperation& settings);

// Makes the exam-list database (settings.m_database) with the default
// dictionaries when the server does not have it yet, as on the first start of
// the program's own server, so that a new installation can log in without
// initialising first. A database that is there without its exam-list table
// or a dictionary table gets the missing ones (the dictionaries with their
// defaults); stored rows stay. 1 when something was made, 0 when everything
// was already there, -1 when the server could not be asked or the making
// failed.
int CreateMissingLocalDatabase(const CMySQLOperation& settings);
