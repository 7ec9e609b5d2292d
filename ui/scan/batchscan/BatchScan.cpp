/*
 * Moves scanned pages from the feeder to committed database rows: one thread drives the scanner,
 * and a second, started anew for a batch, reads the sheets. A page path goes from OnBeforeScan
 * through OnAfterScan into the queue, TakeSheet gathers the paths into a sheet, and Sheet
 * identifies, matches, files, cuts and records it. The queue's end mark has to be set before the
 * scan thread joins the worker, or the join would wait on a worker that is itself waiting for
 * pages. A sheet's row is committed before its spool pages are dealt with, so a crash leaves pages
 * that can be queued again.
 */
#include "ui/scan/batchscan/BatchScan.h"

#include <mysql.h>

#include <deque>
#include <memory>
#include <filesystem>
#include <fstream>
#include <new>
#include <stdexcept>

#include "afx/module.h"
#include "afx/stringtable.h"
#include "element/Course.h"
#include "element/Examination.h"
#include "element/IdenParms.h"
#include "element/Template.h"
#include "logic/LogicGlobalPtr.h"
#include "scanner/ScanXpress.h"
#include "ui/scan/AdmissionReading.h"
#include "ui/scan/ErrorKind.h"
#include "ui/scan/SheetCutting.h"
#include "ui/scan/SheetIdentification.h"
#include "ui/scan/run/ImageStore.h"
#include "ui/scan/run/RunCommon.h"
#include "ui/scan/run/ScannedSheetsRun.h"
#include "ui/shell/services/Combinatorics.h"
#include "ui/shell/services/FileUtils.h"
#include "ui/shell/services/ImageFileUtils.h"
#include "ui/shell/services/TextConvert.h"

namespace fs = std::filesystem;

// Integer division gives the number of whole sheets, so a sheet is complete when that exceeds the
// sheets already counted. With pagesPerSheet 2, page "a" gives 1 / 2 = 0 and leaves "a;" in
// current; page "b" gives 2 / 2 = 1, returns "a;b" and empties current. A pagesPerSheet below 1
// counts as 1.
bool SheetCounter::AddPage(const CString& page, CString& sheet) {
    current += page;
    ++pages;
    if (sheets < pages / std::max(1, pagesPerSheet)) {
        ++sheets;
        sheet = current;
        current.Empty();
        return true;
    }
    current += ";";
    return false;
}

namespace {

using scanrun::Join;
using scanrun::Number;
using scanrun::TurnedCopies;

std::map<CString, CStudent> Students(const MatchedStudentCache& cache) {
    return cache.Students();
}

struct SetUpFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct RowRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One batch's reader, with a database connection of its own. Run calls Prepare, then TakeSheet and
// Sheet in turn until no whole sheet is left or an exception ends the loop, then End. The room
// counts and collected messages start afresh because a new object is built for the next batch.
class BatchWorker {
public:
    // m_state and m_sink are references taken through m_param, so m_param has to stay declared
    // before them; it also keeps the state alive while the worker runs.
    explicit BatchWorker(ScanThreadParamPtr param)
        : m_param(std::move(param)), m_state(*m_param->state), m_sink(*m_param->sink) {}

