#include "ui/scan/run/PageCodeRun.h"

#include <mysql.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "afx/stringtable.h"
#include "element/Course.h"
#include "element/Examination.h"
#include "element/IdenParms.h"
#include "element/Lump.h"
#include "element/Template.h"
#include "logic/LogicGlobalPtr.h"
#include "ui/scan/AdmissionReading.h"
#include "ui/scan/SheetCutting.h"
#include "ui/scan/SheetIdentification.h"
#include "ui/scan/run/ImageStore.h"
#include "ui/scan/run/RunCommon.h"
#include "ui/scan/run/SheetAssembly.h"
#include "ui/scan/run/SheetPool.h"
#include "ui/shell/services/FileUtils.h"
#include "ui/shell/services/TextConvert.h"
#include "ui/template/TempletDataset.h"

namespace fs = std::filesystem;

namespace {

using scanrun::Join;
using scanrun::Number;
using scanrun::RunFailure;
using scanrun::StartRefused;

// A template that borrows pages of another: freeing it leaves them alone.
class BorrowedPages {
public:
    BorrowedPages(CTemplate* source, int first, int count) : m_tmpl(CTemplate::New()) {
        for (int p = first; m_tmpl && source && p < first + count; ++p)
            if (CElement* page = source->item(p))
                m_tmpl->push_back(page);
    }
    ~BorrowedPages() {
        if (!m_tmpl)
            return;
        m_tmpl->clear(0);
        CElement::Delete(m_tmpl);
    }
    BorrowedPages(const BorrowedPages&) = delete;
    BorrowedPages& operator=(const BorrowedPages&) = delete;
    CTemplate* get() const { return m_tmpl; }

private:
    CTemplate* m_tmpl;
};

// The page of every page-number region of the template, in the order the
// codes are read.
std::vector<int> PageNumberPages(CTemplate* tmpl) {
    std::vector<int> pages;
    for (int p = 0; tmpl && p < tmpl->size(); ++p) {
        CElement* page = tmpl->item(p);
        for (int r = 0; page && r < page->size(); ++r) {
            auto* region = dynamic_cast<CLump*>(page->item(r));
            if (region && region->GetType() == kLumpPageNumber)
                pages.push_back(p);
        }
    }
    return pages;
}

// A leaf read by itself: its error row, or its numbers and codes.
struct LeafRead {
    int errorType = 0;  // 4, 5 or 6: an error row
    int messageId = 0;
    std::vector<CString> admissions;
    std::vector<int> codes;
};

// What reading one batch gives before anything of it is stored: the full
// read with the leaves' numbers and codes, or else each leaf read by itself.
struct BatchRead {
    std::vector<CString> batch;
    std::unique_ptr<scanrun::DatasetShell> shell;  // the full read's dataset
    CSheetResult* result = nullptr;                // the full read, when its codes pair with the leaves
    int abDoubt = 0;
    CString abLetter;
    std::vector<CString> leafAdmissions;
    std::vector<int> leafCodes;
    std::vector<LeafRead> leaves;  // the leaf pass, without a full read
};

class PageCodeRun {
public:
    PageCodeRun(RecognitionThreadParamPtr param, RecognitionRunCounts* counts)
        : m_param(std::move(param)), m_counts(counts), m_observer(m_param->observer) {}

