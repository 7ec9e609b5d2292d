#include "ui/scan/run/ScannedSheetsRun.h"

#include <mysql.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>

#include <time.h>

#include "afx/module.h"
#include "afx/stringtable.h"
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
#include "ui/scan/run/RunCommon.h"
#include "ui/scan/run/SheetPool.h"
#include "ui/shell/services/Combinatorics.h"
#include "ui/shell/services/FileUtils.h"
#include "ui/shell/services/ImageFileUtils.h"
#include "ui/shell/services/TextConvert.h"

namespace fs = std::filesystem;

namespace {

using scanrun::Join;
using scanrun::Number;
using scanrun::RunFailure;
using scanrun::StartRefused;

using scanrun::TurnedCopies;

// What reading one sheet gives before anything of it is stored: the loaded
// sheet, the page order and paper type found, and the admission number.
struct SheetRead {
    std::vector<CString> scanned;
    std::unique_ptr<scanrun::DatasetShell> shell;  // the sheet's own dataset, when read ahead
    CTempletDataset* dataset = nullptr;            // where the sheet is loaded
    std::unique_ptr<TurnedCopies> turned;          // the turned copies, if any
    bool identified = false;
    bool fromTurned = false;  // identified on the turned copies
    std::vector<int> order;
    int abDoubt = 0;
    CString abLetter;
    int single = 1;
    CString admission, skewings;
    int identifyCode = 0;  // the library's code of the last identification
    std::optional<EncodedCuts> cuts;  // the cut files, made on the reading thread
};

class ScannedSheetsRun {
public:
    // wayFlag 1: pages from the scan queue, filed away; 0: the page files
    // of a folder, left where they are.
    ScannedSheetsRun(RecognitionThreadParamPtr param, RecognitionRunCounts* counts, int wayFlag)
        : m_param(std::move(param)), m_counts(counts), m_observer(m_param->observer), m_wayFlag(wayFlag) {}

    int Run() {
        try {
            if (Folder())
                PrepareFolder();
            else
                Prepare();
        } catch (const StartRefused& refused) {
            if (m_observer)
                m_observer->ShowMessage(LoadStringById(refused.messageId));
            return Fail(false);
        } catch (...) {
            return Fail(false);
        }
        PrepareTrials();
        try {
            // The pause checkpoint sits before a sheet is taken, so a Stop
            // during a pause ends the run without reading another sheet.
            for (WaitWhilePaused(*m_param->flags); TakeSheet(); WaitWhilePaused(*m_param->flags))
                Sheet();
            return End();
        } catch (const RunFailure&) {
            return Fail(true);
        } catch (...) {
            // The folder run's screen has no other word of why it stopped.
            if (Folder())
                m_observer->ShowMessage(LoadStringById(kMsgRunBrokenOff));
            return Fail(true);
        }
    }

private:
    // Step 1: checks, connection, tables and the scan-image folder.
    void Prepare() {
        if (m_param->uploadMode == 1)
            StartResultUpload(m_param);
        CExamination* exam = m_param->exam;
        m_course = m_param->course;
        m_dataset = m_param->dataset;
        if (!exam || !m_course || !m_observer)
            throw RunFailure("no exam");
        m_cutPath = exam->GetCutPath();
        std::error_code ec;
        if (m_cutPath.IsEmpty() || !fs::is_directory(fs::path(m_cutPath.GetString()), ec))
            throw RunFailure("cut path");
        if (!m_dataset || m_dataset->templateCount < 1 || !m_dataset->templates)
            throw RunFailure("dataset");
        m_pagesPerSheet = m_dataset->templates[0].pageCount;
        if (m_pagesPerSheet < 1)
            throw RunFailure("dataset");
        if (scanrun::ConnectRun(m_db, *m_param, exam->GetOtherName(), m_connected) != 0)
            throw RunFailure("database");
        m_db.m_result_info = m_param->resultTable;
        const CString create = m_db.create_table(kTableResult);
        mysql_real_query(m_db.m_mysql, create.GetString(), create.GetLength());
        m_db.m_error_info = m_param->errorTable;
        m_scanFolder = ScanImageFolder(m_course->GetScanConfig().m_saveFolder, exam->GetName(),
                                       m_course->GetName(), m_course->GetTypeName());
        // Exam and subject names name folder levels.
        if (m_scanFolder.IsEmpty())
            throw RunFailure("scan folder");
        fs::create_directories(fs::path(m_scanFolder.GetString()), ec);
        m_examAlias = exam->GetOtherName();
        m_cutRoot = WideToUtf8(m_dataset->folderPath);
        m_successes = m_param->resultCount;
        m_errors = m_param->errorCount;
    }

