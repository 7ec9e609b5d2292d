#include "ui/review/SettleWrites.h"

#include "database/MySQLOperation.h"

namespace {

bool Fail(int* messageId, int id) {
    if (messageId)
        *messageId = id;
    return false;
}

}  // namespace

bool WriteResultRow(CMySQLOperation& op, const CString& db, const std::vector<CString>& fields,
                    int* messageId) {
    if (fields.size() != 14 || fields[0].IsEmpty())
        return Fail(messageId, 61391);
    if (op.operate_info(db, std::vector<CString>{fields[0]}, kTableUpload, kOpDeleteByKey) != 1)
        return Fail(messageId, 61391);
    if (op.operate_info(db, fields, kTableResult, kOpInsert) != 1)
        return Fail(messageId, 104);
    return true;
}

bool LogAndRemoveRow(CMySQLOperation& op, const CString& db, const ExceptionRow& row,
                     const CString& upperPages, const CString& lowerPages, bool repeatedPair,
                     const CString& time, int* messageId) {
    if (row.id.IsEmpty())
        return Fail(messageId, 61232);
    if (op.operate_info(db, std::vector<CString>{row.id}, kTableError, kOpDeleteByKey) != 1)
        return Fail(messageId, 61391);
    const CString pages = repeatedPair ? upperPages + "?" + lowerPages : upperPages;
    CString way;
    way.Format("%d", row.WayCode());
    if (op.operate_info(db, std::vector<CString>{row.errorType, pages, way, time}, kTableErrorOperation,
                        kOpInsert) != 1)
        return Fail(messageId, 104);
    return true;
}