    int Run() {
        m_param->flags->recognitionIdle = 0;
        try {
            Prepare();
        } catch (const StartRefused& refused) {
            if (m_observer)
                m_observer->ShowMessage(LoadStringById(refused.messageId));
            return Fail();
        } catch (...) {
            return Fail();
        }
        try {
            while (m_i < m_sheets && Turn()) {
            }
            return End();
        } catch (const RunFailure&) {
            return BreakOff(false);
        } catch (...) {
            return BreakOff(true);
        }
    }

private:
    // The start checks, the leaf dataset, the listing and the connection;
    // the upload thread starts only once every check passed.
    void Prepare() {
        m_exam = m_param->exam;
        m_course = m_param->course;
        m_dataset = m_param->dataset;
        if (!m_exam || !m_course || !m_observer)
            throw RunFailure("no exam");
        if (!m_dataset)
            throw StartRefused(kMsgNoDataset);
        m_first = dynamic_cast<CTemplate*>(m_course->item(0));
        m_leaves.reset(new CTempletDataset);
        const int built = BuildTempletDatasetBySheet(m_leaves.get(), &m_leafCount, &m_leafSize, m_course,
                                                     m_exam->GetSavePath());
        if (built != 0)
            m_leafCount = 0;
        for (int t = 0; t < m_dataset->templateCount && m_dataset->templates; ++t)
            templet_processing(m_dataset, t);
        for (int t = 0; t < m_leaves->templateCount && m_leaves->templates; ++t)
            templet_processing(m_leaves.get(), t);

        const CString cutPath = m_exam->GetCutPath();
        std::error_code ec;
        if (cutPath.IsEmpty() || !fs::is_directory(fs::path(cutPath.GetString()), ec))
            throw StartRefused(kMsgNoCutPath);
        const CString folder = m_param->folderPath;
        if (folder.IsEmpty() || !fs::is_directory(fs::path(folder.GetString()), ec))
            throw StartRefused(kMsgBadFolder);
        if (m_dataset->templateCount < 1 || !m_dataset->templates || m_dataset->templates[0].pageCount < 1 ||
            !m_first || m_leafCount < 1 || m_leafSize < 1 || m_leaves->templateCount < 1)
            throw StartRefused(kMsgNoTemplate);
        m_pages = m_dataset->templates[0].pageCount;
        std::vector<CString> listing;
        CollectFilesGroupedToQueue(m_queue, folder, m_pages, &listing);
        for (const CString& message : listing)
            m_observer->ShowMessage(message);
        m_sheets = static_cast<int>(m_queue.size()) / m_pages;
        for (size_t p = 0; p < m_queue.size(); ++p)
            m_batchOf[m_queue[p]] = static_cast<int>(p) / m_pages;
        m_listedBatches = m_sheets;
        m_listing.assign(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(m_sheets) * m_pages);
        m_observer->SetProgress(0, m_sheets, Counter(0));

        if (const int refused = scanrun::ConnectRun(m_db, *m_param, m_exam->GetOtherName(), m_connected))
            throw StartRefused(refused);
        m_db.m_result_info = m_param->resultTable;
        m_db.m_error_info = m_param->errorTable;
        m_partTable = m_course->GetOtherName() + "_" + m_course->GetTypeOtherName() + "_part_success_info";
        mysql_autocommit(m_db.m_mysql, 0);
        m_cutRoot = WideToUtf8(m_dataset->folderPath);
        m_successes = m_param->resultCount;
        m_errors = m_param->errorCount;
        m_assembly = std::make_unique<SheetAssembly>(m_leafSize, m_pages);

        // Batches of the listing handled by an earlier run are not read again.
        const int resume = std::max(-1, m_param->flags->resumeIndex.load());
        m_i = resume + 1;
        m_listed = resume;
        const size_t skip = std::min(m_queue.size(), static_cast<size_t>(m_i) * m_pages);
        m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(skip));
        m_param->uploadQueue->Clear();
        if (m_param->uploadMode == 1)
            StartResultUpload(m_param);
    }

    CString Counter(int done) const {
        CString text;
        text.Format("%d/%d", done, m_sheets);
        return text;
    }

    // One turn; false when the stop request ends the loop.
    bool Turn() {
        if (m_param->flags->stopRequest == 1) {
            if (mysql_commit(m_db.m_mysql) != 0)
                throw RunFailure("commit");
            return false;
        }
        const PagePathArray array = PopPathArrayFromQueue(m_queue, static_cast<unsigned>(m_pages));
        if (array.empty())
            return false;
        // Sheets put back sit at the front, whole; anything else is the
        // listing's next batch.
        const bool listed = m_putBack < m_pages;
        if (!listed)
            m_putBack -= m_pages;
        m_batch.clear();
        for (const std::wstring& path : array)
            m_batch.push_back(WideToUtf8(path).c_str());
        if (m_counts)
            ++m_counts->sheets;
        // The listing's batches are read ahead; a sheet put back is read here.
        BatchRead read;
        if (listed) {
            if (!m_pool)
                m_pool = std::make_unique<scanrun::OrderedReadPool<BatchRead>>(
                    m_listed + 1, m_listedBatches, scanrun::RunThreadCount(m_param->runThreads),
                    [this](int index) { return ReadBatch(ListedBatch(index)); });
            read = m_pool->Next();
        }
        // The queue holds what the listing held; should a name not come
        // back the same, the queue's files are read.
        if (!listed || read.batch != m_batch)
            read = ReadBatch(m_batch);
        Sheet(read);
        if (listed)
            m_param->flags->resumeIndex = ++m_listed;
        ++m_i;
        return true;
    }

