/*
 * Runs a TWAIN scanner for the recognition screen. StartScannerInput connects the control's events
 * to a CScannerInput and starts its acquisition thread, which for each batch starts a second
 * thread running ScannedSheetsThreadProc, prepares the source and begins feeding. Page events save
 * the image and push its path into the shared scanQueue. The end-of-batch event marks that queue
 * over, waits for the run, shows the summary and passes a Decision back to the waiting acquisition
 * thread under m_mutex. Separate commands choose the source and edit the scan settings.
 */
#include "ui/scan/scanner/ScannerInput.h"

#include <QEventLoop>
#include <filesystem>

#include "afx/module.h"
#include "afx/profile.h"
#include "afx/stringtable.h"
#include "element/Course.h"
#include "element/Examination.h"
#include "qtafx/messagebox.h"
#include "qtafx/uithread.h"
#include "scanner/Twain1.h"
#include "ui/scan/run/ImageStore.h"
#include "ui/scan/run/ScannedSheetsRun.h"
#include "ui/scan/screen/ConfirmScanInfoDlg.h"
#include "ui/scan/screen/IdentificationFormView.h"
#include "ui/scan/screen/RecognitionSeams.h"
#include "ui/scan/screen/SubjectData.h"
#include "ui/shell/ProgramFolder.h"
#include "ui/template/wizard/IdenSetScanDlg.h"
#include "ui/template/wizard/ScannerScreens.h"
#include "ui/template/wizard/Selectscanner.h"
#include "ui/template/wizard/TemplateWizardModel.h"

namespace {

// Pages a batch may hold: the feeder runs until it is empty.
constexpr int kFeedUntilEmpty = 1000000;

// Source choice, settings and acquisition share this path, so a scanner name stored by one is
// found by the others.
CString ScannerIniPath() {
    return JoinPath(GetProgramFolder(), "config.ini");
}

}  // namespace

// The save folder and page count are taken once here, so later changes to the screen's
// configuration do not affect a scan in progress. A page count of 0 becomes 1.
CScannerInput::CScannerInput(CIdentificationFormView& screen, RecognitionThreadParamPtr param,
                             CString iniPath)
    : m_screen(&screen),
      m_screenRaw(&screen),
      m_param(std::move(param)),
      m_twain(screen.TwainControl()),
      m_iniPath(std::move(iniPath)),
      m_saveFolder(screen.ScanConfig().m_saveFolder),
      m_pagesPerSheet(std::max(1, screen.GetPagesPerSheet())) {}

// Destroying a std::thread that is still joinable terminates the program.
CScannerInput::~CScannerInput() {
    JoinBatchRun();
}

// ------------------------------------------------------ acquisition thread

int CScannerInput::TwainScanThreadProc() {
    // Each pass is one batch. The run starts before the source is ready, so every way out of the
    // loop has to mark acquisition over and join it.
    for (;;) {
        StartBatchRun();
        CString message;
        if (!PrepareSource(message)) {
            GiveUp(message);
            return 0;
        }
        bool feed = false;
        {
            // A Stop before feeding began ends the acquisition here: no
            // end-of-batch event would come to end it.
            std::lock_guard lock(m_mutex);
            feed = !m_stopAsked && !m_abandoned;
            if (feed) {
                // Both flags are set under the lock that guards the stop check. A Stop therefore
                // either comes first and prevents feeding, or finds m_acquiring true and leaves
                // closing the queue to OnEndOfBatch.
                m_screenRaw->m_scanning = 1;
                m_acquiring = true;
            }
        }
        if (!feed) {
            m_param->flags->idle = 1;
            m_param->scanQueue->MarkAcquisitionOver();
            JoinBatchRun();
            return 0;
        }
        m_twain->InvokeBoolMethod32(1);
        if (!m_twain->AcquireImages()) {
            // OnEndOfBatch returns at once while this is false, so a failed start shows no
            // summary; GiveUp closes the batch instead.
            m_acquiring = false;
            CString reason;
            reason.Format(LoadStringById(39937).GetString(), m_twain->GetLastError().GetString());
            GiveUp(reason);
            return 0;
        }
        Decision decision;
        {
            std::unique_lock lock(m_mutex);
            // The predicate is tested before sleeping, so an answer given before this thread gets
            // here is not lost.
            m_wake.wait(lock, [this] { return m_decision != Decision::None || m_abandoned; });
            // Abandoning outranks an answer that is already pending.
            decision = m_abandoned ? Decision::End : m_decision;
            // Cleared so that the next batch's wait does not take this answer again.
            m_decision = Decision::None;
        }
        if (decision != Decision::Continue) {
            m_twain->InvokeMethod29();
            m_param->scanQueue->MarkAcquisitionOver();
            JoinBatchRun();
            return 0;
        }
        // The next batch: a new run over a reopened queue; pages the last
        // run did not take are read first.
        JoinBatchRun();
        m_param->scanQueue->Reopen();
        m_param->flags->idle = 0;
    }
}