    bool Folder() const { return m_wayFlag == 0; }

    // The folder run's start checks, listing and connection. Unlike the
    // scanner run the upload thread starts only once every check passed.
    void PrepareFolder() {
        CExamination* exam = m_param->exam;
        m_course = m_param->course;
        m_dataset = m_param->dataset;
        if (!exam || !m_course || !m_observer)
            throw RunFailure("no exam");
        if (!m_dataset)
            throw StartRefused(kMsgNoDataset);
        m_cutPath = exam->GetCutPath();
        std::error_code ec;
        if (m_cutPath.IsEmpty() || !fs::is_directory(fs::path(m_cutPath.GetString()), ec))
            throw StartRefused(kMsgNoCutPath);
        const CString folder = m_param->folderPath;
        if (folder.IsEmpty() || !fs::is_directory(fs::path(folder.GetString()), ec))
            throw StartRefused(kMsgBadFolder);
        if (m_dataset->templateCount < 1 || !m_dataset->templates || m_dataset->templates[0].pageCount < 1)
            throw StartRefused(kMsgNoTemplate);
        m_pagesPerSheet = m_dataset->templates[0].pageCount;
        std::vector<CString> listingMessages, skipped;
        CollectImageFilesGrouped(m_files, m_folderRecords, folder, m_pagesPerSheet, &listingMessages, &skipped);
        for (const CString& message : listingMessages)
            m_observer->ShowMessage(message);
        // Files of the folder that are no page image are named, not passed over.
        for (const CString& file : skipped)
            m_observer->AddErrorRow(LoadStringById(kMsgFileNotRead), file);
        m_sheetCount = static_cast<int>(m_files.size()) / m_pagesPerSheet;
        m_observer->SetProgress(0, m_sheetCount, Counter(0));
        // Without the connection every row would be lost: refuse instead.
        if (const int refused = scanrun::ConnectRun(m_db, *m_param, exam->GetOtherName(), m_connected))
            throw StartRefused(refused);
        m_db.m_result_info = m_param->resultTable;
        const CString create = m_db.create_table(kTableResult);
        mysql_real_query(m_db.m_mysql, create.GetString(), create.GetLength());
        m_db.m_error_info = m_param->errorTable;
        m_examAlias = exam->GetOtherName();
        m_cutRoot = WideToUtf8(m_dataset->folderPath);
        m_successes = m_param->resultCount;
        m_errors = m_param->errorCount;
        m_sheetIndex = std::max(-1, m_param->flags->resumeIndex.load());
        if (m_param->uploadMode == 1)
            StartResultUpload(m_param);
    }

    CString Counter(int done) const {
        CString text;
        text.Format("%d/%d", done, m_sheetCount);
        return text;
    }

    // The cut-image format of the folder the sheet's files come from. Kept
    // here while the run reads: the readers read the parameter record.
    void FolderFormat(int sheet) { m_folderOutput = FormatOf(sheet, m_folderOutput); }

    // The cut format of a sheet's folder (`otherwise` past the listing).
    ImageOutputSettings FormatOf(int sheet, const ImageOutputSettings& otherwise) const {
        int first = 0;
        for (const ImageFolderRecord& record : m_folderRecords) {
            const int sheets = record.fileCount / m_pagesPerSheet;
            if (sheet < first + sheets)
                return ImageOutputSettings{record.imageFormat, record.compression};
            first += sheets;
        }
        return otherwise;
    }

    // With the readers stopped, the record takes the last sheet's format,
    // as it did when the format was set sheet by sheet.
    void StopReaders() {
        m_pool.reset();
        if (Folder() && m_tookSheet) {
            CIdenParms* parms = CLogicGlobalPtr().GetGlobalPtr();
            parms->image_save_as_format = m_folderOutput.format;
            parms->image_compression_ratio = m_folderOutput.compression;
        }
    }

