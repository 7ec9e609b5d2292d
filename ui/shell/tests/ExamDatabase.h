// An exam database of the test's own on the test server, for screen tests
// whose program folder's config.ini points at that server.
#pragma once

#include <gtest/gtest.h>

#include "afx/testing/ServiceCheck.h"
#include "database/MySQLOperation.h"
#include "database/testing/TestDatabase.h"
#include "ui/shell/services/ConfigIni.h"
#include "ui/shell/tests/ShellFixture.h"

// Points `folder`/config.ini at the test server and creates a fresh database
// named after `hint` (into `name`) with an empty student table. Fails, or
// skips, without the server: the caller's SetUp checks IsSkipped() after it.
inline void CreateExamDatabase(const CString& folder, const char* hint, CString& name) {
    if (!karvelo_test::HaveTestDatabase())
        KARVELO_SERVICE_MISSING("needs the test database; run through ./test.sh");
    ASSERT_TRUE(WriteDatabaseSettings(folder + "/config.ini", TestServerSettings()));
    name = karvelo_test::UniqueDatabaseName(hint);
    ASSERT_TRUE(karvelo_test::RunSql("CREATE DATABASE `" + name.str() + "`"));
    CMySQLOperation op;
    ASSERT_TRUE(karvelo_test::RunSql(op.create_table(kTableStudent).str(), name.str()));
}
