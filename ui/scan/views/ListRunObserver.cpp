/*
 * Forwards what a recognition run reports to the two list views, the handlers and message boxes,
 * handing each call to RunOnUiThread. The closures hold copies of the texts and handlers and do
 * not refer to this object, so they do not depend on its members when they run.
 */
#include "ui/scan/views/ListRunObserver.h"

#include "qtafx/messagebox.h"
#include "qtafx/uithread.h"

ListRunObserver::ListRunObserver(CResultListView* results, CErrorListView* errors, ListRunHandlers handlers)
    : m_results(results), m_errors(errors), m_handlers(std::move(handlers)) {}

void ListRunObserver::AddErrorRow(const CString& description, const CString& imagePaths) {
    RunOnUiThread([view = m_errors, description, imagePaths] {
        // The view is tested when the closure runs, not when it is handed over.
        if (view)
            view->AddErrorRow(description, imagePaths);
    });
}

void ListRunObserver::AddResultRow(const CString& admission, const CString& name, const CString& paperType,
                                   const CString& statusText, const CString& stuResult) {
    RunOnUiThread([view = m_results, admission, name, paperType, statusText, stuResult] {
        if (view)
            view->AddResultRow(admission, name, paperType, statusText, stuResult);
    });
}

void ListRunObserver::SetStatusText(const CString& text) {
    // Handlers are optional; an unset one is skipped here, since calling an empty function would
    // throw.
    if (m_handlers.status)
        RunOnUiThread([status = m_handlers.status, text] { status(text); });
}

void ListRunObserver::ShowRunMessages(const std::vector<CString>& messages) {
    CString text;
    // Messages are joined with line breaks and none in front, so "a" and "b" appear as two lines
    // of one box.
    for (const CString& m : messages)
        text += (text.IsEmpty() ? "" : "\n") + m;
    RunOnUiThread([text] { AfxMessageBox(text.GetString()); });
}

void ListRunObserver::ShowMessage(const CString& text) {
    RunOnUiThread([text] { AfxMessageBox(text.GetString()); });
}

void ListRunObserver::SetProgress(int position, int total, const CString& counterText) {
    if (m_handlers.progress)
        RunOnUiThread([progress = m_handlers.progress, position, total, counterText] {
            progress(position, total, counterText);
        });
}

void ListRunObserver::RunEnded() {
    if (m_handlers.ended)
        RunOnUiThread(m_handlers.ended);
}

void ListRunObserver::RunFailed() {
    if (m_handlers.failed)
        RunOnUiThread(m_handlers.failed);
}
