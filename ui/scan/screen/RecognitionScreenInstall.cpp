#include "ui/scan/screen/RecognitionScreenInstall.h"

#include "logic/Dataset.h"
#include "ui/review/ManageErrorDlg.h"
#include "ui/scan/screen/IdentificationFormView.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/services/TextConvert.h"

void InstallRecognitionScreen() {
    RegisterRecognitionViews();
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
                return frame->IsTypeCompatible(subjectType, studentType);
            };
        context.parent = parent;
        return RunExceptionReview(context);
    };
}