    int Run() {
        try {
            Prepare();
        } catch (...) {
            if (m_connected)
                m_db.close();
            m_connected = false;
            m_state.EndAcquisition();
            m_sink.WorkerFailed();
            return 1;
        }
        // Whatever ends this loop, End still runs, so the connection is closed and the screen
        // hears WorkerEnded. Only a failed set-up goes through WorkerFailed instead.
        try {
            while (TakeSheet())
                Sheet();
        } catch (const RowRefused&) {
            // Its list line names the sheet already.
        } catch (const std::bad_alloc&) {
            m_sink.ShowMessage("memory exception");
        } catch (const fs::filesystem_error&) {
            m_sink.ShowMessage("file exception");
        } catch (...) {
            m_sink.ShowMessage("exception");
        }
        return End();
    }

private:
    void Prepare() {
        CExamination* exam = m_param->exam;
        m_course = m_param->course;
        m_dataset = m_param->dataset;
        if (!exam || !m_course)
            throw SetUpFailed("subject");
        m_cutPath = exam->GetCutPath();
        std::error_code ec;
        if (m_cutPath.IsEmpty() || !fs::is_directory(fs::path(m_cutPath.GetString()), ec))
            throw SetUpFailed("cut path");
        if (!m_dataset || m_dataset->templateCount < 1 || !m_dataset->templates ||
            m_dataset->templates[0].pageCount < 1)
            throw SetUpFailed("dataset");
        m_pagesPerSheet = m_dataset->templates[0].pageCount;
        m_db = m_param->database;
        // Only the settings are wanted from the copy. Clearing the handle makes this worker open
        // its own connection, since two threads must not run queries on one MySQL handle at the
        // same time.
        m_db.m_mysql = nullptr;
        m_db.m_database.Empty();  // the exam's database is selected below
        if (m_db.connect() != 1)
            throw SetUpFailed("connect");
        // Set straight after connecting, so that a failure in a later step makes Run close the
        // connection.
        m_connected = true;
        if (m_db.select_db(exam->GetOtherName()) != 1)
            throw SetUpFailed("database");
        m_db.m_result_info = m_param->resultTable;
        m_db.m_error_info = m_param->errorTable;
        const CString create = m_db.create_table(kTableResult);
        mysql_real_query(m_db.m_mysql, create.GetString(), create.GetLength());
        m_scanFolder = ScanImageFolder(m_param->saveFolder, exam->GetName(), m_course->GetName(),
                                       m_course->GetTypeName());
        if (m_scanFolder.IsEmpty())
            throw SetUpFailed("names");
        fs::create_directories(fs::path(m_scanFolder.GetString()), ec);
        m_examAlias = exam->GetOtherName();
        m_cutRoot = WideToUtf8(m_dataset->folderPath);

        // The seed puts page i at position i, which for three pages is 0, 1, 2. With page-order
        // trials on, m_orders is filled with permutations of it; otherwise the scanned order is
        // the only one tried.
        std::vector<int> seed(static_cast<size_t>(m_pagesPerSheet));
        for (int i = 0; i < m_pagesPerSheet; ++i)
            seed[static_cast<size_t>(i)] = i;
        if (m_param->pageOrderTrials == 1)
            EnumeratePermutations(m_orders, seed);
        if (m_orders.empty())
            m_orders.push_back(seed);
        CIdenParms* parms = CLogicGlobalPtr().GetGlobalPtr();
        parms->image_save_as_format = "png";
        parms->image_compression_ratio = -1;
        // From here a row lasts only once mysql_commit has succeeded, which is why Sheet leaves
        // the spool pages alone until Commit returns.
        mysql_autocommit(m_db.m_mysql, 0);
    }

    // A whole sheet, waiting on the queue while the scanner feeds.
    bool TakeSheet() {
        CString path;
        // A false Wait ends the gathering, and m_pending keeps the short rest, say 1 page of a
        // 2-page sheet, for End to report. It never holds more than one sheet's pages, so the
        // others stay in the queue for the next worker.
        while (static_cast<int>(m_pending.size()) < m_pagesPerSheet && m_state.queue->Wait(path))
            m_pending.push_back(path);
        if (static_cast<int>(m_pending.size()) < m_pagesPerSheet)
            return false;
        m_scanned.assign(m_pending.begin(), m_pending.begin() + m_pagesPerSheet);
        m_pending.erase(m_pending.begin(), m_pending.begin() + m_pagesPerSheet);
        return true;
    }

    // Pairs with dataset_loading_sheets: TryOrders calls it after a failed order, and Sheet before
    // each return, once it has read what it needs from the loaded pages.
    void Release() { dataset_releasing_sheets(m_dataset); }

    // Loads the files in one candidate order after another until IdentifySheetPages returns 0. A
    // code k from 1 to the page count rules out the page at position k, so every order with that
    // page there is dropped. With three pages and order 0, 1, 2, a k of 2 drops 0, 1, 2 and 2, 1,
    // 0. The order just tried is always among those dropped, so the loop ends. On true the pages
    // stay loaded for the caller; on false they are released.
    bool TryOrders(const std::vector<CString>& files, int& abDoubt, CString& ab) {
        std::vector<std::vector<int>> working = m_orders;
        while (!working.empty()) {
            const std::vector<int> current = working.front();
            std::vector<std::wstring> array;
            for (int i : current)
                array.push_back(Utf8ToWide(files[static_cast<size_t>(i)].GetString()));
            dataset_loading_sheets(m_dataset, m_pagesPerSheet, array.data());
            abDoubt = 0;
            ab.Empty();
            const int k = IdentifySheetPages(abDoubt, ab, m_dataset, m_course);
            m_identifyCode = k;
            if (k == 0)
                return true;
            Release();
            // A code outside the page range names no page to rule out, so the remaining orders are
            // not tried.
            if (k < 1 || k > m_pagesPerSheet)
                return false;
            const int position = k - 1, page = current[static_cast<size_t>(position)];
            std::erase_if(
                working, [&](const std::vector<int>& o) { return o[static_cast<size_t>(position)] == page; });
        }
        return false;
    }