    bool TakeFolderSheet() {
        if (m_tookSheet)
            Progress();
        ++m_sheetIndex;
        if (m_sheetIndex >= m_sheetCount)
            return false;
        if (m_param->flags->stopRequest == 1) {
            if (mysql_commit(m_db.m_mysql) != 0)
                throw RunFailure("commit");
            return false;
        }
        FolderFormat(m_sheetIndex);
        if (!m_pool) {
            // The cutter uses cuts made ahead only in the format it cuts in.
            m_pool = std::make_unique<scanrun::OrderedReadPool<SheetRead>>(
                m_sheetIndex, m_sheetCount, scanrun::RunThreadCount(m_param->runThreads),
                [this, start = m_folderOutput](int index) {
                    const ImageOutputSettings format = FormatOf(index, start);
                    return ReadSheet(SheetFiles(index), std::make_unique<scanrun::DatasetShell>(*m_dataset),
                                     &format);
                },
                &m_param->flags->paused);
        }
        {
            RunStageTimer timer(m_counts ? &m_counts->waitWall : nullptr);
            m_taken = std::make_unique<SheetRead>(m_pool->Next());
        }
        m_scanned = m_taken->scanned;
        m_tookSheet = true;
        return true;
    }

    std::vector<CString> SheetFiles(int sheet) const {
        const size_t begin = static_cast<size_t>(sheet) * m_pagesPerSheet;
        return {m_files.begin() + begin, m_files.begin() + begin + m_pagesPerSheet};
    }

    void Progress() { m_observer->SetProgress(m_sheetIndex + 1, m_sheetCount, Counter(m_sheetIndex + 1)); }

    // Step 2: page orders, the transaction and the cut image format.
    void PrepareTrials() {
        std::vector<int> seed(m_pagesPerSheet);
        for (int i = 0; i < m_pagesPerSheet; ++i)
            seed[i] = i;
        if (m_param->pageOrderTrials == 1)
            EnumeratePermutations(m_orders, seed);
        else
            m_orders.push_back(seed);
        if (m_orders.empty())
            m_orders.push_back(seed);
        mysql_autocommit(m_db.m_mysql, 0);
        m_rowCounter = 1;
        CIdenParms* parms = CLogicGlobalPtr().GetGlobalPtr();
        if (!Folder()) {
            parms->image_save_as_format = "png";
            parms->image_compression_ratio = -1;
        } else if (!m_folderRecords.empty()) {
            parms->image_save_as_format = m_folderRecords.front().imageFormat;
            parms->image_compression_ratio = m_folderRecords.front().compression;
        }
        if (Folder())
            m_folderOutput = ImageOutputSettings{parms->image_save_as_format, parms->image_compression_ratio};
        m_param->uploadQueue->Clear();
    }

    // Step 3: a whole sheet from the queue, blocking while acquisition goes on.
    bool TakeSheet() {
        if (Folder())
            return TakeFolderSheet();
        CString path;
        while (static_cast<int>(m_pending.size()) < m_pagesPerSheet && m_param->scanQueue->Wait(path))
            m_pending.push_back(path);
        if (static_cast<int>(m_pending.size()) < m_pagesPerSheet)
            return false;
        m_scanned.assign(m_pending.begin(), m_pending.begin() + m_pagesPerSheet);
        m_pending.erase(m_pending.begin(), m_pending.begin() + m_pagesPerSheet);
        return true;
    }

    void Release() { dataset_releasing_sheets(m_read.dataset); }

    // Step 5: the page-order trials on the given files (the scanned pages or
    // their turned copies), pruned by the failing page position. Runs on
    // the reading threads: it touches only the given dataset.
    bool TryOrders(CTempletDataset* dataset, const std::vector<CString>& files, std::vector<int>& order,
                   int& abDoubt, CString& ab, int& code) const {
        std::vector<std::vector<int>> working = m_orders;
        while (!working.empty()) {
            const std::vector<int> current = working.front();
            std::vector<std::wstring> array;
            for (int i : current)
                array.push_back(Utf8ToWide(files[i].GetString()));
            dataset_loading_sheets(dataset, m_pagesPerSheet, array.data());
            if (m_counts)
                ++m_counts->sheetLoads;
            abDoubt = 0;
            ab.Empty();
            const int k = IdentifySheetPages(abDoubt, ab, dataset, m_course);
            code = k;
            if (k == 0) {
                order = current;
                return true;
            }
            dataset_releasing_sheets(dataset);
            if (k < 1 || k > m_pagesPerSheet)
                return false;
            const int position = k - 1, page = current[position];
            std::erase_if(working, [&](const std::vector<int>& o) { return o[position] == page; });
        }
        return false;
    }

