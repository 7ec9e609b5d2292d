#include "ui/scan/run/RunCommon.h"

#include <mysql.h>

#include "afx/stringtable.h"
#include "ui/scan/run/ScannedSheetsRun.h"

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

}  // namespace scanrun