    // Tries the pages as scanned, then turned copies of them if rotationRetry is 1. A false Keep
    // after success sets m_cutFromCopies, and m_turned stays alive so that Sheet can still cut
    // from the copies.
    bool Identify(int& abDoubt, CString& ab) {
        if (TryOrders(m_scanned, abDoubt, ab))
            return true;
        if (m_param->rotationRetry != 1)
            return false;
        m_turned = std::make_unique<TurnedCopies>(m_scanned);
        if (!m_turned->Ok() || !TryOrders(m_turned->Copies(), abDoubt, ab))
            return false;
        m_cutFromCopies = !m_turned->Keep();
        return true;
    }

    void Statistics() { m_sink.ShowStatistics(); }

    // Commits the sheet's rows; a refused commit ends the worker.
    void Commit(const CString& paths) {
        if (mysql_commit(m_db.m_mysql) != 0)
            Refused(paths);
    }

    // counter: the kind's own counter besides the errors, or -1. The sheet's
    // pages stay in the spool folder, where the row points.
    void ErrorRow(int type, const CString& paths, int messageId, int counter) {
        const ErrorRowWrite written = WriteErrorRowOnce(m_db, type, paths, 1);
        if (written == ErrorRowWrite::Refused)
            Refused(paths);
        Commit(paths);
        KeepSpoolPages(m_scanned);
        // Read again after a crash: recorded and listed before.
        if (written == ErrorRowWrite::Known)
            return;
        m_sink.AddErrorRow(LoadStringById(messageId), paths);
        m_state.counters.Add(kCounterErrors, 1);
        if (counter >= 0)
            m_state.counters.Add(counter, 1);
        Statistics();
    }

    // Lists the sheet, then throws to end the reading loop in Run. Callers release the loaded
    // pages first, because the throw skips the rest of Sheet.
    [[noreturn]] void Refused(const CString& paths) {
        m_sink.AddErrorRow(LoadStringById(kMsgRowNotStored), paths);
        throw RowRefused("row refused");
    }

    // The room's counts from the cache when none are kept yet, and the icon
    // view's students on the room's first sheet.
    void RoomFromCache(bool recognisedSheet) {
        const std::map<CString, CStudent> students = Students(*m_state.cache);
        // Both counts at zero mean this worker has not counted yet. With 30 students in the cache,
        // one of them with a sheet, the first call gives 1 and 29; the next recognised sheet makes
        // it 2 and 28.
        if (m_recognised == 0 && m_missing == 0) {
            for (const auto& [admission, student] : students)
                ++(student.m_hasSheet == 1 ? m_recognised : m_missing);
        } else if (recognisedSheet) {
            ++m_recognised;
            --m_missing;
        }
        if (!m_state.roomShown.load() && !students.empty()) {
            m_sink.SetRoomStudents(students);
            m_state.roomShown = true;
        }
    }

