#include "ui/shell/plans/ExamPlan.h"

#include <json/json.h>

#include <memory>
#include <sstream>

#include "database/DatabaseNames.h"
#include "database/MySQLOperation.h"
#include "database/SqlText.h"
#include "element/Examination.h"
#include "element/TextRules.h"
#include "ui/shell/services/Identifier.h"

using karvelo_sql::QuoteIdentifier;
using karvelo_sql::QuoteValue;

namespace {

// A "_" inside a field would split the exam row; the full-width low line
// looks the same and is no separator.
const char* const kFullWidthLowLine = "\xEF\xBC\xBF";

CString MemberText(const Json::Value& object, const char* name) {
    const Json::Value& member = object[name];
    return member.isString() ? CString(member.asString()) : CString();
}

CExamPlan PlanOf(const Json::Value& element) {
    CExamPlan plan;
    if (!element.isObject())
        return plan;
    plan.grade = MemberText(element, "grade");
    plan.typeId = MemberText(element, "typeid");
    plan.typeName = MemberText(element, "typename");
    plan.examDate = MemberText(element, "examdate");
    return plan;
}

CString WithoutSeparator(CString field) {
    field.Replace("_", kFullWidthLowLine);
    return field;
}

// Runs one statement on an open connection, dropping any result.
bool Run(MYSQL* mysql, const CString& sql) {
    if (!mysql || mysql_real_query(mysql, sql.GetString(), sql.GetLength()) != 0)
        return false;
    do {
        if (MYSQL_RES* res = mysql_store_result(mysql))
            mysql_free_result(res);
    } while (mysql_next_result(mysql) == 0);
    return true;
}

// Closes the operation's connection when the scope ends.
struct Closer {
    CMySQLOperation& op;
    ~Closer() { op.close(); }
};

const char* const kCourseInfoTable =
    "CREATE TABLE IF NOT EXISTS `course_info` ("
    "`id` int(10) unsigned NOT NULL auto_increment,"
    "`course_info` varchar(200) default NULL,"
    "`scan_config` varchar(1000) default NULL,"
    "`course_path` varchar(1000) default NULL,"
    "`ftpaddress` varchar(100) default NULL,"
    "`ftpuser` varchar(200) default NULL,"
    "`ftppassword` varchar(200) default NULL,"
    "PRIMARY KEY (`id`),"
    "UNIQUE KEY `course_info` (`course_info`)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4";

CString StudentTable(const char* name, bool withSubject) {
    CString sql;
    sql.Format(
        "CREATE TABLE IF NOT EXISTS `%s` ("
        "`id` int(10) unsigned NOT NULL auto_increment,"
        "`stu_name` varchar(100) default NULL,"
        "`stu_admission` varchar(100) default NULL,"
        "`stu_grade` varchar(100) default NULL,"
        "`stu_class` varchar(100) default NULL,"
        "`stu_school` varchar(100) default NULL,"
        "`stu_remark` varchar(1000) default NULL,"
        "`stu_type` varchar(100) default NULL,"
        "`stu_sex` varchar(10) default NULL,"
        "`stu_center` varchar(100) default NULL,"
        "`stu_center_no` varchar(100) default NULL,"
        "`stu_room_no` varchar(100) default NULL,"
        "`stu_seat_no` varchar(100) default NULL,"
        "%s"
        "PRIMARY KEY (`id`),"
        "KEY `StudentID` (`stu_admission`,`stu_grade`,`stu_type`)"
        "%s"
        ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4",
        name, withSubject ? "`stu_subject` varchar(100) default NULL," : "",
        withSubject ? ",KEY `stu_subject` (`stu_subject`)" : "");
    return sql;
}

}  // namespace

bool ReadExamPlans(const CString& reply, std::vector<CExamPlan>& plans) {
    plans.clear();
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    const char* begin = reply.GetString();
    if (!reader->parse(begin, begin + reply.GetLength(), &root, nullptr))
        return false;
    if (!root.isObject())
        return true;
    const Json::Value& list = root["plans"];
    if (list.isArray()) {
        for (Json::ArrayIndex i = 0; i < list.size(); ++i)
            plans.push_back(PlanOf(list[i]));
    } else if (list.isObject()) {
        for (const Json::Value& element : list)
            plans.push_back(PlanOf(element));
    }
    return true;
}

CString ExamRowOfPlan(const CExamPlan& plan) {
    if (plan.typeName.IsEmpty() || plan.grade.IsEmpty())
        return CString();
    CExamination exam(WithoutSeparator(plan.typeName), plan.typeId, WithoutSeparator(plan.grade));
    exam.SetCreateTime(WithoutSeparator(plan.examDate));
    exam.SetCutPath(DefaultDriveRoot(), 0);
    // The string form doubles backslashes for pasting; the stored row keeps
    // them single.
    CString row = exam.GetString();
    row.Replace("\\\\", "\\");
    return row;
}

