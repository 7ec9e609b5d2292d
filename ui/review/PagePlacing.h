// Gives the pages of a scanner-fed sheet their final names: the stored
// sheet of the same number (when the operator chose to keep both) goes to
// the temporary folder and comes back under "F-" names beside the new
// pages; each new page is moved to its named copy and, when asked, copied
// to its recovery copy in the image store. Any failing step undoes the
// steps already made, so no file is lost and no row names a missing file.
#pragma once

#include <vector>

#include "afx/cstring.h"
#include "ui/review/FileMoves.h"
#include "ui/review/SettleFormats.h"

struct PagePlacingInput {
    std::vector<CString> pages;        // the sheet being settled, in order
    std::vector<CString> storedPages;  // the stored sheet set aside, if any
    CString tempFolder;                // where stored pages wait
    NamedPageParts names;
    bool recover = false;
    ImageStoreParts store;
};

struct PagePlacingResult {
    bool ok = false;
    std::vector<CString> newPages;
    CString failedPath;  // the path the failing step worked on
    bool failedCopy = false;
};

PagePlacingResult PlacePages(const PagePlacingInput& in, CFileMoves& moves);
