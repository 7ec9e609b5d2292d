// The run observer of a screen with the two list views: every call from the
// run thread is queued to the UI thread, where the lists and the status line
// are touched. Views that are gone by then are passed over.
#pragma once

#include <QPointer>
#include <functional>

#include "ui/scan/run/RecognitionThreadParam.h"
#include "ui/scan/views/ErrorListView.h"
#include "ui/scan/views/ResultListView.h"

struct ListRunHandlers {
    std::function<void(const CString&)> status;  // the screen's status line
    std::function<void()> ended;                 // controls back to idle
    std::function<void()> failed;                // the screen's Stop
    // The progress bar and the sheet counter ("%d/%d") of folder runs.
    std::function<void(int position, int total, const CString& counter)> progress;
};

class ListRunObserver : public RecognitionRunObserver {
public:
    ListRunObserver(CResultListView* results, CErrorListView* errors, ListRunHandlers handlers);

    void AddErrorRow(const CString& description, const CString& imagePaths) override;
    void AddResultRow(const CString& admission, const CString& name, const CString& paperType,
                      const CString& statusText, const CString& stuResult) override;
    void SetStatusText(const CString& text) override;
    // One box listing every message, at the end of the run.
    void ShowRunMessages(const std::vector<CString>& messages) override;
    // A box for the operator (a refusal, the listing's complaints, "done");
    // the run does not wait for it.
    void ShowMessage(const CString& text) override;
    void SetProgress(int position, int total, const CString& counterText) override;
    void RunEnded() override;
    void RunFailed() override;

private:
    QPointer<CResultListView> m_results;
    QPointer<CErrorListView> m_errors;
    ListRunHandlers m_handlers;
};
