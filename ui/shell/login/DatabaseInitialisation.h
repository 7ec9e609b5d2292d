// Resetting the local database from the windows: asks first (string 111),
// then drops the exam databases and makes the exam list and the default
// dictionaries again, and says how it went.
#pragma once

class CMySQLOperation;

// True only when the operator confirmed and the reset succeeded.
bool RunDatabaseInitialisation(const CMySQLOperation& settings);
