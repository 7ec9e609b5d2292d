// Where the screens of other parts of the program plug into the recognition
// screen: the exception and borderline reviews, the single-sheet exception
// review, the upload dialog and the archive upload beside a run, and
// scanner input. Until a screen registers
// its opener, the command says it is not in this build.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include "afx/cstring.h"
#include "element/Student.h"
#include "ui/scan/run/RecognitionThreadParam.h"

class QWidget;
class CExamination;
class CCourse;
class CTempletDataset;
class CIdentificationFormView;

// Commands 1227 and 1228: the modal exception review (dialog 363) and the
// borderline review (dialog 365) over a template dataset prepared for them;
// the opener shows the dialog modally and returns its end code. The screen
// releases the dataset afterwards.
using ReviewOpener =
    std::function<int(QWidget* parent, CExamination* exam, CCourse* course, CTempletDataset* dataset)>;

// Message WM_USER+100: the review of one exception sheet (dialog 436).
struct SingleSheetReview {
    QWidget* parent = nullptr;  // the recognition screen
    CExamination* exam = nullptr;
    CCourse* course = nullptr;
    CTempletDataset* dataset = nullptr;    // the screen's own dataset
    std::map<CString, CStudent> students;  // a copy of the matched-student cache
    int errorKind = 0;                     // 0 admission number, 1 repeated, 2 anchor failure
    CString imagePaths;                    // the sheet's ";"-joined pages (the new sheet of a repeat)
    CString description;                   // the line as listed: its description
    CString listedPaths;                   // and its image-path column ("old?new" for a repeat)
};
// Returns IDOK when the sheet was settled: its pages moved and its error
// row deleted by the review itself (the screen only lists afresh).
using SingleSheetReviewOpener = std::function<int(const SingleSheetReview& review)>;

// Command 1490: the modeless upload dialog (dialog 432), kept by the screen
// between openings and destroyed with it.
class UploadDialogHandle {
public:
    virtual ~UploadDialogHandle() = default;
    // True while an upload runs in it (its upload-idle flag is 0).
    virtual bool IsUploading() const = 0;
    // Brings the dialog to the front as it is.
    virtual void Show() = 0;
    // Gives it the subject, the exam and the paper id, lists the subject's
    // pending results, sets up its grid, sets it idle and shows it.
    virtual void Open(CExamination* exam, CCourse* course, const CString& paperId) = 0;
};
using UploadDialogFactory = std::function<std::unique_ptr<UploadDialogHandle>(QWidget* parent)>;

// Start in scanner mode, after the screen's own start checks and with the
// record the run gets: starts acquisition and the scanner-fed run; false
// when nothing was started (the starter has said why).
using ScannerRunStarter =
    std::function<bool(CIdentificationFormView& screen, RecognitionThreadParamPtr param)>;

// Upload modes 1 and 2: the starter of the archive upload a run's record
// keeps, made with the run's flags and the settings of the moment.
using RunUploadFactory = std::function<ResultUploadStarter(std::shared_ptr<CResultUploadFlags> flags)>;

struct RecognitionScreenSeams {
    ReviewOpener exceptionReview;               // 1227
    ReviewOpener borderlineReview;              // 1228
    SingleSheetReviewOpener singleSheetReview;  // WM_USER+100
    UploadDialogFactory uploadDialog;           // 1490
    RunUploadFactory runUpload;
    ScannerRunStarter scannerStart;
    // Buttons 1419 (choose the scanner source) and 1229 (scanner settings).
    std::function<void(CIdentificationFormView& screen)> scannerSource;
    std::function<void(CIdentificationFormView& screen)> scannerSettings;
};

// The program-wide registry (filled at start-up by the screens that exist).
RecognitionScreenSeams& RecognitionSeams();
