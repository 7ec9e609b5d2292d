// Messages of the template functions. They may run on recognition threads,
// where no box may be shown, so they hand each message to their caller, who
// shows it (or passes it to the user-interface thread).
#pragma once

#include <vector>

#include "afx/cstring.h"

// Ids of this library's own messages (the others are the string ids of the
// template editor).
enum : int {
    kMsgTemplateFileDamaged = 39560,  // "%s": where in the file
    kMsgUnsafeImageName = 39561,      // "%s": the name
    kMsgNextRegionOutside = 39562,    // "%s": the region
    kMsgCountMismatch = 39563,        // "%s": the element
    kMsgFileNotWritten = 39564,       // "%s": the file
    kMsgTooFewChildRegions = 39565,   // "%s": the region
    kMsgTemplateFileTooLarge = 39566,   // "%s": the file (the cap is in the text)
    kMsgTemplateImageTooLarge = 39567,  // "%s": the image file (the cap is in the text)
    kMsgTooManyTemplatePages = 39568,   // "%s": the file (the cap is in the text)
    kMsgNotRegularFile = 39569,         // "%s": the file
};

struct CTemplateMessage {
    int id = 0;
    CString detail;  // what the message is about: a file, a page, a region; may be empty
};
using CTemplateMessages = std::vector<CTemplateMessage>;

// Appends the message when `out` is given.
void AddTemplateMessage(CTemplateMessages* out, int id, const CString& detail = CString());
// The text to show: the string's text in the current language with the
// detail put in its "%s", or appended on a new line when it has none.
CString TemplateMessageText(const CTemplateMessage& message);
