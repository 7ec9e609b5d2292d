#include "ui/template/window/TemplateSaveCommands.h"

#include <QApplication>
#include <QFileDialog>

#include "afx/module.h"
#include "afx/stringtable.h"
#include "element/Course.h"
#include "element/Examination.h"
#include "qtafx/dialog.h"
#include "qtafx/messagebox.h"
#include "ui/shell/KarveloUIDoc.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/ProgramFolder.h"
#include "ui/shell/SavemodelTishiDlg.h"
#include "ui/template/upload/TemplateUpload.h"
#include "ui/template/window/TemplateCommands.h"

namespace {

std::function<CMySQLOperation()>& Database() {
    static std::function<CMySQLOperation()> database;
    return database;
}

std::function<CString(QWidget*, const CString&)>& Chooser() {
    static std::function<CString(QWidget*, const CString&)> choose;
    return choose;
}

// The guards of both commands: a current exam and a current subject.
CCourse* GuardedCourse(CMainFrame& frame) {
    CKarveloUIDoc* doc = frame.GetDocument();
    if (!doc || !doc->CheckCurrentExam() || !doc->CheckCurrentCourse())
        return nullptr;
    return dynamic_cast<CCourse*>(frame.m_currentExam->GetCurrentCourse());
}

void Show(const CString& text) {
    AfxMessageBox(text.GetString(), MB_OK);
}

// The network and the disk may take a while: the operator sees it.
class CBusyCursor {
public:
    CBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CBusyCursor() { QApplication::restoreOverrideCursor(); }
    CBusyCursor(const CBusyCursor&) = delete;
    CBusyCursor& operator=(const CBusyCursor&) = delete;
};

}  // namespace

void SetTemplateSaveDatabase(std::function<CMySQLOperation()> database) {
    Database() = std::move(database);
}

void SetExportFolderChooser(std::function<CString(QWidget*, const CString&)> choose) {
    Chooser() = std::move(choose);
}

void OnSaveTemplates(CMainFrame& frame) {
    CCourse* course = GuardedCourse(frame);
    if (!course)
        return;
    CTemplateUploadSettings settings;
    settings.apiBase = frame.m_apiBase;
    settings.operatorName = frame.m_operatorName;
    settings.programFolder = GetProgramFolder();
    settings.database = Database() ? Database() : [] {
        CMySQLOperation op;
        op.read_settings(JoinPath(GetProgramFolder(), "config.ini"));
        return op;
    };

    CTemplateUploadCallbacks callbacks;
    auto busy = std::make_shared<std::unique_ptr<CBusyCursor>>(std::make_unique<CBusyCursor>());
    // A box or the password dialog shows the normal cursor.
    callbacks.notify = [busy](const CString& text) {
        busy->reset();
        Show(text);
    };
    callbacks.confirmReplace = [&frame, busy] {
        busy->reset();
        CSavemodelTishiDlg dlg(&frame);
        const bool confirmed = dlg.DoModal() == IDOK;
        *busy = std::make_unique<CBusyCursor>();
        return confirmed;
    };
    callbacks.subjectChanged = [&frame, course] {
        frame.m_changedCourse.store(course);
        frame.m_templateChanged.store(1);
    };
    callbacks.rebuildDataset = [&frame] {
        const int rc = RebuildFrameDataset(frame);
        if (rc != 0)
            AfxMessageBox(rc);
    };
    callbacks.setSaved = [&frame](bool saved) { frame.m_templateSaved.store(saved ? 1 : 0); };
    CTemplateUpload upload(settings, callbacks);
    upload.Save(frame.m_currentExam, course);
}

void OnExportTemplates(CMainFrame& frame) {
    CCourse* course = GuardedCourse(frame);
    if (!course)
        return;
    const CString title = LoadStringById(kMsgExportTitle);
    CString folder;
    if (Chooser()) {
        folder = Chooser()(&frame, title);
    } else {
        folder = FromQString(QFileDialog::getExistingDirectory(&frame, ToQString(title)));
    }
    if (folder.IsEmpty())
        return;
    const int rebuilt = RebuildFrameDataset(frame);
    if (rebuilt != 0)
        AfxMessageBox(rebuilt);
    const int rc = ExportTemplates(course, folder);
    Show(TemplateUploadText(
        rc, rc == kMsgUnsafeTemplateName ? course->GetName() + "_" + course->GetOtherName() : CString()));
}
