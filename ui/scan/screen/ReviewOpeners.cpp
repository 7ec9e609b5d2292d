#include "ui/scan/screen/ReviewOpeners.h"

#include "afx/module.h"
#include "element/Examination.h"
#include "logic/Dataset.h"
#include "ui/review/ManageCriticalNewDlg.h"
#include "ui/review/ManageErrorDlg.h"
#include "ui/review/ManageErrorNewDlg.h"
#include "ui/scan/screen/RecognitionSeams.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/ProgramFolder.h"
#include "ui/shell/services/TextConvert.h"

namespace {

// The program's server settings, connecting to the exam's own database as
// the recognition screen does.
CMySQLOperation ExamDatabase(CExamination* exam) {
    CMySQLOperation op;
    op.read_settings(JoinPath(GetProgramFolder(), "config.ini"));
    if (exam)
        op.m_database = exam->GetOtherName();
    return op;
}

}  // namespace

void InstallReviewOpeners() {
    // The exception review builds and prepares its own dataset from the
    // screen's settings for it.
    RecognitionSeams().exceptionReview = [](QWidget* parent, CExamination* exam, CCourse* course,
                                            CTempletDataset* dataset) {
        ExceptionReviewContext context;
        context.exam = exam;
        context.course = course;
        context.datasetFolder = dataset ? CString(WideToUtf8(dataset->folderPath)) : CString();
        context.adjustment = dataset && dataset->isAdjustment;
        if (CMainFrame* frame = AfxGetMainFrame())
            context.typeCompatible = [frame](const CString& subjectType, const CString& studentType) {
                // A student imported without a type is read by the run for
                // any subject; the review takes him as well.
                return studentType.IsEmpty() || frame->IsTypeCompatible(subjectType, studentType);
            };
        context.parent = parent;
        context.database = ExamDatabase(exam);
        return RunExceptionReview(context);
    };
    // The borderline review builds its own dataset on the folder and option
    // flag of the one the screen prepared.
    RecognitionSeams().borderlineReview = [](QWidget* parent, CExamination* exam, CCourse* course,
                                             CTempletDataset* dataset) {
        const CMySQLOperation settings = ExamDatabase(exam);
        return OpenCriticalReview(exam, course, dataset, parent, &settings);
    };
    // The single-sheet review deletes the settled sheet's error row itself,
    // for this screen and the batch-scanning screen alike.
    RecognitionSeams().singleSheetReview = [](const SingleSheetReview& review) {
        SingleSheetContext context;
        context.exam = review.exam;
        context.course = review.course;
        context.datasetFolder = review.dataset ? CString(WideToUtf8(review.dataset->folderPath)) : CString();
        context.adjustment = review.dataset && review.dataset->isAdjustment;
        context.students = review.students;
        context.description = review.description;
        context.imagePaths = review.listedPaths;
        context.parent = review.parent;
        context.database = ExamDatabase(review.exam);
        return RunSingleSheetException(context).code;
    };
}
