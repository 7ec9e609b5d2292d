/*
 * Builds and runs the SELECT statements of the student chooser on one MySQL handle that the object
 * owns. The name and admission finders pick a column and go through a pattern match on that column
 * or an exact match that returns five columns, and both paths hand their statement to Query, which
 * copies the result into strings. Open has to succeed first: without a handle a search returns
 * false and leaves its list empty.
 */
#include "ui/review/StudentSearch.h"

#include "database/SqlText.h"

using karvelo_sql::QuoteIdentifier;
using karvelo_sql::QuoteValue;

// "12?4" becomes "12_4"; Column then wraps it as "%12_4%", which finds "9912345".
CString StudentSearchPattern(const CString& typed) {
    CString pattern = typed;
    pattern.Replace("*", "%");
    pattern.Replace("?", "_");
    return pattern;
}

CStudentSearch::CStudentSearch(CMySQLOperation op) : m_op(std::move(op)) {
    m_op.m_mysql = nullptr;  // never share a handle with the copy given
}

CStudentSearch::~CStudentSearch() {
    if (m_op.m_mysql)
        m_op.close();
}

bool CStudentSearch::Open(const CString& alias) {
    if (m_op.m_mysql)
        m_op.close();
    if (!m_op.connect())
        return false;
    return m_op.select_db(alias) == 1;  // select_db closes on failure
}

bool CStudentSearch::Query(const CString& sql, std::vector<std::vector<CString>>& rows) {
    rows.clear();
    if (!m_op.m_mysql || sql.IsEmpty())
        return false;
    // The length is passed explicitly, so a zero byte inside the text does not cut the statement
    // short.
    if (mysql_real_query(m_op.m_mysql, sql.GetString(), static_cast<unsigned long>(sql.GetLength())) != 0)
        return false;
    // Null comes back for a failed read and also for a statement that yields no rows by nature,
    // such as an UPDATE, so Query suits SELECTs only.
    MYSQL_RES* res = mysql_store_result(m_op.m_mysql);
    if (!res)
        return false;
    const unsigned fields = mysql_num_fields(res);
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
        // The lengths belong to the row just fetched and must be asked for again after each fetch.
        const unsigned long* lengths = mysql_fetch_lengths(res);
        std::vector<CString> cells;
        // An SQL NULL arrives as a null pointer and becomes an empty string, so callers cannot
        // tell the two apart.
        for (unsigned f = 0; f < fields; ++f)
            cells.push_back(row[f] ? CString(row[f], static_cast<int>(lengths[f])) : CString());
        rows.push_back(std::move(cells));
    }
    mysql_free_result(res);
    return true;
}

bool CStudentSearch::Column(const CString& column, bool distinct, const CString& typed,
                            std::vector<CString>& out) {
    out.clear();
    if (!m_op.m_mysql)
        return false;
    const CString col = QuoteIdentifier(column);
    // Empty typed text gives the pattern "%%", which lists every value that is not NULL.
    const CString sql = CString("SELECT ") + (distinct ? "DISTINCT " : "") + col + " FROM " +
                        QuoteIdentifier(m_op.m_stu_info) + " WHERE " + col + " LIKE " +
                        QuoteValue(m_op.m_mysql, "%" + StudentSearchPattern(typed) + "%");
    std::vector<std::vector<CString>> rows;
    if (!Query(sql, rows))
        return false;
    for (const auto& r : rows)
        out.push_back(r.empty() ? CString() : r[0]);
    return true;
}

bool CStudentSearch::FindNames(const CString& typed, std::vector<CString>& out) {
    return Column(m_op.m_info_stu_name, true, typed, out);
}

bool CStudentSearch::FindAdmissions(const CString& typed, std::vector<CString>& out) {
    return Column(m_op.m_info_stu_admission, false, typed, out);
}

// The value is compared with "=" and does not pass through the pattern, so "*" and "?" stay
// ordinary characters here. Students sharing a name each get their own entry.
bool CStudentSearch::Students(const CString& column, const CString& value, std::vector<CStudentMatch>& out) {
    out.clear();
    if (!m_op.m_mysql)
        return false;
    const CString sql = "SELECT " + QuoteIdentifier(m_op.m_info_stu_name) + ", " +
                        QuoteIdentifier(m_op.m_info_stu_admission) + ", " +
                        QuoteIdentifier(m_op.m_stu_grade) + ", " + QuoteIdentifier(m_op.m_stu_class) + ", " +
                        QuoteIdentifier(m_op.m_stu_school) + " FROM " + QuoteIdentifier(m_op.m_stu_info) +
                        " WHERE " + QuoteIdentifier(column) + " = " + QuoteValue(m_op.m_mysql, value);
    std::vector<std::vector<CString>> rows;
    if (!Query(sql, rows))
        return false;
    // The cells are taken by position: the SELECT's column order must stay that of CStudentMatch's
    // fields.
    for (const auto& r : rows)
        if (r.size() == 5)
            out.push_back({r[0], r[1], r[2], r[3], r[4]});
    return true;
}

bool CStudentSearch::StudentsByName(const CString& name, std::vector<CStudentMatch>& out) {
    return Students(m_op.m_info_stu_name, name, out);
}

bool CStudentSearch::StudentsByAdmission(const CString& admission, std::vector<CStudentMatch>& out) {
    return Students(m_op.m_info_stu_admission, admission, out);
}