    bool Identify(SheetRead& read) const {
        if (TryOrders(read.dataset, read.scanned, read.order, read.abDoubt, read.abLetter, read.identifyCode))
            return true;
        if (m_param->rotationRetry != 1)
            return false;
        // The turn works on copies, so a sheet that fails both ways keeps
        // its files exactly as scanned.
        read.turned = std::make_unique<TurnedCopies>(read.scanned);
        if (!read.turned->Ok() ||
            !TryOrders(read.dataset, read.turned->Copies(), read.order, read.abDoubt, read.abLetter,
                       read.identifyCode))
            return false;
        read.fromTurned = true;
        return true;
    }

    // Decodes and recognises a sheet and reads its admission number; nothing
    // is stored or changed on disk, so a read thrown away leaves no trace.
    // Without a shell the sheet is loaded on the run's own dataset.
    // With a cut format the sheet's cut files are encoded here as well, off
    // the committing thread.
    SheetRead ReadSheet(std::vector<CString> scanned, std::unique_ptr<scanrun::DatasetShell> shell,
                        const ImageOutputSettings* cutFormat = nullptr) const {
        RunStageTimer timer(m_counts ? &m_counts->readWall : nullptr, m_counts ? &m_counts->readCpu : nullptr);
        SheetRead read;
        read.scanned = std::move(scanned);
        read.shell = std::move(shell);
        read.dataset = read.shell ? read.shell->Get() : m_dataset;
        read.identified = Identify(read);
        CLoadedSheets* loaded = read.dataset->loadedSheets;
        CSheetResult* result = read.identified && loaded ? loaded->sheetResult : nullptr;
        CTemplate* tmpl = result ? dynamic_cast<CTemplate*>(m_course->item(loaded->templateIndex)) : nullptr;
        if (result && tmpl) {
            read.admission = ReadAdmissionNumber(read.single, result, tmpl, m_param->barcodeModule);
            read.skewings = result->skewText;
            if (cutFormat)
                read.cuts = EncodeSheetCuts(result, tmpl, m_param->virtualCut, *cutFormat);
        }
        return read;
    }

    void Status() {
        CString text;
        text.Format(LoadStringById(kMsgRunStatus).GetString(), m_successes, m_errors);
        m_observer->SetStatusText(text);
    }

    // A sheet whose rows are committed: the folder run resumes after it, the
    // scanner run leaves its spool pages where the error rows point at them.
    void SheetDone() {
        if (Folder())
            m_param->flags->resumeIndex = m_sheetIndex;
        else
            KeepSpoolPages(m_scanned);
    }

    // An error row and its list line; a row the database refused ends the run.
    void ErrorRow(int type, const CString& paths, int messageId) {
        // Folder rows name the files as the result rows do, with "/".
        const CString stored_paths = Folder() ? RowImagePath({paths}) : paths;
        const ErrorRowWrite written = WriteErrorRowOnce(m_db, type, stored_paths, m_wayFlag);
        if (written == ErrorRowWrite::Refused)
            Refused(paths);
        if (written == ErrorRowWrite::Known) {
            // Read again after a crash or a restart: recorded and listed before.
            SheetDone();
            return;
        }
        scanrun::CommitSheet(m_db, *m_observer, paths);
        // A sheet recorded as an error is done as well: a resumed folder run
        // must not read it again and write a second row.
        SheetDone();
        m_observer->AddErrorRow(LoadStringById(messageId), paths);
        ++m_errors;
        Status();
    }

    [[noreturn]] void Refused(const CString& paths) { scanrun::Refused(*m_observer, paths); }

    // Whether a stored row names this very sheet: the scanner run's stored
    // pages are links or copies of its spool pages.
    bool StoredIsThisSheet(const CString& stored, const std::vector<CString>& pages) const {
        return !Folder() && StoredRowIsTheseFiles(stored, pages);
    }