    // Stores the pages in scanned order: "{folder}{school}/{admission}_{A..}";
    // the spool pages stay until the row is committed.
    FiledSheet FilePages(const CString& school, const CString& admission, const CString& copyFolder) {
        FiledSheet filed;
        filed.spool = m_scanned;
        const CString sheetFolder = school.IsEmpty() ? m_scanFolder : JoinPath(m_scanFolder, school);
        std::error_code ec;
        fs::create_directories(fs::path(sheetFolder.GetString()), ec);
        bool copyReady = false;
        // create_directories returns false for a folder that already exists, so is_directory
        // decides that case.
        if (!copyFolder.IsEmpty())
            copyReady = fs::create_directories(fs::path(copyFolder.GetString()), ec) ||
                        fs::is_directory(fs::path(copyFolder.GetString()), ec);
        for (size_t i = 0; i < m_scanned.size(); ++i) {
            const CString ext = PageExtension(m_scanned[i]);
            const CString target =
                JoinPath(sheetFolder, admission + "_" + CString(static_cast<char>('A' + i)) + ext);
            // A page that cannot be stored stays in filed.pages under its spool path, so the row
            // still names every page in order. It is also noted in a text list in the folder, gets
            // a message at the end and is not copied.
            if (!StorePageFile(m_scanned[i], target)) {
                std::ofstream list(JoinPath(sheetFolder, "移动失败图片.txt").GetString(),
                                   std::ios::app | std::ios::binary);
                CString entry;
                entry.Format("%s %s %d\n", admission.GetString(), target.GetString(), static_cast<int>(i));
                list << entry.GetString();
                m_messages.push_back(target + " 移动失败！");
                filed.pages.push_back(m_scanned[i]);
                continue;
            }
            filed.pages.push_back(target);
            if (copyFolder.IsEmpty())
                continue;
            // The third page of admission number 1001 is filed as 1001_C and copied as pic_3, both
            // with the scanned page's extension. A failed copy costs only a message; the row does
            // not change.
            const CString copy = JoinPath(copyFolder, "pic_" + CString(static_cast<char>('1' + i)) + ext);
            if (!copyReady || !fs::copy_file(fs::path(target.GetString()), fs::path(copy.GetString()),
                                             fs::copy_options::overwrite_existing, ec))
                m_messages.push_back(copy + " 图片还原失败！");
        }
        filed.imagePath = RowImagePath(filed.pages);
        return filed;
    }

    // A stored row made of links or copies of these spool pages is this
    // sheet, read again after a crash.
    bool StoredIsThisSheet(const CString& stored) const { return StoredRowIsTheseFiles(stored, m_scanned); }

