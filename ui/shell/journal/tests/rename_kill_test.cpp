// Exam databases on a server of this test alone: the server is stopped in
// the middle of renames, and the system databases are within reach.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "afx/testing/ServiceCheck.h"
#include "database/testing/PrivateServer.h"
#include "element/Examination.h"
#include "ui/shell/journal/EditJournal.h"
#include "ui/shell/plans/ExamPlan.h"

using karvelo_test::PrivateServer;
using Rows = std::vector<std::vector<std::string>>;

namespace {

class PrivateServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!PrivateServer::Available())
            return;
        s_server = std::make_unique<PrivateServer>();
        if (!s_server->Start(s_error))
            s_server.reset();
    }
    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override {
        if (!PrivateServer::Available())
            KARVELO_SERVICE_MISSING("mariadbd is not installed");
        ASSERT_TRUE(s_server) << s_error;
        ASSERT_TRUE(s_server->Sql("CREATE DATABASE IF NOT EXISTS exam_libs"));
    }

    // A task on the private server's real exam list, exam_libs.
    static CMySQLOperation Operation() {
        CMySQLOperation op;
        s_server->Use(op);
        op.m_database = "exam_libs";
        return op;
    }
    static Rows Query(const std::string& sql, const std::string& db = "") {
        Rows rows;
        EXPECT_TRUE(s_server->Sql(sql, db, &rows)) << sql;
        return rows;
    }
    // The aliases of the stored exam list.
    static std::vector<CString> StoredAliases() {
        CElement list;
        std::vector<CString> aliases;
        EXPECT_EQ(Operation().select_exam(&list), 1);
        for (int i = 0; i < list.size(); ++i)
            aliases.push_back(list.item(i)->GetOtherName());
        list.clear_mem();
        return aliases;
    }
    // Every base table of `db` with its row count, "" for a missing database.
    static std::string Contents(const std::string& db) {
        std::string contents;
        for (const auto& table :
             Query("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" + db +
                   "' ORDER BY TABLE_NAME")) {
            contents +=
                table[0] + "=" + Query("SELECT COUNT(*) FROM `" + table[0] + "`", db).at(0).at(0) + ";";
        }
        return contents;
    }

    static std::unique_ptr<PrivateServer> s_server;
    static std::string s_error;
};

std::unique_ptr<PrivateServer> PrivateServerTest::s_server;
std::string PrivateServerTest::s_error;

}  // namespace

TEST_F(PrivateServerTest, SystemDatabasesAndTheExamListAreNeverTakenForAnExam) {
    CMySQLOperation op = Operation();
    ASSERT_TRUE(
        s_server->Sql("CREATE TABLE IF NOT EXISTS exam_libs.exam_info (id INT UNSIGNED AUTO_INCREMENT "
                      "PRIMARY KEY, exam_info VARCHAR(500))"));
    const std::string users = Query("SELECT COUNT(*) FROM mysql.global_priv").at(0).at(0);
    for (const char* name : {"mysql", "sys", "performance_schema", "information_schema", "exam_libs"}) {
        SCOPED_TRACE(name);
        // Plans naming them fail and add nothing there.
        EXPECT_FALSE(CreateExamFromPlan({"G1", name, "Exam", "2026-01-01"}, op));
        // Exam rows naming them: a delete or a rename is refused and the
        // replay stops.
        CElement exams;
        exams.push_back(CExamination::New("Exam", name, "G1"));
        EXPECT_FALSE(ApplyExamEditJournal({{-1, 0, kEditDelete, nullptr}}, &exams, op));
        CExamination* moved = CExamination::New("Exam", "stolen", "G1");
        EXPECT_FALSE(ApplyExamEditJournal({{-1, 0, kEditReplace, moved}}, &exams, op));
        CElement::Delete(moved);
        EXPECT_EQ(exams.size(), 1);
        exams.clear_mem();
        EXPECT_EQ(op.check_database(name), 1);
        EXPECT_EQ(op.check_database("stolen"), 0);
        EXPECT_EQ(op.check_tables(name, "course_info"), 0);
    }
    for (const char* name : {"mysql", "sys", "performance_schema"}) {
        EXPECT_EQ(op.delete_database(name), 0) << name;
        EXPECT_EQ(op.create_database(name), 0) << name;
    }
    EXPECT_EQ(Query("SELECT COUNT(*) FROM mysql.global_priv").at(0).at(0), users);
}

