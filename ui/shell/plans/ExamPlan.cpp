#include "ui/shell/plans/ExamPlan.h"

#include <json/json.h>

#include <memory>
#include <sstream>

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
    "CREATE TABLE `course_info` ("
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
        "CREATE TABLE `%s` ("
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
    return ValidateIdentifier(typeId) && typeId.Find('_') < 0;
}

bool CreateExamFromPlan(CExamPlan plan, const CMySQLOperation& settings) {
    if (!IsUsablePlanTypeId(plan.typeId))
        return false;
    CMySQLOperation op(settings);
    op.m_mysql = nullptr;  // this run opens its own connections
    const CString libs = settings.m_database;
    // An existing exam counts whatever the plan says about it now.
    if (op.check_database(plan.typeId) == 1)
        return true;
    const CString row = ExamRowOfPlan(plan);
    if (row.IsEmpty())
        return false;

    const CString db = QuoteIdentifier(plan.typeId);
    const CString examTable = karvelo_sql::QualifiedName(libs, op.m_exam_info_table);
    const CString examColumn = QuoteIdentifier(op.m_exam_info_column);
    if (db.IsEmpty() || examTable.IsEmpty() || examColumn.IsEmpty())
        return false;
    if (!op.connect())
        return false;
    Closer closer{op};
    // Without IF NOT EXISTS: only a database made here is ever removed again.
    if (!Run(op.m_mysql, "CREATE DATABASE " + db + " DEFAULT CHARACTER SET utf8mb4"))
        return false;

    my_ulonglong rowId = 0;
    bool ok = Run(op.m_mysql, "INSERT INTO " + examTable + " (" + examColumn + ") VALUES (" +
                                  QuoteValue(op.m_mysql, row) + ")");
    if (ok)
        rowId = mysql_insert_id(op.m_mysql);
    ok = ok && mysql_select_db(op.m_mysql, plan.typeId) == 0 && Run(op.m_mysql, kCourseInfoTable) &&
         Run(op.m_mysql, StudentTable("stu_info", false)) &&
         Run(op.m_mysql, StudentTable("stu_info_xk", true));
    if (ok)
        return true;

    // Leave nothing half made behind: the plan is retried next time.
    if (rowId != 0) {
        CString id;
        id.Format("%llu", static_cast<unsigned long long>(rowId));
        Run(op.m_mysql, "DELETE FROM " + examTable + " WHERE id = " + id);
    }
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
