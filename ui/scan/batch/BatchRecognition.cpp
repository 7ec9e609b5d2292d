/*
 * Reads listed sheets again and stores what is recognised now. LoadBatchEntries builds the list
 * over a connection of its own; BatchRecognitionThreadProc then runs a BatchRun, whose pool
 * threads decode and identify sheets ahead in ReadSheet, while the calling thread takes them in
 * list order and does the checks, cuts and database writes in Sheet. Each stored sheet is one
 * transaction with a savepoint, so a refused statement undoes that sheet alone. A sheet that fails
 * recognition is only reported, whereas a refused write ends the run.
 */
#include "ui/scan/batch/BatchRecognition.h"

#include <mysql.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>

#include "afx/stringtable.h"
#include "database/SqlText.h"
#include "element/Course.h"
#include "element/Examination.h"
#include "element/IdenParms.h"
#include "element/Template.h"
#include "logic/LogicGlobalPtr.h"
#include "ui/scan/AdmissionReading.h"
#include "ui/scan/ErrorKind.h"
#include "ui/scan/SheetCutting.h"
#include "ui/scan/SheetIdentification.h"
#include "ui/scan/run/ImageStore.h"
#include "ui/scan/run/ScannedSheetsRun.h"
#include "ui/scan/run/SheetPool.h"
#include "ui/shell/services/TextConvert.h"

using karvelo_sql::QuoteIdentifier;
using karvelo_sql::QuoteValue;

namespace {

using Rows = std::vector<std::vector<CString>>;

// Lets a unique_ptr free the result set on each way out of Query, an exception included.
struct ResultDeleter {
    void operator()(MYSQL_RES* r) const { mysql_free_result(r); }
};

// A null connection or an empty statement counts as a failure. LoadBatchEntries relies on this
// when it empties the text for a missing table name.
bool Execute(MYSQL* mysql, const CString& sql) {
    return mysql && !sql.IsEmpty() && mysql_real_query(mysql, sql.GetString(), sql.str().size()) == 0;
}

// A query's rows, null fields as empty texts; false when it failed.
bool Query(MYSQL* mysql, const CString& sql, Rows& rows) {
    rows.clear();
    if (!Execute(mysql, sql))
        return false;
    std::unique_ptr<MYSQL_RES, ResultDeleter> result(mysql_store_result(mysql));
    // The store call also returns null for a statement that has no result set, so Query suits only
    // statements that return rows.
    if (!result)
        return false;
    const unsigned fields = mysql_num_fields(result.get());
    while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
        const unsigned long* lengths = mysql_fetch_lengths(result.get());
        std::vector<CString> values;
        for (unsigned i = 0; i < fields; ++i)
            values.emplace_back(row[i] ? CString(std::string(row[i], lengths[i]).c_str()) : CString());
        rows.push_back(std::move(values));
    }
    return true;
}

// The status column of a status category.
const char* StatusColumn(int type) {
    static const char* const columns[] = {"status_mult",       "status_null", "status_absent",
                                          "status_discipline", "status_ab",   "status_option"};
    // The bound kBatchRepeated equals the number of columns listed, because the status categories
    // come first in the enum. Error categories get null, so test with IsBatchErrorType before
    // using the result in a statement.
    return type >= 0 && type < kBatchRepeated ? columns[type] : nullptr;
}

// The error_type of an error category.
int ErrorType(int type) {
    switch (type) {
        case kBatchRepeated:
            return 2;
        case kBatchAbnormal:
            return 1;
        case kBatchAnchorFailure:
            return 3;
        default:
            return 0;
    }
}

// Puts ";" between paths but not after the last, so "a" and "b" give "a;b", the form that the
// entry constructor splits again.
CString Join(const std::vector<CString>& paths) {
    CString joined;
    for (size_t i = 0; i < paths.size(); ++i)
        joined += (i ? ";" : "") + paths[i];
    return joined;
}

// A statement the database refused: the sheet's writes are undone and the
// run ends (the database is not in a state to take more).
struct Refused : std::runtime_error {
    Refused() : std::runtime_error("refused") {}
};

