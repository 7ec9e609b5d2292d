/*
 * Ties view class names to factory functions that build the student views, and binds command 32810
 * to the import page. The views are registered before the document is looked up, so a frame
 * without one still gets them.
 */
#include "ui/project/students/StudentScreens.h"

#include "ui/project/students/CreateExamStudentInfoDlg.h"
#include "ui/project/students/DefineAdmissionViews.h"
#include "ui/project/students/StudentInfoViews.h"
#include "ui/shell/KarveloUIDoc.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/ViewFactory.h"

void RegisterStudentViews() {
    RegisterViewClass("CStuInfoControlView",
                      [](CKarveloUIDoc* d, QWidget* p) -> CView* { return new CStuInfoControlView(d, p); });
    RegisterViewClass("CStudentInfoListView",
                      [](CKarveloUIDoc* d, QWidget* p) -> CView* { return new CStudentInfoListView(d, p); });
    RegisterViewClass("CDefineAdmissionFormView", [](CKarveloUIDoc* d, QWidget* p) -> CView* {
        return new CDefineAdmissionFormView(d, p);
    });
    RegisterViewClass("CDefineAdmissionListView", [](CKarveloUIDoc* d, QWidget* p) -> CView* {
        return new CDefineAdmissionListView(d, p);
    });
}

void OnStudentImport(CMainFrame& frame) {
    CCreateExamStudentInfoDlg page(&frame, nullptr, &frame);
    // Set before DoModal, which returns only once the page has been closed.
    page.m_wizardMode = 0;
    page.DoModal();
}

void InstallStudentScreens(CMainFrame& frame) {
    RegisterStudentViews();
    // The stored handler captures the frame by reference, so the frame must outlive it.
    if (CKarveloUIDoc* document = frame.GetDocument())
        document->SetCommandHandler(32810, [&frame] { OnStudentImport(frame); });
}
