#include "ui/scan/run/RunCommon.h"

#include <mysql.h>

#include <cstdio>
#include <filesystem>

#include "afx/stringtable.h"
#include "ui/scan/run/ImageStore.h"
#include "ui/scan/run/ScannedSheetsRun.h"
#include "ui/shell/services/ImageFileUtils.h"

namespace scanrun {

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
    db.m_mysql = nullptr;
    if (db.connect() != 1)
        return kMsgConnectFailed;
    connected = true;
    if (db.select_db(examDb) != 1)
        return kMsgSelectFailed;
    return 0;
}

void Refused(RecognitionRunObserver& observer, const CString& paths) {
    observer.AddErrorRow(LoadStringById(kMsgRowNotStored), paths);
    throw RunFailure("row refused");
}

void FileResultRow(CMySQLOperation& db, const CRecognitionThreadParam& param,
                   RecognitionRunObserver& observer, const std::vector<CString>& row,
                   const CString& imagePath, const CString& admission, const CString& centre, int rowNumber) {
    if (db.operate_info_null(row, kTableResult, kOpInsert) != 1)
        Refused(observer, imagePath);
    if (param.matchStudent == 1)
        param.studentCache->MarkFiled(admission, imagePath);
    param.uploadQueue->Push(centre + "," + admission);
    param.uploadFlags->Wake();
    if (rowNumber % 1000 == 0) {
        if (mysql_commit(db.m_mysql) != 0)
            throw RunFailure("commit");
        mysql_autocommit(db.m_mysql, 0);
    }
}

TurnedCopies::TurnedCopies(const std::vector<CString>& pages) : m_pages(pages) {
    for (const CString& page : pages) {
        const CString copy = page + ".turned" + PageExtension(page);
        std::error_code ec;
        if (!std::filesystem::copy_file(std::filesystem::path(page.GetString()),
                                        std::filesystem::path(copy.GetString()),
                                        std::filesystem::copy_options::overwrite_existing, ec) ||
            !RotateImageFile180(copy))
            m_ok = false;
        m_copies.push_back(copy);
    }
}

TurnedCopies::~TurnedCopies() {
    std::error_code ec;
    for (const CString& copy : m_copies)
        std::filesystem::remove(std::filesystem::path(copy.GetString()), ec);
}

bool TurnedCopies::Keep() {
    for (size_t i = 0; i < m_copies.size(); ++i)
        if (std::rename(m_copies[i].GetString(), m_pages[i].GetString()) != 0)
            return false;
    m_copies.clear();
    return true;
}

std::vector<CString> CutSheet::Row(const CString& admission, const CString& name, const CString& imagePath,
                                   const CString& abLetter, const CString& wayFlag,
                                   const CString& skewings) const {
    return {admission, name,       stuResult, imagePath, abLetter, null,    mult,
            absent,    discipline, option,    ab,        wayFlag,  options, skewings};
}

CString CutSheet::StateText() const {
    return StatusText(ab, absent, discipline, null, mult, option);
}

bool CutSheetRegions(CSheetResult* result, CTemplate* tmpl, int status, const CString& admission,
                     const CString& cutRoot, const CString& pageList, int virtualCut,
                     const ImageOutputSettings& output, const CString& centre, CutSheet& out) {
    std::vector<ElectiveChoice> electives;
    if (SaveCutImages(&out.stuResult, &status, result, tmpl, admission, cutRoot, electives, pageList,
                      virtualCut, output, centre) != 1)
        return false;
    out.options = ElectiveOptionsText(electives);
    StatusColumns(out.null, out.mult, out.absent, out.discipline, out.option, out.ab, status, cutRoot, centre,
                  admission, nullptr);
    return true;
}

}  // namespace scanrun
