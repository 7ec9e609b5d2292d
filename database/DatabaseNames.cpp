/*
 * Judges names without asking the server: malformed and system names fall out first, then the
 * built-in list name even when examList gives another; an empty examList adds no further test.
 */
#include "database/DatabaseNames.h"

#include "database/SqlText.h"

namespace karvelo_db {

bool IsSystemDatabase(const CString& name) {
    for (const char* system : {"mysql", "information_schema", "performance_schema", "sys"}) {
        if (name.CompareNoCase(system) == 0)
            return true;
    }
    return false;
}

bool IsExamDatabaseName(const CString& name, const CString& examList) {
    if (!karvelo_sql::IsValidIdentifier(name) || IsSystemDatabase(name))
        return false;
    if (name.CompareNoCase(kExamListDatabase) == 0)
        return false;
    return examList.IsEmpty() || name.CompareNoCase(examList) != 0;
}

}  // namespace karvelo_db
