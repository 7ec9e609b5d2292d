#include "ui/shell/plans/DatabaseReset.h"

#include <initializer_list>
#include <set>

#include "afx/stringtable.h"
#include "database/DatabaseNames.h"
#include "database/MySQLOperation.h"
#include "database/SqlText.h"
#include "element/Course.h"
#include "element/Dictionary.h"
#include "element/Examination.h"
#include "element/TextRules.h"
#include "ui/shell/services/Identifier.h"

namespace {

// Fields of an exam row: name, alias, grade, time, cut path, cut-path type.

// A list root that frees what it holds.
struct OwnedList {
    CElement* root = CElement::New();
    ~OwnedList() {
        if (root) {
            root->clear_mem();
            CElement::Delete(root);
        }
    }
    OwnedList() = default;
    OwnedList(const OwnedList&) = delete;
    OwnedList& operator=(const OwnedList&) = delete;
};

struct DefaultCourse {
    int nameId;
    const char* alias;
    int typeNameId;
    const char* typeAlias;
};

constexpr int kScience = 133, kArts = 58114, kGeneral = 131;

const DefaultCourse kDefaultCourses[] = {
    {112, "yuwen", kGeneral, "zh"}, {113, "shuxue", kGeneral, "zh"}, {114, "yingyu", kGeneral, "zh"},
    {115, "wuli", kScience, "lk"},  {116, "huaxue", kScience, "lk"}, {117, "shengwu", kScience, "lk"},
    {118, "zhengzhi", kArts, "wk"}, {119, "lishi", kArts, "wk"},     {120, "dili", kArts, "wk"},
    {121, "wenzong", kArts, "wk"},  {126, "lizong", kScience, "lk"}, {127, "wenshu", kArts, "wk"},
    {129, "lishu", kScience, "lk"},
};

const std::pair<int, const char*> kDefaultTypes[] = {{kScience, "lk"}, {kArts, "wk"}, {kGeneral, "zh"}};

const std::pair<int, const char*> kDefaultGrades[] = {{135, "chuyi"}, {136, "chuer"}, {137, "chusan"},
                                                      {138, "gaoyi"}, {139, "gaoer"}, {140, "gaosan"}};

// Saves the first-run content of one dictionary into op.m_database.
bool SaveDefaultDictionary(CMySQLOperation& op, int kind) {
    OwnedList list;
    if (kind == kElementCourse) {
        for (const DefaultCourse& c : kDefaultCourses) {
            list.root->push_back(
                CCourse::New(LoadStringById(c.nameId), c.alias, LoadStringById(c.typeNameId), c.typeAlias));
        }
    } else if (kind == kElementType) {
        for (const auto& [id, alias] : kDefaultTypes)
            list.root->push_back(CType::New(LoadStringById(id), alias));
    } else {
        for (const auto& [id, alias] : kDefaultGrades)
            list.root->push_back(CGrade::New(LoadStringById(id), alias));
    }
    return op.save_lib(kind, *list.root) == 1;
}

}  // namespace

CString ExamDatabaseOfRow(const CString& row, const CString& libsDatabase) {
    // Name, alias, grade and creation time, then the cut path (which may
    // hold "_") and its numeric type. The cut path is absolute, so a "_" in
    // the name, which moves the creation time into the path's place, shows.
    CExamination exam;
    if (exam.SetString(row) != 1 || exam.GetCutPath().Left(1) != "/" || exam.GetString() != row)
        return CString();
    const CString alias = exam.GetOtherName();
    if (!ValidateIdentifier(alias) || !karvelo_db::IsExamDatabaseName(alias, libsDatabase))
        return CString();
    return alias;
}

std::vector<CString> ExamDatabasesOfRows(const std::vector<CString>& rows, const CString& libsDatabase) {
    std::vector<CString> databases;
    for (const CString& row : rows) {
        const CString alias = ExamDatabaseOfRow(row, libsDatabase);
        if (!alias.IsEmpty())
            databases.push_back(alias);
    }
    return databases;
}

bool ResetLocalDatabase(const CMySQLOperation& settings) {
    CMySQLOperation op(settings);
    op.m_mysql = nullptr;
    const CString libs = settings.m_database;

    if (op.check_tables(libs, op.m_exam_info_table) == 1) {
        const CString table = karvelo_sql::QuoteIdentifier(op.m_exam_info_table);
        const CString column = karvelo_sql::QuoteIdentifier(op.m_exam_info_column);
        std::vector<CString> rows;
        if (!table.IsEmpty() && !column.IsEmpty() &&
            op.select_info(rows, libs, "select " + column + " from " + table + ";") == 1) {
            for (const CString& alias : ExamDatabasesOfRows(rows, libs))
                op.delete_database(alias);  // a failed drop is passed over
        }
    }
    op.delete_database(libs);

    if (op.init_database() != 1)
        return false;
    // The exam-list database is where the settings point (the same one in
    // the program; tests point it elsewhere).
    CMySQLOperation server(op);
    server.m_database.Empty();
    if (server.create_database(libs) != 1)
        return false;
    op.m_database = libs;

    // An empty exam list there too (the initialisation makes it in the
    // program's own database only).
    bool ok = op.save_exam(CElement()) == 1;
    ok = SaveDefaultDictionary(op, kElementCourse) && ok;
    ok = SaveDefaultDictionary(op, kElementType) && ok;
    ok = SaveDefaultDictionary(op, kElementGrade) && ok;
    return ok;
}

int CreateMissingLocalDatabase(const CMySQLOperation& settings) {
    const CString libs = settings.m_database;
    CMySQLOperation probe(settings);
    probe.m_mysql = nullptr;
    probe.m_database.Empty();
    if (!probe.connect())
        return -1;
    std::vector<CString> rows;
    const int asked =
        probe.select_info_null(rows, "SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = " +
                                         karvelo_sql::QuoteValue(probe.m_mysql, libs));
    probe.close();
    if (asked != 1 || rows.empty())
        return -1;
    if (atoi(rows.front()) == 0)
        return ResetLocalDatabase(settings) ? 1 : -1;

    // The database is there, but perhaps not all of it (made by hand, or a
    // first start that stopped half-way): the missing tables are made, what
    // is stored stays.
    std::set<CString> tables;
    if (!probe.connect())
        return -1;
    const int listed = probe.select_info_null(
        tables, "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = " +
                    karvelo_sql::QuoteValue(probe.m_mysql, libs));
    probe.close();
    if (listed != 1)
        return -1;
    CMySQLOperation op(settings);
    op.m_mysql = nullptr;
    bool made = false;
    if (!tables.count(op.m_exam_info_table)) {
        if (op.save_exam(CElement()) != 1)
            return -1;
        made = true;
    }
    const std::pair<int, CString> dictionaries[] = {{kElementCourse, op.m_course_lib_info},
                                                    {kElementType, op.m_type_lib_info},
                                                    {kElementGrade, op.m_grade_lib_info}};
    for (const auto& [kind, table] : dictionaries) {
        if (tables.count(table))
            continue;
        if (!SaveDefaultDictionary(op, kind))
            return -1;
        made = true;
    }
    return made ? 1 : 0;
}