    // Takes one sheet from identification to its committed row. An early return means the sheet
    // became an error row or was already recorded, and the next sheet is read; a refused row or
    // another exception stops the worker.
    void Sheet() {
        m_turned.reset();
        m_cutFromCopies = false;
        // Rows name the pages in scanned order, whatever order identified them.
        const CString list = RowImagePath(m_scanned);
        int abDoubt = 0;
        CString abLetter;
        const bool identified = Identify(abDoubt, abLetter);
        CLoadedSheets* loaded = m_dataset->loadedSheets;
        // Points into the loaded sheets, so everything read through it has to be taken before
        // Release. It stays null when identification failed or nothing is loaded.
        CSheetResult* result = identified && loaded ? loaded->sheetResult : nullptr;
        CTemplate* tmpl = result ? dynamic_cast<CTemplate*>(m_course->item(loaded->templateIndex)) : nullptr;
        if (!result || !tmpl) {
            Release();
            ErrorRow(3, list, SheetFailureMessageId(m_identifyCode, kMsgAnchorFailure), kCounterAnchorFailure);
            return;
        }
        int status = abDoubt == 1 ? kStatusAb : 0;
        int single = 1;
        const CString admission = ReadAdmissionNumber(single, result, tmpl, m_param->barcodeModule);
        const CString skewings = result->skewText;
        if (single == 0) {
            Release();
            ErrorRow(1, list, kMsgAdmissionSeveral, kCounterAbnormal);
            return;
        }

        // Lives until Sheet returns, so matching, inserting and committing for this admission
        // number all happen under one lock.
        scanrun::SheetLock lock(m_db, m_param->resultTable, admission);
        if (!lock.Held()) {
            Release();
            Refused(list);
        }
        CString name, school, centre;
        std::vector<ScanErrorEntry> refused;
        CMySQLOperation matcher = m_db;
        RecognitionCounters raised;
        const int matchStudent = m_course->GetIsMatchStuInfo();
        // The callback lets the matcher compare a stored row with this sheet's spool files, which
        // tells a sheet read again after a crash from a second sheet with the same number.
        const int matched = MatchStudent(name, school, *m_state.cache, nullptr, m_param->studentTypes, &refused,
                                         admission, list, matchStudent, m_param->verificationMode, &raised, 1,
                                         matcher, &centre,
                                         [this](const CString& stored) { return StoredIsThisSheet(stored); });
        if (matched == kMatchSameSheet) {
            // Committed before a crash: only the spool pages were left.
            Release();
            FiledSheet filed;
            filed.spool = m_scanned;
            filed.pages = m_scanned;
            for (const auto& [number, student] : m_state.cache->Students())
                if (number == admission && SplitPageList(student.m_sheetPath).size() == m_scanned.size())
                    filed.pages = SplitPageList(student.m_sheetPath);
            FinishFiledSheet(filed);
            return;
        }
        if (matched == kMatchErrorKnown) {
            // Its error row was written before a crash: only the spool was left.
            Release();
            KeepSpoolPages(m_scanned);
            return;
        }
        // The matcher may hand back several lines and raise several counters for one sheet, but
        // the error count goes up by one. A refused row leaves before the commit.
        if (matched != 1) {
            m_state.counters.Add(kCounterDuplicate, raised.duplicate);
            m_state.counters.Add(kCounterAbnormal, raised.abnormal);
            for (const ScanErrorEntry& e : refused)
                m_sink.AddErrorRow(LoadStringById(e.messageId), e.text);
            Release();
            if (matched == kMatchRowRefused)
                Refused(list);
            Commit(list);
            KeepSpoolPages(m_scanned);
            RoomFromCache(false);
            m_sink.ShowMatchScope(m_state.cache->Scope());
            m_state.counters.Add(kCounterErrors, 1);
            Statistics();
            return;
        }
        if (centre.IsEmpty())
            centre = "001";
        if (!school.IsEmpty() && !IsSafePathComponent(school.GetString()))
            school.Empty();
        CString copyFolder;
        if (CLogicGlobalPtr().GetGlobalPtr()->recover_flag) {
            copyFolder = PageCopyFolder(m_cutPath, m_examAlias, m_course->GetOtherName(),
                                        m_course->GetTypeOtherName(), centre, admission);
            if (copyFolder.IsEmpty())
                m_messages.push_back(centre + "/" + admission + " 图片还原失败！");
        }
        const FiledSheet filed = FilePages(school, admission, copyFolder);
        const CString& imagePath = filed.imagePath;
        // Cutting has to read the images that were identified, so it takes the turned copies when
        // m_scanned does not hold them.
        std::vector<CString> cutPages = m_cutFromCopies ? m_turned->Copies() : m_scanned;

        CString stuResult;
        std::vector<ElectiveChoice> electives;
        // Fills the result text, status and electives while the sheets are still loaded. Any
        // return but 1 makes an error row that names the filed pages, not the spool pages, because
        // FilePages has already run.
        if (SaveCutImages(&stuResult, &status, result, tmpl, admission, m_cutRoot, electives, Join(cutPages),
                          m_course->GetIsVirtualCut(), ImageOutputSettings{"png", -1}, centre) != 1) {
            Release();
            const ErrorRowWrite written = WriteErrorRowOnce(m_db, 4, imagePath, 1);
            if (written == ErrorRowWrite::Refused)
                Refused(imagePath);
            Commit(imagePath);
            FinishFiledSheet(filed);
            if (written == ErrorRowWrite::Known)
                return;
            m_sink.AddErrorRow(LoadStringById(kMsgPartialCut), imagePath);
            m_state.counters.Add(kCounterErrors, 1);
            Statistics();
            return;
        }
        const CString options = ElectiveOptionsText(electives);
        CString null, mult, absent, discipline, option, ab;
        StatusColumns(null, mult, absent, discipline, option, ab, status, m_cutRoot, centre, admission,
                      &raised);
        Release();
        if (name.IsEmpty())
            name = admission;
        // The values carry no column names, so their order has to match the result table's
        // columns.
        const std::vector<CString> row{admission, name, stuResult, imagePath,  abLetter,
                                       null,      mult, absent,    discipline, option,
                                       ab,        "1",  options,   skewings};
        if (m_db.operate_info_null(row, kTableResult, kOpInsert) != 1)
            Refused(imagePath);
        // Committed before anything shows the sheet as recorded and before
        // its pages leave the spool.
        Commit(imagePath);
        FinishFiledSheet(filed);
        m_state.counters.Add(kCounterBorderline, raised.borderline);
        m_state.counters.Add(kCounterBlank, raised.blank);
        m_state.counters.Add(kCounterAbsent, raised.absent);
        m_state.counters.Add(kCounterViolation, raised.violation);
        m_state.counters.Add(kCounterAbBorderline, raised.abBorderline);
        m_state.counters.Add(kCounterElectiveBorderline, raised.electiveBorderline);
        m_state.counters.Add(kCounterRecognised, 1);
        Statistics();
        // Has to come before RoomFromCache, whose first count is read from the cache and must
        // include this sheet.
        if (matchStudent == 1)
            m_state.cache->MarkFiled(admission, imagePath);
        ++m_rowCounter;
        RoomFromCache(true);
        m_sink.MarkStudentRecognised(admission);
        m_sink.ShowRoomCounts(m_recognised, m_missing);
        m_sink.ShowMatchScope(m_state.cache->Scope());
    }