    std::vector<CString> ListedBatch(int index) const {
        const size_t begin = static_cast<size_t>(index) * m_pages;
        return {m_listing.begin() + begin, m_listing.begin() + begin + m_pages};
    }

    // Decodes and recognises a batch and reads its codes; without a full
    // read, every leaf by itself. Runs on the reading threads: it stores
    // nothing and touches only datasets of its own.
    BatchRead ReadBatch(std::vector<CString> batch) const {
        BatchRead read;
        read.batch = std::move(batch);
        read.shell = std::make_unique<scanrun::DatasetShell>(*m_dataset);
        CTempletDataset* dataset = read.shell->Get();
        std::vector<std::wstring> array;
        for (const CString& page : read.batch)
            array.push_back(Utf8ToWide(page.GetString()));
        dataset_loading_sheets(dataset, m_pages, array.data());
        if (m_counts)
            ++m_counts->sheetLoads;
        const int identified = IdentifySheetPages(read.abDoubt, read.abLetter, dataset, m_course);
        CLoadedSheets* loaded = dataset->loadedSheets;
        CSheetResult* result = identified == 0 && loaded ? loaded->sheetResult : nullptr;
        std::vector<CString> admissions;
        std::vector<int> codes;
        // Each leaf's number and code, taken from the pages of that leaf:
        // a leaf without them is read by itself, so its answers never go
        // under a neighbour's number.
        if (result && ReadPageCodesAndAdmissions(result, m_first, m_param->barcodeModule, admissions, codes) == 0 &&
            PairWithLeaves(admissions, codes, read.leafAdmissions, read.leafCodes)) {
            read.result = result;
            return read;
        }
        dataset_releasing_sheets(dataset);
        read.leaves = LeafPass(read.batch);
        return read;
    }

    void Sheet(BatchRead& read) {
        m_read = std::move(read);
        if (!m_read.result) {
            for (int j = 0; j < static_cast<int>(m_read.leaves.size()); ++j) {
                const LeafRead& leaf = m_read.leaves[j];
                if (leaf.errorType != 0) {
                    LeafError(leaf.errorType, Leaf(j), leaf.messageId);
                    continue;
                }
                for (size_t m = 0; m < leaf.admissions.size() && m < leaf.codes.size(); ++m)
                    AddLeaf(leaf.admissions[m], leaf.codes[m], Join(Leaf(j)));
            }
            return;
        }
        const std::vector<CString>& leafAdmissions = m_read.leafAdmissions;
        const std::vector<int>& leafCodes = m_read.leafCodes;
        for (const CString& admission : leafAdmissions)
            if (admission != leafAdmissions.front()) {
                ReleaseFullRead();
                for (int j = 0; j < m_leafCount; ++j)
                    AddLeaf(leafAdmissions[j], leafCodes[j], Join(Leaf(j)));
                return;
            }
        const std::vector<int>& templateCodes = m_first->m_pageNumbers;
        bool inOrder = leafCodes.size() <= templateCodes.size();
        for (size_t p = 0; inOrder && p < leafCodes.size(); ++p)
            inOrder = leafCodes[p] == templateCodes[p];
        if (!inOrder) {
            ReleaseFullRead();
            std::vector<CString> ordered;
            if (!ReorderByPageCodes(m_batch, leafCodes, templateCodes, m_leafSize, ordered)) {
                // A code missing or read twice: no order exists, so the
                // sheet is not put back again.
                for (int j = 0; j < m_leafCount; ++j)
                    LeafError(5, Leaf(j), kMsgPageNumberFailed);
                return;
            }
            PutBack(ordered);
            return;
        }
        Recognise(m_read.result, leafAdmissions.front(), m_read.abDoubt, m_read.abLetter);
    }

