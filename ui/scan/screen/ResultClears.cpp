/*
 * Clears a subject's stored recognition results in two stages. Each public clear passes RunClear a
 * collector that reads the rows due to go, queues their page files and cut-image folders in a
 * FileWork, and lists the delete statements. RunClear then runs those statements in one
 * transaction, closes the connection and only afterwards lets FileWork touch the disk. A database
 * failure at any earlier point ends the clear with a message id and with every file still in
 * place.
 */
#include "ui/scan/screen/ResultClears.h"

#include <mysql.h>

#include <filesystem>

#include "afx/module.h"
#include "element/Course.h"
#include "ui/scan/run/ImageStore.h"
#include "ui/shell/services/FileUtils.h"

namespace fs = std::filesystem;
using namespace screen_sql;

namespace {

using FieldRows = std::vector<std::vector<CString>>;

// The folder's resolved form, for containment checks ("" when unusable).
fs::path Resolved(const CString& path) {
    // An empty path would otherwise be made absolute as the working directory, which is no folder
    // of the subject.
    if (path.IsEmpty())
        return {};
    std::error_code ec;
    // Links and ".." are resolved as far as the path exists, so a page that is already gone still
    // gets a comparable form. Both the roots and the pages go through here, which is what makes
    // comparing them meaningful.
    fs::path p = fs::weakly_canonical(fs::absolute(fs::path(path.GetString()), ec), ec);
    return ec ? fs::path() : p;
}

// Compares whole path components rather than text: with root /s/temp, the file /s/temp/p1.jpg is
// inside, while /s/temp2/p1.jpg is not, because "temp2" differs from "temp". An empty path on
// either side, the mark of a failed resolve, counts as outside.
bool IsUnder(const fs::path& file, const fs::path& root) {
    if (file.empty() || root.empty())
        return false;
    auto f = file.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++f) {
        if (r->empty())
            continue;  // a trailing separator
        if (f == file.end() || *f != *r)
            return false;
    }
    // Something must be left of the file's path after the root is used up, so the root itself does
    // not count as lying under itself.
    return f != file.end();
}

// The page paths of a stored image_path: split at ";" (of a repeated-number
// row only the part after the first "?", the new sheet).
std::vector<CString> PagePaths(CString imagePath, bool errorRow) {
    // For example "a1;a2?b1; b2" gives b1 and b2 for an error row. Without a "?" the whole text is
    // the new sheet.
    if (errorRow) {
        const int mark = imagePath.Find('?');
        if (mark >= 0)
            imagePath = imagePath.Mid(mark + 1);
    }
    std::vector<CString> pages;
    const std::string& text = imagePath.str();
    size_t begin = 0;
    // The "<=" lets the last piece through when no ";" follows it. Empty text or a closing ";"
    // yields an empty piece, which is dropped after trimming.
    while (begin <= text.size()) {
        size_t end = text.find(';', begin);
        if (end == std::string::npos)
            end = text.size();
        CString piece(text.substr(begin, end - begin));
        piece.Trim();
        if (!piece.IsEmpty())
            pages.push_back(piece);
        begin = end + 1;
    }
    return pages;
}

// Collects the files and folders of one clear without touching them. Apply does the deleting and
// must wait until the rows are gone for good, since nothing here can be undone.
class FileWork {
public:
    explicit FileWork(const ClearRequest& request) {
        // Unusable roots are left out. With no roots at all, AddPages accepts no page and no page
        // file is deleted.
        for (const CString& root : request.pageRoots)
            if (fs::path r = Resolved(root); !r.empty())
                m_roots.push_back(r);
    }
    // Scanned pages of a row that is going away, when they lie under the
    // subject's spool or scan folder.
    void AddPages(const CString& wayFlag, const CString& imagePath, bool errorRow) {
        if (wayFlag != "1")
            return;
        for (const CString& page : PagePaths(imagePath, errorRow)) {
            const fs::path p = Resolved(page);
            for (const fs::path& root : m_roots)
                if (IsUnder(p, root)) {
                    // The resolved path is stored, so the path deleted later is the very one that
                    // was checked. The break keeps a page from being queued twice when it lies
                    // under two roots.
                    m_files.push_back(p);
                    break;
                }
        }
    }
    void AddFolder(const CString& folder) { m_folders.push_back(folder); }

