// CMySQLOperation: one database task. It names every table and column the
// system uses, holds the connection settings of config.ini [data_base] and one
// MariaDB client connection.
//
// Two calling contracts:
//  - members whose names do not end in "_null" (except connect, close,
//    select_db and the statement builders) open their own connection, work
//    and close it again on every path;
//  - "_null" members (and check_stu_sheet_null) run on m_mysql as the caller
//    left it: the caller connects, selects the exam database, may switch
//    autocommit off and commit itself, and closes.
// Results are 1 (success, or "found") and 0 unless a member says otherwise.
//
// Every value placed into a statement is escaped on the live connection, and
// every database, table or column name is quoted as an identifier. SQL text
// that a caller passes whole runs as written.
#pragma once

#include <mysql.h>

#include <functional>
#include <map>
#include <set>
#include <vector>

#include "afx/cstring.h"

class CElement;
class CStudent;

// Table kinds (layouts of the exam and subject tables).
enum : int {
    kTablePercent = 0x4507,
    kTableCourseResult = 0x4508,
    kTableResult = 0x4509,
    kTableError = 0x4510,
    kTableOperation = 0x4516,
    kTableStudent = 0x4517,
    kTableKey = 0x4519,
    kTableUpload = 0x4520,
    kTablePartSuccess = 0x4521,
    kTableErrorOperation = 0x4522,
};

// Operation codes of the row statements.
enum : int {
    kOpInsert = 0x4501,
    kOpDeleteByKey = 0x4502,
    kOpUpdate = 0x4503,
    kOpSelectByKey = 0x4504,
    kOpSelectAll = 0x4505,
    kOpDeleteAll = 0x4506,
};

class CMySQLOperation {
public:
    // Sets the names and reads the settings of config.ini in the program
    // folder; does not connect.
    CMySQLOperation();
    // Releases the texts only; the connection is closed by whoever opened it.
    ~CMySQLOperation();
    // Copies share the connection handle: copy while it is closed, or hand an
    // open connection to a helper that does not close it.
    CMySQLOperation(const CMySQLOperation&) = default;
    CMySQLOperation& operator=(const CMySQLOperation&) = default;

    // Reads [data_base] of the given settings file into the connection
    // settings (defaults for missing keys).
    void read_settings(CString iniFile);

    // Connection and databases.
    int connect();
    int close();
    // Makes an existing database current; never creates one.
    int select_db(CString db);
    int init_database();
    int check_user(CString user, CString passwd);
    int check_database(CString db);
    int check_tables(CString db, CString table);
    // Both refuse the server's system databases.
    int create_database(CString db);
    int delete_database(CString db);
    int delete_table(CString db, CString table);
    // Copies every table of `src` into a new database `dst`: 0 when either
    // is not an exam database name, `dst` exists already (unless it is the
    // remains of an unfinished copy, which are replaced), or the copy does
    // not hold every table with every row; a failed copy is removed again.
    int copy_database(CString dst, CString src);
    // Copy, then drop the old database; 0 (old database untouched) when the
    // copy fails, and when the old database cannot be dropped.
    int modify_database_name(CString oldName, CString newName);
    // Drops what a program stopped in the middle of its work left behind:
    // the staging tables of dictionary saves in m_database and exam
    // databases still marked as unfinished copies. Work another program is
    // doing right now (it holds the work's server lock) is left alone. The
    // number of leftovers dropped, or -1 when the server could not be asked.
    int drop_leftovers();

    // Table layouts.
    CString create_table(int kind);
    int create_table(CString db, CString table);

    // Row statements by operation code, and whole-SQL runners.
    // Row strings are split (and rows read back are joined) by the quoting
    // rule of karvelo_sql::SplitRow/JoinRow; the vector forms take the values
    // as they are.
    CString operate_table(std::vector<CString> values, int kind, int op);
    int operate_info(CString db, CString row, int kind, int op);
    int operate_info(CString db, std::vector<CString> values, int kind, int op);
    // Values that go into (or look for) a path column are stored with "/"
    // separators; every other value is written as given.
    int operate_info_null(CString row, int kind, int op);
    int operate_info_null(std::vector<CString> values, int kind, int op);
    // Creates the kind's table on the open connection now, as the first
    // operate_info_null of that kind would. A caller that writes inside a
    // transaction calls it first: creating a table commits what is pending.
    bool ensure_table(int kind) { return m_mysql && EnsureKindTable(kind); }
    int select_info(CString db, std::vector<CString>& values, int kind, int op);
    int select_info(std::vector<CString>& rows, CString db, CString sql);
    int select_info(std::set<CString>& rows, CString db, CString sql);
    int select_info_null(std::vector<CString>& rows, CString sql);
    int select_info_null(std::vector<CString>& rows, std::set<CString> filter, CString sql);
    int select_info_null(std::set<CString>& rows, CString sql);

    // Exams, subjects and dictionaries as element lists.
    int select_lib(int kind, CElement* lib);
    int save_lib(int kind, CElement lib);
    int select_exam(CElement* exams);
    int save_exam(CElement exams);
    int select_course(CString db, CElement* exam);
    int save_course(CString db, CElement exam);
    int select_type(CElement* lib);
    int save_course(CElement lib);