    // Runs after the loop, however it ended. EndAcquisition also covers a worker that stopped
    // early while the scanner was still feeding. The collected messages come after the connection
    // is closed, because each box waits for an answer and would otherwise hold it open.
    int End() {
        if (!m_pending.empty()) {
            // A page short of a sheet: named, left in the spool folder.
            m_sink.AddErrorRow(LoadStringById(kMsgPagesShortOfSheet),
                               Join({m_pending.begin(), m_pending.end()}));
        }
        mysql_commit(m_db.m_mysql);
        mysql_commit(m_db.m_mysql);
        m_db.close();
        m_connected = false;
        m_state.EndAcquisition();
        for (const CString& message : m_messages)
            m_sink.ShowMessage(message);
        m_sink.WorkerEnded();
        return 0;
    }

    ScanThreadParamPtr m_param;
    BatchState& m_state;
    BatchScreenSink& m_sink;
    CCourse* m_course = nullptr;
    CTempletDataset* m_dataset = nullptr;
    CMySQLOperation m_db;
    bool m_connected = false;
    CString m_cutPath, m_cutRoot, m_scanFolder, m_examAlias;
    int m_pagesPerSheet = 0;
    int m_identifyCode = 0;  // the library's code of the last identification
    std::vector<std::vector<int>> m_orders;
    std::deque<CString> m_pending;
    std::vector<CString> m_scanned;
    int m_rowCounter = 1;
    int m_recognised = 0, m_missing = 0;
    std::vector<CString> m_messages;
    std::unique_ptr<TurnedCopies> m_turned;
    bool m_cutFromCopies = false;
};

// The scan thread's batches.
class ScanThread {
public:
    explicit ScanThread(ScanThreadParamPtr param)
        : m_param(std::move(param)), m_state(*m_param->state), m_sink(*m_param->sink) {
        CDatasetTemplate* first =
            m_param->dataset && m_param->dataset->templateCount > 0 ? m_param->dataset->templates : nullptr;
        // A missing first template or a page count below 1 counts as one page per sheet here, so
        // the count still works; the worker rejects such a dataset in Prepare.
        m_counter.pagesPerSheet = first ? std::max(1, first->pageCount) : 1;
    }
    // Destroying a joinable std::thread ends the program, so the join is needed even when Run
    // leaves by an exception.
    ~ScanThread() { JoinWorker(); }

    // Scans batch after batch until Stop, or until NextBatch finds an answer other than same room
    // or next room. The scanner's events name, queue and count the pages, while this loop only
    // decides what follows a finished or failed ScanBatch.
    int Run() {
        CScanXpress& scanner = *m_param->scanner;
        CScanXpress::Events events;
        events.beforeScan = [this](long page) { OnBeforeScan(page); };
        events.afterScan = [this](long) { OnAfterScan(); };
        events.status = [this](long) { OnStatus(); };
        events.feederEmpty = [this](long, bool&) { OnFeederEmpty(); };
        scanner.SetEvents(events);
        for (bool newWorker = true;;) {
            if (m_state.stopped.load())
                break;
            if (newWorker)
                StartWorker();
            // Here the answer is expected from OnFeederEmpty. If that handler did not run, choice
            // is still kChoiceNone and NextBatch ends the thread.
            if (scanner.ScanBatch()) {
                m_counter = {m_counter.pagesPerSheet, 0, 0, {}};
                m_state.batchPages = 0;
                m_state.batchSheets = 0;
                if (!NextBatch())
                    break;
                newWorker = true;
                continue;
            }
            const long code = scanner.GetScanErrorCode();
            if (code == CScanXpress::kErrorCancel) {
                // The operator's Stop ends the batch; a cancel from the
                // device itself scans on with the same worker.
                if (m_state.stopped.load())
                    break;
                newWorker = false;
                continue;
            }
            // Any other error ends the batch as an empty feeder does. The end mark has to come
            // before AskEndOfBatch, which joins the worker.
            m_state.EndAcquisition();
            m_sink.ShowMessage(LoadStringById(kMsgFeederEmpty));
            AskEndOfBatch();
            if (!NextBatch())
                break;
            newWorker = true;
        }
        // A break may leave the worker waiting on the queue, so the end mark comes before the
        // join.
        m_state.EndAcquisition();
        JoinWorker();
        // The handlers point into this thread's record.
        scanner.SetEvents({});
        return 0;
    }

private:
    // Joins first, because assigning to a joinable std::thread ends the program, and two workers
    // would share one queue and cache.
    void StartWorker() {
        JoinWorker();
        if (!m_recovered) {
            // Pages an earlier scan left unread (a crash, a Stop while the
            // feeder still delivered) are read first.
            m_recovered = true;
            // Happens once per scan thread. Recovered pages bypass OnAfterScan, so batchPages and
            // batchSheets do not include them.
            m_state.queue->Reset();
            const SpoolRecovery recovery =
                RecoverSpool(BatchSpoolFolder(m_param->saveFolder), m_counter.pagesPerSheet);
            for (const CString& page : recovery.requeue)
                m_state.queue->Push(page);
            if (!recovery.leftover.empty())
                m_sink.AddErrorRow(LoadStringById(kMsgPagesShortOfSheet), Join(recovery.leftover));
        } else {
            // Pages queued but not read by the last batch's worker stay queued.
            m_state.queue->Reopen();
        }
        m_state.idle = 0;
        ScanThreadParamPtr param = m_param;
        m_worker = std::thread([param] { RecognitionWorkerProc(param); });
    }
    void JoinWorker() {
        if (m_worker.joinable())
            m_worker.join();
    }

