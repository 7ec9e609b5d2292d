// What the batch-scanning screen does with the subject's tables and files,
// without widgets: the eleven recognition counters and their queries, the
// error list lines, the names of spooled pages, and the clearing commands.
// Every function opens a connection of its own from the settings it gets
// (CMySQLOperation copies carry the server settings), runs on the caller's
// thread and returns what happened; the screen shows the messages.
#pragma once

#include <array>
#include <atomic>
#include <map>
#include <vector>

#include "afx/cstring.h"
#include "database/MySQLOperation.h"
#include "element/Student.h"
#include "ui/scan/ErrorKind.h"

// Rows of the statistics grid, in the order of the counters.
enum BatchCounter : int {
    kCounterRecognised = 0,
    kCounterBorderline,
    kCounterBlank,
    kCounterAbsent,
    kCounterViolation,
    kCounterAbBorderline,
    kCounterElectiveBorderline,
    kCounterErrors,
    kCounterDuplicate,
    kCounterAbnormal,
    kCounterAnchorFailure,
    kCounterCount,
};

// The string id of a grid row's label (61379 "已識別" ... 204 "定位點異常").
int StatisticsLabelId(int row);

using BatchCounts = std::array<int, kCounterCount>;

// The counters the worker raises while the UI thread shows them.
class BatchCounters {
public:
    int Get(int counter) const { return m_values[static_cast<size_t>(counter)].load(); }
    void Set(int counter, int value) { m_values[static_cast<size_t>(counter)] = value; }
    void Add(int counter, int delta) { m_values[static_cast<size_t>(counter)] += delta; }
    BatchCounts Values() const;
    void SetAll(const BatchCounts& values);

private:
    std::array<std::atomic<int>, kCounterCount> m_values{};
};

// The eleven counts of the subject's result and error tables, each 0 when
// its query yields nothing (a table that does not exist yet, no server).
BatchCounts ReadBatchStatistics(const CMySQLOperation& settings, const CString& database,
                                const CString& resultTable, const CString& errorTable);

struct ErrorListLine {
    CString description;
    CString imagePath;
};
// One line per row of the error table, in table order. False when the table
// cannot be read (a missing table reads as no line).
bool ReadErrorListLines(const CMySQLOperation& settings, const CString& database, const CString& errorTable,
                        std::vector<ErrorListLine>& lines);

// Local time as the spool names use it.
struct BatchClock {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};
BatchClock BatchClockNow();
// "{save folder}/temp"
CString BatchSpoolFolder(const CString& saveFolder);
// "{save folder}/temp/Y%dM%dD%dH%dM%dS%dMS%03d_%d.tif"
CString BatchSpoolName(const CString& saveFolder, const BatchClock& clock, long page);

// The folders whose page files the clearing commands may delete: the spool
// folder and the subject's scan-image folder. Files anywhere else (an
// operator's own folder) are never deleted.
struct BatchFileRoots {
    CString spoolFolder;
    CString scanImageFolder;
};
bool IsBatchPageFile(const CString& path, const BatchFileRoots& roots);
// The pages of a stored image path: for a duplicate ("stored?new") only
// the new sheet's, "\" read as "/".
std::vector<CString> NewSheetPages(const CString& imagePath);

// What a command did. messageId 0: done; otherwise the message to show
// (104 no server, 105 no database, 61391 a delete failed).
struct ClearOutcome {
    int messageId = 0;
    std::vector<CString> deletedFiles;
    std::vector<CString> deletedFolders;
};

// "清空异常": every error row goes; the page files of rows with way_flag 1
// (the new sheet's of a duplicate) are deleted after the rows are.
ClearOutcome ClearBatchErrors(const CMySQLOperation& settings, const CString& database,
                              const CString& errorTable, const BatchFileRoots& roots);

// "清空当前考场结果" for the room's students: subjective deletes each
// student's cut folder roomFolder/centre/admission (both checked as one
// folder name), objective deletes the students' result rows. Nothing for
// an empty room or when neither is asked.
ClearOutcome ClearRoomResults(const CMySQLOperation& settings, const CString& database,
                              const CString& resultTable, const CString& roomFolder,
                              const std::map<CString, CStudent>& students, bool objective, bool subjective);

// "清空" for the whole subject. Subjective: every subfolder of
// subjectFolder except "object". Objective: the result rows and their page
// files, then the error rows and theirs. The page files of result rows that
// stay are kept. The tables are created first when missing (a failure ends
// the command with messageId -1, silently).
ClearOutcome ClearAllBatchResults(const CMySQLOperation& settings, const CString& database,
                                  const CString& resultTable, const CString& errorTable,
                                  const CString& subjectFolder, const BatchFileRoots& roots, bool objective,
                                  bool subjective);

// After the single-sheet review settled an error line: the row with that
// image path (the first by id) is deleted by its id, then its page files
// when its way_flag is 1 and they lie under the roots. False (nothing
// deleted) when the row cannot be found or the delete fails.
bool DeleteSettledErrorRow(const CMySQLOperation& settings, const CString& database,
                           const CString& errorTable, const CString& imagePathCell,
                           const BatchFileRoots& roots, std::vector<CString>* deletedFiles = nullptr);

// The subject's settings string into course_info, for the row whose
// column `keyColumn` ("course_path" or "course_info") holds `key`. False
// when the statement fails.
bool UpdateSubjectScanConfig(const CMySQLOperation& settings, const CString& database,
                             const CString& scanConfig, const CString& keyColumn, const CString& key);
