#include "ui/scan/ErrorKind.h"

#include "afx/stringtable.h"

int ErrorKindOfDescription(const CString& description) {
    // The list's own descriptions are matched whole as well: in English the
    // short texts are not part of them.
    if (description == LoadStringById(61305) || description.Find(LoadStringById(204)) >= 0)
        return 2;
    if (description == LoadStringById(214) || description.Find(LoadStringById(237)) >= 0)
        return 1;
    return 0;
}
