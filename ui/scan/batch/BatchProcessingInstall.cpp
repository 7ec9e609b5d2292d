#include "ui/scan/batch/BatchProcessingInstall.h"

#include "ui/review/ManageErrorDlg.h"
#include "ui/scan/batch/ManageBatchProcessingDlg.h"

void InstallBatchProcessing() {
    // The review's kinds 6, 7 and 8 (error types 2, 1 and 3) are the
    // dialog's own categories of those rows; the page-code types' kinds 9
    // to 11 have none, so the dialog opens with nothing listed.
    SetBatchProcessingHook([](const BatchProcessingRequest& request) {
        CManageBatchProcessingDlg dlg(request.parent);
        dlg.SetExam(request.exam);
        dlg.SetCourse(request.course);
        dlg.SetDataset(request.dataset);
        dlg.SetTypeIndex(request.kind);
        dlg.SetTables(request.resultTable, request.errorTable);
        dlg.SetDatabase(request.database);
        return dlg.DoModal();
    });
}