    bool PairWithLeaves(const std::vector<CString>& admissions, const std::vector<int>& codes,
                        std::vector<CString>& leafAdmissions, std::vector<int>& leafCodes) const {
        const std::vector<int>& admissionPages = m_first->m_examIdPages;
        const std::vector<int> codePages = PageNumberPages(m_first);
        if (admissions.size() != admissionPages.size() || codes.size() != codePages.size())
            return false;
        leafAdmissions.assign(m_leafCount, CString());
        leafCodes.assign(m_leafCount, 0);
        std::vector<bool> hasAdmission(m_leafCount), hasCode(m_leafCount);
        for (size_t a = 0; a < admissions.size(); ++a) {
            const int leaf = admissionPages[a] / m_leafSize;
            if (leaf < 0 || leaf >= m_leafCount)
                return false;
            // Two numbers on one leaf must agree.
            if (hasAdmission[leaf] && leafAdmissions[leaf] != admissions[a])
                return false;
            hasAdmission[leaf] = true;
            leafAdmissions[leaf] = admissions[a];
        }
        for (size_t c = 0; c < codes.size(); ++c) {
            const int leaf = codePages[c] / m_leafSize;
            if (leaf < 0 || leaf >= m_leafCount)
                return false;
            if (!hasCode[leaf]) {
                hasCode[leaf] = true;
                leafCodes[leaf] = codes[c];
            }
        }
        for (int j = 0; j < m_leafCount; ++j)
            if (!hasAdmission[j] || !hasCode[j])
                return false;
        return true;
    }

    // Pages j*k .. j*k+k-1 of the batch.
    std::vector<CString> Leaf(int j) const { return Leaf(m_batch, j); }
    std::vector<CString> Leaf(const std::vector<CString>& batch, int j) const {
        std::vector<CString> pages;
        for (int p = j * m_leafSize; p < (j + 1) * m_leafSize && p < static_cast<int>(batch.size()); ++p)
            pages.push_back(batch[p]);
        return pages;
    }

    void ReleaseFullRead() { m_read.shell.reset(); }

    void AddLeaf(const CString& admission, int code, const CString& leafPaths) {
        if (m_assembly->AddLeaf(admission, code, leafPaths, m_queue)) {
            m_putBack += m_pages;
            --m_i;
        }
    }

    void PutBack(const std::vector<CString>& ordered) {
        m_queue.insert(m_queue.begin(), ordered.begin(), ordered.end());
        m_putBack += m_pages;
        --m_i;
    }

    // Every leaf read by itself after the full read failed, on a leaf
    // dataset of the read's own.
    std::vector<LeafRead> LeafPass(const std::vector<CString>& batch) const {
        std::vector<LeafRead> leaves;
        scanrun::DatasetShell shell(*m_leaves);
        CTempletDataset* dataset = shell.Get();
        for (int j = 0; j < m_leafCount; ++j) {
            const std::vector<CString> pages = Leaf(batch, j);
            std::vector<std::wstring> array;
            for (const CString& page : pages)
                array.push_back(Utf8ToWide(page.GetString()));
            if (static_cast<int>(array.size()) < m_leafSize)
                break;
            LeafRead& leaf = leaves.emplace_back();
            dataset_loading_sheets(dataset, m_leafSize, array.data());
            if (m_counts)
                ++m_counts->sheetLoads;
            int code = 0;
            if (IdentifySheetTemplate(code, dataset, m_course) != 0 || !dataset->loadedSheets ||
                !dataset->loadedSheets->sheetResult) {
                leaf = {4, kMsgPartialCut, {}, {}};
                continue;
            }
            const int t = dataset->loadedSheets->templateIndex;
            BorrowedPages leafTemplate(m_first, t * m_leafSize, m_leafSize);
            const int read = ReadPageCodesAndAdmissions(dataset->loadedSheets->sheetResult, leafTemplate.get(),
                                                        m_param->barcodeModule, leaf.admissions, leaf.codes);
            if (read == 1 || (read == 0 && leaf.codes.empty()))
                leaf = {5, kMsgPageNumberFailed, {}, {}};
            else if (read == 2 || (read == 0 && leaf.admissions.empty()))
                leaf = {6, kMsgAdmissionFailed, {}, {}};
            else if (read != 0)
                leaf = {4, kMsgPartialCut, {}, {}};
            dataset_releasing_sheets(dataset);
        }
        return leaves;
    }

