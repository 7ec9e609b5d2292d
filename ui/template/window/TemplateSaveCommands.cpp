#include "ui/template/window/TemplateSaveCommands.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>
#include <atomic>
#include <thread>

#include "afx/module.h"
#include "afx/stringtable.h"
#include "element/Course.h"
#include "element/Examination.h"
#include "qtafx/dialog.h"
#include "qtafx/messagebox.h"
#include "qtafx/uithread.h"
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

// Texts of the save's steps, in the order of CTemplateSaveStage.
constexpr int kSaveStageTexts = 37200;

// The save's progress while it runs on its worker: the step and, while the
// archive is sent, how much of it went. Modal over the program, so nothing
// the save reads is changed or closed meanwhile, and not closable: the save
// always ends on its own (the upload is bounded by its deadline).
class CSaveProgressDlg : public QDialog {
public:
    explicit CSaveProgressDlg(QWidget* parent)
        : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
        setWindowTitle(ToQString(LoadStringById(39966)));
        setWindowModality(Qt::ApplicationModal);
        m_step = new QLabel(this);
        m_step->setMinimumWidth(320);
        m_bar = new QProgressBar(this);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(m_step);
        layout->addWidget(m_bar);
        Show(CTemplateSaveStage::kTemplate, -1);
    }
    void Show(CTemplateSaveStage stage, int percent) {
        m_step->setText(ToQString(LoadStringById(kSaveStageTexts + static_cast<int>(stage))));
        if (percent < 0) {
            m_bar->setRange(0, 0);  // busy
        } else {
            m_bar->setRange(0, 100);
            m_bar->setValue(percent);
        }
    }
    void reject() override {}  // Escape

protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }

private:
    QLabel* m_step;
    QProgressBar* m_bar;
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

    // The save runs on a worker; whatever shows a window or changes what the
    // screens read is run on the UI thread, the worker waiting for it.
    CSaveProgressDlg progress(&frame);
    QPointer<CSaveProgressDlg> shown(&progress);
    CTemplateUploadCallbacks callbacks;
    callbacks.notify = [](const CString& text) { RunOnUiThreadBlocking([&text] { Show(text); }); };
    callbacks.confirmReplace = [&frame] {
        bool confirmed = false;
        RunOnUiThreadBlocking([&] {
            CSavemodelTishiDlg dlg(&frame);
            confirmed = dlg.DoModal() == IDOK;
        });
        return confirmed;
    };
    callbacks.subjectChanged = [&frame, course] {
        frame.m_changedCourse.store(course);
        frame.m_templateChanged.store(1);
    };
    callbacks.rebuildDataset = [&frame] {
        RunOnUiThreadBlocking([&frame] {
            const int rc = RebuildFrameDataset(frame);
            if (rc != 0)
                AfxMessageBox(rc);
        });
    };
    callbacks.setSaved = [&frame](bool saved) { frame.m_templateSaved.store(saved ? 1 : 0); };
    callbacks.progress = [shown](CTemplateSaveStage stage, int percent) {
        RunOnUiThread([shown, stage, percent] {
            if (shown)
                shown->Show(stage, percent);
        });
    };
    callbacks.changeTemplates = [](const std::function<void()>& step) { RunOnUiThreadBlocking(step); };

    // No second save while this one runs (a command sent from elsewhere).
    CCommandRouter& router = frame.Router();
    const bool commandsWereEnabled = router.CommandsEnabled();
    router.SetCommandsEnabled(false);
    progress.show();

    CTemplateUpload upload(settings, callbacks);
    CExamination* exam = frame.m_currentExam;
    QEventLoop loop;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        upload.Save(exam, course);
        done = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // The worker may wait for the UI thread: the loop runs until it is
    // done, even when the application is told to quit meanwhile.
    while (!done)
        loop.exec();
    worker.join();
    // Progress reports still queued find the window gone.
    progress.hide();
    router.SetCommandsEnabled(commandsWereEnabled);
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
