/*
 * Reads and clears the result and error tables of a subject, together with the page files and cut
 * folders that belong to them. Each database command opens a short-lived Connection, quotes its
 * identifiers and values, and reports failure through a message id or a bool. Where rows name page
 * files, the rows are read first, deleted next, and only then go through DeleteRowFiles(), which
 * removes a file only if IsBatchPageFile() finds it under one of the two roots. No state is kept
 * between calls; BatchCounters holds the numbers shared between threads.
 */
#include "ui/scan/batchscan/BatchCommands.h"

#include <mysql.h>
#include <mysqld_error.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>

#include "afx/module.h"
#include "afx/stringtable.h"
#include "database/SqlText.h"
#include "element/TextRules.h"
#include "ui/shell/services/FileUtils.h"

namespace fs = std::filesystem;
using karvelo_sql::QuoteIdentifier;
using karvelo_sql::QuoteValue;

namespace {

// Lets ResultPtr free a stored result on every return path.
struct ResultFree {
    void operator()(MYSQL_RES* r) const { mysql_free_result(r); }
};
using ResultPtr = std::unique_ptr<MYSQL_RES, ResultFree>;

// A connection of the command's own to the exam database; closed with it.
class Connection {
public:
    // The settings are copied, and the copied handle is cleared so that this object connects by
    // itself and never closes the caller's connection. Ok() must be checked before a statement is
    // run.
    Connection(const CMySQLOperation& settings, const CString& database) : m_db(settings) {
        m_db.m_mysql = nullptr;
        m_db.m_database.Empty();  // the exam's database is selected below
        if (m_db.connect() != 1) {
            m_message = 104;
            return;
        }
        // Set before the database is selected, so the destructor also closes a connection whose
        // select_db() failed.
        m_open = true;
        if (m_db.select_db(database) != 1)
            m_message = 105;
    }
    ~Connection() {
        if (m_open)
            m_db.close();
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool Ok() const { return m_message == 0; }
    int Message() const { return m_message; }
    CMySQLOperation& Db() { return m_db; }
    MYSQL* Handle() { return m_db.m_mysql; }

    // The length is passed explicitly, so the statement does not end at a zero byte inside a
    // value.
    bool Run(const CString& sql) { return mysql_real_query(Handle(), sql.GetString(), sql.GetLength()) == 0; }
    // Rows of a query; false when it fails.
    bool Rows(const CString& sql, std::vector<std::vector<CString>>& rows) {
        rows.clear();
        if (!Run(sql))
            return false;
        // The whole result is fetched to the client at once, which leaves the connection free for
        // the next statement.
        ResultPtr result(mysql_store_result(Handle()));
        // A null result has two meanings: a field count of 0 means the statement returns no rows
        // by nature, which is success; otherwise fetching the result failed.
        if (!result)
            return mysql_field_count(Handle()) == 0;
        const unsigned fields = mysql_num_fields(result.get());
        while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
            std::vector<CString> values;
            // SQL NULL becomes an empty string, so callers can use each column without a null
            // check.
            for (unsigned i = 0; i < fields; ++i)
                values.emplace_back(row[i] ? row[i] : "");
            rows.push_back(std::move(values));
        }
        return true;
    }

private:
    CMySQLOperation m_db;
    bool m_open = false;
    int m_message = 0;
};

// A failed query and a count of zero both give 0, so one missing table does not disturb the other
// counters.
int FirstCount(Connection& c, const CString& sql) {
    std::vector<std::vector<CString>> rows;
    if (!c.Rows(sql, rows) || rows.empty() || rows[0].empty())
        return 0;
    return std::atoi(rows[0][0].GetString());
}

CString Slashes(CString path) {
    path.Replace("\\", "/");
    return path;
}

std::vector<CString> SplitPages(const CString& text) {
    std::vector<CString> pages;
    int start = 0;
    const int n = text.GetLength();
    // Runs one step past the last character so that the final piece is stored without a closing
    // ';'. Empty pieces are dropped: "a;;b;" gives "a" and "b".
    for (int i = 0; i <= n; ++i) {
        if (i == n || text[i] == ';') {
            const CString piece = text.Mid(start, i - start);
            if (!piece.IsEmpty())
                pages.push_back(piece);
            start = i + 1;
        }
    }
    return pages;
}

// Deletes the new sheet's page files of rows with way_flag 1.
void DeleteRowFiles(const std::vector<std::vector<CString>>& rows, const BatchFileRoots& roots,
                    std::vector<CString>& deleted) {
    // Expects way_flag in column 0 and image_path in column 1, the order the callers select them
    // in. A page outside the roots, already gone or not removable is passed over without an error;
    // `deleted` lists just the files really removed.
    for (const std::vector<CString>& row : rows) {
        if (row.size() < 2 || row[0] != "1")
            continue;
        for (const CString& page : NewSheetPages(row[1])) {
            std::error_code ec;
            if (IsBatchPageFile(page, roots) && fs::remove(fs::path(page.GetString()), ec))
                deleted.push_back(page);
        }
    }
}

// Tells whether a file lies below a root. Both paths are resolved first, so ".." and symbolic
// links are judged by where they lead, and an empty root or a path that cannot be resolved counts
// as not below.
bool Under(const fs::path& file, const CString& root) {
    if (root.IsEmpty())
        return false;
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(fs::path(root.GetString()), ec);
    if (ec || base.empty())
        return false;
    const fs::path full = fs::weakly_canonical(file, ec);
    if (ec)
        return false;
    auto b = base.begin(), f = full.begin();
    for (; b != base.end(); ++b, ++f) {
        if (b->empty())
            continue;  // a trailing separator
        // Whole path components are compared, not characters, so "/a/temp2/x.tif" is not below
        // "/a/temp".
        if (f == full.end() || *f != *b)
            return false;
    }
    // Something must remain after the root's own components: the root itself is not below itself.
    return f != full.end();
}

}  // namespace

