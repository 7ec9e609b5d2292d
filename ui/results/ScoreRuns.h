// The three score calculations and the lottery export as runs: each works on
// a worker thread, reads the database through its own connections, and hands
// its results to a ResultSink as pages of cells. The sink is the score
// window in the program and a recorder in tests.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "afx/cstring.h"
#include "database/MySQLOperation.h"

namespace results {

// Page kinds.
enum : int { kPageTotal = 0, kPageSubject = 1, kPageRate = 2 };

// A subject ticked in the tree, resolved on the UI thread when the run starts.
struct ChosenSubject {
    CString name;
    bool found = false;  // a subject of that name with a template exists
    CString otherName;
    CString typeOtherName;
    // Names of the score-digit regions of the subject's first template.
    std::vector<CString> digitRegionNames;
};

// Where a run puts what it computes. OpenPage is a blocking call to the UI
// thread (the page exists when it returns); the others may be queued.
class ResultSink {
public:
    virtual ~ResultSink() = default;
    // A new page of that kind, caption and header list; its handle, or -1
    // when no page can be made (the window is gone).
    virtual int OpenPage(int kind, const CString& caption, const std::vector<CString>& headers) = 0;
    // Appends a data row; cell i goes to column i.
    virtual void AddRow(int page, std::vector<CString> cells) = 0;
    // Sets one cell (row 0 is the header row).
    virtual void SetCellText(int page, int row, int column, const CString& text) = 0;
    virtual void SetProgressRange(int lower, int upper) = 0;
    virtual void SetProgressPos(int position) = 0;
    // A message to the operator.
    virtual void ShowMessage(const CString& text) = 0;
};

struct RunInput {
    CMySQLOperation task;  // settings only; every read copies it
    CString db;            // the exam alias
    std::vector<ChosenSubject> subjects;
    std::shared_ptr<const std::atomic<bool>> stop;  // set by Stop

    bool Stopped() const { return stop && stop->load(); }
};

// What a run did, for the caller and the tests.
struct RunReport {
    bool finished = false;     // ran to its end (not stopped, not failed)
    int pages = 0;             // pages opened
    int sheetsWithoutKey = 0;  // sheets of a paper type the key does not cover
    bool storeFailed = false;  // the correct rates could not be stored
};

// Total scores of every student over the chosen subjects, ranked per subject
// and by total, within class and over the exam.
RunReport TotalScoreRun(const RunInput& input, ResultSink& sink);
// One page per chosen subject: every sheet with its marks, score and ranks.
RunReport SubjectScoreRun(const RunInput& input, ResultSink& sink);
// One page per chosen subject: answer shares and correct rate per question;
// the subject's percent table is replaced by the new rows.
RunReport CorrectRateRun(const RunInput& input, ResultSink& sink);

// A page as shown: caption and cell texts, header row first.
struct PageSnapshot {
    CString caption;
    std::vector<std::vector<CString>> cells;
};

// Lottery list of a score page into "<folder>/<alias>_<type alias>_lottery_info.xls"
// for the first chosen subject named in the page's caption. Reports through
// the sink's messages and progress; true when the workbook was saved.
bool LotteryExportRun(const RunInput& input, const PageSnapshot& page, const CString& folder,
                      ResultSink& sink);

// Percentage text of count / total ("%.2f%%", single precision).
CString PercentText(int count, int total);

}  // namespace results