// What reading a listed sheet gives before anything is stored: the sheet
// loaded on a dataset of its own (released with the read), its template
// and paper type, and the admission number.
struct ListedSheetRead {
    // Owns the dataset that `result` points into, so `result` is invalid once the shell is reset.
    // `tmpl` belongs to the course and outlives it.
    std::unique_ptr<scanrun::DatasetShell> shell;
    CSheetResult* result = nullptr;
    CTemplate* tmpl = nullptr;
    int abDoubt = 0;
    CString abLetter;
    int single = 1;
    CString admission, skewings;
    int code = -1;  // the library's code when the sheet was not identified
};

// Carries out one run. ReadSheet is the only method used on the pool threads; it reads m_param and
// m_pages, which Prepare has settled before the pool starts, and leaves the connection alone. The
// connection and m_inSheet belong to the thread that calls Run.
class BatchRun {
public:
    explicit BatchRun(CBatchRunParam& param) : m_param(param), m_observer(param.observer) {}

    int Run() {
        // Without an observer nothing could be reported, so the run is refused; Finish allows for
        // the null pointer too.
        if (!m_observer)
            return Finish(1);
        int refusal = 0;
        try {
            refusal = Prepare();
        } catch (const std::exception& e) {
            m_db.close();
            m_observer->ShowMessage(TextWith(kMsgBatchStopped, e.what()));
            return Finish(1);
        }
        if (refusal != 0) {
            m_observer->ShowMessage(LoadStringById(refusal));
            return Finish(1);
        }
        const int total = static_cast<int>(m_param.entries.size());
        int ended = 0;
        CString endMessage;
        // The pool lives inside this block, so it is destroyed before a handler runs and before
        // the connection is closed.
        try {
            // Sheets are read ahead on the pool and written here in list order.
            scanrun::OrderedReadPool<ListedSheetRead> pool(0, total, scanrun::RunThreadCount(m_param.runThreads),
                                                           [this](int i) { return ReadSheet(i); });
            for (int i = 0; i < total; ++i) {
                // The flag is looked at between sheets only, so a sheet whose writing has begun is
                // brought to its end.
                if (*m_param.stop == 1)
                    break;
                ListedSheetRead read = pool.Next();
                Sheet(i, read);
                // Progress counts sheets handled, whether they were stored or only reported.
                m_observer->SetProgress(i + 1, total, Counter(i + 1, total));
            }
        } catch (const Refused&) {
            // No Undo is needed here for a refused statement: Refuse has rolled the sheet back
            // before it throws.
            endMessage = LoadStringById(kMsgRowNotStored);
            ended = 1;
        } catch (const std::exception& e) {
            // An unexpected exception may arrive between a sheet's statements, so its half-written
            // rows are rolled back before the commit below.
            Undo();
            endMessage = TextWith(kMsgBatchStopped, e.what());
            ended = 1;
        } catch (...) {
            Undo();
            endMessage = TextWith(kMsgBatchStopped, "");
            ended = 1;
        }
        // Whatever whole sheets were written stay written.
        if (mysql_commit(m_db.m_mysql) != 0) {
            // Stored sheets are committed one by one already; this closes the transaction still
            // open. If it fails, its message replaces the one from the loop.
            endMessage = LoadStringById(kMsgBatchNotCommitted);
            ended = 1;
        }
        m_db.close();
        m_observer->ShowMessage(ended == 0 ? LoadStringById(kMsgRunDone) : endMessage);
        return Finish(ended);
    }

private:
    static CString Counter(int done, int total) {
        CString text;
        text.Format("%d/%d", done, total);
        return text;
    }
    static CString TextWith(int id, const CString& detail) {
        CString text = LoadStringById(id);
        // Replacing the marker instead of formatting keeps percent signs in an exception's text
        // from being read as format codes.
        text.Replace("%s", detail.GetString());
        return text;
    }