    // Failures to remove a file do not stop the rest and are not reported; they only show as a
    // lower count. A page queued twice through two rows counts once, because the second remove
    // finds nothing.
    void Apply(ClearOutcome& outcome) {
        for (const CString& folder : m_folders) {
            std::error_code ec;
            if (fs::exists(fs::path(folder.GetString()), ec)) {
                DeleteFolder(folder);
                ++outcome.foldersDeleted;
            }
        }
        for (const fs::path& file : m_files) {
            std::error_code ec;
            if (fs::remove(file, ec))
                ++outcome.filesDeleted;
        }
    }

private:
    std::vector<fs::path> m_roots, m_files;
    std::vector<CString> m_folders;
};

// Makes sure the tables exist, so that the later selects and deletes do not fail for a subject
// that was never scanned. The table names are put on op before create_table is asked for each
// statement, and an empty statement counts as a failure.
bool EnsureTables(CMySQLOperation& op, const SubjectTables& tables, bool withOperations) {
    op.m_result_info = tables.result;
    op.m_error_info = tables.error;
    op.m_error_operation_info = tables.errorOperation;
    std::vector<int> kinds{kTableResult, kTableError};
    // Only the clear of all results deletes from the operation table, so only that clear asks for
    // it.
    if (withOperations)
        kinds.push_back(kTableErrorOperation);
    for (int kind : kinds) {
        const CString sql = op.create_table(kind);
        if (sql.IsEmpty() || !Run(op.m_mysql, sql))
            return false;
    }
    return true;
}

// Runs the deletes in one transaction; false (rolled back) on any failure.
bool DeleteInTransaction(MYSQL* m, const std::vector<CString>& statements) {
    // Table creation commits implicitly in MySQL, so it has to be finished before this point;
    // OpenTables sees to that.
    if (!Run(m, "START TRANSACTION"))
        return false;
    for (const CString& sql : statements)
        if (!Run(m, sql)) {
            Run(m, "ROLLBACK");
            return false;
        }
    if (!Run(m, "COMMIT")) {
        Run(m, "ROLLBACK");
        return false;
    }
    return true;
}

// Turns a start count into an id by using it as an offset: with start 3 and ids 1, 2, 3, 7, 8 the
// result is 7, and "id>=7" then covers both new rows. This relies on the rows counted at the start
// still being there. An empty result with ok set means that nothing was added; a failed query
// clears ok.
CString FirstNewId(MYSQL* m, const CString& table, int start, bool& ok) {
    FieldRows rows;
    CString sql;
    sql.Format("select id from %s order by id limit %d,1;", Name(table).GetString(), start < 0 ? 0 : start);
    ok = Rows(m, sql, rows);
    return ok && !rows.empty() && !rows[0].empty() ? rows[0][0] : CString();
}

// Connects, selects the exam and makes sure of the subject's tables: 0, or
// the message to show (the caller's Closer closes what was opened).
int OpenTables(CMySQLOperation& op, const ClearRequest& request, bool withOperations) {
    if (const int id = Open(op, request.settings, request.examDb))
        return id;
    return EnsureTables(op, request.tables, withOperations) ? 0 : 61391;
}

// The pages of the selected rows (way_flag, image_path) join the file work.
bool AddPagesOfRows(MYSQL* m, const CString& sql, FileWork& files, bool errorRows) {
    FieldRows rows;
    if (!Rows(m, sql, rows))
        return false;
    for (const auto& row : rows)
        if (row.size() >= 2)
            files.AddPages(row[0], row[1], errorRows);
    return true;
}

// One clear of the subject's results: `collect` gathers the files that go
// and the row deletes (false when the database failed); the deletes run in
// one transaction, and the files are dealt with only after it.
template <typename Collect>
ClearOutcome RunClear(const ClearRequest& request, bool withOperations, Collect collect) {
    ClearOutcome outcome;
    // With neither part asked for, the clear reports success without connecting.
    if (!request.objective && !request.subjective)
        return outcome;
    CMySQLOperation op;
    Closer closer(op);
    outcome.messageId = OpenTables(op, request, withOperations);
    if (outcome.messageId != 0)
        return outcome;
    FileWork files(request);
    std::vector<CString> deletes;
    // A subjective clear alone leaves the list of deletes empty: no transaction is run, but the
    // queued folders still go.
    if (!collect(op.m_mysql, files, deletes) ||
        (!deletes.empty() && !DeleteInTransaction(op.m_mysql, deletes))) {
        outcome.messageId = 61391;
        return outcome;
    }
    // The database work is over, so the connection is not held open while files are deleted.
    op.close();
    files.Apply(outcome);
    return outcome;
}

}  // namespace

