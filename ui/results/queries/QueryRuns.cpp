/*
 * Reads, deletes and exports a subject's result rows, and copies page images into and out of the
 * cut folder. Database work goes through a scoped Connection built from copied settings, while the
 * helpers of QueryCore shape conditions, names and cells. An object or virtual-cut run works on
 * the snapshot of an earlier search, or reads the whole table when that pointer is null. The long
 * runs settle their folder first, report progress and failures through the sink, and return true
 * only after Finish. Runs may overlap: one mutex guards the text append and another the random
 * suffixes of temporary workbooks.
 */
#include "ui/results/queries/QueryRuns.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <system_error>

#include "afx/codepage.h"
#include "afx/stringtable.h"
#include "database/SqlText.h"
#include "excel/OptExcel.h"
#include "ui/results/ResultSql.h"
#include "ui/shell/services/FileUtils.h"

namespace fs = std::filesystem;

namespace queries {

namespace {

// Ids of string table texts, loaded by LoadStringById when shown. The two connection ids also
// serve as Connection::failure, so a caller can pass that field straight to LoadStringById.
constexpr int kMsgDone = 183;
constexpr int kMsgDbConnect = 104;
constexpr int kMsgDbSelect = 105;
constexpr int kMsgBadCutPath = 61366;
constexpr int kMsgSaveFailed = 38700;
constexpr int kMsgNoRows = 38701;
constexpr int kMsgOpenFailed = 38703;
constexpr int kMsgReadFailed = 38704;
constexpr int kMsgUnsafeNames = 38705;
constexpr int kMsgCopyFailed = 38706;
constexpr int kMsgSavedTo = 39990;

fs::path PathOf(const CString& text) {
    return fs::path(text.str());
}

CString TextOf(const fs::path& path) {
    return CString(path.string());
}

// An open connection to the exam database, closed when the scope ends.
struct Connection {
    // The guard is declared after op, so it is destroyed first, while the op it was built from
    // still exists. Keep this order.
    CMySQLOperation op;
    std::unique_ptr<results::ConnectionGuard> guard;
    int failure = 0;  // 104 or 105 when it could not be opened

