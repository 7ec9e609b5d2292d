/*
 * Works out, for each chosen subject and centre, which students lack a result row or, if asked, an
 * image folder with something in it; two smaller queries read the centres themselves. Each entry
 * point copies the caller's operation, clears the copied handle and opens its own connection
 * before reading. Reads go through ReadMarked, which relies on the columns written by Marked to
 * keep blank values in place. HeadCountRun merges both kinds of missing student, passes them and
 * the counts to the sink, and looks at the stop flag before each centre.
 */
#include "ui/results/queries/HeadCount.h"

#include <filesystem>
#include <map>

#include "afx/stringtable.h"
#include "database/SqlText.h"
#include "ui/results/ResultSql.h"
#include "ui/results/queries/QueryCore.h"

namespace fs = std::filesystem;

namespace queries {

namespace {

// Rows of a statement whose every column is written as concat('=',ifnull(c,'')).
bool ReadMarked(CMySQLOperation& op, const CString& sql, size_t columns,
                std::vector<std::vector<CString>>& rows) {
    // Clearing first means a failed read leaves no rows, which the callers that ignore the result
    // rely on.
    rows.clear();
    std::vector<CString> texts;
    if (!op.select_info_null(texts, sql))
        return false;
    rows.reserve(texts.size());
    for (const CString& text : texts) {
        // The marker turns a blank or NULL column into "=", so a marked field is not empty when
        // the row is split. One "=" is taken off again: "=" becomes blank and "==5" becomes "=5".
        // Unmarked columns such as counts pass unchanged.
        std::vector<CString> fields = karvelo_sql::SplitRow(text);
        for (CString& f : fields)
            if (f.GetAt(0) == '=')
                f.Delete(0);
        // Callers index the fields directly, so a short row is filled up with blanks to the number
        // of columns asked for.
        fields.resize(columns);
        rows.push_back(std::move(fields));
    }
    return true;
}

CString Marked(const std::vector<const char*>& columns) {
    CString list;
    for (const char* c : columns) {
        if (!list.IsEmpty())
            list += ",";
        list += CString("concat('=',ifnull(") + c + ",''))";
    }
    return list;
}

bool HasFolderEntries(const fs::path& folder) {
    // A missing or unreadable folder sets the error code instead of throwing and counts as having
    // no entries, the same as an empty one.
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    return !ec && it != fs::directory_iterator();
}

}  // namespace

std::vector<CString> SubjectCentres(const CMySQLOperation& task, const CString& db, const CString& otherName,
                                    const CString& typeOtherName) {
    std::vector<CString> centres;
    CMySQLOperation op = task;
    op.m_mysql = nullptr;
    if (!op.connect())
        return centres;
    results::ConnectionGuard guard(op);
    if (!op.select_db(db))
        return centres;
    const CString result = karvelo_sql::QuoteIdentifier(ResultTable(otherName, typeOtherName));
    if (result.IsEmpty())
        return centres;
    // The second table is read only if the first gives no centre, which includes a failed query on
    // it. NULL and blank centres share one marked value and so come back as one blank entry.
    for (const char* table : {"stu_info_xk", "stu_info"}) {
        std::vector<std::vector<CString>> rows;
        ReadMarked(op,
                   "select distinct " + Marked({"stu_center"}) + " from " + CString(table) +
                       " where stu_admission in (select stu_admission from " + result + ") order by 1;",
                   1, rows);
        for (auto& r : rows)
            centres.push_back(r[0]);
        if (!centres.empty())
            break;
    }
    return centres;
}

std::vector<CentreRow> ReadCentreRows(const CMySQLOperation& task, const CString& db,
                                      const std::vector<CString>& centres) {
    std::vector<CentreRow> out;
    CMySQLOperation op = task;
    op.m_mysql = nullptr;
    if (!op.connect())
        return out;
    results::ConnectionGuard guard(op);
    if (!op.select_db(db))
        return out;
    for (const CString& centre : centres) {
        std::vector<std::vector<CString>> rows;
        ReadMarked(op,
                   "select " + CString("count(stu_center_no),count(*)") +
                       " from stu_info where "
                       "stu_center=" +
                       karvelo_sql::QuoteValue(op.m_mysql, centre) + ";",
                   2, rows);
        // count(*) counts the students, count(stu_center_no) only those whose number is not NULL.
        // With 30 students of whom 2 have NULL, headCount is 28. The centre is left out only when
        // it has no students or the query fails.
        if (rows.empty() || atoi(rows[0][1].GetString()) == 0)
            continue;
        // The first centre number in table order.
        std::vector<std::vector<CString>> first;
        ReadMarked(op,
                   "select " + Marked({"stu_center_no"}) + " from stu_info where stu_center=" +
                       karvelo_sql::QuoteValue(op.m_mysql, centre) + " order by id limit 1;",
                   1, first);
        out.push_back({centre, first.empty() ? CString() : first[0][0], atoi(rows[0][0].GetString())});
    }
    return out;
}

HeadCountEnd HeadCountRun(const HeadCountInput& input, HeadCountSink& sink) {
    CMySQLOperation op = input.task;
    op.m_mysql = nullptr;
    if (!op.connect()) {
        sink.ShowMessage(LoadStringById(104));
        return HeadCountEnd::kConnectFailed;
    }
    results::ConnectionGuard guard(op);
    if (!op.select_db(input.db)) {
        sink.ShowMessage(LoadStringById(105));
        return HeadCountEnd::kSelectFailed;
    }
    const auto stopped = [&] { return input.stop && input.stop->load(); };
    CString unsafe;
    for (size_t s = 0; s < input.subjects.size(); ++s) {
        const HeadCountSubject& subject = input.subjects[s];
        const CString result =
            karvelo_sql::QuoteIdentifier(ResultTable(subject.otherName, subject.typeOtherName));
        const bool folderSafe = IsSafeComponent(subject.otherName + "_" + subject.typeOtherName);
        const fs::path subjectFolder =
            fs::path(input.imageRoot.str()) / (subject.otherName + "_" + subject.typeOtherName).str();
        CString typeFilter;
        if (!subject.containAllType)
            typeFilter = " and (stu_type=" + karvelo_sql::QuoteValue(op.m_mysql, input.containAllTypeName) +
                         " or stu_type=" + karvelo_sql::QuoteValue(op.m_mysql, subject.typeName) + ")";
        for (const CString& centre : input.centres) {
            if (stopped())
                return HeadCountEnd::kStopped;
            std::vector<std::vector<CString>> probe;
            // A single row in stu_info_xk is enough to use that table, with its subject column as
            // an extra filter. If it is empty or cannot be read, stu_info is used.
            const bool elective =
                ReadMarked(op, "select 1 from stu_info_xk limit 1;", 1, probe) && !probe.empty();
            CString from = elective ? CString("stu_info_xk") : CString("stu_info");
            CString where = " where stu_center=" + karvelo_sql::QuoteValue(op.m_mysql, centre) + typeFilter;
            if (elective)
                where += " and stu_subject=" + karvelo_sql::QuoteValue(op.m_mysql, subject.name);
            const CString columns =
                Marked({"stu_admission", "stu_name", "stu_center", "stu_room_no", "stu_center_no"});
            // Keyed by admission number, so a student found by both checks is counted once, the
            // count equals the number reported, and reports come in key order.
            std::map<CString, MissingStudent> missing;
            std::vector<std::vector<CString>> rows;
            // In SQL, NOT IN is never true when the list holds a NULL, so one such result row
            // would hide the missing students; hence the filter in the subquery.
            if (!result.IsEmpty() && ReadMarked(op,
                                                "select " + columns + " from " + from + where +
                                                    " and stu_admission not in (select stu_admission from " +
                                                    result + " where stu_admission is not null);",
                                                5, rows)) {
                for (auto& r : rows)
                    missing[r[0]] = {r[0], r[1], r[2], r[3]};
            }
            if (input.imageCheck && !result.IsEmpty() &&
                ReadMarked(op,
                           "select " + columns + " from " + from + where +
                               " and stu_admission in (select stu_admission from " + result + ");",
                           5, rows)) {
                for (auto& r : rows) {
                    // A blank centre number means folder 001, so student 1001 is looked up in
                    // 001/1001 below the subject folder.
                    const CString school = r[4].IsEmpty() ? CString("001") : r[4];
                    // These values become path parts. A separator or ".." would lead elsewhere, so
                    // such a student gets no folder lookup and is named in one message at the end
                    // of the run.
                    if (!folderSafe || !IsSafeComponent(r[0]) || !IsSafeComponent(school)) {
                        unsafe += "\n" + r[0];
                        continue;
                    }
                    if (!HasFolderEntries(subjectFolder / school.str() / r[0].str()))
                        missing[r[0]] = {r[0], r[1], r[2], r[3]};
                }
            }
            for (const auto& [admission, student] : missing)
                sink.ReportMissing(student, static_cast<int>(s));
            sink.SetMissingCount(centre, static_cast<int>(s), static_cast<int>(missing.size()));
        }
    }
    if (!unsafe.IsEmpty())
        sink.ShowMessage(LoadStringById(38705) + unsafe);
    sink.ShowMessage(LoadStringById(183));
    return HeadCountEnd::kFinished;
}

}  // namespace queries
