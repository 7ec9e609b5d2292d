// Where the pages of a scanner-fed sheet go: the scan-image tree under the
// subject's scan save folder, the "pic_" page copies beside the sheet's cut
// images, and the failed-move list. Paths use "/" between levels.
#pragma once

#include <vector>

#include "afx/cstring.h"

// "{save folder}/{string 61231}/{exam}/{subject}_{type}/"
CString ScanImageFolder(const CString& saveFolder, const CString& examName, const CString& subjectName,
                        const CString& typeName);

// The sheet's picture folder in the exam tree, for the page copies:
// "{cut path}/exam/exam_pic/{exam alias}/{subject alias}_{type alias}/{centre}/{admission}/",
// with exactly one separator after the cut path.
CString PageCopyFolder(const CString& cutPath, const CString& examAlias, const CString& subjectAlias,
                       const CString& typeAlias, const CString& centre, const CString& admission);

// Moves a file: rename, else copy (replacing the target) and remove the
// source, which works across file systems. False when the file is still
// only at `from`.
bool MovePageFile(const CString& from, const CString& to);

// Page paths joined by ";", "\" written "/", then "//" written "/".
CString RowImagePath(const std::vector<CString>& paths);

// The extension of a page path, dot included ("" without one).
CString PageExtension(const CString& path);

struct FiledSheet {
    // Where each page is now, in identified order: the stored page, or the
    // spool path when it could not be moved.
    std::vector<CString> pages;
    CString imagePath;              // RowImagePath(pages)
    std::vector<CString> messages;  // "<path> 移动失败！", "<path> 图片还原失败！"
};

// Files the pages of one sheet (in identified order) as
// "{scan-image folder}{school}/{admission}_{A,B..}{ext}". A page that cannot
// be moved gets the entry "%s %s" (admission, target) in the sheet folder's
// "移动失败图片.txt" and stays in the spool folder. With a picture folder
// given, each filed page is copied there as "pic_{1,2..}{ext}" (the folder
// is created first).
FiledSheet FileSheetPages(const std::vector<CString>& pages, const CString& scanImageFolder,
                          const CString& school, const CString& admission, const CString& pictureFolder);