    Connection(const CMySQLOperation& task, const CString& db) : op(task) {
        // The copied settings may carry the caller's handle. Clearing it makes connect start
        // without one and leaves the caller's own field as it was.
        op.m_mysql = nullptr;
        if (!op.connect()) {
            failure = kMsgDbConnect;
            return;
        }
        // Made only after connect has succeeded, so a failed connect leaves nothing to close, and
        // before select_db, so a database that cannot be selected still has its connection closed.
        guard = std::make_unique<results::ConnectionGuard>(op);
        if (!op.select_db(db))
            failure = kMsgDbSelect;
    }
    bool ok() const { return failure == 0; }
};

// "Done", and for a run that wrote a file, where it went.
void Finish(QuerySink& sink, const CString& savedFile = CString()) {
    // The status line gets "done" either way; the message box adds the path on a line of its own
    // when a file was written.
    sink.SetStatus(LoadStringById(kMsgDone));
    if (savedFile.IsEmpty())
        sink.ShowMessage(LoadStringById(kMsgDone));
    else
        sink.ShowMessage(LoadStringById(kMsgDone) + "\n" + LoadStringById(kMsgSavedTo) + "\n" + savedFile);
}

// One lock for the whole process, not one per path, so appends to different files also wait for
// each other. It does not cover other processes.
std::mutex& AppendMutex() {
    static std::mutex m;
    return m;
}

// The engine is shared by all callers and is not thread-safe by itself, hence the lock. The 64-bit
// value is padded to 16 hex digits: 255 gives 00000000000000ff.
CString UniqueSuffix() {
    static std::mutex m;
    static std::mt19937_64 engine{std::random_device{}()};
    std::lock_guard<std::mutex> lock(m);
    CString s;
    s.Format("%016llx", static_cast<unsigned long long>(engine()));
    return s;
}

// Folder of one student in the image store.
CString StudentFolder(const CString& subjectFolder, const CString& school, const CString& admission) {
    // An empty school becomes "001", so admission 1001 without a school lands in
    // <subjectFolder>/001/1001. The export and the restore both build their folders here and so
    // agree on the place. The parts are joined unchecked: callers test them with IsSafeComponent
    // first.
    return subjectFolder + "/" + (school.IsEmpty() ? CString("001") : school) + "/" + admission;
}

CString StoredPagePath(CString path) {
    // Pairs must go first: a doubled backslash shrinks to one and then becomes a single "/". In
    // the other order it would end as "//".
    path.Replace("\\\\", "\\");
    path.Replace('\\', '/');
    return path;
}

// check_tables opens and closes a connection of its own, so it runs on a
// closed copy of the settings, never on an open connection.
bool TableExists(const CMySQLOperation& task, const CString& db, const CString& table) {
    CMySQLOperation op = task;
    op.m_mysql = nullptr;
    return op.check_tables(db, table) != 0;
}

// The subject's image folder; "" once the operator is told that the cut path
// cannot hold one.
CString ImageFolderOrTell(const SubjectContext& ctx, QuerySink& sink) {
    const CString folder = SubjectImageFolder(ctx.cutPath, ctx.db, ctx.otherName, ctx.typeOtherName);
    // The same message covers both causes: a cut path that is empty or "NULL", and an alias that
    // cannot be a folder name.
    if (IsUnusableCutPath(ctx.cutPath) || folder.IsEmpty()) {
        sink.ShowMessage(LoadStringById(kMsgBadCutPath));
        return CString();
    }
    return folder;
}

// The first step of an export, finding the folder it writes into ("" when
// there is none).
CString StartExport(const SubjectContext& ctx, QuerySink& sink) {
    sink.SetStatus(LoadStringById(61365));
    sink.SetProgressRange(0, 1);
    sink.SetProgressPos(0);
    const CString folder = ImageFolderOrTell(ctx, sink);
    if (!folder.IsEmpty())
        sink.SetProgressPos(1);
    return folder;
}

}  // namespace

// The rows are emptied first, so a failed connection leaves nothing of an earlier call behind. The
// exports pass an empty condition to get the whole table.
bool ReadResultRows(const CMySQLOperation& task, const CString& db, const CString& table,
                    const CString& where, std::vector<ResultRow>& rows) {
    rows.clear();
    Connection c(task, db);
    if (!c.ok())
        return false;
    return results::SelectColumns(c.op, table, ResultColumns(), where, rows);
}

// The returned pointer is never null, even on failure. That matters because a null snapshot tells
// the exports to read the whole table, whereas an empty one makes them report that there are no
// rows. Pass ok to tell a failed read from a search without matches.
RowSnapshot SearchResults(const SubjectContext& ctx, const CString& centre, const CString& room,
                          int statusIndex, bool* ok) {
    auto rows = std::make_shared<std::vector<ResultRow>>();
    bool read = false;
    {
        // The condition is built while the connection is open because its values are escaped on
        // that handle. The block closes the connection before the rows are handed on.
        Connection c(ctx.task, ctx.db);
        if (c.ok())
            read = results::SelectColumns(c.op, ctx.Table(), ResultColumns(),
                                          SearchCondition(c.op.m_mysql, centre, room, statusIndex), *rows);
    }
    // Rows read before a failure are dropped, so a snapshot is not a partial result.
    if (!read)
        rows->clear();
    if (ok)
        *ok = read;
    return rows;
}

std::vector<CString> ReadCentres(const CMySQLOperation& task, const CString& db) {
    return results::ReadDistinct(task, db, "stu_center", CString(), CString());
}

std::vector<CString> ReadRooms(const CMySQLOperation& task, const CString& db, const CString& centre) {
    // Without a centre the rooms of all centres are listed; otherwise only those of rows whose
    // stu_center equals it.
    if (centre.IsEmpty())
        return results::ReadDistinct(task, db, "stu_room_no", CString(), CString());
    return results::ReadDistinct(task, db, "stu_room_no", "stu_center", centre);
}

bool ClearAllResults(const SubjectContext& ctx) {
    Connection c(ctx.task, ctx.db);
    const CString table = karvelo_sql::QuoteIdentifier(ctx.Table());
    // The tests run left to right, so no statement is sent without a connection or with a table
    // name that QuoteIdentifier turned into an empty text. The rows go, the table itself stays.
    return c.ok() && !table.IsEmpty() && results::RunStatement(c.op, "delete from " + table + ";");
}

bool ClearFoundResults(const SubjectContext& ctx, const std::vector<ResultRow>& rows) {
    Connection c(ctx.task, ctx.db);
    const CString table = karvelo_sql::QuoteIdentifier(ctx.Table());
    if (!c.ok() || table.IsEmpty())
        return false;
    bool all = true;
    for (const ResultRow& row : rows) {
        // Matching is by admission, not by row id: one delete removes all rows of the table with
        // that admission, including any the search did not return. A second snapshot row with the
        // same admission then finds nothing left to delete.
        const CString sql = "delete from " + table + " where stu_admission=" +
                            karvelo_sql::QuoteValue(c.op.m_mysql, row[kFieldAdmission]) + ";";
        // A failed delete does not stop the loop, and no transaction is opened here. False
        // therefore means that at least one delete failed while others may have taken effect. An
        // empty list returns true.
        if (!results::RunStatement(c.op, sql))
            all = false;
    }
    return all;
}

// Writes the sheet to a new workbook and puts it in place of the target as the last step, so a
// failure before that leaves an earlier workbook untouched. The error text is filled only when the
// caller passes a pointer.
bool SaveSheet(const Sheet& sheet, const CString& path, CString* error) {
    const fs::path target = PathOf(path);
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    COptExcel excel;
    if (!excel.InitExcel()) {
        if (error)
            *error = excel.GetLastErrorText();
        return false;
    }
    excel.NewExcelBook();
    // Workbook cells count from 1 and the vectors from 0, so sheet[0][0], the first header cell,
    // goes to row 1, column 1.
    for (size_t r = 0; r < sheet.size(); ++r)
        for (size_t col = 0; col < sheet[r].size(); ++col)
            excel.SetCellValue(static_cast<int>(r) + 1, static_cast<int>(col) + 1, sheet[r][col], -4131);
    // A temporary file beside the target, renamed over it: a reader never
    // sees half a workbook, and two runs never mix their rows.
    std::string tempName(".");
    // For object.xls and suffix 00000000000000ff the name is .object.xls.00000000000000ff.xls.
    // Being in the target's own folder keeps the rename within one directory.
    tempName += target.filename().string();
    tempName += ".";
    tempName += UniqueSuffix().str();
    tempName += ".xls";
    const fs::path temp = target.parent_path() / tempName;
    if (!excel.SaveAsExcel(TextOf(temp))) {
        // Removes whatever a failed save may have left, so that temporary files do not pile up
        // beside the target.
        fs::remove(temp, ec);
        if (error)
            *error = excel.GetLastErrorText();
        return false;
    }
    fs::rename(temp, target, ec);
    if (ec) {
        fs::remove(temp, ec);
        if (error)
            *error = CString(ec.message());
        return false;
    }
    return true;
}

bool ExportObjectRun(const SubjectContext& ctx, const RowSnapshot& found, bool perQuestion, QuerySink& sink,
                     CString* savedPath) {
    const CString folder = StartExport(ctx, sink);
    if (folder.IsEmpty())
        return false;
    std::vector<ResultRow> all;
    // Points either at the snapshot, which is not copied, or at the local vector filled below. A
    // null snapshot means that no search narrows the export, which is different from a search that
    // found nothing.
    const std::vector<ResultRow>* rows = found.get();
    if (!rows) {
        if (!ReadResultRows(ctx.task, ctx.db, ctx.Table(), CString(), all)) {
            sink.ShowMessage(LoadStringById(kMsgReadFailed));
            return false;
        }
        rows = &all;
    }
    if (rows->empty()) {
        // An earlier workbook stays as it is.
        sink.ShowMessage(LoadStringById(kMsgNoRows));
        return false;
    }
    sink.SetStatus(LoadStringById(61367));
    // The sheet is built and saved as one step, so the bar goes from 0 straight to the row count
    // once the file is in place.
    sink.SetProgressRange(0, static_cast<int>(rows->size()));
    sink.SetProgressPos(0);
    const Sheet sheet = ObjectSheet(*rows, perQuestion, ctx.questionTitles);
    const CString path = folder + "/object/object.xls";
    CString error;
    if (!SaveSheet(sheet, path, &error)) {
        sink.ShowMessage(LoadStringById(kMsgSaveFailed) + "\n" + path + "\n" + error);
        return false;
    }
    sink.SetProgressPos(static_cast<int>(rows->size()));
    // Set only after a successful save; on failure the caller's text is unchanged.
    if (savedPath)
        *savedPath = path;
    Finish(sink, path);
    return true;
}

// Works in two passes: the first reads admissions and schools from the database, the second lists
// the image folders on disk. It takes no snapshot and covers the whole result table, one entry per
// result row.
bool ExportPictureRun(const SubjectContext& ctx, QuerySink& sink, CString* savedPath) {
    const CString folder = StartExport(ctx, sink);
    if (folder.IsEmpty())
        return false;
    sink.SetStatus(LoadStringById(61368));
    std::vector<PictureEntry> entries;
    CString unsafe;
    {
        // The block ends the connection before the disk pass, so it is not held open while folders
        // are listed.
        Connection c(ctx.task, ctx.db);
        if (!c.ok()) {
            sink.ShowMessage(LoadStringById(c.failure));
            return false;
        }
        results::FieldRows admissions;
        if (!results::SelectColumns(c.op, ctx.Table(), {"stu_admission"}, CString(), admissions)) {
            sink.ShowMessage(LoadStringById(kMsgReadFailed));
            return false;
        }
        sink.SetStatus(LoadStringById(61369));
        sink.SetProgressRange(0, static_cast<int>(admissions.size()));
        // Checked once, before the loop, over a separate connection. Without stu_info the school
        // stays empty in the entry, and StudentFolder then looks under "001".
        const bool haveStudents = TableExists(ctx.task, ctx.db, "stu_info");
        int j = 0;
        for (const auto& a : admissions) {
            PictureEntry e;
            e.admission = a[0];
            if (haveStudents) {
                results::FieldRows schools;
                results::SelectColumns(c.op, "stu_info", {"stu_center_no"},
                                       "stu_admission=" + karvelo_sql::QuoteValue(c.op.m_mysql, e.admission),
                                       schools);
                // The empty() test comes first and protects schools[0]. A student without a row or
                // with a blank centre number gets "001" in the entry itself.
                e.school = schools.empty() || schools[0][0].IsEmpty() ? CString("001") : schools[0][0];
            }
            entries.push_back(std::move(e));
            sink.SetProgressPos(++j);
        }
    }
    sink.SetStatus(LoadStringById(61370));
    sink.SetProgressPos(0);
    int i = 0;
    for (PictureEntry& e : entries) {
        sink.SetProgressPos(++i);
        // An empty school passes because StudentFolder replaces it. An entry with an unusable name
        // stays in the sheet with no images and is named in the message after the loop.
        if (!IsSafeComponent(e.admission) || (!e.school.IsEmpty() && !IsSafeComponent(e.school))) {
            unsafe += "\n" + e.admission;
            continue;
        }
        std::error_code ec;
        std::vector<CString> names;
        // A missing folder sets ec, which ends the loop at once and leaves the list empty instead
        // of throwing. The order of the names is whatever the file system gives.
        for (fs::directory_iterator it(PathOf(StudentFolder(folder, e.school, e.admission)), ec), end;
             !ec && it != end; it.increment(ec)) {
            if (!it->is_directory(ec))
                names.emplace_back(it->path().filename().string());
        }
        e.images = PictureList(names);
    }
    if (!unsafe.IsEmpty())
        sink.ShowMessage(LoadStringById(kMsgUnsafeNames) + unsafe);
    if (entries.empty()) {
        sink.ShowMessage(LoadStringById(kMsgNoRows));
        return false;
    }
    sink.SetStatus(LoadStringById(61367));
    const CString path = folder + "/object/picture.xls";
    CString error;
    if (!SaveSheet(PictureSheet(entries), path, &error)) {
        sink.ShowMessage(LoadStringById(kMsgSaveFailed) + "\n" + path + "\n" + error);
        return false;
    }
    if (savedPath)
        *savedPath = path;
    Finish(sink, path);
    return true;
}

// Copies the stored pages of students who have both a stu_info row and a result row into their
// image folders, as pic_1, pic_2 and so on. The connection is closed before copying starts.
bool RestoreImagesRun(const SubjectContext& ctx, QuerySink& sink) {
    const CString folder = ImageFolderOrTell(ctx, sink);
    if (folder.IsEmpty())
        return false;
    sink.SetProgressPos(1);
    sink.SetStatus(LoadStringById(61368));
    sink.SetProgressPos(0);
    struct Student {
        CString admission, centreNo, imagePath;
    };
    std::vector<Student> students;
    {
        Connection c(ctx.task, ctx.db);
        if (!c.ok()) {
            sink.ShowMessage(LoadStringById(c.failure));
            return false;
        }
        const CString table = karvelo_sql::QuoteIdentifier(ctx.Table());
        // One entry per result row of a student, as the join gives them.
        std::vector<CString> texts;
        // A "=" is put before each column and NULL becomes an empty text, so a field arrives as at
        // least "=". The loop below removes just that one character: "==5" gives "=5".
        const CString sql =
            "select concat('=',ifnull(a.stu_admission,'')),concat('=',ifnull(a.stu_center_no,'')),"
            "concat('=',ifnull(b.image_path,'')) from stu_info a join " +
            table + " b on a.stu_admission=b.stu_admission order by b.id;";
        if (table.IsEmpty() || !c.op.select_info_null(texts, sql)) {
            sink.ShowMessage(LoadStringById(kMsgReadFailed));
            return false;
        }
        for (const CString& text : texts) {
            std::vector<CString> f = karvelo_sql::SplitRow(text);
            // Guarantees that f[0] to f[2] exist even when the split gives fewer pieces; the added
            // ones are empty.
            f.resize(3);
            for (CString& v : f)
                if (v.GetAt(0) == '=')
                    v.Delete(0);
            students.push_back({f[0], f[1], f[2]});
        }
    }
    sink.SetProgressPos(1);
    sink.SetStatus(LoadStringById(61373));
    sink.SetProgressRange(1, static_cast<int>(students.size()));
    sink.SetProgressPos(0);
    CString unsafe;
    bool copyFailed = false;
    int i = 0;
    for (const Student& s : students) {
        sink.SetProgressPos(++i);
        if (!IsSafeComponent(s.admission) || (!s.centreNo.IsEmpty() && !IsSafeComponent(s.centreNo))) {
            unsafe += "\n" + s.admission;
            continue;
        }
        const fs::path target = PathOf(StudentFolder(folder, s.centreNo, s.admission));
        std::error_code ec;
        fs::create_directories(target, ec);
        // Empty pieces are skipped before numbering, so "a.jpg;;b.png" gives pic_1.jpg and
        // pic_2.png.
        const std::vector<CString> pages = SplitPieces(s.imagePath, ';');
        for (size_t k = 0; k < pages.size(); ++k) {
            const CString source = StoredPagePath(pages[k]);
            // Overwriting lets the run be repeated. Numbering restarts for each result row, so
            // when a student has several, a later row in b.id order replaces pages of the same
            // name.
            fs::copy_file(PathOf(source), target / RestoredPageName(static_cast<int>(k) + 1, source).str(),
                          fs::copy_options::overwrite_existing, ec);
            // One failed page does not stop the others; the operator is told once, after the loop.
            // A target folder that could not be created shows up here too.
            if (ec)
                copyFailed = true;
        }
    }
    if (!unsafe.IsEmpty())
        sink.ShowMessage(LoadStringById(kMsgUnsafeNames) + unsafe);
    if (copyFailed) {
        sink.ShowMessage(LoadStringById(kMsgCopyFailed));
        return false;
    }
    Finish(sink);
    // Skipped students do not prevent the "done" message, but they make the result false.
    return unsafe.IsEmpty();
}

// Appends one quoted line per result row to the subject's text file and copies the row's pages
// into C_IMAGES beside it. A null snapshot means the whole table.
bool VirtualCutRun(const SubjectContext& ctx, const RowSnapshot& found, QuerySink& sink, CString* textPath) {
    sink.SetStatus(LoadStringById(61365));
    sink.SetProgressRange(0, 1);
    sink.SetProgressPos(0);
    if (IsUnusableCutPath(ctx.cutPath) || !IsSafeComponent(ctx.db) || !IsSafeComponent(ctx.otherName) ||
        !IsSafeComponent(ctx.subjectName)) {
        sink.ShowMessage(LoadStringById(kMsgBadCutPath));
        return false;
    }
    // The file sits directly under the subject's alias folder: cut root D:/cut gives
    // D:/cut/exam/exam_pic/<db>/<otherName>/<subjectName>.txt. The paper type plays no part,
    // unlike in SubjectImageFolder.
    const CString folder = CutRoot(ctx.cutPath) + "/exam/exam_pic/" + ctx.db + "/" + ctx.otherName + "/";
    const CString path = folder + ctx.subjectName + ".txt";
    const CString imageFolder = folder + "C_IMAGES";
    // Given out before anything is written, so the caller has the path even when a later step
    // fails.
    if (textPath)
        *textPath = path;
    sink.SetProgressPos(1);
    sink.SetStatus(LoadStringById(39884));
    std::vector<ResultRow> all;
    const std::vector<ResultRow>* rows = found.get();
    if (!rows) {
        sink.SetStatus(LoadStringById(39885));
        if (!ReadResultRows(ctx.task, ctx.db, ctx.Table(), CString(), all)) {
            sink.ShowMessage(LoadStringById(kMsgReadFailed));
            return false;
        }
        rows = &all;
    }
    std::error_code ec;
    // The subject's folder must already exist; only C_IMAGES inside it is created, when a row has
    // pages.
    if (!fs::is_directory(PathOf(folder), ec)) {
        sink.ShowMessage(LoadStringById(kMsgOpenFailed) + "\n" + path);
        return false;
    }
    sink.SetStatus(LoadStringById(39886));
    sink.SetProgressRange(0, static_cast<int>(rows->size()));
    sink.SetProgressPos(0);
    // The lines are built first and appended in one write, under a lock, so
    // two runs on the same file never interleave their lines.
    std::string block;
    CString unsafe;
    int i = 0;
    for (const ResultRow& row : *rows) {
        sink.SetProgressPos(++i);
        std::vector<CString> cells = CutDataCells(row, ctx.layout);
        const CString& admission = row[kFieldAdmission];
        const std::vector<CString> pages = SplitPieces(row[kFieldImagePath], ';');
        // An unusable admission costs the row only its image cells. Its text line is still
        // written.
        if (!pages.empty() && !IsSafeComponent(admission)) {
            unsafe += "\n" + admission;
        } else if (!pages.empty()) {
            // The first page's extension is used for all copies of the row. For admission 1001,
            // subject Math and a first page ending in .jpg, page 2 becomes 1001_00_2_Math2.jpg.
            const CString ext = ExtensionOf(StoredPagePath(pages[0]));
            fs::create_directories(PathOf(imageFolder), ec);
            for (size_t d = 0; d < pages.size(); ++d) {
                const CString source = StoredPagePath(pages[d]);
                const CString name = CutImageName(admission, static_cast<int>(d) + 1, ctx.subjectName, ext);
                const fs::path copy = PathOf(imageFolder + "/" + name);
                std::error_code copyError;
                // With copy_options::none an existing copy is not replaced and the call fails, so
                // the next test decides whether that copy may be used. It compares only the file
                // sizes, not the contents.
                bool ok = fs::copy_file(PathOf(source), copy, fs::copy_options::none, copyError);
                // A copy of an earlier export keeps its cell when it is the same file.
                if (!ok && fs::exists(copy, copyError) && fs::exists(PathOf(source), copyError) &&
                    fs::file_size(copy, copyError) == fs::file_size(PathOf(source), copyError))
                    ok = true;
                // A page gets a cell only when its copy is in place, so a row can have fewer image
                // cells than pages.
                if (ok)
                    cells.push_back("\\C_IMAGES\\" + name);
            }
        }
        // The finished line is converted to GBK as a whole, after quoting, and the header below
        // goes through the same steps.
        block += Utf8ToGbk(CutLine(cells).str()) + "\r\n";
    }
    if (!unsafe.IsEmpty())
        sink.ShowMessage(LoadStringById(kMsgUnsafeNames) + unsafe);
    {
        std::lock_guard<std::mutex> lock(AppendMutex());
        // This mode creates a missing file and puts all writes at the end. Reading is needed to
        // find the size, and binary keeps "\r\n" from being translated.
        std::fstream file(path.str(), std::ios::binary | std::ios::in | std::ios::out | std::ios::app);
        if (!file.is_open()) {
            sink.ShowMessage(LoadStringById(kMsgOpenFailed) + "\n" + path);
            return false;
        }
        // The size is taken under the lock, so of two runs starting on an empty file only the
        // first writes the header.
        file.seekg(0, std::ios::end);
        const bool emptyFile = file.tellg() == std::streampos(0);
        // Resets any error state left by the seek, which would otherwise block the writes.
        file.clear();
        if (emptyFile)
            file << Utf8ToGbk(CutLine(CutHeaderCells(ctx.layout, ctx.subjectName)).str()) << "\r\n";
        // With no rows a new file still gets its header, but the run returns false.
        if (rows->empty()) {
            file.flush();
            sink.ShowMessage(LoadStringById(kMsgNoRows));
            return false;
        }
        file << block;
        file.flush();
        // Tested after the flush, so a failure while the buffer is written out is noticed as well.
        if (!file) {
            sink.ShowMessage(LoadStringById(kMsgSaveFailed) + "\n" + path);
            return false;
        }
    }
    Finish(sink, path);
    return true;
}

ImageQueryStatus ImageQuery(const CMySQLOperation& task, const CString& db, const CString& table,
                            const CString& name, const CString& admission, std::vector<ResultRow>& rows) {
    rows.clear();
    Connection c(task, db);
    if (!c.ok())
        return ImageQueryStatus::kFailed;
    // Checked after the connection, so an unreachable database is reported as a failure and not as
    // a missing table. The check uses a connection of its own while c stays open for the query.
    if (!TableExists(task, db, table))
        return ImageQueryStatus::kNoTable;
    if (!results::SelectColumns(c.op, table, ResultColumns(),
                                ImageQueryCondition(c.op.m_mysql, name, admission), rows))
        return ImageQueryStatus::kFailed;
    return ImageQueryStatus::kOk;
}

}  // namespace queries
