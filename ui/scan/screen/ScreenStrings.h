// String ids of the recognition screen's own texts (captions and the
// messages of its sounder failure handling).
#pragma once

enum : int {
    kMsgStudentsNotReloaded = 37400,  // the previous student list is kept
    kMsgOptionsNoRow = 37401,         // no course_info row of the subject
    kMsgOptionsNotStored = 37402,     // the update failed
    kMsgSummaryNotCounted = 37403,    // a scan summary count failed
    kMsgErrorRowsNotRead = 37404,     // the error list could not be refilled
    kMsgSettledRowKept = 37405,       // the settled error row could not be deleted
    // Captions of the form, the summary and the options dialog.
    kCapFirst = 37410,
};
