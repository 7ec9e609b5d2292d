// How the recognition screens open the upload dialogs, and the settings a
// run takes from the main frame.
#pragma once

#include <functional>
#include <memory>

#include "database/MySQLOperation.h"
#include "ui/results/upload/RecognitionUpload.h"
#include "ui/results/upload/UploadCommon.h"

class CCourse;
class CMainFrame;
class CUploadDetailedDlg;
class QWidget;

// The settings of a run as the frame holds them now: the platform's
// address, login data, file server, layout and the recognition
// parameters' compression count.
CUploadSettings UploadSettingsOf(const CMainFrame& frame, std::function<CMySQLOperation()> database);

// Commands 1490 and 1604: opens the upload dialog of `course` of the
// current exam. Without a current exam says 174; while students have no
// centre number asks 61334 (Yes posts 32813). A dialog in `holder` whose
// upload is running is only shown again; otherwise a new one replaces it,
// loads its lists and shows them idle. Returns the dialog shown, or null.
CUploadDetailedDlg* OpenUploadDetailedDlg(std::unique_ptr<CUploadDetailedDlg>& holder, CMainFrame& frame,
                                          CCourse* course, QWidget* parent,
                                          std::function<CMySQLOperation()> database = nullptr);

// Command 1670: the file-server settings dialog, modal.
int OpenUploadServerSettingDlg(CMainFrame& frame, QWidget* parent);

// What the recognition run's upload thread needs from the frame; the
// screen keeps `flags` (its upload-stop and live-queue flags) and passes
// the result to StartResultUploadThread with the run's record.
CResultUploadContext ResultUploadContextOf(CMainFrame& frame, std::shared_ptr<CResultUploadFlags> flags,
                                           std::function<CMySQLOperation()> database = nullptr);
