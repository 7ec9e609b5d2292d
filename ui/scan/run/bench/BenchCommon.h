// What the run benchmarks share: an observer that counts the rows and a
// throwaway database on the test server.
//
// Server: KARVELO_TEST_DB_HOST/PORT/USER/PASSWORD (tools/with-services.sh).
#pragma once

#include <mysql.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "ui/scan/run/RecognitionThreadParam.h"

namespace runbench {

struct Counter : RecognitionRunObserver {
    std::atomic<int> results{0}, errors{0};
    void AddErrorRow(const CString& description, const CString& paths) override {
        ++errors;
        std::fprintf(stderr, "error row: %s %s\n", description.GetString(), paths.GetString());
    }
    void AddResultRow(const CString&, const CString&, const CString&, const CString&,
                      const CString&) override {
        ++results;
    }
    void SetStatusText(const CString&) override {}
    void ShowRunMessages(const std::vector<CString>& messages) override {
        for (const CString& m : messages)
            std::fprintf(stderr, "%s\n", m.GetString());
    }
    void RunEnded() override {}
    void RunFailed() override { std::fprintf(stderr, "run failed\n"); }
};

inline const char* Env(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value ? value : fallback;
}

// Points op at the test server and creates the database db there; false
// when the server cannot be reached.
inline bool CreateBenchDatabase(CMySQLOperation& op, const CString& db) {
    op.m_server = Env("KARVELO_TEST_DB_HOST", "127.0.0.1");
    op.m_port = std::atoi(Env("KARVELO_TEST_DB_PORT", "3306"));
    op.m_user = Env("KARVELO_TEST_DB_USER", "root");
    op.m_passwd = Env("KARVELO_TEST_DB_PASSWORD", "");
    op.m_character_set = "utf8mb4";
    op.m_database = "";
    if (op.connect() != 1) {
        std::fprintf(stderr, "cannot reach the database server %s:%d\n", op.m_server.GetString(), op.m_port);
        return false;
    }
    const CString create = "CREATE DATABASE " + db;
    mysql_real_query(op.m_mysql, create.GetString(), create.GetLength());
    op.close();
    return true;
}

inline void DropBenchDatabase(CMySQLOperation& op, const CString& db) {
    op.connect();
    const CString drop = "DROP DATABASE " + db;
    mysql_real_query(op.m_mysql, drop.GetString(), drop.GetLength());
    op.close();
}

}  // namespace runbench
