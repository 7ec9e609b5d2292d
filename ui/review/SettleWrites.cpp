#include "ui/review/SettleWrites.h"

#include "database/MySQLOperation.h"
#include "ui/review/SettleFormats.h"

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

bool ApplyStoredSheetDecision(CMySQLOperation& op, const CString& db, const CString& admission,
                              bool deleteStored, const CString& pages, const CString& storedPages,
                              const CString& wayFlag, int* messageId) {
    if (deleteStored &&
        op.operate_info(db, std::vector<CString>{admission}, kTableResult, kOpDeleteByKey) != 1)
        return Fail(messageId, 61391);
    if (!storedPages.IsEmpty() &&
        op.operate_info(db, std::vector<CString>{"2", SlashPath(pages + "?" + storedPages), wayFlag},
                        kTableError, kOpInsert) != 1)
        return Fail(messageId, 104);
    return true;
}

bool WritePartSuccess(CMySQLOperation& op, const CString& db, std::map<CString, PartSuccessEntry>* entries,
                      const CString& admission, int page, const CString& pages, int wayCode, int* messageId) {
    CString pageText;
    pageText.Format("%d", page);
    auto it = entries->find(admission);
    if (it == entries->end()) {
        if (op.operate_info(db, std::vector<CString>{admission, pageText, pages, wayCode == 0 ? "1" : "0"},
                            kTablePartSuccess, kOpInsert) != 1)
            return Fail(messageId, 104);
        entries->emplace(admission, PartSuccessEntry{{page}, admission, {pages}});
        return true;
    }
    PartSuccessEntry next = it->second;
    next.pageNumbers.push_back(page);
    next.pagePaths.push_back(pages);
    CString numbers;
    for (size_t i = 0; i < next.pageNumbers.size(); ++i)
        numbers.AppendFormat(i ? "_%d" : "%d", next.pageNumbers[i]);
    if (op.operate_info(db, std::vector<CString>{admission, "image_path", JoinPartPaths(next.pagePaths)},
                        kTablePartSuccess, kOpUpdate) != 1 ||
        op.operate_info(db, std::vector<CString>{admission, "page_no", numbers}, kTablePartSuccess,
                        kOpUpdate) != 1)
        return Fail(messageId, 104);
    it->second = next;
    if (op.operate_info(db, std::vector<CString>{admission}, kTableUpload, kOpDeleteByKey) != 1)
        return Fail(messageId, 61391);
    return true;
}
