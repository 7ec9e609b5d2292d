// String ids of the recognition screen's own texts: its captions, and the
// messages that tell the operator what the database refused.
#pragma once

enum : int {
    kMsgStudentsNotReloaded = 37400,  // the previous student list is kept
    kMsgOptionsNoRow = 37401,         // no course_info row of the subject
    kMsgOptionsNotStored = 37402,     // the update failed
    kMsgSummaryNotCounted = 37403,    // a scan summary count failed
    kMsgErrorRowsNotRead = 37404,     // the error list could not be refilled
    // 37410-37470: captions of the form, the scan summary and the options dialog.
};
