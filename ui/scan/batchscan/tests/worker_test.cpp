// The batch-scanning worker killed part-way: every sheet it showed as
// recognised is stored, and the pages it had not filed are read at the next
// Start from the spool folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "../../run/tests/RunFixture.h"
#include "ui/scan/SheetIdentification.h"
#include "ui/scan/batchscan/BatchScan.h"
#include "ui/scan/run/ImageStore.h"

using namespace runfixture;

namespace {

// Hands what the worker shows to the run recorder.
class Sink : public BatchScreenSink {
public:
    // The sink borrows the fixture's recorder by reference, so the recorder has to outlive it.
    explicit Sink(Recorder& recorder) : m_recorder(recorder) {}
    void AddErrorRow(const CString& d, const CString& p) override { m_recorder.AddErrorRow(d, p); }
    void ShowStatistics() override {}
    void SetRoomStudents(const std::map<CString, CStudent>&) override {}
    // A recognised student becomes a result row that holds the admission number alone; the other
    // four fields stay empty because this callback receives nothing else.
    void MarkStudentRecognised(const CString& a) override { m_recorder.AddResultRow(a, "", "", "", ""); }
    void ShowRoomCounts(int, int) override {}
    void ShowMatchScope(const MatchScope&) override {}
    void ShowMessage(const CString& text) override { m_recorder.ShowMessage(text); }
    void WorkerEnded() override { m_recorder.RunEnded(); }
    void WorkerFailed() override { m_recorder.RunFailed(); }
    void SheetScanned(const CString&, int) override {}
    void ScannerError(long, const CString&) override {}
    int EndOfBatch(const std::map<CString, CStudent>&) override { return kChoiceStop; }
    void ClearRoomView() override {}

private:
    Recorder& m_recorder;
};

class BatchWorkerTest : public RunTest {
protected:
    // Each call makes a fresh BatchState, while the exam, course, dataset and sink are borrowed
    // from the fixture as plain pointers. The parameter must therefore not be used once the test
    // object is gone.
    ScanThreadParamPtr WorkerParam() {
        auto param = std::make_shared<CScanThreadParam>();
        param->state = std::make_shared<BatchState>();
        param->sink = &m_sink;
        param->exam = m_exam.get();
        param->course = m_subject->course.get();
        param->dataset = m_subject->dataset.get();
        param->database = Operation();
        param->resultTable = "sx_lk_result_info";
        param->errorTable = "sx_lk_error_info";
        param->saveFolder = (m_dir.path / "save").string().c_str();
        param->verificationMode = 0;
        param->studentTypes = {"science", 0, "all"};
        return param;
    }
    // Runs the worker to its end on the calling thread. The queue is reset first, so the same
    // parameter can serve a second run.
    static void Work(const ScanThreadParamPtr& param, const std::vector<CString>& pages) {
        param->state->queue->Reset();
        for (const CString& page : pages)
            param->state->queue->Push(page);
        // Acquisition is ended before the worker starts, because nothing could push further pages
        // while the worker occupies this thread.
        param->state->EndAcquisition();
        RecognitionWorkerProc(param);
    }
    Sink m_sink{m_recorder};
};

TEST_F(BatchWorkerTest, AKilledWorkerKeepsEveryShownSheetAndTheNextStartReadsTheRest) {
    MakeSubject();
    std::vector<CString> fed;
    std::vector<std::string> pages;
    for (int i = 0; i < 5; ++i) {
        AddStudent("S" + std::to_string(i), "2026540" + std::to_string(i), "North");
        // The paths are kept twice: `fed` goes to the worker, and `pages` serves the check at the
        // end that the spool files are gone.
        for (const std::string& page : WriteSheet("2026540" + std::to_string(i))) {
            fed.push_back(page.c_str());
            pages.push_back(page);
        }
    }
    ScanThreadParamPtr param = WorkerParam();
    {
        ChildRun child(m_recorder, (m_dir.path / "shown.log").string(), [&] { Work(param, fed); });
        child.WaitForShown(2);
        child.Kill();
        const std::vector<std::string> shown = child.Shown();
        // More than two sheets may be shown between the wait and the kill, so the count is a lower
        // bound.
        ASSERT_GE(shown.size(), 2u);
        ExpectEachShownStored(shown, ResultRows(), "recognised");
    }
    // With two pages a sheet, unfiled sheets leave an even number of pages. Three of them give
    // six, all requeued, so an empty leftover shows that no sheet was torn apart.
    const SpoolRecovery recovery = RecoverSpool(BatchSpoolFolder(param->saveFolder), 2);
    EXPECT_TRUE(recovery.leftover.empty());
    Work(param, recovery.requeue);
    const Rows rows = ResultRows();
    // Exactly five rows means that no sheet was lost to the kill and none was stored twice by the
    // second run.
    ASSERT_EQ(rows.size(), 5u);
    std::set<std::string> admissions;
    for (const auto& r : rows) {
        admissions.insert(r[0]);
        // The third column holds the page list, and each path in it must name a file on disk,
        // including those of rows written before the kill.
        for (const CString& page : SplitPageList(r[2].c_str()))
            EXPECT_TRUE(fs::exists(page.GetString())) << page.GetString();
    }
    // The set drops repeats, so five entries rule out one student stored twice in place of
    // another.
    EXPECT_EQ(admissions.size(), 5u);
    EXPECT_TRUE(ErrorRows().empty());
    for (const std::string& page : pages)
        EXPECT_FALSE(fs::exists(page)) << page;
}

}  // namespace