    // The start checks and the connection; the message id of a refusal.
    int Prepare() {
        // The checks that need no database come first, so a refusal there leaves no connection to
        // close.
        CTempletDataset* dataset = m_param.dataset;
        if (!dataset)
            return kMsgNoDataset;
        if (!m_param.exam || !m_param.course || dataset->templateCount < 1 || !dataset->templates ||
            dataset->templates[0].pageCount < 1)
            return kMsgNoTemplate;
        // The first template's page count is the measure for each listed sheet, whichever template
        // it is later identified as.
        m_pages = dataset->templates[0].pageCount;
        m_observer->SetProgress(0, static_cast<int>(m_param.entries.size()),
                                Counter(0, static_cast<int>(m_param.entries.size())));
        m_db = m_param.database;
        // The copied settings may carry the caller's open handle. Clearing it makes connect open
        // one for this run, and closing it later does not touch the caller's.
        m_db.m_mysql = nullptr;
        if (m_db.connect() != 1)
            return kMsgConnectFailed;
        if (m_db.select_db(m_param.exam->GetOtherName()) != 1) {
            m_db.close();
            return kMsgSelectFailed;
        }
        m_db.m_result_info = m_param.tables.result;
        m_db.m_error_info = m_param.tables.error;
        // Made before the transaction: a table created inside it would
        // commit a sheet's rows halfway.
        if (!m_db.ensure_table(kTableResult)) {
            m_db.close();
            return kMsgRowNotStored;
        }
        // With autocommit on, each statement would be final at once, and the savepoint could not
        // take back an insert when the delete after it fails.
        mysql_autocommit(m_db.m_mysql, 0);
        m_cutRoot = WideToUtf8(dataset->folderPath);
        return 0;
    }

    // Each return of Run passes through here. The stop flag is set before RunEnded, so an observer
    // that looks at the flag in that call already finds the run over.
    int Finish(int code) {
        *m_param.stop = 1;
        if (m_observer)
            m_observer->RunEnded();
        return code;
    }

    void Line(int messageId, const CString& paths) {
        m_observer->AddErrorRow(LoadStringById(messageId), paths);
    }

    // Goes back to the savepoint only, not to the start of the transaction. Does nothing outside a
    // sheet's statements, so calling it twice or before a savepoint exists is harmless.
    void Undo() {
        if (m_inSheet)
            Execute(m_db.m_mysql, "ROLLBACK TO SAVEPOINT batch_sheet");
        m_inSheet = false;
    }
    // Does not return, so callers need no return after it. It may be called before the savepoint
    // is set, as the duplicate query does; Undo then has nothing to roll back.
    [[noreturn]] void Refuse(const CString& paths) {
        Undo();
        Line(kMsgRowNotStored, paths);
        throw Refused();
    }

    // Decodes and recognises listed sheet i and reads its number. Runs on
    // the reading threads: it stores nothing and loads the sheet on a
    // dataset of its own.
    ListedSheetRead ReadSheet(int i) const {
        ListedSheetRead read;
        const CSheetImageEntry& entry = m_param.entries[i];
        // An entry with too few pages comes back empty; Sheet repeats this test and reports it.
        if (static_cast<int>(entry.pages.size()) < m_pages)
            return read;
        // Paths beyond the template's page count are dropped: with two pages and three paths, the
        // first two are read.
        const std::vector<CString> pages(entry.pages.begin(), entry.pages.begin() + m_pages);
        read.shell = std::make_unique<scanrun::DatasetShell>(*m_param.dataset);
        CTempletDataset* dataset = read.shell->Get();
        CCourse* course = m_param.course;
        // Identification runs only after the pages have loaded. A failed load therefore leaves the
        // code at -1, and Sheet chooses its message from that.
        const bool loaded =
            LoadSheetPages(dataset, Join(pages)) &&
            (read.code = IdentifySheetPages(read.abDoubt, read.abLetter, dataset, course)) == 0;
        CLoadedSheets* sheet = dataset->loadedSheets;
        read.result = loaded && sheet ? sheet->sheetResult : nullptr;
        // A null template is the one sign of failure that Sheet tests; it covers a failed load, a
        // failed identification and an index that yields no template.
        read.tmpl = read.result ? dynamic_cast<CTemplate*>(course->item(sheet->templateIndex)) : nullptr;
        if (read.tmpl) {
            read.admission = ReadAdmissionNumber(read.single, read.result, read.tmpl, m_param.barcodeModule);
            // Copied out of the sheet because Sheet releases the dataset before it writes the row.
            read.skewings = read.result->skewText;
        }
        return read;
    }