    // An error row of type 4, 5 or 6 for one leaf; the list shows the batch.
    void LeafError(int type, const std::vector<CString>& leafPages, int messageId) {
        const CString stored = RowImagePath(leafPages);
        const ErrorRowWrite written = WriteErrorRowOnce(m_db, type, stored, 0);
        if (written == ErrorRowWrite::Refused)
            Refused(stored);
        // Read again by a restarted run: recorded and listed before.
        if (written == ErrorRowWrite::Known)
            return;
        scanrun::CommitSheet(m_db, *m_observer, stored);
        ++m_errors;
        Status();
        m_observer->AddErrorRow(LoadStringById(messageId), Join(m_batch));
    }

    [[noreturn]] void Refused(const CString& paths) { scanrun::Refused(*m_observer, paths); }

    void Status() {
        CString text;
        text.Format("%s%s: %d,%s: %d", LoadStringById(kMsgRecognised).GetString(),
                    LoadStringById(kMsgCorrect).GetString(), m_successes,
                    LoadStringById(kMsgAbnormal).GetString(), m_errors);
        m_observer->SetStatusText(text);
    }

    void Progress() { m_observer->SetProgress(m_i + 1, m_sheets, Counter(m_i + 1)); }

    // A whole sheet of one candidate in order: matched, cut and recorded.
    void Recognise(CSheetResult* result, const CString& admission, int abDoubt, const CString& abLetter) {
        int status = abDoubt == 1 ? kStatusAb : 0;
        const CString batchList = Join(m_batch);
        CString skewings;
        try {
            skewings = result->skewText;
        } catch (...) {
            skewings.Empty();
        }
        CString name, school, centre;
        std::vector<ScanErrorEntry> refused;
        CMySQLOperation matcher = m_db;
        CStudent found;
        // No other station stores this candidate until the row is committed.
        scanrun::SheetLock lock(m_db, m_param->resultTable, admission);
        if (!lock.Held())
            Refused(RowImagePath(m_batch));
        const int matched =
            MatchStudent(name, school, *m_param->studentCache, &found, m_param->studentTypes, &refused, admission,
                         batchList, m_param->matchStudent, m_param->verificationMode, nullptr, 0, matcher, &centre);
        if (matched == kMatchSameSheet) {
            // Recorded by an earlier run over the same files.
            ReleaseFullRead();
            Progress();
            return;
        }
        if (matched == kMatchErrorKnown) {
            // Its error row was written by an earlier run.
            ReleaseFullRead();
            Progress();
            return;
        }
        if (matched != 1) {
            ReleaseFullRead();
            for (const ScanErrorEntry& e : refused)
                m_observer->AddErrorRow(LoadStringById(e.messageId), e.text);
            if (matched == kMatchRowRefused)
                Refused(RowImagePath(m_batch));
            scanrun::CommitSheet(m_db, *m_observer, batchList);
            ++m_errors;
            Status();
            Progress();
            return;
        }
        if (centre.IsEmpty())
            centre = "001";
        const CIdenParms* parms = CLogicGlobalPtr().GetGlobalPtr();
        scanrun::CutSheet cut;
        if (!scanrun::CutSheetRegions(
                result, m_first, status, admission, m_cutRoot, batchList, m_param->virtualCut,
                ImageOutputSettings{parms->image_save_as_format, parms->image_compression_ratio}, centre,
                cut)) {
            // Not dropped without a trace: the sheet is listed for the review.
            ReleaseFullRead();
            LeafError(4, m_batch, kMsgPartialCut);
            Progress();
            return;
        }
        ReleaseFullRead();
        if (name.IsEmpty())
            name = admission;
        const CString imagePath = RowImagePath(m_batch);
        scanrun::FileResultRow(m_db, *m_param, *m_observer,
                               cut.Row(admission, name, imagePath, abLetter, "0", skewings), imagePath,
                               admission, centre, m_i);
        ++m_successes;
        Status();
        m_observer->AddResultRow(admission, name, abLetter, cut.StateText(), cut.stuResult);
        Progress();
    }

