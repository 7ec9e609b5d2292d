// The database and file work of the result and image queries: searches,
// deletes, the workbook exports, the image list and restore, and the
// virtual-cut text. Each run reports through a QuerySink; the screen passes
// one that posts to the UI thread, tests pass a recorder.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "afx/cstring.h"
#include "database/MySQLOperation.h"
#include "ui/results/queries/QueryCore.h"

namespace queries {

class QuerySink {
public:
    virtual ~QuerySink() = default;
    virtual void SetStatus(const CString& text) = 0;
    virtual void SetProgressRange(int lower, int upper) = 0;
    virtual void SetProgressPos(int position) = 0;
    virtual void ShowMessage(const CString& text) = 0;
};

// What a run needs of the exam and the subject, copied on the UI thread
// when it starts, so a later subject change never reaches a running worker.
struct SubjectContext {
    CMySQLOperation task;  // settings only; each run opens its own connection
    CString db;            // exam alias
    CString cutPath;       // as the exam stores it
    CString subjectName;
    CString otherName;
    CString typeOtherName;
    std::vector<CString> questionTitles;
    CutLayout layout;

    CString Table() const { return ResultTable(otherName, typeOtherName); }
};

// Every row of the table (by column, in id order), narrowed by `where`.
// False when the database cannot be reached or the query fails.
bool ReadResultRows(const CMySQLOperation& task, const CString& db, const CString& table,
                    const CString& where, std::vector<ResultRow>& rows);

// The search of the result screen: a fresh snapshot (empty on failure).
RowSnapshot SearchResults(const SubjectContext& ctx, const CString& centre, const CString& room,
                          int statusIndex, bool* ok = nullptr);

// Distinct centres of stu_info; rooms of one centre (all when empty).
std::vector<CString> ReadCentres(const CMySQLOperation& task, const CString& db);
std::vector<CString> ReadRooms(const CMySQLOperation& task, const CString& db, const CString& centre);

// Deletes every result row of the subject; false when the delete failed.
bool ClearAllResults(const SubjectContext& ctx);
// Deletes the rows of the admissions of `rows`; false (after trying every
// one) when any delete failed.
bool ClearFoundResults(const SubjectContext& ctx, const std::vector<ResultRow>& rows);

// Writes the sheet through a temporary file renamed over `path`; false with
// `error` set when the workbook could not be made or saved.
bool SaveSheet(const Sheet& sheet, const CString& path, CString* error = nullptr);

// object.xls of the rows found (`found` given) or of every row; true when
// saved. `savedPath` receives the file.
bool ExportObjectRun(const SubjectContext& ctx, const RowSnapshot& found, bool perQuestion, QuerySink& sink,
                     CString* savedPath = nullptr);
// picture.xls of every result row.
bool ExportPictureRun(const SubjectContext& ctx, QuerySink& sink, CString* savedPath = nullptr);
// The stored pages of every student with a result row back as pic_<n>.
bool RestoreImagesRun(const SubjectContext& ctx, QuerySink& sink);
// The virtual-cut text of the rows found (`found` given) or of every row.
bool VirtualCutRun(const SubjectContext& ctx, const RowSnapshot& found, QuerySink& sink,
                   CString* textPath = nullptr);

// The image query: rows of the table matching the name and admission typed.
enum class ImageQueryStatus { kOk, kNoSubject, kNoTable, kFailed };
ImageQueryStatus ImageQuery(const CMySQLOperation& task, const CString& db, const CString& table,
                            const CString& name, const CString& admission, std::vector<ResultRow>& rows);

}  // namespace queries