bool CScannerInput::PrepareSource(CString& message) {
    m_twain->CloseSourceManager();
    if (!m_twain->OpenSourceManager()) {
        message = LoadStringById(39931);
        return false;
    }
    const ScannerIniSettings ini = ReadScannerIni(m_iniPath);
    if (ini.productName.IsEmpty()) {
        message = LoadStringById(39934);
        return false;
    }
    // The source is looked up by name for each batch, so a changed order of sources does not
    // select another device.
    const int index = FindSourceIndex(*m_twain, ini.productName);
    if (index < 0) {
        message = LoadStringById(39935);
        return false;
    }
    m_twain->SetSourceIndex(index);
    if (m_twain->GetIntProperty21() != 1 || !m_twain->InvokeBoolMethod22()) {
        // Said, rather than ending the Start without a word.
        message.Format(LoadStringById(39937).GetString(), m_twain->GetLastError().GetString());
        return false;
    }
    m_twain->SetIntProperty37(0);
    m_twain->SetIntProperty44(0);
    m_twain->SetIntProperty39(1);
    m_twain->SetIntProperty52(1);
    m_twain->SetIntProperty141(0);
    // OnPageAcquired passes the same property to ChoosePageFormat, which ties the transfer setup
    // and the file format to one setting.
    const TransferSetup transfer = ChooseTransfer(ini, m_twain->GetIntProperty60() != 0);
    m_twain->SetIntProperty45(transfer.transferMechanism);
    m_twain->SetIntProperty82(transfer.compression);
    m_twain->SetIntProperty55(kFeedUntilEmpty);
    return true;
}

// Ends the acquisition without a summary. It runs on the acquisition thread, so the message goes
// through the UI thread; an empty one shows nothing. The queue is marked over before the join,
// because a run still expecting pages would keep the join waiting.
void CScannerInput::GiveUp(const CString& message) {
    if (!message.IsEmpty()) {
        RunOnUiThread([message] { ShowScannerMessage(message); });
    }
    m_param->flags->idle = 1;
    m_param->scanQueue->MarkAcquisitionOver();
    JoinBatchRun();
}

// The previous run must be joined by now: assigning to a joinable std::thread terminates the
// program.
void CScannerInput::StartBatchRun() {
    // Reset before the thread exists; done afterwards, it could overwrite the true set by a run
    // that ends quickly.
    m_batchRunDone = false;
    m_batchRun = std::thread([this, param = m_param] {
        ScannedSheetsThreadProc(param);
        m_batchRunDone = true;
        // The loop belongs to the UI thread, so the quit is posted there. The flag is set first,
        // so WaitForBatchRun sees either the flag or the posted quit.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_waitLoop)
                    m_waitLoop->quit();
            },
            Qt::QueuedConnection);
    });
}

void CScannerInput::JoinBatchRun() {
    // Does nothing when no run was started or it was already joined, so repeated calls are fine.
    // The id check keeps the run from joining itself.
    if (m_batchRun.joinable() && m_batchRun.get_id() != std::this_thread::get_id())
        m_batchRun.join();
}

void CScannerInput::Decide(Decision d) {
    {
        // Setting the decision under the lock keeps it from slipping between the waiter's test and
        // its sleep, where the notification would be missed.
        std::lock_guard lock(m_mutex);
        m_decision = d;
    }
    m_wake.notify_all();
}

