#include "ui/scan/ErrorKind.h"

#include "afx/stringtable.h"
#include "logic/KarveloLogic.h"

int ErrorKindOfDescription(const CString& description) {
    // The list's own descriptions are matched whole as well: in English the
    // short texts are not part of them.
    if (description == LoadStringById(61305) || description.Find(LoadStringById(204)) >= 0 ||
        description == LoadStringById(kMsgResolutionTooLow))
        return 2;
    if (description == LoadStringById(214) || description.Find(LoadStringById(237)) >= 0)
        return 1;
    return 0;
}

int ErrorDescriptionId(int errorType) {
    switch (errorType) {
        case 1:
            return 61237;
        case 2:
            return 214;
        case 3:
            return 61305;
        case 4:
            return 201;
        case 5:
            return 202;
        case 6:
            return 203;
        default:
            return 0;
    }
}

int SheetFailureMessageId(int code, int fallback) {
    return code > kSheetTooCoarse && code < kSheetTooCoarse + 1000 ? kMsgResolutionTooLow : fallback;
}
