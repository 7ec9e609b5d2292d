// Clearing a subject's latest or all recognition results: the result and
// error rows, the cut-image folders and the scanned page files. Rows go in
// one transaction first; files and folders only after it committed, so a
// refused delete never leaves rows pointing at files that are gone.
#pragma once

#include <vector>

#include "afx/cstring.h"
#include "database/MySQLOperation.h"
#include "ui/scan/screen/SubjectData.h"

class CCourse;

struct ClearRequest {
    CMySQLOperation settings;  // connection settings (not connected)
    CString examDb;            // the exam's other name
    CString pictureFolder;     // SubjectPictureFolder: the cut images of the subject
    // Folders scanned page files of the subject live under (spool and scan
    // image folder); page files elsewhere are never deleted.
    std::vector<CString> pageRoots;
    SubjectTables tables;
    int resultStart = 0, errorStart = 0;  // the start counts (latest clear)
    bool objective = false;               // the rows (and their scanned pages)
    bool subjective = false;              // the cut-image folders
};

struct ClearOutcome {
    int messageId = 0;  // 0 done; 104, 105, or 61391 when rows could not be deleted
    int resultRows = 0, errorRows = 0;
    int foldersDeleted = 0, filesDeleted = 0;
};

// The spool folder "{save folder}/temp" and the subject's scan-image folder.
std::vector<CString> ScannedPageRoots(const CString& saveFolder, const CString& examName,
                                      const CCourse& course);

// Rows added since the start counts were taken (first new ids by id order).
// Subjective: the cut folders "{picture folder}/{centre}/{admission}" of the
// new result rows. Objective: the new result and error rows, and the scanned
// page files of those rows (way_flag 1; of a repeated-number row only the
// new sheet's pages after "?").
ClearOutcome ClearLatestResults(const ClearRequest& request);
// Every row of the subject's result, error and error-operation tables
// (objective) and every folder of the picture folder but "object" (subjective).
ClearOutcome ClearAllResults(const ClearRequest& request);