TEST_F(PrivateServerTest, AHalfMadeExamIsCompletedByTheNextImport) {
    CMySQLOperation op = Operation();
    ASSERT_TRUE(
        s_server->Sql("CREATE TABLE IF NOT EXISTS exam_libs.exam_info (id INT UNSIGNED AUTO_INCREMENT "
                      "PRIMARY KEY, exam_info VARCHAR(500))"));
    // What a stop at each point of the creation leaves behind: the database
    // with some of its tables, with or without its exam-list row.
    struct Case {
        const char* id;
        const char* tables;  // statements run in the half-made database
        bool listed;
    } cases[] = {
        {"halfnone", "", false},
        {"halfone", "CREATE TABLE course_info (id INT UNSIGNED AUTO_INCREMENT PRIMARY KEY)", true},
        {"halftwo",
         "CREATE TABLE course_info (id INT UNSIGNED AUTO_INCREMENT PRIMARY KEY);"
         "CREATE TABLE stu_info (id INT UNSIGNED AUTO_INCREMENT PRIMARY KEY, stu_name VARCHAR(100));"
         "INSERT INTO stu_info (stu_name) VALUES ('kept')",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(
            s_server->Sql(std::string("DROP DATABASE IF EXISTS ") + c.id + "; CREATE DATABASE " + c.id));
        if (*c.tables) {
            ASSERT_TRUE(s_server->Sql(c.tables, c.id));
        }
        if (c.listed) {
            ASSERT_TRUE(s_server->Sql(std::string("INSERT INTO exam_libs.exam_info (exam_info) VALUES ('") +
                                      ExamRowOfPlan({"G1", c.id, "Half", "2026-01-01"}).str() + "')"));
        }
        ASSERT_TRUE(CreateExamFromPlan({"G1", c.id, "Half", "2026-01-01"}, op));
        EXPECT_EQ(
            Query(std::string("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = '") +
                  c.id + "' ORDER BY TABLE_NAME"),
            (Rows{{"course_info"}, {"stu_info"}, {"stu_info_xk"}}));
        int rows = 0;
        for (const CString& alias : StoredAliases())
            rows += alias == c.id;
        EXPECT_EQ(rows, 1);
        ASSERT_TRUE(CreateExamFromPlan({"G1", c.id, "Half", "2026-01-01"}, op));  // nothing more to do
        rows = 0;
        for (const CString& alias : StoredAliases())
            rows += alias == c.id;
        EXPECT_EQ(rows, 1);
    }
    EXPECT_EQ(Query("SELECT stu_name FROM stu_info", "halftwo"), (Rows{{"kept"}}));
}

// The server is stopped at several points while an exam of 100,000 result
// rows is renamed. Once it is back and the program has stored its list, the
// list names one database, and that one holds every table with every row.
TEST_F(PrivateServerTest, AStoppedServerDuringARenameLeavesTheListedDatabaseWhole) {
    CMySQLOperation op = Operation();
    ASSERT_TRUE(
        s_server->Sql("DROP DATABASE IF EXISTS killa; DROP DATABASE IF EXISTS killb;"
                      "DROP TABLE IF EXISTS exam_libs.exam_info"));
    ASSERT_EQ(op.save_exam(CElement()), 1);
    ASSERT_TRUE(CreateExamFromPlan({"G1", "killa", "Kill", "2026-01-01"}, op));
    op.m_result_info = "math_A_result_info";
    ASSERT_EQ(op.operate_info("killa", std::vector<CString>{}, kTableResult, kOpDeleteAll), 1);
    ASSERT_TRUE(s_server->Sql(
        "INSERT INTO math_A_result_info (stu_admission, stu_name, stu_result, image_path) "
        "SELECT CONCAT('A', seq), CONCAT('name ', seq), 'ABCD', CONCAT('/scans/', seq, '.tif') "
        "FROM seq_1_to_100000;"
        "INSERT INTO stu_info (stu_name, stu_admission) SELECT CONCAT('s', seq), seq FROM seq_1_to_2000",
        "killa"));
    const std::string whole = Contents("killa");
    ASSERT_NE(whole.find("math_A_result_info=100000;"), std::string::npos) << whole;

    // A rename of the listed exam to the other name, loaded while the
    // server is up and run by Run, which may meet a stopped server.
    struct Rename {
        CElement exams;
        CExamination* renamed = nullptr;
        bool Run() { return ApplyExamEditJournal({{-1, 0, kEditReplace, renamed}}, &exams, Operation()); }
        ~Rename() {
            bool listed = false;
            for (int i = 0; i < exams.size(); ++i)
                listed = listed || exams.item(i) == renamed;
            if (!listed)
                CElement::Delete(renamed);
            exams.clear_mem();
        }
    };
    auto prepare = [](Rename& rename) {
        ASSERT_EQ(Operation().select_exam(&rename.exams), 1);
        ASSERT_EQ(rename.exams.size(), 1);
        const CString from = rename.exams.item(0)->GetOtherName();
        rename.renamed = CExamination::New("Kill", from == "killa" ? "killb" : "killa", "G1");
    };
    std::chrono::milliseconds full{};
    {
        Rename first;
        prepare(first);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(first.Run());
        full =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        ASSERT_EQ(Operation().save_exam(first.exams), 1);
    }
    ASSERT_EQ(StoredAliases(), std::vector<CString>{"killb"});
    ASSERT_EQ(Contents("killb"), whole);
    ASSERT_EQ(Contents("killa"), "");

    std::map<std::string, int> outcomes;
    for (double share : {0.05, 0.25, 0.5, 0.75, 0.9, 0.95, 0.98, 1.0, 1.03, 1.1}) {
        SCOPED_TRACE(testing::Message() << "stopped after " << share * 100 << "% of a rename");
        const std::vector<CString> before = StoredAliases();
        ASSERT_EQ(before.size(), 1u);
        Rename rename;
        prepare(rename);
        auto run = std::async(std::launch::async, [&rename]() { return rename.Run(); });
        std::this_thread::sleep_for(full * share);
        s_server->Kill();
        const bool result = run.get();
        std::string error;
        ASSERT_TRUE(s_server->Restart(error)) << error;
        // The program stores its list after every replay, whatever the
        // replay said.
        ASSERT_EQ(Operation().save_exam(rename.exams), 1);

        const std::vector<CString> after = StoredAliases();
        ASSERT_EQ(after.size(), 1u);
        const std::string listed = after[0].str();
        const std::string other = listed == "killa" ? "killb" : "killa";
        EXPECT_EQ(Contents(listed), whole);
        if (result) {
            EXPECT_NE(listed, before[0].str());  // reported done: the list moved
        }
        // A name the list does not hold may keep a copy that was cut short
        // (marked, and replaced by the next copy), a whole copy whose list
        // save was lost with the server, or an old database whose drop was
        // cut short; an operator removes those.
        const std::string leftover = Contents(other);
        if (leftover.empty()) {
            ++outcomes[listed == before[0].str() ? "old name, nothing left over"
                                                 : "new name, nothing left over"];
        } else if (leftover.find("karvelo_unfinished_copy=") != std::string::npos) {
            ++outcomes["old name, unfinished copy left over"];
        } else {
            if (listed == before[0].str()) {
                EXPECT_EQ(leftover, whole);
            }
            ++outcomes[listed == before[0].str() ? "old name, whole copy left over"
                                                 : "new name, old database left over"];
            // A drop cut short can leave files the server will not drop; an
            // operator clears the folder, as here.
            if (!s_server->Sql("DROP DATABASE " + other)) {
                std::error_code ec;
                std::filesystem::remove_all(s_server->DatabaseFolder(other), ec);
                ASSERT_TRUE(s_server->Sql("DROP DATABASE IF EXISTS " + other));
            }
        }
    }
    for (const auto& [outcome, count] : outcomes)
        std::cout << "  " << outcome << ": " << count << "\n";
    std::cout << "  one whole rename took " << full.count() << " ms\n";
}
