// What the recognition runs over scanned pages and over leaves by page codes
// share: the ways a run stops, the list texts and the filing of a result row.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "ui/scan/SheetCutting.h"
#include "ui/scan/run/RecognitionThreadParam.h"

namespace scanrun {

// Breaks a run off; the rows committed so far stay.
struct RunFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A start check that failed: the message the operator is shown.
struct StartRefused : std::runtime_error {
    explicit StartRefused(int id) : std::runtime_error("refused"), messageId(id) {}
    int messageId;
};

// The paths as one list text, separated by ";".
CString Join(const std::vector<CString>& paths);
CString Number(int value);

// Connects a copy of the run's database settings and selects the exam's
// database: 0, or the message id of the step that failed. `connected` is
// set once the connection stands, for the run to close it.
int ConnectRun(CMySQLOperation& db, const CRecognitionThreadParam& param, const CString& examDb,
               bool& connected);

// Lists a row the database refused and breaks the run off.
[[noreturn]] void Refused(RecognitionRunObserver& observer, const CString& paths);

// Writes and commits a sheet's result row, marks the student filed and
// queues the candidate's upload.
void FileResultRow(CMySQLOperation& db, const CRecognitionThreadParam& param,
                   RecognitionRunObserver& observer, const std::vector<CString>& row,
                   const CString& imagePath, const CString& admission, const CString& centre, int rowNumber);

// Commits a sheet's rows; a refused commit lists the sheet and breaks the run off.
void CommitSheet(CMySQLOperation& db, RecognitionRunObserver& observer, const CString& paths);

// Holds the server's named lock of one admission number in one result
// table from the duplicate check to the commit of the sheet's row.
class SheetLock {
public:
    SheetLock(CMySQLOperation& db, const CString& table, const CString& admission);
    ~SheetLock();
    SheetLock(const SheetLock&) = delete;
    SheetLock& operator=(const SheetLock&) = delete;
    // False when the server did not grant it (a lost connection).
    bool Held() const { return m_held; }

private:
    MYSQL* m_mysql;
    std::string m_name;
    bool m_held = false;
};

// Turned copies of a sheet's pages in the program's scratch folder; removed
// when done. Keep() writes them over the originals.
class TurnedCopies {
public:
    explicit TurnedCopies(const std::vector<CString>& pages);
    ~TurnedCopies();
    TurnedCopies(const TurnedCopies&) = delete;
    TurnedCopies& operator=(const TurnedCopies&) = delete;
    bool Ok() const { return m_ok; }
    const std::vector<CString>& Copies() const { return m_copies; }
    // The turned images replace the originals: the pages stay turned.
    // False when the originals cannot be written (the copies stay usable).
    bool Keep();

private:
    std::vector<CString> m_pages, m_copies;
    bool m_ok = true;
};

// What cutting a read sheet leaves for its result row.
struct CutSheet {
    CString stuResult, options, null, mult, absent, discipline, option, ab;
    // The 14 values of the sheet's result row.
    std::vector<CString> Row(const CString& admission, const CString& name, const CString& imagePath,
                             const CString& abLetter, const CString& wayFlag, const CString& skewings) const;
    // The state column of the live result list.
    CString StateText() const;
};

// Cuts a read sheet's subjective regions and reads its status columns;
// false when the cut failed. The caller releases the read afterwards.
// `encoded`: the sheet's cut files made ahead (may be null).
bool CutSheetRegions(CSheetResult* result, CTemplate* tmpl, int status, const CString& admission,
                     const CString& cutRoot, const CString& pageList, int virtualCut,
                     const ImageOutputSettings& output, const CString& centre, CutSheet& out,
                     const EncodedCuts* encoded = nullptr);

}  // namespace scanrun