    // One listed sheet through the sheet road; rows only for a sheet
    // recognised now.
    void Sheet(int i, ListedSheetRead& read) {
        const CSheetImageEntry& entry = m_param.entries[i];
        const int type = m_param.type;
        if (static_cast<int>(entry.pages.size()) < m_pages) {
            Line(kMsgEntryShort, entry.paths);
            return;
        }
        const std::vector<CString> pages(entry.pages.begin(), entry.pages.begin() + m_pages);
        const CString pageList = Join(pages);
        const CString rowList = RowImagePath(pages);
        const ImageOutputSettings output = ImageOutputForPages(pageList, CurrentImageOutputSettings());

        CCourse* course = m_param.course;
        CSheetResult* result = read.result;
        CTemplate* tmpl = read.tmpl;
        const CString abLetter = read.abLetter;
        if (!tmpl) {
            Line(SheetFailureMessageId(read.code, kMsgAnchorFailure), rowList);
            return;
        }
        // The status starts with the A/B doubt alone; SaveCutImages works on the same variable,
        // and StatusColumns then turns it into the six column texts.
        int status = read.abDoubt == 1 ? kStatusAb : 0;

        const CString admission = read.admission;
        const CString skewings = read.skewings;
        // A zero here gives an error line whose text is filled in only for the abnormal number
        // category; the others show the paths with an empty text.
        if (read.single == 0) {
            m_observer->AddErrorRow(type == kBatchAbnormal ? LoadStringById(kMsgAdmissionSeveral) : CString(),
                                    rowList);
            return;
        }
        // A number that is empty or contains a dot is turned away before it is used in a query, a
        // cut or a row.
        if (admission.IsEmpty() || admission.Find('.') >= 0) {
            Line(kMsgAdmissionSeveral, rowList);
            return;
        }
        CIdenParms& parms = *CLogicGlobalPtr().GetGlobalPtr();
        CString name;
        if (course->GetIsMatchStuInfo() == 1) {
            Rows rows;
            const CString sql = "SELECT " + QuoteIdentifier(m_db.m_info_stu_name) + ", " +
                                QuoteIdentifier(m_db.m_stu_center_no) + " FROM " +
                                QuoteIdentifier(m_db.m_stu_info) + " WHERE " +
                                QuoteIdentifier(m_db.m_info_stu_admission) + " = " +
                                QuoteValue(m_db.m_mysql, admission) + " LIMIT 1";
            // A failed lookup and an unknown student are treated alike: the sheet is reported and
            // the run goes on. The duplicate query below ends the run instead, because inserting
            // without its answer could give a student two rows.
            if (!Query(m_db.m_mysql, sql, rows) || rows.empty() || rows[0].size() != 2) {
                Line(kMsgAdmissionSeveral, rowList);
                return;
            }
            name = rows[0][0];
            // The student's centre number goes into the shared recognition parameters, with "001"
            // for an empty one. When the course does no matching, the value already held there is
            // used.
            parms.extra_code = rows[0][1].IsEmpty() ? CString("001") : rows[0][1];
        }
        const CString centre = parms.extra_code;
        // A sheet from an error category has no result row yet, so a row under its number means a
        // duplicate. This also catches two listed sheets of one student: the first is committed,
        // and the second finds its row.
        if (IsBatchErrorType(type)) {
            Rows rows;
            const CString sql = "SELECT " + QuoteIdentifier(m_db.m_image_path) + " FROM " +
                                QuoteIdentifier(m_param.tables.result) + " WHERE " +
                                QuoteIdentifier(m_db.m_stu_admission) + " = " +
                                QuoteValue(m_db.m_mysql, admission) + " LIMIT 1";
            if (!Query(m_db.m_mysql, sql, rows))
                Refuse(rowList);
            if (!rows.empty()) {
                // The text is the stored sheet's paths, "?" and this sheet's paths, the same
                // layout that LoadBatchEntries takes apart for repeated sheets.
                m_observer->AddErrorRow(LoadStringById(kMsgSheetRepeated),
                                        (rows[0].empty() ? CString() : rows[0][0]) + "?" + rowList);
                return;
            }
        } else if (admission != entry.admission) {
            // Another student's row is never overwritten by this sheet.
            Line(kMsgNumberDiffers, rowList);
            return;
        }

        CString stuResult;
        std::vector<ElectiveChoice> electives;
        // The cuts come before the savepoint because the row needs the answer text, the status and
        // the elective choices they yield.
        if (SaveCutImages(&stuResult, &status, result, tmpl, admission, m_cutRoot, electives, pageList,
                          course->GetIsVirtualCut(), output, centre) != 1) {
            Line(kMsgPartialCut, rowList);
            return;
        }
        const CString options = ElectiveOptionsText(electives);
        CString null, mult, absent, discipline, option, ab;
        StatusColumns(null, mult, absent, discipline, option, ab, status, m_cutRoot, centre, admission,
                      nullptr);
        // Nothing below uses the loaded sheet, so its memory is given back before the database
        // work. `result` must not be used after this line.
        read.shell.reset();
        // Covers both a course without matching and a student row with an empty name.
        if (name.IsEmpty())
            name = admission;

        if (!Execute(m_db.m_mysql, "SAVEPOINT batch_sheet"))
            Refuse(rowList);
        // Set only once the savepoint exists; otherwise Undo would ask for a savepoint the server
        // does not know.
        m_inSheet = true;
        if (IsBatchErrorType(type)) {
            CString way;
            way.Format("%d", entry.wayFlag);
            // The values are passed by position, without column names, so their order must stay in
            // step with what operate_info_null expects for the result table.
            const std::vector<CString> row{admission, name, stuResult, rowList,    abLetter,
                                           null,      mult, absent,    discipline, option,
                                           ab,        way,  options,   skewings};
            if (m_db.operate_info_null(row, kTableResult, kOpInsert) != 1)
                Refuse(rowList);
            // Deletes by the listed id, so other error rows with the same paths stay. Insert and
            // delete share the savepoint: if either is refused, the sheet keeps its error row and
            // gets no result row.
            const CString remove = "DELETE FROM " + QuoteIdentifier(m_param.tables.error) +
                                   " WHERE id = " + QuoteValue(m_db.m_mysql, entry.rowId);
            if (!Execute(m_db.m_mysql, remove))
                Refuse(rowList);
        } else {
            // Rewrites only what reading again can change: answers, status columns, elective
            // choices and skew text. Name, paths, way flag and paper type keep their stored
            // values.
            CString sql = "UPDATE " + QuoteIdentifier(m_param.tables.result) + " SET ";
            const std::pair<const CString*, const CString*> values[] = {
                {&m_db.m_stu_result, &stuResult},
                {&m_db.m_status_null, &null},
                {&m_db.m_status_mult, &mult},
                {&m_db.m_status_absent, &absent},
                {&m_db.m_status_discipline, &discipline},
                {&m_db.m_status_option, &option}};
            for (const auto& [column, value] : values)
                sql += QuoteIdentifier(*column) + " = " + QuoteValue(m_db.m_mysql, *value) + ", ";
            // Both the id and the admission number must match, so a row that was given another
            // number since it was listed is left alone.
            sql += "`status_ab` = " + QuoteValue(m_db.m_mysql, ab) +
                   ", `stu_options` = " + QuoteValue(m_db.m_mysql, options) +
                   ", `skewings` = " + QuoteValue(m_db.m_mysql, skewings) +
                   " WHERE id = " + QuoteValue(m_db.m_mysql, entry.rowId) + " AND " +
                   QuoteIdentifier(m_db.m_stu_admission) + " = " + QuoteValue(m_db.m_mysql, admission);
            if (!Execute(m_db.m_mysql, sql))
                Refuse(rowList);
            // Matched rows are counted, not changed ones: a sheet that reads exactly as before
            // changes nothing, yet its row is still there.
            if (MatchedRows() != 1) {
                // Removed or renumbered since it was listed: nothing to update.
                Undo();
                Line(kMsgListedRowGone, rowList);
                return;
            }
        }
        // Cleared before the commit, which discards the savepoint. An exception from the observer
        // afterwards then makes Undo do nothing.
        m_inSheet = false;
        // Each sheet is committed before the list shows it: a crash keeps
        // every sheet shown, and the rest keep their listed rows.
        (void)i;
        if (mysql_commit(m_db.m_mysql) != 0)
            throw Refused();
        m_observer->AddResultRow(admission, name, abLetter,
                                 StatusText(ab, absent, discipline, null, mult, option), stuResult);
    }

