/*
 * Connects the batch-scanning screen to the review, single-sheet and options dialogs through
 * callbacks, so the screen needs no knowledge of those dialogs. InstallBatchScanScreen registers a
 * factory under the view's class name, and the factory gives each new view its own set of
 * callbacks before handing it out. Each callback translates the screen's data into what its dialog
 * takes, runs the dialog, and turns the outcome into a yes or no for the screen.
 */
#include "ui/scan/batchscan/BatchScanInstall.h"

#include "afx/module.h"
#include "element/Examination.h"
#include "logic/Dataset.h"
#include "qtafx/dialog.h"
#include "qtafx/messagebox.h"
#include "ui/review/ManageCriticalNewDlg.h"
#include "ui/review/ManageErrorNewDlg.h"
#include "ui/scan/screen/IdenScannerOptionsDlg.h"
#include "ui/shell/ProgramFolder.h"
#include "ui/shell/ViewFactory.h"
#include "ui/shell/services/TextConvert.h"

namespace {

// Puts each named count into the slot of its kCounter index, so the screen can add a change
// without knowing the dialog's fields. The scanned and unscanned changes have no slot and travel
// separately in BatchSheetSaved.
BatchCounts CountsOf(const ScanScreenCounters& c) {
    BatchCounts counts{};
    counts[kCounterRecognised] = c.results;
    counts[kCounterBorderline] = c.mult;
    counts[kCounterBlank] = c.nullAnswers;
    counts[kCounterAbsent] = c.absent;
    counts[kCounterViolation] = c.discipline;
    counts[kCounterAbBorderline] = c.ab;
    counts[kCounterElectiveBorderline] = c.option;
    counts[kCounterErrors] = c.errors;
    counts[kCounterDuplicate] = c.repeated;
    counts[kCounterAbnormal] = c.admissionErrors;
    counts[kCounterAnchorFailure] = c.anchorErrors;
    return counts;
}

}  // namespace

BatchScreenSeams MakeBatchScreenSeams(std::function<ReviewDatasetPtr(CCourse*)> makeDataset) {
    BatchScreenSeams seams;
    seams.borderline = [](CExamination* exam, CCourse* course, const CTempletDataset* screenDataset,
                          int fineAdjustment, QWidget* parent) {
        // Only the settings the review copies into a dataset of its own:
        // the screen's folder and the fine-adjustment flag as it is now.
        CTempletDataset settings;
        // Without a screen dataset the folder stays empty, while the fine-adjustment flag is still
        // passed on.
        if (screenDataset)
            settings.folderPath = screenDataset->folderPath;
        settings.isAdjustment = fineAdjustment != 0;
        // The program's server settings on the exam's own database, as the
        // recognition screen's opener connects.
        CMySQLOperation database;
        // The settings are read first and the exam's database name is set afterwards, so that it
        // replaces whatever name the settings brought.
        database.read_settings(JoinPath(GetProgramFolder(), "config.ini"));
        if (exam)
            database.m_database = exam->GetOtherName();
        return OpenCriticalReview(exam, course, &settings, parent, &database) == IDOK;
    };
    // makeDataset is captured by value because the callback is called long after this function has
    // returned.
    seams.errorRow = [makeDataset](const BatchErrorRowRequest& request) {
        SingleSheetContext context;
        context.exam = request.exam;
        context.course = request.course;
        context.datasetFolder =
            request.dataset ? CString(WideToUtf8(request.dataset->folderPath)) : CString();
        context.adjustment = request.dataset && request.dataset->isAdjustment;
        context.students = request.students;
        context.description = request.description;
        context.imagePaths = request.imagePaths;
        context.parent = request.parent;
        context.database = request.database;
        context.makeDataset = makeDataset;
        context.screen.releaseScanner = request.releaseScanner;
        context.screen.deleteRow = request.deleteRow;
        // Holds its own copy of applySave and converts the saved result into the batch screen's
        // type. An empty applySave is allowed; the result is then dropped.
        context.screen.applySave = [apply = request.applySave](const SingleSheetSaved& saved) {
            BatchSheetSaved taken;
            taken.admission = saved.admission;
            taken.pages = saved.pages;
            taken.replaced = saved.replaced;
            taken.errorDescription = saved.errorDescription;
            taken.errorPaths = saved.errorPaths;
            taken.change = CountsOf(saved.change);
            taken.recognisedChange = saved.change.scanned;
            taken.missingChange = saved.change.unscanned;
            if (apply)
                apply(taken);
        };
        return RunSingleSheetException(context).removeListLine;
    };
    seams.options = [](int& fineAdjustment, QWidget* parent) {
        // Boxes 1618 and 1619 start unchecked and are not read back: the
        // screen keeps its own page-order and rotation switches.
        CIdenScannerOptionsDlg dlg(parent);
        dlg.m_fineAdjustment = fineAdjustment;
        // Anything but OK returns before the write below, so the caller's fineAdjustment keeps its
        // old value.
        if (dlg.DoModal() != IDOK)
            return false;
        fineAdjustment = dlg.m_fineAdjustment;
        return true;
    };
    return seams;
}

void InstallBatchScanScreen() {
    RegisterViewClass("CIdentificationScannerFormView",
                      [](CKarveloUIDoc* document, QWidget* parent) -> CView* {
                          auto* view = new CIdentificationScannerFormView(document, parent);
                          // Set before the view is returned, so whoever receives it already finds
                          // the callbacks in place.
                          view->SetSeams(MakeBatchScreenSeams());
                          return view;
                      });
}