    void Sheet() {
        if (m_counts)
            ++m_counts->sheets;
        RunStageTimer timer(nullptr, m_counts ? &m_counts->commitCpu : nullptr);
        // The folder run's sheets were read ahead by the pool.
        m_read = m_taken ? std::move(*m_taken) : ReadSheet(m_scanned, nullptr);
        m_taken.reset();
        // Pages that cannot be written turned (a read-only folder) are cut
        // from the turned copies.
        m_cutFromCopies = m_read.fromTurned && !m_read.turned->Keep();
        const CString scannedList = Join(m_scanned);
        const std::vector<int>& order = m_read.order;
        const bool identified = m_read.identified;
        const int abDoubt = m_read.abDoubt;
        const CString abLetter = m_read.abLetter;
        CLoadedSheets* loaded = m_read.dataset->loadedSheets;
        CSheetResult* result = identified && loaded ? loaded->sheetResult : nullptr;
        CTemplate* tmpl = result ? dynamic_cast<CTemplate*>(m_course->item(loaded->templateIndex)) : nullptr;
        std::vector<CString> pages, cutPages;
        for (int i : order) {
            pages.push_back(m_scanned[i]);
            cutPages.push_back(m_cutFromCopies ? m_read.turned->Copies()[i] : m_scanned[i]);
        }
        if (!result || !tmpl) {
            Release();
            ErrorRow(3, identified && Folder() ? Join(pages) : scannedList,
                     SheetFailureMessageId(m_read.identifyCode, kMsgAnchorFailure));
            return;
        }
        int status = abDoubt == 1 ? kStatusAb : 0;
        const CString trialList = Folder() ? Join(pages) : RowImagePath(pages);

        const CString admission = m_read.admission;
        const CString skewings = m_read.skewings;
        if (m_read.single == 0) {
            Release();
            ErrorRow(1, trialList, kMsgAdmissionSeveral);
            return;
        }

        // From the duplicate check to the commit no other station stores
        // this candidate.
        std::optional<RunStageTimer> lockTimer(std::in_place, m_counts ? &m_counts->lockWall : nullptr);
        scanrun::SheetLock lock(m_db, m_param->resultTable, admission);
        lockTimer.reset();
        if (!lock.Held()) {
            Release();
            Refused(trialList);
        }
        CString name, school, centre;
        std::vector<ScanErrorEntry> refused;
        CMySQLOperation matcher = m_db;
        CStudent found;
        std::optional<RunStageTimer> matchTimer(std::in_place, m_counts ? &m_counts->matchWall : nullptr);
        const int matched =
            MatchStudent(name, school, *m_param->studentCache, &found, m_param->studentTypes, &refused, admission,
                         trialList, m_param->matchStudent, m_param->verificationMode, nullptr, m_wayFlag, matcher,
                         &centre, [&](const CString& stored) { return StoredIsThisSheet(stored, pages); });
        matchTimer.reset();
        if (matched == kMatchSameSheet) {
            // Recorded before a crash or a Stop: only its filing may be unfinished.
            Release();
            if (Folder()) {
                m_param->flags->resumeIndex = m_sheetIndex;
                return;
            }
            FiledSheet filed;
            filed.spool = pages;
            filed.pages = StoredPagesOf(admission);
            if (filed.pages.size() != pages.size())
                filed.pages = pages;
            FinishFiledSheet(filed);
            return;
        }
        if (matched == kMatchErrorKnown) {
            // Its error row was written by an earlier run: it is done.
            Release();
            SheetDone();
            return;
        }
        if (matched != 1) {
            Release();
            for (const ScanErrorEntry& e : refused)
                m_observer->AddErrorRow(LoadStringById(e.messageId), e.text);
            if (matched == kMatchRowRefused)
                Refused(trialList);
            scanrun::CommitSheet(m_db, *m_observer, trialList);
            // The matcher wrote the sheet's error rows: it is done.
            SheetDone();
            ++m_errors;
            Status();
            return;
        }
        if (centre.IsEmpty())
            centre = "001";
        // The school comes from student data and names a folder level.
        if (!school.IsEmpty() && !IsSafePathComponent(school.GetString()))
            school.Empty();

        if (Folder()) {
            FolderSheet(result, tmpl, status, admission, name, centre, pages, cutPages, abLetter, skewings);
            return;
        }
        CString copyFolder;
        if (CLogicGlobalPtr().GetGlobalPtr()->recover_flag) {
            copyFolder = PageCopyFolder(m_cutPath, m_examAlias, m_course->GetOtherName(),
                                        m_course->GetTypeOtherName(), centre, admission);
            // A centre number that cannot name a folder gets no page copies.
            if (copyFolder.IsEmpty())
                m_messages.push_back(centre + "/" + admission + " 图片还原失败！");
        }
        FiledSheet filed = StageSheetPages(pages, m_scanFolder, school, admission, copyFolder);
        m_messages.insert(m_messages.end(), filed.messages.begin(), filed.messages.end());

        scanrun::CutSheet cut;
        if (!scanrun::CutSheetRegions(result, tmpl, status, admission, m_cutRoot, Join(cutPages),
                                      m_param->virtualCut, ImageOutputSettings{"png", -1}, centre, cut)) {
            // The pages are filed: the row says where they are.
            Release();
            const ErrorRowWrite written = WriteErrorRowOnce(m_db, 4, filed.imagePath, 1);
            if (written == ErrorRowWrite::Refused)
                Refused(filed.imagePath);
            scanrun::CommitSheet(m_db, *m_observer, filed.imagePath);
            FinishFiledSheet(filed);
            if (written == ErrorRowWrite::Known)
                return;
            m_observer->AddErrorRow(LoadStringById(kMsgPartialCut), filed.imagePath);
            ++m_errors;
            Status();
            return;
        }
        Release();
        if (name.IsEmpty())
            name = admission;

        scanrun::FileResultRow(m_db, *m_param, *m_observer,
                               cut.Row(admission, name, filed.imagePath, abLetter, "1", skewings),
                               filed.imagePath, admission, centre, m_rowCounter);
        // Committed: the spool pages may go.
        FinishFiledSheet(filed);
        ++m_rowCounter;
        m_observer->AddResultRow(admission, name, abLetter, cut.StateText(), cut.stuResult);
        ++m_successes;
        Status();
    }