    // Rows an UPDATE found (changed or not): "Rows matched: N ...".
    int MatchedRows() {
        const char* info = mysql_info(m_db.m_mysql);
        const char* at = info ? std::strstr(info, "Rows matched:") : nullptr;
        // Skips the 13 characters of "Rows matched:"; atoi passes over the blank, so "Rows
        // matched: 1  Changed: 0  Warnings: 0" gives 1. The fallback counts changed rows by
        // default.
        return at ? std::atoi(at + 13) : static_cast<int>(mysql_affected_rows(m_db.m_mysql));
    }

    CBatchRunParam& m_param;
    RecognitionRunObserver* m_observer;
    CMySQLOperation m_db;
    CString m_cutRoot;
    int m_pages = 0;
    // True from the savepoint until the sheet's last statement has succeeded or been undone.
    bool m_inSheet = false;
};

}  // namespace

int BatchTypeText(int type) {
    // Positions follow the category enum. A category added there without a text here would give 0,
    // the same as a type out of range.
    static const int texts[kBatchTypeCount] = {61222, 61223, 146, 147, 239, 61224, 240, 241, 204};
    return type >= 0 && type < kBatchTypeCount ? texts[type] : 0;
}

// `paths` is declared before `pages`, so it is already filled when it is split; swapping the two
// members would split an empty text. A way flag that is not a number becomes 0.
CSheetImageEntry::CSheetImageEntry(CString paths_, CString wayFlag_)
    : paths(std::move(paths_)), pages(SplitPageList(paths)), wayFlag(std::atoi(wayFlag_.GetString())) {}