bool IsUsablePlanTypeId(const CString& typeId) {
    return ValidateIdentifier(typeId) && typeId.Find('_') < 0 &&
           karvelo_db::IsExamDatabaseName(typeId, karvelo_db::kExamListDatabase);
}

namespace {

// Creates whichever of the exam's tables are missing, in the database the
// connection has selected.
bool CompleteExamTables(MYSQL* mysql) {
    return Run(mysql, kCourseInfoTable) && Run(mysql, StudentTable("stu_info", false)) &&
           Run(mysql, StudentTable("stu_info_xk", true));
}

// Whether a row of the exam list names `alias`; false when the list could
// not be read.
bool FindExamRow(MYSQL* mysql, const CString& examTable, const CString& examColumn, const CString& alias,
                 bool& found) {
    found = false;
    const CString sql = "SELECT " + examColumn + " FROM " + examTable;
    if (!mysql || mysql_real_query(mysql, sql.GetString(), sql.GetLength()) != 0)
        return false;
    MYSQL_RES* res = mysql_store_result(mysql);
    if (!res)
        return false;
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
        if (!row[0])
            continue;
        CExamination exam;
        exam.SetString(CString(row[0], static_cast<int>(mysql_fetch_lengths(res)[0])));
        if (exam.GetOtherName() == alias)
            found = true;
    }
    mysql_free_result(res);
    return true;
}

}  // namespace

bool CreateExamFromPlan(CExamPlan plan, const CMySQLOperation& settings) {
    // Never the server's own databases or the exam list itself.
    if (!IsUsablePlanTypeId(plan.typeId) || !karvelo_db::IsExamDatabaseName(plan.typeId, settings.m_database))
        return false;
    CMySQLOperation op(settings);
    op.m_mysql = nullptr;  // this run opens its own connections
    const CString libs = settings.m_database;
    const CString db = QuoteIdentifier(plan.typeId);
    const CString examTable = karvelo_sql::QualifiedName(libs, op.m_exam_info_table);
    const CString examColumn = QuoteIdentifier(op.m_exam_info_column);
    if (db.IsEmpty() || examTable.IsEmpty() || examColumn.IsEmpty())
        return false;
    const bool existed = op.check_database(plan.typeId) == 1;
    if (!op.connect())
        return false;
    Closer closer{op};

    if (existed) {
        // An existing exam counts whatever the plan says about it now, but
        // one cut short (by a stopped server, say) is completed: its missing
        // tables, and its exam-list row when there is none.
        bool listed = false;
        if (mysql_select_db(op.m_mysql, plan.typeId) != 0 || !CompleteExamTables(op.m_mysql) ||
            !FindExamRow(op.m_mysql, examTable, examColumn, plan.typeId, listed)) {
            return false;
        }
        if (listed)
            return true;
        const CString row = ExamRowOfPlan(plan);
        return !row.IsEmpty() && Run(op.m_mysql, "INSERT INTO " + examTable + " (" + examColumn +
                                                     ") VALUES (" + QuoteValue(op.m_mysql, row) + ")");
    }

    const CString row = ExamRowOfPlan(plan);
    if (row.IsEmpty())
        return false;
    // Without IF NOT EXISTS: only a database made here is ever removed again.
    if (!Run(op.m_mysql, "CREATE DATABASE " + db + " DEFAULT CHARACTER SET utf8mb4"))
        return false;
    // The row comes last: until it is there the exam is not listed, and the
    // next import completes whatever a stop left out.
    if (mysql_select_db(op.m_mysql, plan.typeId) == 0 && CompleteExamTables(op.m_mysql) &&
        Run(op.m_mysql, "INSERT INTO " + examTable + " (" + examColumn + ") VALUES (" +
                            QuoteValue(op.m_mysql, row) + ")")) {
        return true;
    }
    // Leave nothing half made behind: the plan is retried next time.
    Run(op.m_mysql, "DROP DATABASE IF EXISTS " + db);
    return false;
}

bool CreateExamFromPlan(CExamPlan plan) {
    CMySQLOperation settings;
    return CreateExamFromPlan(std::move(plan), settings);
}

void ImportExamPlans(const CString& reply, const CMySQLOperation& settings,
                     const std::function<void(const CExamPlan&)>& onFailure) {
    std::vector<CExamPlan> plans;
    if (!ReadExamPlans(reply, plans))
        return;
    for (const CExamPlan& plan : plans) {
        if (!CreateExamFromPlan(plan, settings) && onFailure)
            onFailure(plan);
    }
}