// m_abandoned is not reset, so besides ending the wait it also keeps a batch still being prepared
// from feeding.
void CScannerInput::Abandon() {
    m_twain->InvokeMethod29();
    {
        std::lock_guard lock(m_mutex);
        m_abandoned = true;
    }
    m_wake.notify_all();
}

// Only the control is told; the queue and flags stay as they are, and the callers decide how the
// batch closes.
void CScannerInput::StopFeeding() {
    m_twain->InvokeMethod29();
    m_twain->InvokeBoolMethod33();
}

void CScannerInput::OnStopRequested() {
    StopFeeding();
    bool feeding = false;
    {
        std::lock_guard lock(m_mutex);
        m_stopAsked = true;
        feeding = m_acquiring.load();
    }
    // Pages the feeder still hands over are saved and queued; the batch's
    // end marks acquisition over once the last of them is in the queue.
    if (!feeding)
        m_param->scanQueue->MarkAcquisitionOver();
}

// ---------------------------------------------------------- control events

void CScannerInput::OnPageAcquired() {
    // The QPointer is null once the screen is destroyed.
    if (!m_screen)
        return;
    CIdentificationFormView& screen = *m_screen;
    // The feeder is stopped, but the page in hand is still saved and queued below.
    if (screen.m_scanning == 0)
        StopFeeding();
    // After a page that could not be written the feeder is stopping; pages
    // it still hands over would belong to the broken sheet.
    if (m_saveFailed)
        return;
    // The newest image is the last one: with three images held, the index is 2.
    const int index = m_twain->GetImageCount() - 1;
    const PageFormat format =
        ChoosePageFormat(m_twain->GetIntProperty60() != 0, m_twain->GetImageBitDepth(index));
    if (!format.jpeg)
        m_twain->SetTiffCompression(format.tiffCompression);
    // The counter lives on the screen, so a new CScannerInput does not restart it.
    const CString path = ScanFileName(m_saveFolder, ScanTimeNow(), screen.m_tempFileCounter++, format.jpeg);
    if (!m_twain->SaveImageToFile(index, path)) {
        // Every later page would be paired with the wrong sheet: stop here
        // and let the run name the pages of the unfinished sheet.
        m_saveFailed = true;
        // The failed page has not been counted yet: with Pages() at 4, the message names page 5.
        m_saveFailure.Format(LoadStringById(kMsgPageNotSaved).GetString(), m_counter.Pages() + 1,
                             path.GetString());
        StopFeeding();
        return;
    }
    m_twain->InvokeBoolMethod114(index);
    // Queued only after the file is written, since the run receives nothing but the path.
    m_param->scanQueue->Push(path);
    if (m_counter.AddPage(m_pagesPerSheet)) {
        CString text;
        text.Format("%d", m_counter.Sheets());
        screen.SetSheetCounterText(text);
    }
    // Repeats the call made before feeding began; a page that was skipped or not saved returns
    // earlier and does not reach it.
    m_twain->InvokeBoolMethod32(1);
}

// An empty reason counts as a stop, any other as a control failure. Both are only recorded here
// and reported by OnEndOfBatch.
void CScannerInput::OnScanAborted(const QString& reason) {
    if (reason.isEmpty())
        m_stopped = true;
    else
        m_controlFailed = true;
}

