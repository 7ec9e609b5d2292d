// Where the student screens get their database task and exam: the
// connection settings of the program folder's config.ini.
#pragma once

#include "database/MySQLOperation.h"

namespace students {

// A closed database task with the program folder's config.ini settings.
CMySQLOperation NewDatabaseTask();

}  // namespace students