BatchTables BatchTablesOf(CCourse* course) {
    if (!course)
        return {};
    BatchTables tables;
    tables.result.Format("%s_%s_result_info", course->GetOtherName().GetString(),
                         course->GetTypeOtherName().GetString());
    tables.error.Format("%s_%s_error_info", course->GetOtherName().GetString(),
                        course->GetTypeOtherName().GetString());
    tables.error.MakeLower();
    return tables;
}

bool LoadBatchEntries(const CMySQLOperation& settings, const CString& examAlias, const BatchTables& tables,
                      int type, std::vector<CSheetImageEntry>& entries) {
    if (type < 0 || type >= kBatchTypeCount)
        return false;
    CMySQLOperation op = settings;
    // As in the run, the copy must not use or close the caller's handle.
    op.m_mysql = nullptr;
    if (op.connect() != 1)
        return false;
    if (op.select_db(examAlias) != 1) {
        op.close();
        return false;
    }
    CString sql;
    // Both queries return four columns in the same order, with an empty text where an error row
    // has no admission number, so one loop reads either.
    if (IsBatchErrorType(type)) {
        const CString table = QuoteIdentifier(tables.error);
        sql.Format("SELECT id, %s, way_flag, '' FROM %s WHERE %s = %d ORDER BY id",
                   QuoteIdentifier(op.m_image_path).GetString(), table.GetString(),
                   QuoteIdentifier(op.m_error_type).GetString(), ErrorType(type));
        if (table.IsEmpty())
            sql.Empty();
    } else {
        const CString table = QuoteIdentifier(tables.result);
        sql.Format("SELECT id, %s, way_flag, %s FROM %s WHERE %s = '1' ORDER BY id",
                   QuoteIdentifier(op.m_image_path).GetString(),
                   QuoteIdentifier(op.m_stu_admission).GetString(), table.GetString(), StatusColumn(type));
        if (table.IsEmpty())
            sql.Empty();
    }
    Rows rows;
    const bool ok = Query(op.m_mysql, sql, rows);
    op.close();
    if (!ok)
        return false;
    // Collected apart from `entries`, so a failed load leaves the caller's list as it was.
    std::vector<CSheetImageEntry> listed;
    for (const auto& row : rows) {
        if (row.size() != 4)
            continue;
        // For a repeated sheet, "a1;a2?b1;b2" is cut down to "b1;b2"; reading the front part would
        // process the sheet already stored.
        CString paths = row[1];
        // A repeated sheet's row holds the stored sheet's paths, "?" and
        // this sheet's paths.
        if (type == kBatchRepeated && paths.Find('?') >= 0)
            paths = paths.Mid(paths.Find('?') + 1);
        CSheetImageEntry entry(paths, row[2]);
        entry.rowId = row[0];
        entry.admission = row[3];
        listed.push_back(std::move(entry));
    }
    entries = std::move(listed);
    return true;
}

// Works on the calling thread and holds `param` by reference, so it must stay alive and its
// entries unchanged until this returns.
int BatchRecognitionThreadProc(CBatchRunParam& param) {
    return BatchRun(param).Run();
}
