// Which database names an exam may use. Every place that creates, copies,
// renames or drops an exam database asks this one rule.
#pragma once

#include "afx/cstring.h"

namespace karvelo_db {

// The exam list's database unless the settings name another one.
inline constexpr const char* kExamListDatabase = "exam_libs";

// The server's own databases (privileges, statistics, schemata).
bool IsSystemDatabase(const CString& name);

// True when `name` can be an exam's database: a name the server can hold,
// neither a system database nor the exam list ("exam_libs", or `examList`
// where the settings point elsewhere). Compared without regard to case.
bool IsExamDatabaseName(const CString& name, const CString& examList);

}  // namespace karvelo_db