int StatisticsLabelId(int row) {
    // The ids follow the order of BatchCounter, so the two must change together. Row 8,
    // kCounterDuplicate, gives 240; a row outside the range gives 0.
    static const int kIds[kCounterCount] = {61379, 61222, 61223, 146, 147, 239, 61224, 61239, 240, 241, 204};
    return row >= 0 && row < kCounterCount ? kIds[row] : 0;
}

// Each counter is read atomically, but the set is not one snapshot: a worker calling Add()
// meanwhile can leave values from slightly different moments.
BatchCounts BatchCounters::Values() const {
    BatchCounts values{};
    for (int i = 0; i < kCounterCount; ++i)
        values[static_cast<size_t>(i)] = Get(i);
    return values;
}

// Overwrites the counters one by one, so an Add() made just before its counter is set is lost.
void BatchCounters::SetAll(const BatchCounts& values) {
    for (int i = 0; i < kCounterCount; ++i)
        Set(i, values[static_cast<size_t>(i)]);
}

BatchCounts ReadBatchStatistics(const CMySQLOperation& settings, const CString& database,
                                const CString& resultTable, const CString& errorTable) {
    BatchCounts counts{};
    Connection c(settings, database);
    if (!c.Ok())
        return counts;
    const CString result = QuoteIdentifier(resultTable), error = QuoteIdentifier(errorTable);
    // The position in this list is the counter's number, 0 to 6.
    static const char* const kResultWhere[] = {"",
                                               " where status_mult='1'",
                                               " where status_null='1'",
                                               " where status_absent='1'",
                                               " where status_discipline='1'",
                                               " where status_ab='1'",
                                               " where status_option='1'"};
    // The order is that of the counters from kCounterErrors on, not of the type numbers: index 1
    // is the duplicates with type 2, index 2 the abnormal sheets with type 1.
    static const char* const kErrorWhere[] = {"", " where error_type='2'", " where error_type='1'",
                                              " where error_type='3'"};
    if (!result.IsEmpty())
        for (int i = 0; i < 7; ++i)
            counts[static_cast<size_t>(i)] =
                FirstCount(c, "select count(*) from " + result + kResultWhere[i] + ";");
    // kCounterErrors is 7, so the four counts go to places 7 to 10, the last of the array.
    if (!error.IsEmpty())
        for (int i = 0; i < 4; ++i)
            counts[static_cast<size_t>(kCounterErrors + i)] =
                FirstCount(c, "select count(*) from " + error + kErrorWhere[i] + ";");
    return counts;
}

bool ReadErrorListLines(const CMySQLOperation& settings, const CString& database, const CString& errorTable,
                        std::vector<ErrorListLine>& lines) {
    lines.clear();
    Connection c(settings, database);
    const CString table = QuoteIdentifier(errorTable);
    if (!c.Ok() || table.IsEmpty())
        return false;
    std::vector<std::vector<CString>> rows;
    // The error number tells a table not yet created, which is an empty list and success, from a
    // real failure.
    if (!c.Rows("select error_type,image_path from " + table + " order by id;", rows))
        return mysql_errno(c.Handle()) == ER_NO_SUCH_TABLE;
    for (const std::vector<CString>& row : rows) {
        // A type without a description id is shown as the stored number itself.
        const int id = ErrorDescriptionId(std::atoi(row[0].GetString()));
        lines.push_back({id ? LoadStringById(id) : row[0], row[1]});
    }
    return true;
}

