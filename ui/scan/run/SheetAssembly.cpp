/*
 * Gathers leaves under their admission number until they make a whole sheet, then returns that
 * sheet's pages to the file queue. Entries stay in the map afterwards, so the part rows cover
 * complete and incomplete candidates alike, and both the text and the database rows are built by
 * PartRowValues. ReorderByPageCodes uses none of this state; it works on a batch whose codes were
 * already read.
 */
#include "ui/scan/run/SheetAssembly.h"

#include <mysql.h>

#include <algorithm>
#include <utility>

#include "database/MySQLOperation.h"

namespace {

// An empty piece ends the list: "a;b;" gives a and b, an empty text no pages.
std::vector<CString> SplitLeaf(const CString& leafPaths) {
    std::vector<CString> pages;
    int start = 0;
    for (;;) {
        const int end = leafPaths.Find(';', start);
        const CString piece = end < 0 ? leafPaths.Mid(start) : leafPaths.Mid(start, end - start);
        if (piece.IsEmpty())
            break;
        pages.push_back(piece);
        if (end < 0)
            break;
        start = end + 1;
    }
    return pages;
}

}  // namespace

bool SheetAssembly::AddLeaf(const CString& admission, int code, const CString& leafPaths,
                            std::deque<CString>& queue) {
    auto [it, added] = m_entries.try_emplace(admission);
    AssembledSheet& sheet = it->second;
    if (added)
        sheet.admission = admission;
    sheet.leafCodes.push_back(code);
    sheet.leafPaths.push_back(leafPaths);
    // The count only grows, so equality holds once per candidate: with k 2 and N 6 the third leaf
    // passes (3 * 2 = 6), while a fourth (8) is recorded but queues nothing.
    if (static_cast<int>(sheet.leafCodes.size()) * m_leafSize != m_sheetSize)
        return false;
    // Neighbour exchanges on strictly greater codes: equal codes keep their order.
    const size_t n = sheet.leafCodes.size();
    for (size_t pass = 0; pass + 1 < n; ++pass)
        for (size_t j = 0; j + 1 < n - pass; ++j)
            if (sheet.leafCodes[j] > sheet.leafCodes[j + 1]) {
                std::swap(sheet.leafCodes[j], sheet.leafCodes[j + 1]);
                // Paths move with their codes, as the two lists are matched by index.
                std::swap(sheet.leafPaths[j], sheet.leafPaths[j + 1]);
            }
    std::vector<CString> pages;
    for (const CString& leaf : sheet.leafPaths) {
        const std::vector<CString> split = SplitLeaf(leaf);
        pages.insert(pages.end(), split.begin(), split.end());
    }
    queue.insert(queue.begin(), pages.begin(), pages.end());
    return true;
}

std::vector<CString> PartRowValues(const AssembledSheet& sheet) {
    CString codes, paths;
    for (size_t i = 0; i < sheet.leafCodes.size(); ++i) {
        CString code;
        code.Format("%d", sheet.leafCodes[i]);
        codes += (i ? "_" : "") + code;
    }
    for (size_t i = 0; i < sheet.leafPaths.size(); ++i)
        paths += (i ? "_" : "") + sheet.leafPaths[i];
    // Backslashes go first: a doubled one becomes "//", which the next line shortens to "/".
    paths.Replace("\\", "/");
    paths.Replace("//", "/");
    return {sheet.admission, codes, paths};
}

CString PartRowText(const AssembledSheet& sheet) {
    const std::vector<CString> values = PartRowValues(sheet);
    CString row;
    row.Format("%s,%s,%s", values[0].GetString(), values[1].GetString(), values[2].GetString());
    return row;
}

int WritePartRows(CMySQLOperation& db, const SheetAssembly& assembly, const CString& table,
                  std::vector<CString>* refused) {
    // Neither the create nor the inserts below are passed the table name, so it is set on the
    // connection object first.
    db.m_part_success_info = table;
    if (db.m_mysql) {
        const CString create = db.create_table(kTablePartSuccess);
        mysql_real_query(db.m_mysql, create.GetString(), create.GetLength());
    }
    int failures = 0;
    for (const auto& [admission, sheet] : assembly.Entries()) {
        if (db.operate_info_null(PartRowValues(sheet), kTablePartSuccess, kOpInsert) == 1)
            continue;
        ++failures;
        if (refused)
            refused->push_back(admission);
    }
    return failures;
}

std::vector<CString> SheetAssembly::PartRows() const {
    std::vector<CString> rows;
    for (const auto& [admission, sheet] : m_entries)
        rows.push_back(PartRowText(sheet));
    return rows;
}

bool ReorderByPageCodes(const std::vector<CString>& batch, const std::vector<int>& codesRead,
                        const std::vector<int>& templateCodes, int leafSize, std::vector<CString>& ordered) {
    // Cleared before the batch is read, so `ordered` must not be the batch vector itself.
    ordered.clear();
    std::vector<CString> result(batch.size());
    for (size_t c = 0; c < templateCodes.size(); ++c) {
        const auto first = std::find(codesRead.begin(), codesRead.end(), templateCodes[c]);
        if (first == codesRead.end() || std::count(codesRead.begin(), codesRead.end(), templateCodes[c]) > 1)
            return false;
        // Leaf e of the batch goes to place c: with template codes 1, 2, 3, codes read 3, 1, 2 and
        // two-page leaves, code 1 has e = 1, so batch[2] and batch[3] become result[0] and
        // result[1].
        const size_t e = static_cast<size_t>(first - codesRead.begin());
        for (int p = 0; p < leafSize; ++p) {
            const size_t from = e * leafSize + p, to = c * leafSize + p;
            if (from >= batch.size() || to >= result.size())
                return false;
            result[to] = batch[from];
        }
    }
    // A place still empty means the batch has more pages than the template codes fill, or held an
    // empty path.
    if (std::any_of(result.begin(), result.end(), [](const CString& p) { return p.IsEmpty(); }))
        return false;
    ordered = std::move(result);
    return true;
}
