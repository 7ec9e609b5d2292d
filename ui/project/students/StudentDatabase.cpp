/*
 * Reads config.ini afresh for each task it hands out and opens no connection itself.
 */
#include "ui/project/students/StudentDatabase.h"

#include "afx/module.h"
#include "ui/shell/ProgramFolder.h"

namespace students {

CMySQLOperation NewDatabaseTask() {
    CMySQLOperation op;
    op.read_settings(JoinPath(GetProgramFolder(), "config.ini"));
    return op;
}

}  // namespace students