    // Part rows of what was collected; a refused one is listed by name.
    // Leaves of a refused part row are in neither table: the resume point
    // goes back before the first batch that held one, so Start reads it again.
    bool PartRows() {
        std::vector<CString> refused;
        WritePartRows(m_db, *m_assembly, m_partTable, &refused);
        int first = m_sheets;
        for (const CString& admission : refused) {
            m_observer->AddErrorRow(LoadStringById(kMsgRowNotStored), admission);
            const auto entry = m_assembly->Entries().find(admission);
            for (size_t l = 0; entry != m_assembly->Entries().end() && l < entry->second.leafPaths.size(); ++l)
                for (const CString& page : SplitPageList(entry->second.leafPaths[l]))
                    if (const auto batch = m_batchOf.find(page); batch != m_batchOf.end())
                        first = std::min(first, batch->second);
        }
        if (first < m_sheets)
            m_param->flags->resumeIndex = std::min(m_param->flags->resumeIndex.load(), first - 1);
        return refused.empty();
    }

    int End() {
        m_pool.reset();
        mysql_autocommit(m_db.m_mysql, 0);
        const bool parts = PartRows();
        if (m_param->uploadMode == 2)
            StartResultUpload(m_param);
        if (m_param->uploadMode != 1)
            m_param->flags->stopRequest = 0;
        const bool committed = mysql_commit(m_db.m_mysql) == 0;
        Close();
        if (!parts || !committed)
            return Fail();
        m_param->flags->idle = 1;
        m_param->flags->recognitionIdle = 1;
        m_param->uploadFlags->Wake();
        m_observer->RunEnded();
        m_observer->ShowMessage(LoadStringById(kMsgRunDone));
        return 0;
    }

    // A run that broke off keeps what it wrote and what it collected.
    int BreakOff(bool unexpected) {
        m_pool.reset();
        m_read = BatchRead();
        if (m_connected && m_assembly)
            PartRows();
        if (unexpected && m_observer)
            m_observer->ShowMessage(LoadStringById(kMsgRunBrokenOff));
        return Fail();
    }

    void Close() {
        if (!m_connected)
            return;
        mysql_commit(m_db.m_mysql);
        m_db.close();
        m_connected = false;
    }

    int Fail() {
        Close();
        m_param->flags->stopRequest = 0;
        m_param->flags->idle = 1;
        m_param->flags->recognitionIdle = 1;
        m_param->uploadFlags->Wake();
        if (m_observer)
            m_observer->RunFailed();
        return 1;
    }

    RecognitionThreadParamPtr m_param;
    RecognitionRunCounts* m_counts;
    RecognitionRunObserver* m_observer;
    CExamination* m_exam = nullptr;
    CCourse* m_course = nullptr;
    CTemplate* m_first = nullptr;
    CTempletDataset* m_dataset = nullptr;  // the screen's
    TempletDatasetPtr m_leaves;            // the run's own
    int m_leafCount = 0, m_leafSize = 0, m_pages = 0;
    std::deque<CString> m_queue;
    int m_putBack = 0;  // files of sheets put back at the front of the queue
    int m_sheets = 0, m_i = 0, m_listed = -1;
    std::vector<CString> m_batch;
    std::map<CString, int> m_batchOf;  // each listed page's batch
    std::unique_ptr<SheetAssembly> m_assembly;
    CMySQLOperation m_db;
    bool m_connected = false;
    CString m_cutRoot, m_partTable;
    int m_successes = 0, m_errors = 0;
    std::vector<CString> m_listing;  // the folder's files, batch after batch
    int m_listedBatches = 0;
    BatchRead m_read;  // the batch being committed
    // Last, so its readers stop before the rest of the run goes.
    std::unique_ptr<scanrun::OrderedReadPool<BatchRead>> m_pool;
};

}  // namespace

int FolderPageCodeRecognitionThreadProc(RecognitionThreadParamPtr param, RecognitionRunCounts* counts) {
    if (!param)
        return 1;
    return PageCodeRun(std::move(param), counts).Run();
}