std::vector<CString> ScannedPageRoots(const CString& saveFolder, const CString& examName,
                                      const CCourse& course) {
    std::vector<CString> roots;
    // No save folder means no roots, and so no page file qualifies for deletion.
    if (saveFolder.IsEmpty())
        return roots;
    roots.push_back(JoinPath(saveFolder, "temp"));
    roots.push_back(ScanImageFolder(saveFolder, examName, course.GetName(), course.GetTypeName()));
    return roots;
}

// The subjective part removes only cut folders and leaves the rows in place; the objective part
// removes rows and their pages. Both start ids are looked up before anything is queued, so a
// failure on either table ends the clear with nothing changed.
ClearOutcome ClearLatestResults(const ClearRequest& request) {
    return RunClear(request, false, [&](MYSQL* m, FileWork& files, std::vector<CString>& deletes) {
        bool ok = true, okError = true;
        const CString resultId = FirstNewId(m, request.tables.result, request.resultStart, ok);
        const CString errorId = FirstNewId(m, request.tables.error, request.errorStart, okError);
        if (!ok || !okError)
            return false;
        const CString result = Name(request.tables.result), error = Name(request.tables.error);
        if (!resultId.IsEmpty()) {
            FieldRows rows;
            if (!Rows(m,
                      "select stu_admission,way_flag,image_path from " + result +
                          " where id>=" + Quote(m, resultId) + ";",
                      rows))
                return false;
            for (const auto& row : rows) {
                if (row.size() < 3)
                    continue;
                if (request.subjective && !request.pictureFolder.IsEmpty()) {
                    FieldRows centre;
                    CString centreNo;
                    // No matching student, an empty centre number and a failed lookup all lead to
                    // the centre folder "001". With centre "012" and admission number "2301" the
                    // folder is 012/2301 below the picture folder.
                    if (Rows(m,
                             "select stu_center_no from stu_info where stu_admission=" + Quote(m, row[0]) +
                                 ";",
                             centre) &&
                        !centre.empty() && !centre[0].empty())
                        centreNo = centre[0][0];
                    if (centreNo.IsEmpty())
                        centreNo = "001";
                    // Both come from data: a "../x" must not reach outside the subject.
                    if (IsSafePathComponent(centreNo.GetString()) && IsSafePathComponent(row[0].GetString()))
                        files.AddFolder(JoinPath(JoinPath(request.pictureFolder, centreNo), row[0]));
                }
                // Pages of rows that stay are kept: the rows still point at them.
                if (request.objective)
                    files.AddPages(row[1], row[2], false);
            }
            // The delete uses the same id bound as the select above, so it covers the rows whose
            // pages were just queued.
            if (request.objective)
                deletes.push_back("delete from " + result + " where id>=" + Quote(m, resultId) + ";");
        }
        if (request.objective && !errorId.IsEmpty()) {
            if (!AddPagesOfRows(
                    m, "select way_flag,image_path from " + error + " where id>=" + Quote(m, errorId) + ";",
                    files, true))
                return false;
            deletes.push_back("delete from " + error + " where id>=" + Quote(m, errorId) + ";");
        }
        return true;
    });
}

ClearOutcome ClearAllResults(const ClearRequest& request) {
    return RunClear(request, true, [&](MYSQL* m, FileWork& files, std::vector<CString>& deletes) {
        const CString result = Name(request.tables.result), error = Name(request.tables.error),
                      operations = Name(request.tables.errorOperation);
        if (request.subjective && !request.pictureFolder.IsEmpty()) {
            std::error_code ec;
            // If the folder is missing or cannot be opened, the error code leaves the iterator at
            // its end and no cut folder is queued.
            for (const auto& entry :
                 fs::directory_iterator(fs::path(request.pictureFolder.GetString()), ec)) {
                // is_directory follows links, so linked folders need their own test to be passed
                // over. Loose files in the picture folder stay too.
                if (!entry.is_directory(ec) || entry.is_symlink(ec) || entry.path().filename() == "object")
                    continue;
                files.AddFolder(CString(entry.path().string()));
            }
        }
        if (request.objective) {
            // The page paths exist only in these rows, so they must be read before the deletes
            // run.
            if (!AddPagesOfRows(m, "select way_flag,image_path from " + result + ";", files, false) ||
                !AddPagesOfRows(m, "select way_flag,image_path from " + error + ";", files, true))
                return false;
            deletes = {"delete from " + result + ";", "delete from " + error + ";",
                       "delete from " + operations + ";"};
        }
        return true;
    });
}
