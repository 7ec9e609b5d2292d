/*
 * Turns a search dialog's criteria text into SQL. The text is cut at semicolons into items, each
 * item's name is matched against the localised criterion names to find its column, and its values
 * become quoted literals. Two parallel arrays link string ids to columns by index. Because items
 * are joined with AND, one item that finds nothing empties the whole result.
 */
#include "ui/project/students/StudentSearch.h"

#include "afx/stringtable.h"
#include "database/SqlText.h"

namespace students {

// Must keep the order of kCriterionColumns: CriterionColumn uses the index of a matching name to
// pick the column.
const int kCriterionStringIds[8] = {61413, 145, 61451, 61444, 61452, 61455, 61454, 61453};

namespace {

const char* const kCriterionColumns[8] = {"stu_name",   "stu_admission", "stu_grade", "stu_class",
                                          "stu_school", "stu_sex",       "stu_type",  "stu_remark"};

constexpr const char* kNothing = "(1 = 0)";

// Splits at `separator`, keeping empty pieces out.
std::vector<CString> Split(const CString& text, char separator) {
    std::vector<CString> pieces;
    int start = 0;
    // For "a,,b" the starts are 0, 2 and 3: "a" is kept, the empty piece dropped, "b" kept, and
    // start 5 ends the loop.
    while (start <= text.GetLength()) {
        int end = text.Find(separator, start);
        if (end < 0)
            end = text.GetLength();
        CString piece = text.Mid(start, end - start);
        if (!piece.IsEmpty())
            pieces.push_back(piece);
        start = end + 1;
    }
    return pieces;
}

CString Literal(const CString& value) {
    return karvelo_sql::QuoteValue(nullptr, value);
}

}  // namespace

std::vector<CString> CriterionNames() {
    std::vector<CString> names;
    for (int id : kCriterionStringIds)
        names.push_back(LoadStringById(id));
    return names;
}

// Names are loaded again on each call, so the text must be in the language currently loaded.
CString CriterionColumn(const CString& name) {
    const std::vector<CString> names = CriterionNames();
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return kCriterionColumns[i];
    return CString();
}

CString BuildWhereClause(const CString& conditions) {
    CString where;
    for (const CString& item : Split(conditions, ';')) {
        const int colon = item.Find(':');
        const CString name = colon < 0 ? item : item.Left(colon);
        CString values = colon < 0 ? CString() : item.Mid(colon + 1);
        const int second = values.Find(':');
        if (second >= 0)
            values = values.Left(second);
        const CString column = CriterionColumn(name);
        CString condition;
        if (column.IsEmpty()) {
            condition = kNothing;
        } else if (column == "stu_admission") {
            // A range of texts: minimum, maximum (an empty one finds nothing).
            const int comma = values.Find(',');
            // Cut by hand because Split drops empty pieces: in ",200" it would move the maximum
            // into the minimum's place.
            const CString minimum = comma < 0 ? values : values.Left(comma);
            const CString maximum = comma < 0 ? CString() : values.Mid(comma + 1);
            condition = "(" + karvelo_sql::QuoteIdentifier(column) + " BETWEEN " + Literal(minimum) +
                        " AND " + Literal(maximum) + ")";
        } else {
            // Values "a,b" give (column = 'a' OR column = 'b'). The brackets are needed because
            // AND binds tighter than OR once items are joined.
            for (const CString& value : Split(values, ',')) {
                condition += condition.IsEmpty() ? "(" : " OR ";
                condition += karvelo_sql::QuoteIdentifier(column) + " = " + Literal(value);
            }
            condition = condition.IsEmpty() ? CString(kNothing) : condition + ")";
        }
        if (!where.IsEmpty())
            where += " AND ";
        where += condition;
    }
    // Without this, a text with no items would leave the caller an empty condition.
    return where.IsEmpty() ? CString(kNothing) : where;
}

}  // namespace students
