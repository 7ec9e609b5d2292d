/*
 * Builds SQL text from search input and turns result rows into list lines, sheets and quoted
 * export lines; it runs no query itself and uses the MYSQL handle only for quoting values. Row
 * values are read through Field, so a row that is too short gives blanks. For the cut export,
 * CutLayoutOf first reduces a subject to its answer regions and page count, and the header, title
 * and data functions then walk that layout. Their columns agree only because they share the cell
 * order of ItemLabels.
 */
#include "ui/results/queries/QueryCore.h"

#include "afx/stringtable.h"
#include "database/SqlText.h"
#include "element/Course.h"
#include "element/Element.h"
#include "element/Lump.h"

namespace queries {

const std::vector<CString>& ResultColumns() {
    static const std::vector<CString> columns = {
        "id",          "stu_admission", "stu_name",      "stu_result",        "image_path",    "stu_ab",
        "status_null", "status_mult",   "status_absent", "status_discipline", "status_option", "status_ab",
        "way_flag",    "stu_options",   "skewings"};
    return columns;
}

CString ResultTable(const CString& otherName, const CString& typeOtherName) {
    return otherName + "_" + typeOtherName + "_result_info";
}

const char* StatusColumn(int statusIndex) {
    static const char* const columns[] = {nullptr,       "status_absent", "status_discipline",
                                          "status_null", "status_mult",   "status_option"};
    // Index 0 and anything outside 1 to 5 mean no status filter. The names come from this fixed
    // list, so SearchCondition can put them into the SQL unquoted.
    if (statusIndex < 1 || statusIndex > 5)
        return nullptr;
    return columns[statusIndex];
}

// Blank inputs add nothing. Centre C1, room 05 and index 1 give stu_admission in (select
// stu_admission from stu_info where stu_center='C1' and stu_room_no='05') and status_absent='1'.
// With no input the text is empty, and WithCondition then reads the whole table.
CString SearchCondition(MYSQL* mysql, const CString& centre, const CString& room, int statusIndex) {
    CString where;
    if (!centre.IsEmpty() || !room.IsEmpty()) {
        where = "stu_admission in (select stu_admission from stu_info where ";
        if (!centre.IsEmpty())
            where += "stu_center=" + karvelo_sql::QuoteValue(mysql, centre);
        if (!centre.IsEmpty() && !room.IsEmpty())
            where += " and ";
        if (!room.IsEmpty())
            where += "stu_room_no=" + karvelo_sql::QuoteValue(mysql, room);
        where += ")";
    }
    if (const char* status = StatusColumn(statusIndex)) {
        if (!where.IsEmpty())
            where += " and ";
        where += CString(status) + "='1'";
    }
    return where;
}

static CString WithCondition(const CString& table, const CString& where) {
    CString sql = "select * from " + karvelo_sql::QuoteIdentifier(table);
    if (!where.IsEmpty())
        sql += " where " + where;
    return sql + ";";
}

CString SearchStatement(MYSQL* mysql, const CString& table, const CString& centre, const CString& room,
                        int statusIndex) {
    return WithCondition(table, SearchCondition(mysql, centre, room, statusIndex));
}

CString ImageQueryCondition(MYSQL* mysql, const CString& name, const CString& admission) {
    CString where;
    if (!name.IsEmpty())
        where = "stu_name=" + karvelo_sql::QuoteValue(mysql, name);
    if (!admission.IsEmpty()) {
        if (!where.IsEmpty())
            where += " and ";
        where += "stu_admission=" + karvelo_sql::QuoteValue(mysql, admission);
    }
    return where;
}

CString ImageQueryStatement(MYSQL* mysql, const CString& table, const CString& name,
                            const CString& admission) {
    return WithCondition(table, ImageQueryCondition(mysql, name, admission));
}

static const CString& Field(const ResultRow& row, int k) {
    // Static because a reference is returned: a local blank would be gone by the time the caller
    // reads it. k must not be negative, since only the upper end is checked.
    static const CString empty;
    return k < static_cast<int>(row.size()) ? row[static_cast<size_t>(k)] : empty;
}

char ListFlag(const ResultRow& row) {
    // Later tests overwrite earlier ones, so discipline beats absent and null beats both: a row
    // with absent and discipline set gives 2.
    char flag = '0';
    if (Field(row, kFieldStatusAbsent) == "1")
        flag = '1';
    if (Field(row, kFieldStatusDiscipline) == "1")
        flag = '2';
    if (Field(row, kFieldStatusNull) == "1")
        flag = '3';
    return flag;
}

char ExportFlag(const ResultRow& row) {
    // Has no code for a null sheet: a row with only status_null set is 3 in the list but 0 here.
    char flag = '0';
    if (Field(row, kFieldStatusAbsent) == "1")
        flag = '1';
    if (Field(row, kFieldStatusDiscipline) == "1")
        flag = '2';
    return flag;
}

CString ListRowText(int n, const ResultRow& row) {
    CString text;
    text.Format("%d,%s,%s,%s,", n, Field(row, kFieldAdmission).GetString(), Field(row, kFieldAb).GetString(),
                Field(row, kFieldResult).GetString());
    text += CString(std::string(1, ListFlag(row)));
    return text;
}

PageSpan PageRows(int page, int pageSize, int total) {
    PageSpan span;
    if (pageSize <= 0 || page < 0 || total <= 0)
        return span;
    // Pages count from 0. The product is made in long long because page times pageSize can exceed
    // an int. Page 2 of size 20 with 45 rows starts at 40 and has 5 rows; a page past the end
    // keeps the default span.
    const long long first = static_cast<long long>(page) * pageSize;
    if (first >= total)
        return span;
    span.first = static_cast<int>(first);
    span.count = static_cast<int>(std::min<long long>(pageSize, total - first));
    return span;
}

int LastPage(int pageSize, int total) {
    if (pageSize <= 0 || total <= 0)
        return 0;
    // 45 rows in pages of 20 give 44 / 20 = 2, and 40 rows give 39 / 20 = 1, so a full last page
    // is not followed by an empty one.
    return (total - 1) / pageSize;
}

std::vector<CString> SplitPieces(const CString& text, char separator) {
    std::vector<CString> pieces;
    const std::string& s = text.str();
    size_t start = 0;
    while (start <= s.size()) {
        size_t end = s.find(separator, start);
        if (end == std::string::npos)
            end = s.size();
        // Empty pieces are dropped, so A__B_ split at the underscore gives A and B, and later
        // pieces move up.
        if (end > start)
            pieces.emplace_back(s.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

bool IsSafeComponent(const CString& name) {
    if (name.IsEmpty() || name == "." || name == "..")
        return false;
    for (char c : name.str()) {
        // The cast matters where char is signed: the bytes of UTF-8 text above 0x7f would be
        // negative there and be refused as control characters.
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

CString CutRoot(const CString& cutPath) {
    CString root = cutPath;
    root.Replace("\\\\", "\\");
    root.Replace('\\', '/');
    while (root.GetLength() > 1 && root.Right(1) == "/")
        root = root.Left(root.GetLength() - 1);
    return root;
}

bool IsUnusableCutPath(const CString& cutPath) {
    return cutPath.IsEmpty() || cutPath == "NULL";
}

CString SubjectImageFolder(const CString& cutPath, const CString& examAlias, const CString& otherName,
                           const CString& typeOtherName) {
    if (IsUnusableCutPath(cutPath) || !IsSafeComponent(examAlias) ||
        !IsSafeComponent(otherName + "_" + typeOtherName))
        return CString();
    return CutRoot(cutPath) + "/exam/exam_pic/" + examAlias + "/" + otherName + "_" + typeOtherName;
}

Sheet ObjectSheet(const std::vector<ResultRow>& rows, bool perQuestion, const std::vector<CString>& titles) {
    Sheet sheet;
    if (rows.empty())
        return sheet;
    // The apostrophe marks a text cell for Excel, so that the flag and an admission number such as
    // 00123 keep their characters.
    const auto flag = [](const ResultRow& row) {
        return CString("'") + CString(std::string(1, ExportFlag(row)));
    };
    if (!perQuestion) {
        sheet.push_back(
            {LoadStringById(61364), LoadStringById(61257), LoadStringById(61220), LoadStringById(61363)});
        for (const ResultRow& row : rows)
            sheet.push_back({"'" + Field(row, kFieldAdmission), Field(row, kFieldResult),
                             "'" + Field(row, kFieldAb), flag(row)});
        return sheet;
    }
    std::vector<CString> header = {LoadStringById(61364), LoadStringById(61413), LoadStringById(61220),
                                   LoadStringById(61363)};
    header.insert(header.end(), titles.begin(), titles.end());
    sheet.push_back(std::move(header));
    for (const ResultRow& row : rows) {
        std::vector<CString> cells = {"'" + Field(row, kFieldAdmission), Field(row, kFieldName),
                                      Field(row, kFieldAb), flag(row)};
        // Pieces fill the cells from the fifth on, under the titles, so the titles must be in the
        // same question order. Nothing pads a row to the width of the header.
        for (CString& piece : SplitPieces(Field(row, kFieldResult), '_'))
            cells.push_back(std::move(piece));
        sheet.push_back(std::move(cells));
    }
    return sheet;
}

Sheet PictureSheet(const std::vector<PictureEntry>& entries) {
    Sheet sheet;
    if (entries.empty())
        return sheet;
    sheet.push_back({LoadStringById(145), LoadStringById(61371), LoadStringById(61265)});
    for (const PictureEntry& e : entries)
        sheet.push_back({"'" + e.admission, "'" + e.school, "'" + e.images});
    return sheet;
}

CString PictureList(const std::vector<CString>& fileNames) {
    CString list;
    for (const CString& fileName : fileNames) {
        // Files 1.jpg, pic_1.jpg, Thumbs.db and 2.png give "1,2": the .db file is passed over,
        // names are cut at the first dot, and names holding pic or Pic, the form RestoredPageName
        // makes, are left out.
        const CString ext = ExtensionOf(fileName);
        if (ext == ".db" || ext == ".DB")
            continue;
        CString name = fileName;
        const int dot = name.Find('.');
        if (dot >= 0)
            name = name.Left(dot);
        if (name.Find("pic") >= 0 || name.Find("Pic") >= 0)
            continue;
        list += name + ",";
    }
    if (!list.IsEmpty())
        list = list.Left(list.GetLength() - 1);
    return list;
}

CString ExtensionOf(const CString& path) {
    const int slash = std::max(path.ReverseFind('/'), path.ReverseFind('\\'));
    const int dot = path.ReverseFind('.');
    // A dot before the last slash belongs to a folder, so a.b/c has no extension. With no slash
    // the position is -1 and does not interfere.
    if (dot < 0 || dot < slash)
        return CString();
    return path.Mid(dot);
}

CString RestoredPageName(int page, const CString& storedPath) {
    CString name;
    name.Format("pic_%d", page);
    return name + ExtensionOf(storedPath);
}

CutLayout CutLayoutOf(CCourse* subject) {
    CutLayout layout;
    // Only the first template is read, so the layout fits rows of another template only if its
    // regions are the same.
    CElement* tmpl = subject ? subject->item(0) : nullptr;
    if (!tmpl)
        return layout;
    layout.pageCount = tmpl->size();
    for (int p = 0; p < tmpl->size(); ++p) {
        CElement* page = tmpl->item(p);
        for (int r = 0; page && r < page->size(); ++r) {
            auto* lump = dynamic_cast<CLump*>(page->item(r));
            if (!lump || lump->GetIsPuzzled() == 1)
                continue;
            const int kind = lump->GetType();
            if (kind != kLumpSingleChoice && kind != kLumpMultipleChoice && kind != kLumpElectiveTag)
                continue;
            CutColumn column;
            column.kind = kind;
            column.start = lump->GetStartNum();
            column.count = lump->GetItemsCount();
            // electives stays empty for an ordinary region, and ItemLabels takes an empty list to
            // mean plain numbers.
            if (lump->GetIsSelectItem() == 1)
                column.electives = lump->GetSelectItemNos();
            layout.columns.push_back(std::move(column));
        }
    }
    return layout;
}

// Answer-column labels of one region ("%d" or "%d-%d"), in cell order.
static std::vector<CString> ItemLabels(const CutColumn& column) {
    std::vector<CString> labels;
    CString label;
    if (column.electives.empty()) {
        for (int k = 0; k < column.count; ++k) {
            label.Format("%d", column.start + k);
            labels.push_back(label);
        }
    } else {
        // The elective is the outer loop: start 11, count 2 and electives 1 and 2 give 11-1, 12-1,
        // 11-2, 12-2. Answers are matched to cells by this order.
        for (int e : column.electives) {
            for (int k = 0; k < column.count; ++k) {
                label.Format("%d-%d", column.start + k, e);
                labels.push_back(label);
            }
        }
    }
    return labels;
}

std::vector<CString> QuestionTitles(const CutLayout& layout) {
    std::vector<CString> titles;
    for (const CutColumn& column : layout.columns) {
        if (column.kind == kLumpElectiveTag)
            continue;
        for (CString& label : ItemLabels(column))
            titles.push_back(std::move(label));
    }
    return titles;
}

CString CutLine(const std::vector<CString>& cells) {
    CString line;
    for (size_t i = 0; i < cells.size(); ++i) {
        CString cell = cells[i];
        // Quotes inside a cell are doubled, as CSV needs: a"b is written "a""b".
        cell.Replace("\"", "\"\"");
        if (i)
            line += ",";
        line += "\"" + cell + "\"";
    }
    return line;
}

std::vector<CString> CutHeaderCells(const CutLayout& layout, const CString& subjectName) {
    // These three cells line up with the first three of CutDataCells; a change in one needs the
    // same change in the other.
    std::vector<CString> cells = {"考号", "AB", "缺考"};
    CString cell;
    for (const CutColumn& column : layout.columns) {
        if (column.kind == kLumpElectiveTag) {
            cell.Format("选做%d", column.start);
            cells.push_back(cell);
            continue;
        }
        const char* prefix = column.kind == kLumpSingleChoice ? "单选" : "多选";
        for (const CString& label : ItemLabels(column))
            cells.push_back(CString(prefix) + label);
    }
    for (int i = 1; i <= layout.pageCount; ++i) {
        cell.Format("%s%d", subjectName.GetString(), i);
        cells.push_back(cell);
    }
    return cells;
}

std::vector<CString> CutDataCells(const ResultRow& row, const CutLayout& layout) {
    // Discipline gives 2 and wins over absence; otherwise the absent field is copied as stored.
    std::vector<CString> cells = {
        Field(row, kFieldAdmission), Field(row, kFieldAb),
        Field(row, kFieldStatusDiscipline) == "1" ? CString("2") : Field(row, kFieldStatusAbsent)};
    const std::vector<CString> answers = SplitPieces(Field(row, kFieldResult), '_');
    const std::vector<CString> options = SplitPieces(Field(row, kFieldOptions), '_');
    size_t nextAnswer = 0, nextOption = 0;
    for (const CutColumn& column : layout.columns) {
        if (column.kind == kLumpElectiveTag) {
            CString cell;
            // The number written is one less than the stored option: 3 becomes 2. If there are too
            // few options, the cell stays blank.
            if (nextOption < options.size())
                cell.Format("%d", atoi(options[nextOption].GetString()) - 1);
            ++nextOption;
            cells.push_back(cell);
            continue;
        }
        // Counting labels covers electives too: 2 questions with 2 electives take 4 answers. When
        // the answers run out the cells are blank, so the columns after them stay under their
        // headings.
        const size_t n = ItemLabels(column).size();
        for (size_t k = 0; k < n; ++k, ++nextAnswer)
            cells.push_back(nextAnswer < answers.size() ? answers[nextAnswer] : CString());
    }
    return cells;
}

CString CutImageName(const CString& admission, int page, const CString& subjectName, const CString& ext) {
    CString name;
    // The page number is used twice: page 2 of Maths for 1001 with .jpg gives
    // 1001_00_2_Maths2.jpg.
    name.Format("%s_00_%d_%s%d%s", admission.GetString(), page, subjectName.GetString(), page,
                ext.GetString());
    return name;
}

}  // namespace queries