    // The stored row's pages of a number, from the result table.
    std::vector<CString> StoredPagesOf(const CString& admission) {
        std::vector<CString> pages;
        const std::string sql = "SELECT image_path FROM `" + std::string(m_param->resultTable.GetString()) +
                                "` WHERE stu_admission = '" + Escaped(admission) + "' LIMIT 1";
        if (mysql_real_query(m_db.m_mysql, sql.data(), sql.size()) != 0)
            return pages;
        MYSQL_RES* rows = mysql_store_result(m_db.m_mysql);
        if (MYSQL_ROW row = rows ? mysql_fetch_row(rows) : nullptr; row && row[0])
            pages = SplitPageList(CString(row[0]));
        if (rows)
            mysql_free_result(rows);
        return pages;
    }

    std::string Escaped(const CString& text) {
        std::string out(text.GetLength() * 2 + 1, '\0');
        out.resize(mysql_real_escape_string(m_db.m_mysql, out.data(), text.GetString(), text.GetLength()));
        return out;
    }

    // The rest of a folder sheet: its files stay where they are.
    void FolderSheet(CSheetResult* result, CTemplate* tmpl, int status, const CString& admission,
                     CString name, const CString& centre, const std::vector<CString>& pages,
                     const std::vector<CString>& cutPages, const CString& abLetter, const CString& skewings) {
        const CString imagePath = RowImagePath(pages);
        scanrun::CutSheet cut;
        std::optional<RunStageTimer> cutTimer(std::in_place, m_counts ? &m_counts->cutWall : nullptr,
                                              m_counts ? &m_counts->cutCpu : nullptr);
        const bool cutDone =
            scanrun::CutSheetRegions(result, tmpl, status, admission, m_cutRoot, Join(cutPages), m_param->virtualCut,
                                     m_folderOutput, centre, cut, m_read.cuts ? &*m_read.cuts : nullptr);
        cutTimer.reset();
        if (!cutDone) {
            Release();
            // Listed for the review like the other runs' cut failures.
            ErrorRow(4, Join(pages), kMsgPartialCut);
            return;
        }
        Release();
        if (name.IsEmpty())
            name = admission;
        {
            RunStageTimer rowTimer(m_counts ? &m_counts->rowWall : nullptr);
            scanrun::FileResultRow(m_db, *m_param, *m_observer,
                                   cut.Row(admission, name, imagePath, abLetter, "0", skewings), imagePath,
                                   admission, centre, m_sheetIndex);
        }
        m_param->flags->resumeIndex = m_sheetIndex;
        m_observer->AddResultRow(admission, name, abLetter, cut.StateText(), cut.stuResult);
        ++m_successes;
        Status();
    }