BatchClock BatchClockNow() {
    // The clock is read once, so the milliseconds belong to the same second as the other fields.
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    // localtime_r fills a buffer of the caller's, so threads do not share a result as with
    // localtime.
    localtime_r(&seconds, &local);
    BatchClock clock;
    // tm_year counts from 1900 and tm_mon from 0: 126 and 0 become 2026 and 1.
    clock.year = local.tm_year + 1900;
    clock.month = local.tm_mon + 1;
    clock.day = local.tm_mday;
    clock.hour = local.tm_hour;
    clock.minute = local.tm_min;
    clock.second = local.tm_sec;
    clock.millisecond = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    return clock;
}

CString BatchSpoolFolder(const CString& saveFolder) {
    return JoinPath(saveFolder, "temp");
}

CString BatchSpoolName(const CString& saveFolder, const BatchClock& c, long page) {
    CString name;
    // Only the milliseconds are padded. Page 2 on 5 January 2026 at 09:03:07.045 gives
    // "Y2026M1D5H9M3S7MS045_2.tif", so names do not sort by time as text. The page number
    // separates pages named within the same millisecond.
    name.Format("Y%dM%dD%dH%dM%dS%dMS%03d_%ld.tif", c.year, c.month, c.day, c.hour, c.minute, c.second,
                c.millisecond, page);
    return JoinPath(BatchSpoolFolder(saveFolder), name);
}

// Relative paths are refused, since they would depend on the current directory of the process.
bool IsBatchPageFile(const CString& path, const BatchFileRoots& roots) {
    const fs::path file(Slashes(path).GetString());
    if (!file.is_absolute())
        return false;
    return Under(file, roots.spoolFolder) || Under(file, roots.scanImageFolder);
}

std::vector<CString> NewSheetPages(const CString& imagePath) {
    CString text = Slashes(imagePath);
    // Everything up to the first '?' is the sheet stored earlier: "a;b?c;d" gives "c" and "d",
    // while "a;b" gives both of its pages.
    const int mark = text.Find('?');
    if (mark >= 0)
        text = text.Mid(mark + 1);
    return SplitPages(text);
}

ClearOutcome ClearBatchErrors(const CMySQLOperation& settings, const CString& database,
                              const CString& errorTable, const BatchFileRoots& roots) {
    ClearOutcome outcome;
    Connection c(settings, database);
    if (!c.Ok()) {
        outcome.messageId = c.Message();
        return outcome;
    }
    const CString table = QuoteIdentifier(errorTable);
    std::vector<std::vector<CString>> rows;
    // The rows are read before they are deleted, because their paths are needed afterwards. If
    // either statement fails, no file is touched.
    if (table.IsEmpty() || !c.Rows("select way_flag,image_path from " + table + ";", rows) ||
        !c.Run("delete from " + table + ";")) {
        outcome.messageId = 61391;
        return outcome;
    }
    // Rows first: a file is only deleted once no row names it.
    DeleteRowFiles(rows, roots, outcome.deletedFiles);
    return outcome;
}

ClearOutcome ClearRoomResults(const CMySQLOperation& settings, const CString& database,
                              const CString& resultTable, const CString& roomFolder,
                              const std::map<CString, CStudent>& students, bool objective, bool subjective) {
    ClearOutcome outcome;
    // An empty student map would also produce "in ()", which is not valid SQL.
    if ((!objective && !subjective) || students.empty())
        return outcome;
    // The rows go first: when the database fails, the command ends with the cut folders untouched.
    // Page files are not removed here, so deletedFiles stays empty, and a subjective-only call
    // opens no connection.
    if (objective) {
        Connection c(settings, database);
        if (!c.Ok()) {
            outcome.messageId = c.Message();
            return outcome;
        }
        const CString table = QuoteIdentifier(resultTable);
        CString sql = "delete from " + table + " where stu_admission in (";
        bool first = true;
        for (const auto& [admission, student] : students) {
            sql += (first ? "" : ",") + QuoteValue(c.Handle(), admission);
            first = false;
        }
        sql += ");";
        if (table.IsEmpty() || !c.Run(sql)) {
            outcome.messageId = 61391;
            return outcome;
        }
    }
    if (subjective) {
        for (const auto& [admission, student] : students) {
            // Both come from student data and name folder levels.
            if (!IsSafePathComponent(student.m_centerNo.GetString()) ||
                !IsSafePathComponent(admission.GetString()))
                continue;
            const CString folder = JoinPath(JoinPath(roomFolder, student.m_centerNo), admission);
            std::error_code ec;
            // A student without a cut folder is passed over; a folder that could not be deleted is
            // missing from deletedFolders but sets no message.
            if (fs::is_directory(fs::path(folder.GetString()), ec) && DeleteFolder(folder))
                outcome.deletedFolders.push_back(folder);
        }
    }
    return outcome;
}