    // Students, admission numbers and counts.
    int check_admission(CString db, CString admission, CString& name, CString& type);
    // 1 no stored sheet, 0 stored (*imagePath its pages), -1 the lookup failed.
    int check_admission(CString db, CString admission, CString* imagePath);
    int select_stu_info(std::vector<CString>& rows, CString db, CString sql);
    int select_stu_info_null(std::vector<CString>& rows, CString sql);
    int select_stu_info_null(std::map<CString, CStudent>& students, CString sql);
    int insert_stu_exam(std::vector<int> ranges, CString db);
    int clear_stu_exam(CString db);
    int check_stu_sheet_null(std::vector<CString>& missing, CString resultTable, CString centre,
                             CString imageFolder, int checkFolders);
    int select_result_info_null(std::map<CString, CString>& values, CString column, CString table);
    int GetTableItemCount(int& count, CString db, CString table);
    int copy_create_table(CString dstDb, CString dstTable, CString srcDb, CString srcTable);
    int copy_insert_table(CString dstDb, CString dstTable, CString srcDb, CString srcTable);

    // Table and column names.
    CString m_user_info;
    CString m_user_name;
    CString m_user_passwd;
    CString m_course_lib_info;
    CString m_type_lib_info;
    CString m_grade_lib_info;
    CString m_type;
    CString m_name;
    CString m_other_name;
    CString m_type_name;
    CString m_type_other_name;
    CString m_exam_info_table;
    CString m_exam_info_column;
    CString m_course_info;
    CString m_course_path;
    CString m_type_info;
    CString m_element_info;
    CString m_result_info;
    CString m_error_info;
    CString m_operation_info;
    CString m_error_operation_info;
    CString m_error_type;
    CString m_stu_admission;
    CString m_stu_name;
    CString m_stu_result;
    CString m_image_path;
    CString m_stu_ab;
    CString m_status_null;
    CString m_status_mult;
    CString m_status_absent;
    CString m_status_discipline;
    CString m_status_option;
    CString m_operation_type;
    CString m_operation_time;
    CString m_course_result_info;
    CString m_course_percent_info;
    CString m_stu_answer;
    CString m_sel_percent;
    CString m_right_percent;
    CString m_qus_no;
    CString m_per_mark;
    CString m_total_mark;
    CString m_stu_info;
    CString m_info_stu_admission;
    CString m_info_stu_name;
    CString m_stu_grade;
    CString m_stu_class;
    CString m_stu_school;
    CString m_stu_remark;
    CString m_stu_sex;
    CString m_stu_type;
    CString m_stu_center;
    CString m_stu_center_no;
    CString m_stu_room_no;
    CString m_stu_seat_no;
    CString m_key_info;
    CString m_key_qus_no;
    CString m_ab_type;
    CString m_qus_type;
    CString m_answer;
    CString m_full_mark;
    CString m_part_mark;
    CString m_upload_info;
    CString m_part_success_info;

    // Connection settings.
    CString m_server;
    CString m_user;
    CString m_passwd;
    CString m_database;
    int m_port = 3306;
    CString m_character_set;

    // The open connection, null while closed. Callers run their own
    // statements on it (mysql_real_query, mysql_autocommit, mysql_commit...).
    MYSQL* m_mysql = nullptr;

private:
    // Runs one statement on m_mysql; the result set (if any) is dropped.
    bool Execute(const CString& sql);
    // Runs a query and collects its rows as texts (null fields stay empty).
    bool Query(const CString& sql, std::vector<std::vector<CString>>& rows, bool* hadResult = nullptr);
    // Value literal, escaped for the live connection (or for UTF-8 text
    // when there is none).
    CString Literal(const CString& value) const;
    // Creates the kind's table and its StudentID index on m_mysql; false
    // when the table statement fails.
    bool EnsureKindTable(int kind);
    // The stored-path rule on the values of a row statement that go into,
    // or are compared with, a path column.
    void ApplyStoredPathRule(std::vector<CString>& values, int kind, int op) const;
    // Owning-member preamble: connect and select `db`.
    bool Open(const CString& db);
    // Whether `db` holds `table`, asked on the open connection; false when
    // the question itself fails.
    bool TableExists(const CString& db, const CString& table, bool& exists);
    // The base tables of `db` by name, and the row count of one of them, on
    // the open connection; false when the server could not say.
    bool ListTables(const CString& db, std::vector<CString>& tables);
    // A server lock named after the work (`kind`, `name`) on the open
    // connection: it goes with the connection, so a leftover whose lock is
    // free belongs to a program that has gone. Take waits up to `seconds`.
    bool TakeWorkLock(const char* kind, const CString& name, int seconds);
    void ReleaseWorkLock(const char* kind, const CString& name);
    bool CountRows(const CString& db, const CString& table, CString& count);
    // Owning-member read of every row of `db`.`table` by id: 1 with the rows,
    // 1 with none when the table does not exist yet, 0 when the server could
    // not be asked. Closes the connection on every path.
    int ReadAllRowsIfTable(const CString& db, const CString& table, std::vector<std::vector<CString>>& rows,
                           bool& exists);
    // Runs `work` between START TRANSACTION and COMMIT; rolls back when it
    // or the commit fails.
    bool InTransaction(const std::function<bool()>& work);

    // Tables this object already created on the current connection, so that
    // bulk writers do not send (and implicitly commit) a DDL statement with
    // every row. Cleared when the connection changes.
    std::set<CString> m_ensuredTables;
};