void CScannerInput::OnEndOfBatch() {
    if (!m_screen || !m_acquiring)
        return;
    {
        std::lock_guard lock(m_mutex);
        // From here on a Stop finds nothing feeding and marks the queue over itself.
        m_acquiring = false;
    }
    CIdentificationFormView& screen = *m_screen;
    // Taken before the flags are cleared below, because the summary and EndOfBatchAction still
    // need it.
    const bool failure = m_controlFailed || m_saveFailed;
    std::vector<CString> messages;
    if (m_saveFailed)
        messages.push_back(m_saveFailure);
    // A stop is not reported next to a failed save, because the failed save stops the feeder
    // itself.
    if (m_controlFailed)
        messages.push_back(LoadStringById(kMsgScanFailed));
    else if (m_stopped && !m_saveFailed)
        messages.push_back(LoadStringById(39936));
    m_controlFailed = m_saveFailed = m_stopped = false;

    screen.Flags()->idle = 1;
    // Done before the message boxes, so the run can work through the remaining pages while they
    // are open.
    m_param->scanQueue->MarkAcquisitionOver();
    for (const CString& text : messages)
        AfxMessageBox(text.GetString());
    // The summary is filled from the screen, so the run's results have to be in first.
    WaitForBatchRun();
    // Pages of an unfinished sheet went to the error list with the run.
    m_counter.DropPartialSheet(m_pagesPerSheet);

    CConfirmScanInfoDlg summary(&screen);
    summary.SetFromScreen(screen);
    if (failure)
        summary.m_result = 0;
    summary.DoModal();
    switch (EndOfBatchAction(summary.m_result, failure)) {
        // A new room clears the result grid and the student cache, then continues exactly like the
        // same room.
        case BatchNext::NewRoom:
            if (screen.GetResultList())
                screen.GetResultList()->ResetGrid();
            screen.StudentCache()->Clear();
            [[fallthrough]];
        case BatchNext::SameRoom:
            screen.Flags()->idle = 0;
            screen.SetControlsState(1);
            screen.CountRecognisedRows();
            {
                // Going on after a Stop: the next batch feeds again.
                std::lock_guard lock(m_mutex);
                m_stopAsked = false;
            }
            // Must follow the reset of m_stopAsked: the acquisition thread, woken earlier, could
            // still see the old Stop and end instead of feeding.
            Decide(Decision::Continue);
            break;
        case BatchNext::End:
            screen.m_scanning = 0;
            Decide(Decision::End);
            break;
    }
}

void CScannerInput::WaitForBatchRun() {
    if (m_batchRunDone.load())
        return;
    QEventLoop loop;
    m_waitLoop = &loop;
    // A run ending just after this test still ends the loop, because its posted quit is delivered
    // only once exec processes events.
    if (!m_batchRunDone.load())
        loop.exec();
    // A quit delivered late must not reach the local loop after it is gone.
    m_waitLoop = nullptr;
}

// ---------------------------------------------------------- screen commands

bool StartScannerInput(CIdentificationFormView& screen, RecognitionThreadParamPtr param) {
    if (!screen.CreateTwainControl())
        return false;
    CString folder = screen.ScanConfig().m_saveFolder;
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(folder.GetString()) / "temp", error);
    // Pages an earlier Start left in the spool folder unread (a crash, a
    // Stop while the feeder still delivered) are read before new ones.
    const SpoolRecovery recovery =
        RecoverSpool(JoinPath(folder, "temp"), std::max(1, screen.GetPagesPerSheet()));
    for (const CString& page : recovery.requeue)
        param->scanQueue->Push(page);
    // Pages that do not fill a sheet share one error row, joined as "a.jpg;b.jpg".
    if (!recovery.leftover.empty() && param->observer) {
        CString pages;
        for (const CString& page : recovery.leftover)
            pages += (pages.IsEmpty() ? "" : ";") + page;
        param->observer->AddErrorRow(LoadStringById(kMsgPagesShortOfSheet), pages);
    }
    // param is moved from here, so its queue and observer have to be used above.
    auto input = std::make_shared<CScannerInput>(screen, std::move(param), ScannerIniPath());
    CScannerInput* raw = input.get();
    CTwain1* twain = screen.TwainControl().get();
    // With raw as context object, Qt drops these connections when it is destroyed. Capturing the
    // shared_ptr instead would let the connections keep the object alive.
    QObject::connect(twain, &CTwain1::ImageReady, raw, [raw] { raw->OnPageAcquired(); });
    QObject::connect(twain, &CTwain1::ScanAborted, raw, [raw](const QString& r) { raw->OnScanAborted(r); });
    QObject::connect(twain, &CTwain1::RunEnded, raw, [raw] { raw->OnEndOfBatch(); });
    QObject::connect(&screen, &CIdentificationFormView::ScannerStopRequested, raw,
                     [raw] { raw->OnStopRequested(); });
    screen.m_scannerInput = input;
    // Started after the connections are made, so no event is missed. The lambda holds its own
    // reference, keeping the object alive while the thread body runs.
    screen.StartRunThread([input] { input->TwainScanThreadProc(); });
    return true;
}

