/*
 * Turns a subject's templates into an ordered list of answer key rows and moves that list between
 * the screen, the database table and Excel workbooks. BuildKeyRows has to come first: stored rows,
 * imported workbooks and sheet answers are matched to its rows by position, not by question
 * number. On the way out, StoredValues fills empty fields with placeholders for SaveKeyRows, while
 * the workbook writers go through the rows directly. IsScoreText and KeyRowProblem hold the rules
 * for marks and answers, and an import must pass them in full before it changes the list.
 */
#include "ui/results/keys/AnswerKey.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>

#include "afx/stringtable.h"
#include "element/Course.h"
#include "element/Examination.h"
#include "element/Lump.h"
#include "excel/OptExcel.h"

namespace fs = std::filesystem;

namespace {

// With skipEmpty off, "A,,B" gives three parts and an empty text gives one empty part, so
// positions are kept. With it on, they give two parts and none.
std::vector<CString> SplitOn(const CString& text, char separator, bool skipEmpty) {
    std::vector<CString> parts;
    std::string piece;
    for (char c : text.str()) {
        if (c == separator) {
            if (!skipEmpty || !piece.empty())
                parts.emplace_back(piece.c_str());
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!skipEmpty || !piece.empty())
        parts.emplace_back(piece.c_str());
    return parts;
}

CString Join(const std::vector<CString>& parts, const char* separator) {
    CString text;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            text += separator;
        text += parts[i];
    }
    return text;
}

// Option count of a region with every region its continuation chain reaches.
int ChainOptionCount(const CLump* lump) {
    int count = lump->GetSelectionCount();
    // The set ends the walk if the chain loops back: for X, Y, Z and then Y again, each region is
    // counted once.
    std::set<const CLump*> seen{lump};
    for (const CLump* next = lump->GetNextLump(); next && seen.insert(next).second;
         next = next->GetNextLump())
        count += next->GetSelectionCount();
    return count;
}

// A non-negative electiveNo adds "S" and the number, as in "S2"; a negative one means no suffix.
// IsMultipleChoiceKind cuts the suffix off again. Types other than multiple choice get the
// single-choice text.
CString KindText(int lumpType, int electiveNo, int language) {
    CString text =
        LoadStringById(lumpType == kLumpMultipleChoice ? kMsgKeyKindMultiple : kMsgKeyKindSingle, language);
    if (electiveNo >= 0) {
        CString suffixed;
        suffixed.Format("%sS%d", text.GetString(), electiveNo);
        return suffixed;
    }
    return text;
}

CString Cell(COptExcel& excel, int row, int col) {
    return excel.GetCellValue(row, col);
}

// An empty mark stays empty, so its cell is left blank instead of holding a lone apostrophe.
CString Marked(const CString& mark) {
    return mark.IsEmpty() ? CString() : "'" + mark;
}

// The column order is shared with ImportKeyWorkbook, which reads answer, full mark and part mark
// from columns 2 to 4. Row 1 is the header, so data starts at row 2.
void WriteHeader(COptExcel& excel) {
    const int ids[] = {kMsgKeyType, kMsgKeyAnswer, kMsgKeyFullMark, kMsgKeyPartMark};
    for (int c = 0; c < 4; ++c)
        excel.SetCellValue(1, c + 1, LoadStringById(ids[c]), 0);
}

// Saves the workbook to `path` through a temporary .xls beside it.
bool SaveReplacing(COptExcel& excel, const fs::path& path) {
    std::error_code ec;
    const fs::path folder = path.parent_path();
    // Being in the target's folder keeps the rename within one file system. The process id
    // separates two programs saving at once, and the target's name at the end keeps the .xls
    // extension.
    fs::path temp = folder / (".key-" + std::to_string(getpid()) + "-" + path.filename().string());
    fs::remove(temp, ec);
    if (!excel.SaveAsExcel(CString(temp.string().c_str()))) {
        fs::remove(temp, ec);
        return false;
    }
    // Replaces an existing target in one step. On failure the target is left as it was and the
    // temporary file is removed.
    fs::rename(temp, path, ec);
    if (ec) {
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

}  // namespace

// Lists each non-empty choice of the letters, longest first, with the letters in their given
// order: "ABD" gives "ABD,AB,AD,BD,A,B,D". An empty text gives an empty result. n letters make 2^n
// - 1 groups, so each further letter about doubles the text.
CString AnswerCombinations(const CString& letters) {
    const std::string& s = letters.str();
    const int n = static_cast<int>(s.size());
    std::vector<CString> combos;
    for (int k = n; k >= 1; --k) {
        // Positions in lexicographic order.
        std::vector<int> pos(k);
        for (int i = 0; i < k; ++i)
            pos[i] = i;
        while (true) {
            std::string combo;
            for (int p : pos)
                combo += s[p];
            combos.emplace_back(combo.c_str());
            int i = k - 1;
            // Finds the rightmost position that can still move; position i can go no further than
            // n - k + i. With n = 3 and k = 2, {0,2} has its last position at the limit, so the
            // first moves to 1 and the rest is reset behind it, giving {1,2}, the last choice.
            while (i >= 0 && pos[i] == n - k + i)
                --i;
            if (i < 0)
                break;
            ++pos[i];
            for (int j = i + 1; j < k; ++j)
                pos[j] = pos[j - 1] + 1;
        }
    }
    return Join(combos, ",");
}

CString FirstAnswerGroup(const CString& answer) {
    const int comma = answer.Find(',');
    return comma < 0 ? answer : answer.Left(comma);
}

// Lower answer groups matter only when there are several part marks. "ABD,AB" with marks "2,1" is
// kept whole, but with the single mark "1" it is stored as "ABD".
CString StoredAnswer(const CString& answer, const CString& partMark) {
    return partMark.Find(',') >= 0 ? answer : FirstAnswerGroup(answer);
}

// Accepts the text of the current language as well as the traditional one, because a row carries
// both: kind for display and storedKind for the table.
bool IsMultipleChoiceKind(const CString& kind) {
    const int s = kind.Find('S');
    const CString base = s < 0 ? kind : kind.Left(s);
    return base == LoadStringById(kMsgKeyKindMultiple) ||
           base == LoadStringById(kMsgKeyKindMultiple, kLangTraditional);
}

CString KeyTableName(const CCourse& course) {
    CString name;
    name.Format("%s_%s_key_info", course.GetOtherName().GetString(), course.GetTypeOtherName().GetString());
    return name;
}

CString KeyWorkbookPath(const CExamination& exam, const CCourse& course) {
    CString path;
    path.Format("%s/exam/exam_pic/%s/%s_%s/object/key.xls", exam.GetCutPath().GetString(),
                exam.GetOtherName().GetString(), course.GetOtherName().GetString(),
                course.GetTypeOtherName().GetString());
    path.Replace('\\', '/');
    // One pass can leave pairs behind, as four slashes become two, so it repeats until nothing is
    // replaced.
    while (path.Replace("//", "/") > 0) {
    }
    return path;
}

// Rebuilds everything from the templates, so answers and marks held in the rows are lost until
// they are applied again. Template t becomes paper 'A' + t. m_questionCount restarts with each
// template and ends as the last one's count. A null course leaves an empty list.
void CAnswerKey::BuildKeyRows(CCourse* course) {
    m_rows.clear();
    m_widest = 0;
    m_widestLabels.clear();
    m_questionCount = 0;
    m_templateCount = course ? course->size() : 0;
    CLump* tag = nullptr;
    const int ui = GetUiLanguage();
    // Adds one row per question. Numbers are padded to two digits, so three questions from 9
    // become 09, 10 and 11; ApplyStoredRows compares this text. storedKind is always in the
    // traditional language, so the table does not depend on the display language.
    auto addRows = [&](CLump* lump, const CString& paper, int electiveNo, int optionCount,
                       const std::vector<CString>& labels) {
        for (int i = 0; i < lump->GetItemsCount(); ++i) {
            CAnswerKeyRow row;
            row.number.Format("%02d", lump->GetStartNum() + i);
            row.paperType = paper;
            row.kind = KindText(lump->GetType(), electiveNo, ui);
            row.storedKind = KindText(lump->GetType(), electiveNo, kLangTraditional);
            row.optionCount = optionCount;
            row.labels = labels;
            m_rows.push_back(std::move(row));
        }
    };
    // On a tie the earlier region's labels stay.
    auto widen = [&](int count, CLump* lump) {
        if (count > m_widest) {
            m_widest = count;
            m_widestLabels = lump->GetAnswerStringVec();
        }
    };
    for (int t = 0; t < m_templateCount; ++t) {
        CElement* tpl = course->item(t);
        const CString paper(static_cast<char>('A' + t));
        m_questionCount = 0;
        for (int p = 0; tpl && p < tpl->size(); ++p) {
            CElement* page = tpl->item(p);
            for (int l = 0; page && l < page->size(); ++l) {
                auto* lump = dynamic_cast<CLump*>(page->item(l));
                if (!lump)
                    continue;
                // Must come before the filter below, which would skip the tag region. With several
                // tags the last one found counts.
                if (lump->GetType() == kLumpPaperTypeTag)
                    tag = lump;
                if ((lump->GetType() != kLumpSingleChoice && lump->GetType() != kLumpMultipleChoice) ||
                    lump->GetIsPuzzled() == 1)
                    continue;
                // A region with two or more electives repeats its questions for each of them: 5
                // questions and 2 electives make 10 rows, yet add 5 to m_questionCount. Such a
                // region uses its own option count, the others that of their whole chain.
                const int electives = lump->GetIsSelectItem() == 1 ? lump->GetSelectItemNosCount() : 0;
                if (electives >= 2) {
                    const int own = lump->GetSelectionCount();
                    const std::vector<CString> labels = lump->GetAnswerStringVec();
                    for (int e = 0; e < electives; ++e)
                        addRows(lump, paper, lump->GetSelectItemNo(e), own, labels);
                    widen(own, lump);
                } else {
                    const int count = ChainOptionCount(lump);
                    addRows(lump, paper, electives == 1 ? lump->GetSelectItemNo(0) : -1, count,
                            lump->GetAnswerStringVec());
                    widen(count, lump);
                }
                m_questionCount += lump->GetItemsCount();
            }
        }
    }
    // A tag with several options means that one set of rows serves several papers. 20 rows and 3
    // options become 60 rows for A, B and C. The rows are copied first because the loop appends to
    // m_rows. m_templateCount does not change.
    if (tag && tag->GetSelectionCount() > 1) {
        const std::vector<CAnswerKeyRow> generated = m_rows;
        for (int k = 1; k < tag->GetSelectionCount(); ++k) {
            for (CAnswerKeyRow row : generated) {
                row.paperType = CString(static_cast<char>('A' + k));
                m_rows.push_back(std::move(row));
            }
        }
    }
}

// Returns indexes into m_rows, which hold until the rows are rebuilt. With two templates, 0 shows
// paper A, 1 shows B, and 2 or a negative choice shows all rows.
std::vector<int> CAnswerKey::ShownRows(int templateChoice) const {
    std::vector<int> shown;
    const bool all = templateChoice >= m_templateCount || templateChoice < 0;
    const CString letter(static_cast<char>('A' + (all ? 0 : templateChoice)));
    for (int i = 0; i < static_cast<int>(m_rows.size()); ++i) {
        if (all || m_rows[i].paperType == letter)
            shown.push_back(i);
    }
    return shown;
}

// Stored row i goes to key row i. A different paper or number is reported by the result, but the
// values are still taken over. Surplus rows on either side are ignored.
bool CAnswerKey::ApplyStoredRows(const std::vector<CString>& stored) {
    bool misfit = false;
    for (size_t i = 0; i < stored.size() && i < m_rows.size(); ++i) {
        // ab_type, qus_type and qus_no never hold "_"; answers and marks neither.
        const std::vector<CString> fields = SplitOn(stored[i], '_', false);
        // A text with too few fields leaves its row unchanged and does not count as a misfit.
        if (fields.size() < 6)
            continue;
        CAnswerKeyRow& row = m_rows[i];
        if (fields[0] != row.paperType || fields[2] != row.number)
            misfit = true;
        // "#" is what StoredValues writes for an empty answer.
        row.answer = fields[3] == "#" ? CString() : fields[3];
        row.fullMark = fields[4];
        row.partMark = fields[5];
    }
    return misfit;
}

// Gives the six values per row in the order paper, kind, number, answer, full mark, part mark,
// which ApplyStoredRows also expects. Empty fields become "A", the single-choice text, "#" or "0";
// the number is passed on unchanged.
std::vector<std::vector<CString>> CAnswerKey::StoredValues() const {
    std::vector<std::vector<CString>> values;
    for (const CAnswerKeyRow& row : m_rows) {
        const CString answer = StoredAnswer(row.answer, row.partMark);
        values.push_back(
            {row.paperType.IsEmpty() ? CString("A") : row.paperType,
             row.storedKind.IsEmpty() ? LoadStringById(kMsgKeyKindSingle, kLangTraditional) : row.storedKind,
             row.number, answer.IsEmpty() ? CString("#") : answer,
             row.fullMark.IsEmpty() ? CString("0") : row.fullMark,
             row.partMark.IsEmpty() ? CString("0") : row.partMark});
    }
    return values;
}

// Start 0 with end -1 means all questions. The range goes by number alone, so it covers the rows
// of all papers. An empty mark is accepted and clears the marks. A refused call changes nothing.
int CAnswerKey::SubmitFullMark(int& start, int end, const CString& fullMark) {
    const bool all = start == 0 && end == -1;
    if (!all && end < start)
        return kMsgKeyBadRange;
    if (!IsScoreText(fullMark))
        return kMsgKeyScoreNotNumber;
    for (CAnswerKeyRow& row : m_rows) {
        const int number = atoi(row.number.GetString());
        if (all || (number >= start && number <= end))
            row.fullMark = fullMark;
    }
    // Moves on to the next range: after 1 to 20 the caller's start is 21.
    if (!all)
        start = end + 1;
    return 0;
}

// Puts the entered total next to the sum of each paper's marks, so 20 rows of 2 show as A:40.00.
// Covers the first ten templates at most. When no total was entered, it returns an empty text and
// sets message.
CString CAnswerKey::FullMarkCheckText(const CString& objectiveFull, int& message) const {
    message = 0;
    if (objectiveFull.IsEmpty()) {
        message = kMsgKeyEnterObjectiveFull;
        return CString();
    }
    CString text;
    text.Format("%s:%s", LoadStringById(kMsgKeyFullMark).GetString(), objectiveFull.GetString());
    const int papers = m_templateCount < 10 ? m_templateCount : 10;
    for (int t = 0; t < papers; ++t) {
        const CString letter(static_cast<char>('A' + t));
        double sum = 0;
        for (const CAnswerKeyRow& row : m_rows) {
            if (row.paperType == letter)
                sum += atof(row.fullMark.GetString());
        }
        text.AppendFormat("%s%c:%.2f", LoadStringById(kMsgKeyPaper).GetString(), 'A' + t, sum);
    }
    return text;
}

// Deals the answers out in order to the rows of one paper. When there are fewer answers than rows,
// the remaining rows keep theirs; surplus answers are dropped.
void CAnswerKey::ApplySheetAnswers(int templateIndex, const std::vector<CString>& answers) {
    const CString letter(static_cast<char>('A' + templateIndex));
    size_t next = 0;
    for (CAnswerKeyRow& row : m_rows) {
        if (next >= answers.size())
            break;
        if (row.paperType == letter)
            row.answer = answers[next++];
    }
}

int ReadKeyRows(CMySQLOperation op, const CString& db, const CString& table, std::vector<CString>& stored) {
    op.m_key_info = table;
    stored.clear();
    return op.select_info(db, stored, kTableKey, kOpSelectAll);
}

// Replaces the whole stored key in one transaction, so a failed insert does not leave half a key
// behind. Returns 1 on success and 0 on any failure. op is a copy, so the table name set here does
// not reach the caller's object.
int SaveKeyRows(CMySQLOperation op, const CString& db, const CString& table,
                const std::vector<std::vector<CString>>& values) {
    op.m_key_info = table;
    if (!op.connect())
        return 0;
    if (!op.select_db(db)) {
        op.close();
        return 0;
    }
    // The table is made (if need be) before the transaction starts, since
    // making it would commit.
    const CString create = op.create_table(kTableKey);
    bool ok = !create.IsEmpty() && mysql_real_query(op.m_mysql, create.GetString(), create.GetLength()) == 0;
    ok = ok && mysql_autocommit(op.m_mysql, 0) == 0;
    ok = ok && op.operate_info_null(std::vector<CString>(), kTableKey, kOpDeleteAll) == 1;
    for (size_t i = 0; ok && i < values.size(); ++i)
        ok = op.operate_info_null(values[i], kTableKey, kOpInsert) == 1;
    if (ok)
        ok = mysql_commit(op.m_mysql) == 0;
    // Must come before autocommit is switched back on, because that switch commits whatever is
    // still open, here the delete and the inserts made so far.
    if (!ok)
        mysql_rollback(op.m_mysql);
    mysql_autocommit(op.m_mysql, 1);
    op.close();
    return ok ? 1 : 0;
}

// The columns hold no question number, so the row order alone ties a line to its question. Answers
// are cut by StoredAnswer just as for the table, but an empty one stays blank instead of "#".
// After a failure there is no workbook at the target.
bool WriteKeyWorkbook(const CAnswerKey& key, const CString& path) {
    std::error_code ec;
    const fs::path target(path.str());
    fs::create_directories(target.parent_path(), ec);
    // Never leave an old key for the upload to send.
    fs::remove(target, ec);
    COptExcel excel;
    if (!excel.InitExcel())
        return false;
    excel.NewExcelBook();
    WriteHeader(excel);
    int r = 2;
    for (const CAnswerKeyRow& row : key.Rows()) {
        excel.SetCellValue(r, 1, row.paperType, 0);
        excel.SetCellValue(r, 2, StoredAnswer(row.answer, row.partMark), 0);
        excel.SetCellValue(r, 3, Marked(row.fullMark), 0);
        excel.SetCellValue(r, 4, Marked(row.partMark), 0);
        ++r;
    }
    return SaveReplacing(excel, target);
}

// Writes the header and the paper column and leaves the rest to be filled in for
// ImportKeyWorkbook. The folder is not created here. confirm is asked only when the file already
// exists; a missing or declining confirm ends with kMsgKeyExportFailed.
int WriteKeyTemplate(const CAnswerKey& key, const CString& folder, const std::function<bool()>& confirm) {
    CString path = folder + "/key_temp.xls";
    path.Replace('\\', '/');
    while (path.Replace("//", "/") > 0) {
    }
    const fs::path target(path.str());
    COptExcel excel;
    if (!excel.InitExcel())
        return kMsgKeyExportFailed;
    std::error_code ec;
    if (fs::exists(target, ec)) {
        if (!confirm || !confirm())
            return kMsgKeyExportFailed;
        fs::remove(target, ec);
    }
    excel.NewExcelBook();
    WriteHeader(excel);
    int r = 2;
    for (const CAnswerKeyRow& row : key.Rows())
        excel.SetCellValue(r++, 1, row.paperType, 0);
    return SaveReplacing(excel, target) ? 0 : kMsgKeyExportFailed;
}

// Returns 0 or a message id. 0 also covers a workbook without data rows, so changed tells whether
// anything was taken over. Both output pointers may be null.
int ImportKeyWorkbook(CAnswerKey& key, const CString& path, bool* changed, CString* problem) {
    if (changed)
        *changed = false;
    if (problem)
        problem->Empty();
    COptExcel excel;
    if (!excel.InitExcel())
        return kMsgKeyWorkbookOpenFailed;
    if (path.IsEmpty())
        return kMsgKeyPathEmpty;
    const std::string ext = fs::path(path.str()).extension().string();
    if (ext != ".xls" && ext != ".XLS" && ext != ".xlsx" && ext != ".XLSX")
        return kMsgKeyNotWorkbook;
    std::error_code ec;
    if (!fs::is_regular_file(fs::path(path.str()), ec))
        return kMsgKeyFileMissing;
    if (!excel.OpenExcelBook(path))
        return kMsgKeyWorkbookOpenFailed;
    int rows = 0, cols = 0;
    bool found = false;
    // Takes the first sheet that is not empty. If that one has just a header, later sheets are not
    // tried.
    for (int s = 1; s <= excel.GetSheetsCount(); ++s) {
        excel.SelectSheet(s);
        excel.GetRangeIndex(rows, cols);
        if (rows > 0 && cols > 0) {
            found = true;
            break;
        }
    }
    if (!found || rows <= 1)
        return 0;
    // Every row is checked first: one invalid row refuses the whole
    // workbook, so the key never holds a mark or answer typing could not.
    std::vector<CAnswerKeyRow>& keyRows = key.Rows();
    std::vector<CAnswerKeyRow> read;
    CString refused;
    int refusedRows = 0;
    // Workbook row i belongs to key row i - 2; the paper column is not compared. Ten key rows and
    // a workbook ending at row 6 update the first five and leave the others alone.
    for (int i = 2; i - 2 < static_cast<int>(keyRows.size()) && i <= rows; ++i) {
        // Starts from a copy of the key row, because KeyRowProblem also needs its labels and
        // option count.
        CAnswerKeyRow row = keyRows[i - 2];
        row.answer = Cell(excel, i, 2).Trim();
        row.fullMark = Cell(excel, i, 3).Trim();
        row.partMark = Cell(excel, i, 4).Trim();
        const CString why = KeyRowProblem(row);
        if (!why.IsEmpty()) {
            if (++refusedRows <= kRefusedRowsListed) {
                CString line;
                line.Format(LoadStringById(kMsgKeyRowRefused).GetString(), i, row.paperType.GetString(),
                            row.number.GetString(), why.GetString());
                refused += line + "\n";
            }
            // Goes on so that all refused rows are counted. From here on read is out of step with
            // the key rows, but it is not used once a row has been refused.
            continue;
        }
        read.push_back(std::move(row));
    }
    if (refusedRows > 0) {
        if (refusedRows > kRefusedRowsListed)
            refused += "...\n";
        if (problem) {
            problem->Format(LoadStringById(kMsgKeyImportRefused).GetString(), refusedRows, refused.GetString());
        }
        return kMsgKeyImportRefused;
    }
    for (size_t r = 0; r < read.size(); ++r) {
        keyRows[r].answer = read[r].answer;
        keyRows[r].fullMark = read[r].fullMark;
        keyRows[r].partMark = read[r].partMark;
        if (changed)
            *changed = true;
    }
    return 0;
}

// Returns one score per answer group. "ABD,AB" with part mark "2,1" gives 2 and 1; with an empty
// or "0" part mark the first group gets the full mark and the second an empty score.
CPartialScores OpenPartialScores(const CString& answer, const CString& partMark, const CString& fullMark) {
    CPartialScores scores;
    scores.groups = SplitOn(answer, ',', true);
    std::vector<CString> given;
    if (!partMark.IsEmpty() && partMark != "0")
        given = SplitOn(partMark, ',', false);
    else
        given.push_back(fullMark);
    for (size_t i = 0; i < scores.groups.size(); ++i)
        scores.scores.push_back(i < given.size() ? given[i] : CString());
    return scores;
}

// Empty cells become "0" to hold their place, so 2, empty and 1 give "2,0,1".
CString JoinPartialScores(const std::vector<CString>& cells) {
    std::vector<CString> scores;
    for (const CString& cell : cells)
        scores.push_back(cell.IsEmpty() ? CString("0") : cell);
    return Join(scores, ",");
}

// An empty text passes and means that no mark was given. "2.5", ".5" and "5." pass too, while "."
// lacks a digit and "1.2.3" has a second point. kMaxMark itself is still allowed.
bool IsScoreText(const CString& text) {
    if (text.IsEmpty())
        return true;
    // Plain decimals only: no sign, exponent, blanks or locale separators.
    int digits = 0, points = 0;
    for (int i = 0; i < text.GetLength(); ++i) {
        const char c = text.GetAt(i);
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.' && points == 0)
            ++points;
        else
            return false;
    }
    if (digits == 0)
        return false;
    return std::strtod(text.GetString(), nullptr) <= kMaxMark;
}

// Returns an empty text for a valid row, otherwise the first problem found, checking full mark,
// answer and part mark in that order.
CString KeyRowProblem(const CAnswerKeyRow& row) {
    auto says = [](int id, const CString& value) {
        CString text;
        text.Format(LoadStringById(id).GetString(), value.GetString());
        return text;
    };
    if (!IsScoreText(row.fullMark))
        return says(kMsgKeyBadFullMark, row.fullMark);
    // The letters a row offers: its labels, else A, B, ... by its option count.
    CString letters;
    for (int i = 0; i < row.optionCount; ++i)
        letters += i < static_cast<int>(row.labels.size()) ? row.labels[static_cast<size_t>(i)]
                                                           : CString(static_cast<char>('A' + i));
    // Stays 0 for an empty answer or "*", so such a row can have no part mark other than empty or
    // "0".
    size_t groups = 0;
    if (!row.answer.IsEmpty() && row.answer != "*") {
        for (const CString& group : SplitOn(row.answer, ',', false)) {
            ++groups;
            bool ok = !group.IsEmpty();
            for (int i = 0; ok && i < group.GetLength(); ++i) {
                const char c = group.GetAt(i);
                // Find returns the first place of a letter, so the second A in "ABA" is refused,
                // while "BA" passes because order is not checked. A row without options accepts
                // any letter from A to Z.
                ok = (letters.IsEmpty() ? (c >= 'A' && c <= 'Z') : letters.Find(c) >= 0) &&
                     group.Find(c) == i;  // each letter once
            }
            if (!ok)
                return says(kMsgKeyBadAnswer, row.answer);
        }
    }
    if (!row.partMark.IsEmpty() && row.partMark != "0") {
        const std::vector<CString> marks = SplitOn(row.partMark, ',', false);
        // There may be fewer marks than groups but not more: "AB,A" takes "2" or "2,1", not
        // "2,1,1".
        bool ok = marks.size() <= groups;
        for (size_t i = 0; ok && i < marks.size(); ++i)
            ok = !marks[i].IsEmpty() && IsScoreText(marks[i]);
        if (!ok)
            return says(kMsgKeyBadPartMark, row.partMark);
    }
    return CString();
}