    // Step 15.
    int End() {
        StopReaders();
        if (!m_pending.empty()) {
            // Fewer pages than a sheet: they stay in the spool folder.
            m_observer->AddErrorRow(LoadStringById(kMsgPagesShortOfSheet),
                                    Join({m_pending.begin(), m_pending.end()}));
        }
        const bool committed = mysql_commit(m_db.m_mysql) == 0;
        if (m_param->uploadMode == 2)
            StartResultUpload(m_param);
        if (m_param->uploadMode != 1)
            m_param->flags->stopRequest = 0;
        mysql_commit(m_db.m_mysql);
        m_db.close();
        m_connected = false;
        if (!committed)
            return Fail(false);
        m_param->flags->idle = 1;
        m_param->flags->recognitionIdle = 1;
        m_param->uploadFlags->Wake();
        if (!m_messages.empty())
            m_observer->ShowRunMessages(m_messages);
        m_observer->RunEnded();
        if (Folder())
            m_observer->ShowMessage(LoadStringById(kMsgRunDone));
        return 0;
    }

    // Step 16: the rows of whole sheets written so far are committed.
    int Fail(bool commit) {
        StopReaders();
        if (m_connected) {
            if (commit)
                mysql_commit(m_db.m_mysql);
            m_db.close();
            m_connected = false;
        }
        m_param->flags->stopRequest = 0;
        m_param->flags->idle = 1;
        m_param->uploadFlags->Wake();
        if (Folder())
            m_param->flags->recognitionIdle = 1;
        if (m_observer) {
            if (!m_messages.empty())
                m_observer->ShowRunMessages(m_messages);
            m_observer->RunFailed();
        }
        return 1;
    }

    RecognitionThreadParamPtr m_param;
    RecognitionRunCounts* m_counts;
    RecognitionRunObserver* m_observer;
    CCourse* m_course = nullptr;
    CTempletDataset* m_dataset = nullptr;
    CMySQLOperation m_db;
    bool m_connected = false;
    CString m_cutPath, m_cutRoot, m_scanFolder, m_examAlias;
    int m_pagesPerSheet = 0;
    std::vector<std::vector<int>> m_orders;
    std::deque<CString> m_pending;
    std::vector<CString> m_scanned;
    int m_rowCounter = 1;
    int m_successes = 0, m_errors = 0;
    int m_wayFlag = 1;
    std::vector<CString> m_files;
    std::vector<ImageFolderRecord> m_folderRecords;
    int m_sheetCount = 0, m_sheetIndex = -1;
    bool m_tookSheet = false;
    std::vector<CString> m_messages;
    SheetRead m_read;  // the sheet being committed
    bool m_cutFromCopies = false;
    ImageOutputSettings m_folderOutput{"jpg", 2};  // the current folder sheet's cut format
    std::unique_ptr<SheetRead> m_taken;  // the folder sheet taken from the pool
    // Last, so its readers stop before the rest of the run goes.
    std::unique_ptr<scanrun::OrderedReadPool<SheetRead>> m_pool;
};

}  // namespace

namespace {

long long ClockNs(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

}  // namespace

RunStageTimer::RunStageTimer(std::atomic<long long>* wall, std::atomic<long long>* cpu)
    : m_wall(wall), m_cpu(cpu), m_wallStart(wall ? ClockNs(CLOCK_MONOTONIC) : 0),
      m_cpuStart(cpu ? ClockNs(CLOCK_THREAD_CPUTIME_ID) : 0) {}

RunStageTimer::~RunStageTimer() {
    if (m_wall)
        *m_wall += ClockNs(CLOCK_MONOTONIC) - m_wallStart;
    if (m_cpu)
        *m_cpu += ClockNs(CLOCK_THREAD_CPUTIME_ID) - m_cpuStart;
}

void WaitWhilePaused(const RecognitionRunFlags& flags) {
    while (flags.paused == 1 && flags.stopRequest != 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

int ScannedSheetsThreadProc(RecognitionThreadParamPtr param, RecognitionRunCounts* counts) {
    if (!param)
        return 1;
    return ScannedSheetsRun(std::move(param), counts, 1).Run();
}

int FolderRecognitionThreadProc(RecognitionThreadParamPtr param, RecognitionRunCounts* counts) {
    if (!param)
        return 1;
    return ScannedSheetsRun(std::move(param), counts, 0).Run();
}

void StartResultUpload(const RecognitionThreadParamPtr& param) {
    if (!param || !param->startUpload)
        return;
    if (param->uploadMode == 1)
        param->flags->idle = 0;
    param->startUpload(param);
}