void ChooseScannerSource(CIdentificationFormView& screen) {
    if (!screen.CreateTwainControl())
        return;
    CTwain1& twain = *screen.TwainControl();
    if (CCourse* course = screen.GetSubject())
        screen.ScanConfig() = course->GetScanConfig();
    const CString ini = ScannerIniPath();
    // The lambda lets its early returns still reach the closing of the source manager and the
    // storing of the configuration below.
    [&] {
        if (!twain.OpenSourceManager()) {
            ShowScannerMessage(LoadStringById(39931), &screen);
            return;
        }
        if (twain.GetSourceCount() == 0) {
            ShowScannerMessage(LoadStringById(39933), &screen);
            return;
        }
        // Without a stored name, the default source is the one to preselect.
        const CString stored = GetPrivateProfileString(
            "scanner", "ProductName", twain.GetSourceName(twain.GetDefaultSourceIndex()).GetString(), 51,
            ini.GetString());
        CSelectscanner dlg(&screen);
        for (int i = 0; i < twain.GetSourceCount(); ++i) {
            const CString name = twain.GetSourceName(i);
            if (name.Find("WIA") >= 0)
                continue;
            // Read before the name is appended, so the size is the row this name will get. Skipped
            // WIA sources make rows and source indices differ: for sources WIA-A, B and C, rows 0
            // and 1 map to indices 1 and 2, and a stored C preselects row 1.
            if (name == stored)
                dlg.m_preselected = static_cast<int>(dlg.m_names.size());
            dlg.m_sourceIndices.push_back(i);
            dlg.m_names.push_back(name);
        }
        if (dlg.DoModal() == IDOK && dlg.m_chosen) {
            // m_result is used as a source index here, not as a row of the dialog.
            const CString name = twain.GetSourceName(dlg.m_result);
            screen.ScanConfig().m_scannerName = name;
            // If the write fails, the name still stays in the screen's configuration and goes to
            // the course below.
            if (!WriteScannerProductName(ini, name))
                ShowScannerMessage(LoadStringById(kMsgScannerNotKept), &screen);
        }
    }();
    twain.CloseSourceManager();
    if (CCourse* course = screen.GetSubject())
        course->SetScanConfig(screen.ScanConfig());
}

void OpenScannerSettings(CIdentificationFormView& screen) {
    CCourse* course = screen.GetSubject();
    if (!course)
        return;
    if (!screen.CreateTwainControl())
        return;
    // Starts from the course's values, so a cancelled dialog leaves the screen holding those and
    // stores nothing.
    screen.ScanConfig() = course->GetScanConfig();
    CIdenSetScanDlg dlg(&screen);
    dlg.m_twain = screen.TwainControl();
    dlg.m_iniPath = ScannerIniPath();
    dlg.m_resolution = screen.ScanConfig().m_resolution;
    dlg.m_sides = screen.ScanConfig().m_duplex;
    dlg.m_saveFolder = screen.ScanConfig().m_saveFolder;
    if (dlg.DoModal() != IDOK)
        return;
    screen.ScanConfig().m_resolution = dlg.m_resolution;
    screen.ScanConfig().m_duplex = dlg.m_sides;
    screen.ScanConfig().m_saveFolder = dlg.m_saveFolder;
    course->SetScanConfig(screen.ScanConfig());
    CExamination* exam = screen.GetExam();
    // The course already has the new settings at this point, so a failed store costs only the
    // database copy. Having no exam counts as not stored.
    if (!exam || StoreScannerSettings(screen.DatabaseSettings(), exam->GetOtherName(), *course) !=
                     OptionsStore::Stored)
        AfxMessageBox(kMsgSettingsNotStored, MB_OK | MB_ICONWARNING);
}

// These are plain assignments, so calling it again changes nothing.
void InstallScannerInput() {
    RecognitionSeams().scannerStart = StartScannerInput;
    RecognitionSeams().scannerSource = ChooseScannerSource;
    RecognitionSeams().scannerSettings = OpenScannerSettings;
}