    // Fixes the file name before the page is scanned; m_page carries it to OnAfterScan, so the two
    // events have to come in pairs.
    void OnBeforeScan(long page) {
        m_page = BatchSpoolName(m_param->saveFolder, m_param->clock(), page);
        m_param->scanner->SetScanFileName(m_page);
    }
    void OnAfterScan() {
        m_state.queue->Push(m_page);
        CString sheet;
        const bool complete = m_counter.AddPage(m_page, sheet);
        m_state.batchPages = m_counter.pages;
        m_state.batchSheets = m_counter.sheets;
        if (complete)
            m_sink.SheetScanned(sheet, m_counter.sheets);
    }
    void OnStatus() {
        const long code = m_param->scanner->GetScanErrorCode();
        if (code != 0)
            m_sink.ScannerError(code, m_param->scanner->GetScanErrorString());
    }
    void OnFeederEmpty() {
        m_sink.ShowMessage(LoadStringById(kMsgFeederEmpty));
        m_state.EndAcquisition();
        AskEndOfBatch();
    }
    // Needs EndAcquisition before the call. Joining first lets the prompt show the room with its
    // last sheet included. After Stop no question is asked.
    void AskEndOfBatch() {
        JoinWorker();
        m_state.choice = m_state.stopped.load() ? kChoiceStop : m_sink.EndOfBatch(Students(*m_state.cache));
    }
    // Acts on the answer: false ends the scan thread.
    bool NextBatch() {
        // Read and cleared in one step, so an answer serves one batch and cannot start another.
        const int choice = m_state.choice.exchange(kChoiceNone);
        if (m_state.stopped.load() || (choice != kChoiceSameRoom && choice != kChoiceNextRoom))
            return false;
        // Same room keeps the cache, so the next worker counts the students already recognised.
        // Next room empties it, and a false roomShown makes the next worker send the new students
        // to the icon view.
        if (choice == kChoiceNextRoom) {
            m_state.cache->Clear();
            m_state.roomShown = false;
            m_sink.ClearRoomView();
        }
        return true;
    }

    ScanThreadParamPtr m_param;
    BatchState& m_state;
    BatchScreenSink& m_sink;
    std::thread m_worker;
    SheetCounter m_counter;
    CString m_page;
    bool m_recovered = false;
};

}  // namespace

// BatchWorker dereferences state and sink in its constructor, so they are checked here. On this
// early return the sink is not told and the queue gets no end mark.
int RecognitionWorkerProc(ScanThreadParamPtr param) {
    if (!param || !param->state || !param->sink)
        return 1;
    return BatchWorker(std::move(param)).Run();
}

int ScanThreadProc(ScanThreadParamPtr param) {
    if (!param || !param->state || !param->sink || !param->scanner)
        return 0;
    return ScanThread(std::move(param)).Run();
}
