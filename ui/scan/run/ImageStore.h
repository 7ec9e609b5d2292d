// Where the pages of a scanner-fed sheet go: the scan-image tree under the
// subject's scan save folder, the "pic_" page copies beside the sheet's cut
// images, and the failed-move list. Paths use "/" between levels.
#pragma once

#include <vector>

#include "afx/cstring.h"

// "{save folder}/{string 61231}/{exam}/{subject}_{type}/"; "" when a name
// cannot be one folder level.
CString ScanImageFolder(const CString& saveFolder, const CString& examName, const CString& subjectName,
                        const CString& typeName);

// The sheet's picture folder in the exam tree, for the page copies:
// "{cut path}/exam/exam_pic/{exam alias}/{subject alias}_{type alias}/{centre}/{admission}/",
// with exactly one separator after the cut path; "" when a name from the
// data (aliases, centre, admission number) cannot be one folder level.
CString PageCopyFolder(const CString& cutPath, const CString& examAlias, const CString& subjectAlias,
                       const CString& typeAlias, const CString& centre, const CString& admission);

// Moves a file: rename, else copy (replacing the target) and remove the
// source, which works across file systems. False when the file is still
// only at `from`.
bool MovePageFile(const CString& from, const CString& to);

// Page paths joined by ";", "\" written "/", every run of "/" one "/".
CString RowImagePath(const std::vector<CString>& paths);

// The extension of a page path, dot included ("" without one).
CString PageExtension(const CString& path);

struct FiledSheet {
    // Where each page is stored, in identified order: the stored page, or
    // the spool path when it could not be stored.
    std::vector<CString> pages;
    std::vector<CString> spool;     // the spool pages, index for index
    CString imagePath;              // RowImagePath(pages)
    std::vector<CString> messages;  // "<path> 移动失败！", "<path> 图片还原失败！"
};

// Stores the pages of one sheet (in identified order) as
// "{scan-image folder}{school}/{admission}_{A,B..}{ext}": linked, or copied
// across file systems; the spool pages stay until FinishFiledSheet, so a
// sheet whose row is not committed yet is still read again after a crash.
// A page that cannot be stored gets the entry "%s %s" (admission, target)
// in the sheet folder's "移动失败图片.txt" and stays in the spool folder.
// With a picture folder given, each stored page is copied there as
// "pic_{1,2..}{ext}" (the folder is created first).
FiledSheet StageSheetPages(const std::vector<CString>& pages, const CString& scanImageFolder,
                           const CString& school, const CString& admission, const CString& pictureFolder);

// Stores one page under its filed name (link, else copy); the page stays.
bool StorePageFile(const CString& from, const CString& to);

// Once the sheet's row is committed: notes its spool pages as done in the
// spool journal and removes the ones that were stored elsewhere.
void FinishFiledSheet(const FiledSheet& filed);

// Notes spool pages whose rows are committed while the pages stay in the
// spool (error rows point at them): the next Start does not read them again.
void KeepSpoolPages(const std::vector<CString>& pages);

// The pages a crash or a Stop left in a spool folder: finishes filing what
// the journal names as committed, and lists the pages no committed row
// names, oldest first. Whole sheets go to `requeue`; a remainder short of a
// sheet (the end of the last feed) goes to `leftover` and is noted as kept.
struct SpoolRecovery {
    std::vector<CString> requeue, leftover;
};
SpoolRecovery RecoverSpool(const CString& spoolFolder, int pagesPerSheet);

// The program's own scratch folder for this process (under the system
// temp folder), created on first use; "" when it cannot be made.
CString ScratchFolder();

// True when two files hold the same bytes.
bool SameFileContent(const CString& a, const CString& b);

// True when a stored row's page list names links or copies of `pages`, in
// order: the same sheet, read again after a crash.
bool StoredRowIsTheseFiles(const CString& storedPageList, const std::vector<CString>& pages);
