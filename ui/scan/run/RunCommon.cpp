/*
 * Shared steps of a recognition run: open its connection, guard a candidate's sheet with a server
 * lock, cut the sheet into regions, then store and commit its row. A refused insert or commit puts
 * an error row on the screen and leaves by exception, so the steps after it do not run. A
 * SheetLock works on the run's own connection, which must stay open until the lock is destroyed.
 * TurnedCopies holds pages rotated by 180 degrees in scratch files, and the originals change only
 * when Keep is called.
 */
#include "ui/scan/run/RunCommon.h"

#include <mysql.h>

#include <atomic>
#include <cstdio>
#include <filesystem>

#include "afx/stringtable.h"
#include "ui/scan/run/ImageStore.h"
#include "ui/scan/run/ScannedSheetsRun.h"
#include "ui/shell/services/ImageFileUtils.h"

namespace scanrun {

// Puts the separator before each path but the first: "a.jpg" and "b.jpg" give "a.jpg;b.jpg", and
// an empty list gives an empty string.
CString Join(const std::vector<CString>& paths) {
    CString joined;
    for (size_t i = 0; i < paths.size(); ++i)
        joined += (i ? ";" : "") + paths[i];
    return joined;
}

CString Number(int value) {
    CString text;
    text.Format("%d", value);
    return text;
}

int ConnectRun(CMySQLOperation& db, const CRecognitionThreadParam& param, const CString& examDb,
               bool& connected) {
    db = param.database;
    // The copied settings must not bring a handle along: the run opens a connection of its own.
    db.m_mysql = nullptr;
    if (db.connect() != 1)
        return kMsgConnectFailed;
    // Set before the database is selected, so a caller that gets kMsgSelectFailed still knows
    // there is a connection to close.
    connected = true;
    if (db.select_db(examDb) != 1)
        return kMsgSelectFailed;
    return 0;
}

// Does not return: the exception takes the caller out of the current sheet after the error row is
// shown.
void Refused(RecognitionRunObserver& observer, const CString& paths) {
    observer.AddErrorRow(LoadStringById(kMsgRowNotStored), paths);
    throw RunFailure("row refused");
}

void FileResultRow(CMySQLOperation& db, const CRecognitionThreadParam& param,
                   RecognitionRunObserver& observer, const std::vector<CString>& row,
                   const CString& imagePath, const CString& admission, const CString& centre, int rowNumber) {
    if (db.operate_info_null(row, kTableResult, kOpInsert) != 1)
        Refused(observer, imagePath);
    // A sheet shown as recorded must survive a crash: its row is committed
    // before the list shows it and before its pages leave the spool.
    (void)rowNumber;
    CommitSheet(db, observer, imagePath);
    // Reached only after the commit, so neither the student cache nor the upload queue learns of a
    // sheet whose row was refused.
    if (param.matchStudent == 1)
        param.studentCache->MarkFiled(admission, imagePath);
    param.uploadQueue->Push(centre + "," + admission);
    param.uploadFlags->Wake();
}

void CommitSheet(CMySQLOperation& db, RecognitionRunObserver& observer, const CString& paths) {
    if (mysql_commit(db.m_mysql) != 0)
        Refused(observer, paths);
}

SheetLock::SheetLock(CMySQLOperation& db, const CString& table, const CString& admission) : m_mysql(db.m_mysql) {
    if (!m_mysql)
        return;
    if (admission.IsEmpty()) {
        m_held = true;  // an empty number is refused without a row: nothing to guard
        m_name.clear();
        return;
    }
    // Named locks are the server's: two stations on one server wait for
    // each other over the same candidate, so one of them sees the other's row.
    const std::string name = std::string(table.GetString()) + "/" + admission.GetString();
    // mysql_real_escape_string can double every byte and adds a terminator, hence twice the length
    // plus one; the resize then cuts the buffer to the length really written.
    std::string escaped(name.size() * 2 + 1, '\0');
    escaped.resize(mysql_real_escape_string(m_mysql, escaped.data(), name.data(), name.size()));
    // DATABASE() keeps equal table names in different exam databases apart, and SHA1 gives a fixed
    // 40 characters, within MySQL's 64-character limit for lock names.
    m_name = "SHA1(CONCAT(DATABASE(), '/', '" + escaped + "'))";
    const std::string sql = "SELECT GET_LOCK(" + m_name + ", 60)";
    if (mysql_real_query(m_mysql, sql.data(), sql.size()) != 0)
        return;
    MYSQL_RES* result = mysql_store_result(m_mysql);
    MYSQL_ROW row = result ? mysql_fetch_row(result) : nullptr;
    // GET_LOCK yields 1 when granted, 0 after the 60 second wait and NULL on an error; only the
    // first counts as held.
    const bool held = row && row[0] && std::string(row[0]) == "1";
    if (result)
        mysql_free_result(result);
    m_held = held;
}

SheetLock::~SheetLock() {
    if (!m_held || m_name.empty())
        return;
    // The name is evaluated again by the server, so the selected database must be the same as when
    // the lock was taken.
    const std::string sql = "DO RELEASE_LOCK(" + m_name + ")";
    mysql_real_query(m_mysql, sql.data(), sql.size());
}

TurnedCopies::TurnedCopies(const std::vector<CString>& pages) : m_pages(pages) {
    // Scratch files go to the program's own folder: the input folder may be
    // read-only, and leftovers there would be listed as pages.
    static std::atomic<unsigned> serial{0};
    const CString scratch = ScratchFolder();
    if (scratch.IsEmpty())
        m_ok = false;
    for (size_t i = 0; i < pages.size(); ++i) {
        CString copy;
        copy.Format("%s/turned-%u-%zu%s", scratch.GetString(), serial.fetch_add(1), i,
                    PageExtension(pages[i]).GetString());
        std::error_code ec;
        if (scratch.IsEmpty() ||
            !std::filesystem::copy_file(std::filesystem::path(pages[i].GetString()),
                                        std::filesystem::path(copy.GetString()),
                                        std::filesystem::copy_options::overwrite_existing, ec) ||
            !RotateImageFile180(copy))
            m_ok = false;
        // Recorded even after a failure, so copies and pages keep matching indexes and the
        // destructor also removes a partly made copy.
        m_copies.push_back(copy);
    }
}

TurnedCopies::~TurnedCopies() {
    std::error_code ec;
    for (const CString& copy : m_copies)
        std::filesystem::remove(std::filesystem::path(copy.GetString()), ec);
}

// Stops at the first page that fails; pages before it have already been replaced by their turned
// copies.
bool TurnedCopies::Keep() {
    for (size_t i = 0; i < m_copies.size(); ++i) {
        // Replaced in one rename, so a crash never leaves half a page; the
        // name is no image name, so a leftover is never listed as a page.
        const std::filesystem::path page(m_pages[i].GetString());
        std::filesystem::path next = page;
        // "1.jpg" becomes "1.jpg.turning~" in the same folder, which keeps the rename within one
        // file system.
        next += ".turning~";
        std::error_code ec;
        if (!std::filesystem::copy_file(std::filesystem::path(m_copies[i].GetString()), next,
                                        std::filesystem::copy_options::overwrite_existing, ec)) {
            std::filesystem::remove(next, ec);
            return false;
        }
        std::filesystem::rename(next, page, ec);
        if (ec) {
            std::filesystem::remove(next, ec);
            return false;
        }
    }
    return true;
}

std::vector<CString> CutSheet::Row(const CString& admission, const CString& name, const CString& imagePath,
                                   const CString& abLetter, const CString& wayFlag,
                                   const CString& skewings) const {
    // The values are positional: their order has to match the columns the insert expects.
    return {admission, name,       stuResult, imagePath, abLetter, null,    mult,
            absent,    discipline, option,    ab,        wayFlag,  options, skewings};
}

CString CutSheet::StateText() const {
    return StatusText(ab, absent, discipline, null, mult, option);
}

bool CutSheetRegions(CSheetResult* result, CTemplate* tmpl, int status, const CString& admission,
                     const CString& cutRoot, const CString& pageList, int virtualCut,
                     const ImageOutputSettings& output, const CString& centre, CutSheet& out,
                     const EncodedCuts* encoded) {
    std::vector<ElectiveChoice> electives;
    // Runs first because it receives the address of the local status and the electives list, which
    // the two steps below read; on failure the options and status columns of out stay untouched.
    if (SaveCutImages(&out.stuResult, &status, result, tmpl, admission, cutRoot, electives, pageList,
                      virtualCut, output, centre, encoded) != 1)
        return false;
    out.options = ElectiveOptionsText(electives);
    StatusColumns(out.null, out.mult, out.absent, out.discipline, out.option, out.ab, status, cutRoot, centre,
                  admission, nullptr);
    return true;
}

}  // namespace scanrun
