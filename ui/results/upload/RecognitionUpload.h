// The archive upload beside a recognition run: the run queues
// "centre,admission" for every recognised sheet; this thread takes the
// entries in batches of `compression count` students of one centre, packs
// their cut-image folders into one zip archive, puts it on the file server
// under the subject's remote folder and records each student in the
// subject's upload_info table.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "ui/results/upload/UploadCommon.h"
#include "ui/scan/run/RecognitionThreadParam.h"

// What the thread takes besides the run's record, copied when it starts.
struct CResultUploadContext {
    CUploadSettings settings;  // file server, path type, compression count, database
    std::shared_ptr<CResultUploadFlags> flags = std::make_shared<CResultUploadFlags>();
    std::atomic<int>* uploadDone = nullptr;  // the main frame's; may be null
    // A message box; when empty the run's observer shows it.
    std::function<void(const CString&)> showMessage;
    // How long a wait sleeps before it looks at the queue again, when
    // nothing woke it.
    int recheckMs = 100;
};

// The thread: 0 when every taken entry was put, 1 otherwise (a message says
// why). It does not free the record; it ends, in order of precedence, at an
// upload stop, when mode 1's run is over and the queue is empty, or (modes
// 0 and 2) once the queue is drained.
int ResultUploadThreadProc(RecognitionThreadParamPtr param, CResultUploadContext context);

// Starts it on a thread of its own that holds the record; the main frame's
// upload-done flag becomes 0 at once.
void StartResultUploadThread(const RecognitionThreadParamPtr& param, CResultUploadContext context);

// What a run's record keeps to start the thread with `context` (upload
// modes 1 and 2).
ResultUploadStarter ResultUploadStarterOf(CResultUploadContext context);