ClearOutcome ClearAllBatchResults(const CMySQLOperation& settings, const CString& database,
                                  const CString& resultTable, const CString& errorTable,
                                  const CString& subjectFolder, const BatchFileRoots& roots, bool objective,
                                  bool subjective) {
    ClearOutcome outcome;
    if (!objective && !subjective)
        return outcome;
    Connection c(settings, database);
    if (!c.Ok()) {
        outcome.messageId = c.Message();
        return outcome;
    }
    const CString result = QuoteIdentifier(resultTable), error = QuoteIdentifier(errorTable);
    // create_table() is given only the kind of table, so the names must be set before the two
    // calls below.
    c.Db().m_result_info = resultTable;
    c.Db().m_error_info = errorTable;
    std::vector<std::vector<CString>> resultRows, errorRows;
    if (result.IsEmpty() || error.IsEmpty() || !c.Run(c.Db().create_table(kTableResult)) ||
        !c.Run(c.Db().create_table(kTableError)) ||
        !c.Rows("select way_flag,image_path from " + result + ";", resultRows)) {
        outcome.messageId = -1;
        return outcome;
    }
    if (objective) {
        // The error rows are read before the result rows are deleted, so a failed read leaves both
        // tables as they were.
        if (!c.Rows("select way_flag,image_path from " + error + ";", errorRows) ||
            !c.Run("delete from " + result + ";")) {
            outcome.messageId = 61391;
            return outcome;
        }
        DeleteRowFiles(resultRows, roots, outcome.deletedFiles);
        // By now the result rows and their files are gone. If this delete fails, the error rows
        // and their files stay, and the outcome still lists the files already removed.
        if (!c.Run("delete from " + error + ";")) {
            outcome.messageId = 61391;
            return outcome;
        }
        DeleteRowFiles(errorRows, roots, outcome.deletedFiles);
    }
    if (subjective) {
        std::error_code ec;
        // With the error code passed in, a subject folder that cannot be opened gives an empty
        // loop instead of an exception.
        for (const fs::directory_entry& entry :
             fs::directory_iterator(fs::path(subjectFolder.GetString()), ec)) {
            std::error_code kind;
            // is_directory() follows links, so links are sorted out first; otherwise a link to a
            // folder elsewhere would be handed to DeleteFolder().
            if (entry.is_symlink(kind) || !entry.is_directory(kind) || entry.path().filename() == "object")
                continue;
            if (DeleteFolder(entry.path().c_str()))
                outcome.deletedFolders.emplace_back(entry.path().c_str());
        }
    }
    return outcome;
}

bool DeleteSettledErrorRow(const CMySQLOperation& settings, const CString& database,
                           const CString& errorTable, const CString& imagePathCell,
                           const BatchFileRoots& roots, std::vector<CString>* deletedFiles) {
    Connection c(settings, database);
    const CString table = QuoteIdentifier(errorTable);
    if (!c.Ok() || table.IsEmpty())
        return false;
    std::vector<std::vector<CString>> rows;
    // The cell's path is brought into its stored form before the comparison. Several rows may hold
    // the same path, so the lowest id is picked and the delete goes by that id.
    if (!c.Rows("select id,way_flag,image_path from " + table + " where image_path=" +
                    QuoteValue(c.Handle(), ToStoredPath(imagePathCell)) + " order by id limit 1;",
                rows) ||
        rows.empty() || rows[0].size() < 3)
        return false;
    if (!c.Run("delete from " + table + " where id=" + QuoteValue(c.Handle(), rows[0][0]) + ";") ||
        mysql_affected_rows(c.Handle()) != 1)
        return false;
    std::vector<CString> deleted;
    // DeleteRowFiles() wants the flag first and the path second, so the id is left out.
    DeleteRowFiles({{rows[0][1], rows[0][2]}}, roots, deleted);
    if (deletedFiles)
        *deletedFiles = deleted;
    return true;
}

bool UpdateSubjectScanConfig(const CMySQLOperation& settings, const CString& database,
                             const CString& scanConfig, const CString& keyColumn, const CString& key) {
    Connection c(settings, database);
    const CString column = QuoteIdentifier(keyColumn);
    if (!c.Ok() || column.IsEmpty())
        return false;
    // True means that the statement ran, which is also the case when no row holds the key.
    return c.Run("update course_info set scan_config=" + QuoteValue(c.Handle(), scanConfig) + " where " +
                 column + "=" + QuoteValue(c.Handle(), key) + ";");
}
